#include "execcommand.h"

#include "commandline.h"

#include <QDir>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <sys/resource.h>

int ExecCommand::limit = 10 * 60 * 1000;
int ExecCommand::running = 0;
std::deque<ExecCommand *> ExecCommand::waiting;

ExecCommand::ExecCommand(int row) : result(-1), row(row), timer(new QTimer(this))
{
    static const int registered = qRegisterMetaType<ExecCommand *>("ExecCommand*");
    Q_UNUSED(registered)
    // A timer of the runner's own: a single-shot one would outlive the runner until it fired.
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { expire(); });
}

// The process objects belong to the owner; the hop files are removed here at the latest.
ExecCommand::~ExecCommand()
{
    for (const QString &hop : hops) {
        if (!hop.isEmpty())
            QFile::remove(hop);
    }
    const auto queued = std::find(waiting.begin(), waiting.end(), this);
    if (queued != waiting.end())
        waiting.erase(queued);
    if (placed) {
        --running;
        startWaiting();
    }
}

// A running stage holds up to three descriptors here: its process descriptor (the two ends of a
// pipe where the kernel has no pidfd) and, until the event loop has seen it start, the pipe that
// reports the start. The reserve is for the rest of the tool, the files a start opens for a
// moment included.
int ExecCommand::places()
{
    const rlim_t perStage = 3;
    const rlim_t reserve = 64;
    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return INT_MAX;
    if (files.rlim_cur < reserve + perStage)
        return 1;
    return int(std::min<rlim_t>(INT_MAX, (files.rlim_cur - reserve) / perStage));
}

int ExecCommand::timeLimit()
{
    return limit;
}

void ExecCommand::setTimeLimit(int ms)
{
    limit = ms;
}

void ExecCommand::run(QString command)
{
    commandLine = command;
    stageStates.clear();
    const QVector<Stage> stages = cutCommandLine(commandLine);
    if (stages.isEmpty() || !makeHops(stages.size() - 1)) {
        complete(-1);
        return;
    }
    // A stage's output goes to a file that the next stage reads once it starts: a pipe would
    // fill up and stall the writer, since its reader is started only after it has ended.
    // Input nobody gives is at its end at once; output nobody reads is discarded.
    for (int k = 0; k < stages.size(); ++k) {
        auto *process = new QProcess;
        process->setArguments(stages[k].arguments);
        process->setProgram(stages[k].program);
        connect(process, SIGNAL(finished(int, QProcess::ExitStatus)), this,
                SLOT(nextProc(int, QProcess::ExitStatus)));
        connect(process, SIGNAL(error(QProcess::ProcessError)), this,
                SLOT(errorProc(QProcess::ProcessError)));
        process->setStandardInputFile(k == 0 ? QProcess::nullDevice() : hops[k - 1]);
        process->setStandardOutputFile(k + 1 == stages.size() ? QProcess::nullDevice() : hops[k]);
        process->setStandardErrorFile(QProcess::nullDevice());
        processes.append(process);
        stageStates.append(QLatin1Char('0'));
    }
    if (waiting.empty() && running < places())
        begin();
    else
        waiting.push_back(this);
}

void ExecCommand::begin()
{
    placed = true;
    ++running;
    timer->start(limit);
    stageStates[0] = QLatin1Char('1');
    processes[0]->start(QIODevice::ReadWrite);
}

void ExecCommand::nextProc(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitStatus)
    if (completed)
        return;
    if (expired) {
        complete(-1);
        return;
    }
    const int k = stageStates.indexOf(QLatin1Char('1'));
    stageStates[k] = QLatin1Char('2');
    if (k > 0) {
        QFile::remove(hops[k - 1]);
        hops[k - 1].clear();
    }
    if (k + 1 == stageStates.size()) {
        complete(exitCode);
        return;
    }
    // On a full file system the hop holds only part of what the stage wrote, and the next
    // stage would take that part for the whole; a pipe never loses output like this.
    if (QStorageInfo(hops[k]).bytesFree() == 0) {
        complete(-1);
        return;
    }
    stageStates[k + 1] = QLatin1Char('1');
    processes[k + 1]->start(QIODevice::ReadWrite);
}

void ExecCommand::errorProc(QProcess::ProcessError error)
{
    Q_UNUSED(error)
    if (!completed)
        complete(-1);
}

// A QTemporaryFile keeps its descriptor open until it is destroyed, closed or not, yet the
// stages open their files by name: only the name is kept, so that a run waiting for its place,
// or one with a long pipeline, holds no descriptor for its hops.
bool ExecCommand::makeHops(int count)
{
    for (int k = 0; k < count; ++k) {
        QTemporaryFile hop(QDir::tempPath() + "/vantora-hop-XXXXXX");
        hop.setAutoRemove(false);
        if (!hop.open())
            return false;
        hops.append(hop.fileName());
    }
    return true;
}

// Completion waits for the killed stage's own report, so that its process has ended by the
// time the owner deletes it.
void ExecCommand::expire()
{
    expired = true;
    processes[stageStates.indexOf(QLatin1Char('1'))]->kill();
}

// The place is given up before the announcement, after which the owner may release the runner.
void ExecCommand::complete(int code)
{
    completed = true;
    timer->stop();
    result = code;
    if (placed) {
        placed = false;
        --running;
    }
    emit allfinished(this);
    startWaiting();
}

// A start that fails completes at once and comes back here: the outer call goes on instead, so
// that a long queue of failing starts does not nest.
void ExecCommand::startWaiting()
{
    static bool starting = false;
    if (starting)
        return;
    starting = true;
    while (!waiting.empty() && running < places()) {
        ExecCommand *next = waiting.front();
        waiting.pop_front();
        next->begin();
    }
    starting = false;
}
