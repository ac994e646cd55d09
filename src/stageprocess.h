#ifndef STAGEPROCESS_H
#define STAGEPROCESS_H

#include <QProcess>

// One stage of a check. On Unix it leads a process group of its own, so that ending it ends
// whatever it started too, and it may be held to a largest size for every file it writes.
class StageProcess : public QProcess
{
public:
    // The largest size, in bytes, of a file the stage writes; below 0, no limit. Taken at the
    // next start.
    void setFileSizeLimit(qint64 bytes);
    void startStage();
    // Kills the stage with every process of its group.
    static void killGroup(QProcess *stage);

protected:
    void setupChildProcess() override;

private:
    qint64 fileSizeLimit = -1;
};

#endif
