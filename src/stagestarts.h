#ifndef STAGESTARTS_H
#define STAGESTARTS_H

#include <QtGlobal>
#include <set>

// Told around every start of a stage: the tool's handling of signals lets a start return before
// it ends the tool.
class StartGuard
{
public:
    virtual void holdForStart() = 0;
    virtual void releaseAfterStart() = 0;

protected:
    ~StartGuard() = default;
};

// Between its fork and its exec a child holds a copy of every descriptor of the tool, so a file
// the tool closes may stay open until then. Every start of a stage has a number, in order; this
// knows which of them may not have reached their exec yet.
class StageStarts
{
public:
    // The one every stage of the tool counts in.
    static StageStarts &shared();

    // The number of a start about to be made.
    quint64 begin();
    // That start has reached its exec, or has failed.
    void reachedExec(quint64 start);
    // The number the last start was given.
    quint64 newest() const;
    // Whether every start up to that number has reached its exec.
    bool allReachedExec(quint64 upTo) const;

    StartGuard *guard() const;
    void setGuard(StartGuard *guard);

private:
    quint64 last = 0;
    std::set<quint64> beforeExec;
    StartGuard *startGuard = nullptr;
};

#endif
