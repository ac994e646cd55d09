#include "execcommand.h"

#include "commandline.h"

#include <QDir>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTimer>

int ExecCommand::limit = 10 * 60 * 1000;

ExecCommand::ExecCommand(int row) : result(-1), row(row), timer(new QTimer(this))
{
    static const int registered = qRegisterMetaType<ExecCommand *>("ExecCommand*");
    Q_UNUSED(registered)
    // A timer of the runner's own: a single-shot one would outlive the runner until it fired.
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { expire(); });
}

// The process objects belong to the owner; the hop files are removed here at the latest.
ExecCommand::~ExecCommand() = default;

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
        process->setStandardInputFile(k == 0 ? QProcess::nullDevice() : hops[k - 1]->fileName());
        process->setStandardOutputFile(k + 1 == stages.size() ? QProcess::nullDevice()
                                                              : hops[k]->fileName());
        process->setStandardErrorFile(QProcess::nullDevice());
        processes.append(process);
        stageStates.append(QLatin1Char('0'));
    }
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
    if (k > 0)
        hops[k - 1].reset();
    if (k + 1 == stageStates.size()) {
        complete(exitCode);
        return;
    }
    // On a full file system the hop holds only part of what the stage wrote, and the next
    // stage would take that part for the whole; a pipe never loses output like this.
    if (QStorageInfo(hops[k]->fileName()).bytesFree() == 0) {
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

bool ExecCommand::makeHops(int count)
{
    for (int k = 0; k < count; ++k) {
        auto hop = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/vantora-hop-XXXXXX");
        if (!hop->open())
            return false;
        hop->close();
        hops.push_back(std::move(hop));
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

void ExecCommand::complete(int code)
{
    completed = true;
    timer->stop();
    result = code;
    emit allfinished(this);
}
