#include "execcommand.h"

#include "commandline.h"
#include "hopbudget.h"
#include "hopwriter.h"
#include "outputsink.h"
#include "runqueue.h"
#include "stageprocess.h"
#include "stagestarts.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

int ExecCommand::defaultMs = 10 * 60 * 1000;
int ExecCommand::minuteMs = 60 * 1000;

ExecCommand::ExecCommand(int row)
    : result(-1), row(row), queue(RunQueue::shared()), timer(new QTimer(this)), boundMs(defaultMs)
{
    static const int registered = qRegisterMetaType<ExecCommand *>("ExecCommand*");
    Q_UNUSED(registered)
    // A timer of the runner's own: a single-shot one would outlive the runner until it fired.
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { abandonRunning(); });
}

// The process objects belong to the owner; the hops go with their writers. A run that goes
// before it has ended gives back its slot or its place in the line, and begins no other here.
ExecCommand::~ExecCommand()
{
    if (progress != Progress::Created && progress != Progress::Completed)
        queue.drop(this, holdsSlot());
    if (!stageStates.isEmpty())
        OutputSink::shared().release();
}

int ExecCommand::defaultBound()
{
    return defaultMs;
}

void ExecCommand::setBound(int ms)
{
    boundMs = ms;
}

int ExecCommand::bound() const
{
    return boundMs;
}

int ExecCommand::boundForPeriod(int minutes)
{
    return minutes * minuteMs;
}

void ExecCommand::setDefaultBoundForTests(int ms)
{
    defaultMs = ms;
}

void ExecCommand::setMinuteForTests(int ms)
{
    minuteMs = ms;
}

void ExecCommand::endAll(QList<ExecCommand *> runners)
{
    std::stable_partition(runners.begin(), runners.end(), [](const ExecCommand *runner) {
        return runner->progress == Progress::Waiting;
    });
    for (ExecCommand *runner : runners) {
        for (QProcess *process : runner->processes) {
            process->disconnect();
            StageProcess::killGroup(process);
            process->waitForFinished();
            delete process;
        }
        delete runner;
    }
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
        auto *process = new StageProcess(StageStarts::shared());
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
    progress = Progress::Waiting;
    queue.add(this, [this] { begin(); });
}

void ExecCommand::begin()
{
    progress = Progress::Running;
    timer->start(boundMs);
    startStage(0);
}

// The last stage writes into a pipe, as it would in a shell, and what arrives there is dropped
// at once: into the sink that all runs share where there is one, else into a pipe of its own.
void ExecCommand::dropOutput(StageProcess *stage)
{
    const QString sink = OutputSink::shared().hold();
    if (!sink.isEmpty()) {
        stage->setStandardOutputFile(sink);
    } else {
        connect(stage, &QProcess::readyReadStandardOutput, stage,
                [stage] { stage->skip(stage->bytesAvailable()); });
    }
}

// A hop is made when its writer starts, so that a run waiting for its slot holds none.
void ExecCommand::startStage(int k)
{
    auto *stage = static_cast<StageProcess *>(processes[k]);
    stageStates[k] = QLatin1Char('1');
    if (reading)
        stage->setStandardInputFile(reading->input());
    const bool writes = k + 1 < processes.size();
    if (writes) {
        writer = std::make_unique<HopWriter>(HopBudget::shared());
        connect(writer.get(), &HopWriter::cut, this, [this] { abandonRunning(); });
        if (!writer->attach(stage, hopFolder())) {
            complete(-1);
            return;
        }
    }
    // A start the system refuses (no process or descriptor left) is reported from inside it;
    // the run completes here, once the stage has returned, and nothing of it is used after.
    progress = Progress::Starting;
    stage->startStage();
    if (progress == Progress::Refused) {
        complete(-1);
        return;
    }
    progress = Progress::Running;
    if (writes)
        writer->started();
    if (reading)
        reading->readerStarted();
}

void ExecCommand::nextProc(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitStatus)
    if (progress == Progress::Completed)
        return;
    if (progress == Progress::Killing) {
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
    // Qt may report one refused start more than once from inside it.
    if (progress == Progress::Starting || progress == Progress::Refused)
        progress = Progress::Refused;
    else if (progress != Progress::Completed)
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
    progress = Progress::Killing;
    const int k = stageStates.indexOf(QLatin1Char('1'));
    if (k >= 0)
        StageProcess::killGroup(processes[k]);
}

bool ExecCommand::holdsSlot() const
{
    return progress != Progress::Created && progress != Progress::Waiting &&
           progress != Progress::Completed;
}

// The slot is given back before the announcement, after which the owner may release the
// runner; the hops at once, since no stage of the run writes or reads any more. The queue then
// begins the runs that wait: nothing of this runner is used after the announcement.
void ExecCommand::complete(int code)
{
    RunQueue &runs = queue;
    const bool held = holdsSlot();
    progress = Progress::Completed;
    timer->stop();
    writer.reset();
    reading.reset();
    result = code;
    if (held)
        runs.release();
    emit allfinished(this);
    runs.beginWaiting();
}
