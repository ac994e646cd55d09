#ifndef STAGEPROCESS_H
#define STAGEPROCESS_H

#include <QProcess>

// One stage of a check. On Unix it leads a process group of its own, so that ending it ends
// whatever it started too; on Linux the system also kills it when the tool dies, however the
// tool ends.
class StageProcess : public QProcess
{
public:
    void startStage();
    // Kills the stage with every process of its group.
    static void killGroup(QProcess *stage);

protected:
    void setupChildProcess() override;
};

#endif
