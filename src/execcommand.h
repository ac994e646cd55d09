#ifndef EXECCOMMAND_H
#define EXECCOMMAND_H

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>

class HopWriter;
class QTimer;
class StageProcess;

// Runs one check: the stages of its command line one after another, each reading what the one
// before it wrote, and announces the last stage's exit code once (or -1 when the run fails).
// The owner deletes the process objects and the runner after the announcement, deferred.
// Runs that would hold more processes than the limit on open files allows wait for a place and
// start, in the order of their run(), as earlier ones complete; the time limit counts from the
// start, and when it runs out the running stage is killed with whatever it started, as is a
// stage whose output its hop cannot take.
class ExecCommand : public QObject
{
    Q_OBJECT
public:
    explicit ExecCommand(int row);
    ~ExecCommand() override;

    // How many runs may hold a process at once within the soft limit on open files as it is now;
    // at least one.
    static int places();

    // Longest time a run may take before its running stage is killed, unless the runner is
    // given a time of its own; tests shorten it.
    static int timeLimit();
    static void setTimeLimit(int ms);
    // This run's longest time, given before run().
    void setBound(int ms);
    int bound() const;
    // The bound of a check that repeats every given number of minutes: the whole period, so
    // that no run outlives the period it repeats in. Tests shorten the minute.
    static int periodBound(int minutes);
    static void setMinute(int ms);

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
    void begin();
    void startStage(int k);
    void dropOutput(StageProcess *stage);
    void abandonRunning();
    void complete(int code);
    static QString hopFolder();
    static void startWaiting();

    std::unique_ptr<HopWriter> writer;  // carries the running stage's output into its hop
    std::unique_ptr<HopWriter> reading; // the hop the running stage reads
    QTimer *timer;
    int ownBound;
    bool killed = false; // the running stage was killed: the run has failed
    bool completed = false;
    bool inStart = false; // inside a stage's start
    bool refused = false; // that start was refused
    bool placed = false; // holds one of the places of running runs
    bool sinkHeld = false;
    static int limit;
    static int minute;
    static int running;                       // places held
    static std::deque<ExecCommand *> waiting; // runs waiting for a place, oldest first
};

Q_DECLARE_METATYPE(ExecCommand *)

#endif
