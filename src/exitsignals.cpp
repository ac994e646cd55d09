#include "exitsignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

static const int watched[] = {SIGTERM, SIGINT, SIGHUP};
static const int count = int(sizeof watched / sizeof *watched);
static struct sigaction inherited[count]; // what each did when the tool started
static int ends[2] = {-1, -1};
static std::atomic<bool> toLoop{false};
static std::atomic<bool> starting{false};
static std::atomic<int> pending{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "read inside the handler");

static void endBy(int signal)
{
    for (int k = 0; k < count; ++k) {
        if (watched[k] == signal)
            sigaction(signal, &inherited[k], nullptr);
    }
    raise(signal); // inside the handler, delivered as it returns
}

// Until the event loop runs, nothing would read the pipe soon (the window may start thousands of
// checks first, or wait inside Qt for good): the signal ends the tool at once, as if it had never
// been caught, whichever thread it reaches; the stages started so far die with the tool. Only a
// process start in progress is let finish first.
static void handle(int signal)
{
    const int saved = errno;
    if (toLoop) {
        const char byte = char(signal);
        const ssize_t written = ::write(ends[1], &byte, 1);
        Q_UNUSED(written) // a full pipe has the news already
    } else {
        pending = signal;
        if (!starting)
            endBy(signal);
    }
    errno = saved;
}

// A signal ignored at start stays ignored: nohup, or a script's trap '', asked for that.
static void catchInherited()
{
    struct sigaction action = {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int k = 0; k < count; ++k) {
        if (sigaction(watched[k], nullptr, &inherited[k]) == 0 &&
            inherited[k].sa_handler == SIG_IGN)
            continue;
        sigaction(watched[k], &action, nullptr);
    }
}

static void restoreInherited()
{
    for (int k = 0; k < count; ++k)
        sigaction(watched[k], &inherited[k], nullptr);
}
#endif

// Both ends of the pipe close on exec, so that no check inherits them; the writing end never
// blocks the handler.
ExitSignals::ExitSignals(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ExitSignals::read);
    catchInherited();
#endif
}

ExitSignals::~ExitSignals()
{
#ifdef Q_OS_UNIX
    if (!notifier)
        return;
    restoreInherited();
    delete notifier;
    for (int &end : ends) {
        ::close(end);
        end = -1;
    }
#endif
}

void ExitSignals::deliverToLoop()
{
#ifdef Q_OS_UNIX
    toLoop = true;
#endif
}

// Qt forks a QProcess subclass, and the child waits for a word from its parent before it runs
// any of our code: a tool ended in between would leave that child waiting for good, never having
// asked to die with the tool.
void ExitSignals::holdForStart()
{
#ifdef Q_OS_UNIX
    starting = true;
#endif
}

void ExitSignals::releaseAfterStart()
{
#ifdef Q_OS_UNIX
    starting = false;
    if (const int signal = pending)
        endBy(signal);
#endif
}

void ExitSignals::read()
{
#ifdef Q_OS_UNIX
    char bytes[16];
    while (::read(ends[0], bytes, sizeof bytes) > 0) {
        if (!caught)
            caught = bytes[0];
    }
#endif
    emit received();
}

// The convention for a program that catches a signal to clean up: its parent (a shell, a loop
// that runs it) learns that it ended by that signal, not by its own choice.
void ExitSignals::endByCaught()
{
#ifdef Q_OS_UNIX
    if (!caught)
        return;
    restoreInherited();
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, caught);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(caught);
#endif
}
