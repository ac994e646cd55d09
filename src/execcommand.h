#ifndef EXECCOMMAND_H
#define EXECCOMMAND_H

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class HopWriter;
class QTimer;
class RunQueue;
class StageProcess;

// Runs one check: the stages of its command line one after another, each reading what the one
// before it wrote, and announces the last stage's exit code once (or -1 when the run fails).
// The owner deletes the process objects and the runner after the announcement, deferred.
// Runs that would hold more processes than the limit on open files allows wait in the queue of
// runs and begin, in the order of their run(), as earlier ones end; the bound counts from the
// beginning, and when it runs out the running stage is killed with whatever it started, as is a
// stage whose output its hop cannot take.
class ExecCommand : public QObject
{
    Q_OBJECT
public:
    explicit ExecCommand(int row);
    ~ExecCommand() override;

    // The longest a run may take before its running stage is killed: the default, unless the
    // runner is given a bound of its own before run().
    static int defaultBound();
    void setBound(int ms);
    int bound() const;
    // The bound of a check that repeats every so many minutes: the whole period, so that no run
    // outlives the period it repeats in.
    static int boundForPeriod(int minutes);
    // Tests shorten the default bound, and the minute that periods count in.
    static void setDefaultBoundForTests(int ms);
    static void setMinuteForTests(int ms);

    // Ends these runs without a report and deletes them with their process objects: the waiting
    // ones first, then the running ones, their stages killed with their groups and reaped.
    static void endAll(QList<ExecCommand *> runners);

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
    enum class Progress {
        Created,
        Waiting,  // for a slot in the queue of runs
        Starting, // inside a stage's start
        Refused,  // that start was refused; the run fails once it has returned
        Running,
        Killing, // the running stage was killed: the run fails once it has ended
        Completed,
    };

    void begin();
    void startStage(int k);
    void dropOutput(StageProcess *stage);
    void abandonRunning();
    void complete(int code);
    bool holdsSlot() const;
    static QString hopFolder();

    RunQueue &queue;
    Progress progress = Progress::Created;
    std::unique_ptr<HopWriter> writer;  // carries the running stage's output into its hop
    std::unique_ptr<HopWriter> reading; // the hop the running stage reads
    QTimer *timer;
    int boundMs;
    static int defaultMs;
    static int minuteMs;
};

Q_DECLARE_METATYPE(ExecCommand *)

#endif
