#ifndef STAGEPROCESS_H
#define STAGEPROCESS_H

#include <QProcess>

class StageStarts;

// One stage of a check. On Unix it leads a process group of its own, so that ending it ends
// whatever it started too; on Linux the system also kills it when the tool dies, however the
// tool ends. Its start is numbered among the stage starts until it has reached its exec.
class StageProcess : public QProcess
{
public:
    explicit StageProcess(StageStarts &starts);
    ~StageProcess() override;

    void startStage();
    // Kills the stage with every process of its group.
    static void killGroup(QProcess *stage);

protected:
    void setupChildProcess() override;

private:
    void reachedExec();

    StageStarts &starts;
    quint64 startNumber = 0; // while the child may not have reached its exec
};

#endif
