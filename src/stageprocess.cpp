#include "stageprocess.h"

#include "stagestarts.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>

static const pid_t toolPid = getpid();
#endif

StageProcess::StageProcess(StageStarts &starts) : starts(starts) {}

// QProcess's own destructor still waits for a running stage, and reports on it.
StageProcess::~StageProcess()
{
    disconnect(this, nullptr, this, nullptr);
    reachedExec();
}

void StageProcess::startStage()
{
    startNumber = starts.begin();
    // Qt reports the exec as started, or a start that failed (inside start() too) as an error.
    connect(this, &QProcess::started, this, &StageProcess::reachedExec);
    connect(this, &QProcess::errorOccurred, this, &StageProcess::reachedExec);
    StartGuard *guard = starts.guard();
    if (guard)
        guard->holdForStart();
    start(QIODevice::ReadWrite);
    if (guard)
        guard->releaseAfterStart();
#ifdef Q_OS_UNIX
    // The child makes itself the leader too, but a kill may come before it gets that far; once
    // it has replaced its image this fails, the child having done it already.
    if (processId() > 0)
        setpgid(pid_t(processId()), pid_t(processId()));
#endif
}

void StageProcess::reachedExec()
{
    if (startNumber)
        starts.reachedExec(startNumber);
    startNumber = 0;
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

// In the child, between fork and exec: only calls that are safe there. A tool that died before
// the child asked to die with it is no longer the child's parent.
void StageProcess::setupChildProcess()
{
#ifdef Q_OS_UNIX
    setpgid(0, 0);
#endif
#ifdef Q_OS_LINUX
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() != toolPid)
        _exit(127);
#endif
}
