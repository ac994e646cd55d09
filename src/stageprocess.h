#ifndef STAGEPROCESS_H
#define STAGEPROCESS_H

#include <QProcess>
#include <set>

// One stage of a check. On Unix it leads a process group of its own, so that ending it ends
// whatever it started too; on Linux the system also kills it when the tool dies, however the
// tool ends.
class StageProcess : public QProcess
{
public:
    ~StageProcess() override;

    void startStage();
    // Kills the stage with every process of its group.
    static void killGroup(QProcess *stage);

    // Between its fork and its exec a child holds a copy of every descriptor of the tool, so a
    // file the tool lets go may stay open until then. Every start has a number, in order: the
    // last one given, and whether every start up to a number has come past its exec.
    static quint64 lastStart();
    static bool pastExec(quint64 start);

protected:
    void setupChildProcess() override;

private:
    void cameThrough();

    quint64 number = 0; // while the child may not have come past its exec
    static quint64 last;
    static std::set<quint64> forked;
};

#endif
