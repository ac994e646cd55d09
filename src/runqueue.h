#ifndef RUNQUEUE_H
#define RUNQUEUE_H

#include <QObject>
#include <deque>
#include <functional>

// The runs that hold processes, each in one of a limited number of slots, and those waiting for
// a slot, which begin oldest first as slots come free. A run that ends gives its slot back, and
// the next one begins; a run dropped without ending (its owner is going) begins nobody then,
// only once control is back in the event loop.
class RunQueue : public QObject
{
public:
    using Capacity = int (*)();
    explicit RunQueue(Capacity capacity = &RunQueue::openFileSlots);
    // The one all runners of the tool share.
    static RunQueue &shared();

    // How many runs may hold processes at once within the soft limit on open files as it is
    // now; at least one.
    static int openFileSlots();

    // The run begins at once where a slot is free and no run waits before it; else it waits.
    void add(const void *run, std::function<void()> begin);
    // A run that held a slot has ended: the slot is free. The waiting are begun by
    // beginWaiting(), which may come after the run's report.
    void release();
    void beginWaiting();
    // A run goes without ending: out of the line, or its slot given back.
    void drop(const void *run, bool holding);

private:
    Capacity capacity;
    int busy = 0;
    std::deque<std::pair<const void *, std::function<void()>>> waiting; // oldest first
    bool beginning = false;
};

#endif
