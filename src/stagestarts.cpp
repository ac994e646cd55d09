/*
 * Hands out start numbers from 1 upward and keeps in an ordered set those not yet past their exec,
 * so the smallest outstanding number answers allReachedExec.
 */
#include "stagestarts.h"

StageStarts &StageStarts::shared()
{
    static StageStarts starts;
    return starts;
}

quint64 StageStarts::begin()
{
    beforeExec.insert(++last);
    return last;
}

void StageStarts::reachedExec(quint64 start)
{
    beforeExec.erase(start);
}

quint64 StageStarts::newest() const
{
    return last;
}

bool StageStarts::allReachedExec(quint64 upTo) const
{
    // Example: with starts 3 and 5 outstanding, upTo 2 gives true and upTo 4 gives false.
    return beforeExec.empty() || *beforeExec.begin() > upTo;
}

StartGuard *StageStarts::guard() const
{
    return startGuard;
}

void StageStarts::setGuard(StartGuard *guard)
{
    startGuard = guard;
}
