/*
 * Reads the soft limit on file size in bytes and swaps SIGXFSZ's default action for an empty
 * handler, so that a write past that limit fails with an error instead of ending the tool.
 */
#include "filesizelimit.h"

#include <limits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

qint64 fileSizeLimit()
{
    constexpr qint64 none = std::numeric_limits<qint64>::max();
#ifdef Q_OS_UNIX
    rlimit size;
    // A limit that qint64 cannot hold reads as no limit at all, the same as RLIM_INFINITY.
    if (getrlimit(RLIMIT_FSIZE, &size) != 0 || size.rlim_cur == RLIM_INFINITY ||
        size.rlim_cur >= rlim_t(none))
        return none;
    return qint64(size.rlim_cur);
#else
    return none;
#endif
}

#ifdef Q_OS_UNIX
static void noteFileSizeLimit(int)
{
    // The write that met the limit reports it itself.
}
#endif

void surviveFileSizeLimit()
{
#ifdef Q_OS_UNIX
    struct sigaction current;
    if (sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
        return;
    struct sigaction action = {};
    action.sa_handler = noteFileSizeLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &action, nullptr);
#endif
}
