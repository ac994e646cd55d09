#include "execcommand.h"

#include "commandline.h"
#include "outputsink.h"
#include "stageprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <climits>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

int ExecCommand::limit = 10 * 60 * 1000;
int ExecCommand::minute = 60 * 1000;
int ExecCommand::running = 0;
std::deque<ExecCommand *> ExecCommand::waiting;

ExecCommand::ExecCommand(int row) : result(-1), row(row), timer(new QTimer(this)), ownBound(limit)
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
    if (sinkHeld)
        OutputSink::release();
    if (placed) {
        --running;
        startWaiting();
    }
}

// A running stage holds up to three descriptors here: its process descriptor (the two ends of a
// pipe where the kernel has no pidfd) and, until the event loop has seen it start, the pipe that
// reports the start. The last stages share one pipe for their output. The reserve is for the
// rest of the tool, that pipe and the files a start opens for a moment included. Windows sets no
// such limit.
int ExecCommand::places()
{
#ifdef Q_OS_UNIX
    const rlim_t perStage = 3;
    const rlim_t reserve = 64;
    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return INT_MAX;
    if (files.rlim_cur < reserve + perStage)
        return 1;
    return int(std::min<rlim_t>(INT_MAX, (files.rlim_cur - reserve) / perStage));
#else
    return INT_MAX;
#endif
}

int ExecCommand::timeLimit()
{
    return limit;
}

void ExecCommand::setTimeLimit(int ms)
{
    limit = ms;
}

void ExecCommand::setBound(int ms)
{
    ownBound = ms;
}

int ExecCommand::bound() const
{
    return ownBound;
}

int ExecCommand::periodBound(int minutes)
{
    return minutes * minute;
}

void ExecCommand::setMinute(int ms)
{
    minute = ms;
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
    // Input nobody gives is at its end at once; errors go nowhere.
    for (int k = 0; k < stages.size(); ++k) {
        auto *process = new StageProcess;
        process->setArguments(stages[k].arguments);
        process->setProgram(stages[k].program);
        connect(process, SIGNAL(finished(int, QProcess::ExitStatus)), this,
                SLOT(nextProc(int, QProcess::ExitStatus)));
        connect(process, SIGNAL(error(QProcess::ProcessError)), this,
                SLOT(errorProc(QProcess::ProcessError)));
        process->setStandardInputFile(k == 0 ? QProcess::nullDevice() : hops[k - 1]);
        if (k + 1 < stages.size())
            process->setStandardOutputFile(hops[k]);
        else
            dropOutput(process);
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
    timer->start(ownBound);
    startStage(0);
}

// The last stage writes into a pipe, as it would in a shell, and what arrives there is dropped
// at once: into the sink that all runs share where there is one, else into a pipe of its own.
void ExecCommand::dropOutput(StageProcess *stage)
{
    sinkHeld = true;
    const QString sink = OutputSink::hold();
    if (!sink.isEmpty()) {
        stage->setStandardOutputFile(sink);
    } else {
        connect(stage, &QProcess::readyReadStandardOutput, stage,
                [stage] { stage->skip(stage->bytesAvailable()); });
    }
}

// A stage that writes a hop may fill at most half the room the temporary folder has left, and
// never more than 1 GiB: the system stops it there.
void ExecCommand::startStage(int k)
{
    auto *stage = static_cast<StageProcess *>(processes[k]);
    hopCeiling = -1;
    if (k < hops.size()) {
        const qint64 gibibyte = qint64(1) << 30;
        const qint64 room = QStorageInfo(hops[k]).bytesAvailable(); // below 0: not known
        hopCeiling = room < 0 ? gibibyte : std::min(gibibyte, room / 2);
    }
    stage->setFileSizeLimit(hopCeiling);
    stageStates[k] = QLatin1Char('1');
    stage->startStage();
}

// A hop holds less than its writer wrote when the file system filled up, or when the writer
// met its ceiling and carried on past the refused writes; the reader would take it for the
// whole. Asked before anything of the run is removed, which would free room again.
bool ExecCommand::hopCut(int k) const
{
    const qint64 size = QFileInfo(hops[k]).size();
    return QStorageInfo(hops[k]).bytesAvailable() == 0 || (size > 0 && size >= hopCeiling);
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
    const bool last = k + 1 == stageStates.size();
    if (!last && hopCut(k)) {
        complete(-1);
        return;
    }
    if (k > 0) {
        QFile::remove(hops[k - 1]);
        hops[k - 1].clear();
    }
    if (last)
        complete(exitCode);
    else
        startStage(k + 1);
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
    StageProcess::killGroup(processes[stageStates.indexOf(QLatin1Char('1'))]);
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
