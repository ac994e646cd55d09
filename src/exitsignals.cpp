#include "exitsignals.h"

#include "pipe.h"

#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

// What the handler reads: it may run in any thread, at any moment.
static const int watched[] = {SIGTERM, SIGINT, SIGHUP};
static const int count = int(sizeof watched / sizeof *watched);
static struct sigaction inherited[count]; // what each did when the tool started
static std::atomic<int> wakeEnd{-1};      // the pipe's writing end, once the loop reads it
static std::atomic<bool> startInProgress{false};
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
    const int end = wakeEnd;
    if (end >= 0) {
        const char byte = char(signal);
        const ssize_t written = ::write(end, &byte, 1);
        Q_UNUSED(written) // a full pipe has the news already
    } else {
        pending = signal;
        if (!startInProgress)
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

ExitSignals::ExitSignals(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    pipe = new Pipe(this);
    if (!pipe->isOpen())
        return;
    connect(pipe, &Pipe::readable, this, &ExitSignals::read);
    catchInherited();
    StageStarts::shared().setGuard(this);
#endif
}

ExitSignals::~ExitSignals()
{
#ifdef Q_OS_UNIX
    if (!pipe->isOpen())
        return;
    StageStarts::shared().setGuard(nullptr);
    restoreInherited();
    wakeEnd = -1;
#endif
}

void ExitSignals::deliverToLoop()
{
#ifdef Q_OS_UNIX
    if (pipe->isOpen())
        wakeEnd = pipe->writeEnd();
#endif
}

// Qt forks a QProcess subclass, and the child waits for a word from its parent before it runs
// any of our code: a tool ended in between would leave that child waiting for good, never having
// asked to die with the tool.
void ExitSignals::holdForStart()
{
#ifdef Q_OS_UNIX
    startInProgress = true;
#endif
}

void ExitSignals::releaseAfterStart()
{
#ifdef Q_OS_UNIX
    startInProgress = false;
    if (const int signal = pending)
        endBy(signal);
#endif
}

void ExitSignals::read()
{
    char bytes[16];
    while (pipe->read(bytes, sizeof bytes) > 0) {
        if (!caught)
            caught = bytes[0];
    }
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
