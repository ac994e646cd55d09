#include "execcommand.h"

#include "commandline.h"
#include "hopwriter.h"
#include "outputsink.h"
#include "stageprocess.h"

#include <QDir>
#include <QFileInfo>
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

// The process objects belong to the owner; the hops go with their writers.
ExecCommand::~ExecCommand()
{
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
// The hop a stage reads is its own once it has started.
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
    if (stages.isEmpty()) {
        complete(-1);
        return;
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
        if (k == 0)
            process->setStandardInputFile(QProcess::nullDevice());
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

// A hop is made when its writer starts, so that a run waiting for its place holds none.
void ExecCommand::startStage(int k)
{
    auto *stage = static_cast<StageProcess *>(processes[k]);
    stageStates[k] = QLatin1Char('1');
    if (reading)
        stage->setStandardInputFile(reading->input());
    const bool writes = k + 1 < processes.size();
    if (writes) {
        writer = std::make_unique<HopWriter>();
        connect(writer.get(), &HopWriter::cut, this, [this] { abandonRunning(); });
        if (!writer->attach(stage, hopFolder())) {
            complete(-1);
            return;
        }
    }
    // A start the system refuses (no process or descriptor left) is reported from inside it;
    // the run completes here, once the stage has returned, and nothing of it is used after.
    inStart = true;
    stage->startStage();
    inStart = false;
    if (refused) {
        complete(-1);
        return;
    }
    if (writes)
        writer->started();
    if (reading)
        reading->readerStarted();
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
    reading.reset();
    if (!last && !writer->finish()) {
        complete(-1);
        return;
    }
    reading = std::move(writer);
    if (last)
        complete(exitCode);
    else
        startStage(k + 1);
}

void ExecCommand::errorProc(QProcess::ProcessError error)
{
    Q_UNUSED(error)
    if (inStart)
        refused = true;
    else if (!completed)
        complete(-1);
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

// The place is given up before the announcement, after which the owner may release the runner;
// the hops at once, since no stage of the run writes or reads any more.
void ExecCommand::complete(int code)
{
    completed = true;
    timer->stop();
    writer.reset();
    reading.reset();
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
