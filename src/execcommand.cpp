#include "execcommand.h"

#include "commandline.h"
#include "hopwriter.h"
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
#include <unistd.h>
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
    connect(timer, &QTimer::timeout, this, [this] { abandonRunning(); });
}

// The process objects belong to the owner; the hop files are removed here at the latest.
ExecCommand::~ExecCommand()
{
    writer.reset(); // an open file cannot be removed everywhere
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

// A running stage holds up to five descriptors here: its process descriptor (the two ends of a
// pipe where the kernel has no pidfd), until the event loop has seen it start the pipe that
// reports the start, and where it writes a hop, the pipe its output comes through and the hop.
// The last stages share one pipe for their output. The reserve is for the rest of the tool,
// that pipe and the files a start opens for a moment included. Windows sets no such limit.
int ExecCommand::places()
{
#ifdef Q_OS_UNIX
    const rlim_t perStage = 5;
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
    if (!hops.isEmpty()) {
        writer = std::make_unique<HopWriter>();
        connect(writer.get(), &HopWriter::cut, this, [this] { abandonRunning(); });
    }
    // A stage's output goes through the tool into a file that the next stage reads once it
    // starts: a pipe would fill up and stall the writer, since its reader is started only after
    // it has ended. Input nobody gives is at its end at once; errors go nowhere.
    for (int k = 0; k < stages.size(); ++k) {
        auto *process = new StageProcess;
        process->setArguments(stages[k].arguments);
        process->setProgram(stages[k].program);
        connect(process, SIGNAL(finished(int, QProcess::ExitStatus)), this,
                SLOT(nextProc(int, QProcess::ExitStatus)));
        connect(process, SIGNAL(error(QProcess::ProcessError)), this,
                SLOT(errorProc(QProcess::ProcessError)));
        process->setStandardInputFile(k == 0 ? QProcess::nullDevice() : hops[k - 1]);
        if (k + 1 == stages.size())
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

// A hop may take at most half the room its folder has when its writer starts, and never more
// than 1 GiB.
void ExecCommand::startStage(int k)
{
    auto *stage = static_cast<StageProcess *>(processes[k]);
    stageStates[k] = QLatin1Char('1');
    const bool writes = k < hops.size();
    if (writes) {
        const qint64 gibibyte = qint64(1) << 30;
        const qint64 room = QStorageInfo(hops[k]).bytesAvailable(); // below 0: not known
        if (!writer->attach(stage, hops[k], room < 0 ? gibibyte : std::min(gibibyte, room / 2))) {
            complete(-1);
            return;
        }
    }
    stage->startStage();
    if (writes)
        writer->started();
}

void ExecCommand::nextProc(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitStatus)
    if (completed)
        return;
    if (killed) {
        complete(-1);
        return;
    }
    const int k = stageStates.indexOf(QLatin1Char('1'));
    stageStates[k] = QLatin1Char('2');
    const bool last = k + 1 == stageStates.size();
    if (!last && !writer->finish()) {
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
    const QString folder = hopFolder();
    for (int k = 0; k < count; ++k) {
        QTemporaryFile hop(folder + "/vantora-hop-XXXXXX");
        hop.setAutoRemove(false);
        if (!hop.open())
            return false;
        hops.append(hop.fileName());
    }
    return true;
}

// The folder TMPDIR names where the tool may write into it, else the system's, as the C library
// does for its own temporary files; never the root folder that an empty path would give.
QString ExecCommand::hopFolder()
{
#ifdef Q_OS_UNIX
    const QByteArray named = qgetenv("TMPDIR");
    if (!named.isEmpty() && QFileInfo(QFile::decodeName(named)).isDir() &&
        access(named.constData(), W_OK | X_OK) == 0)
        return QFile::decodeName(named);
    return QStringLiteral("/tmp");
#else
    return QDir::tempPath();
#endif
}

// The running stage, if it has not ended yet, is killed with whatever it started; completion
// waits for its own report, so that its process has ended by the time the owner deletes it.
void ExecCommand::abandonRunning()
{
    killed = true;
    const int k = stageStates.indexOf(QLatin1Char('1'));
    if (k >= 0)
        StageProcess::killGroup(processes[k]);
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
