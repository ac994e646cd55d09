#include "stageprocess.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

void StageProcess::setFileSizeLimit(qint64 bytes)
{
    fileSizeLimit = bytes;
}

void StageProcess::startStage()
{
    start(QIODevice::ReadWrite);
#ifdef Q_OS_UNIX
    // The child makes itself the leader too, but a kill may come before it gets that far; once
    // it has replaced its image this fails, the child having done it already.
    if (processId() > 0)
        setpgid(pid_t(processId()), pid_t(processId()));
#endif
}

// A stage that has ended keeps no process id, so a group of the same number started since is
// never hit.
void StageProcess::killGroup(QProcess *stage)
{
#ifdef Q_OS_UNIX
    if (stage->processId() > 0)
        ::kill(-pid_t(stage->processId()), SIGKILL);
#endif
    stage->kill();
}

// In the child, between fork and exec: only calls that are safe there.
void StageProcess::setupChildProcess()
{
#ifdef Q_OS_UNIX
    setpgid(0, 0);
    rlimit size;
    if (fileSizeLimit >= 0 && getrlimit(RLIMIT_FSIZE, &size) == 0) {
        if (size.rlim_max == RLIM_INFINITY || rlim_t(fileSizeLimit) < size.rlim_max)
            size.rlim_max = rlim_t(fileSizeLimit);
        size.rlim_cur = size.rlim_max;
        setrlimit(RLIMIT_FSIZE, &size);
    }
#endif
}
