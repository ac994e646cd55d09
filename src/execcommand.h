#ifndef EXECCOMMAND_H
#define EXECCOMMAND_H

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QProcess>
#include <QString>
#include <memory>
#include <vector>

class QTemporaryFile;
class QTimer;

// Runs one check: the stages of its command line one after another, each reading what the one
// before it wrote, and announces the last stage's exit code once (or -1 when the run fails).
// The owner deletes the process objects and the runner after the announcement, deferred.
class ExecCommand : public QObject
{
    Q_OBJECT
public:
    explicit ExecCommand(int row);
    ~ExecCommand() override;

    // Longest time a run may take before its running stage is killed; tests shorten it.
    static int timeLimit();
    static void setTimeLimit(int ms);

    QString stageStates; // per stage: '0' waiting, '1' started, '2' finished
    QString commandLine;
    int result;
    int row;
    QList<QProcess *> processes;

signals:
    void allfinished(ExecCommand *obj);

public slots:
    void run(QString command);
    void nextProc(int exitCode, QProcess::ExitStatus exitStatus);
    void errorProc(QProcess::ProcessError error);

private:
    bool makeHops(int count);
    void expire();
    void complete(int code);

    // hops[k] carries stage k's output to stage k + 1.
    std::vector<std::unique_ptr<QTemporaryFile>> hops;
    QTimer *timer;
    bool expired = false;
    bool completed = false;
    static int limit;
};

Q_DECLARE_METATYPE(ExecCommand *)

#endif
