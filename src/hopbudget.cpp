/*
 * Keeps a running total of the bytes that hops hold. Subtracting a closed hop waits, through
 * StageStarts, until every start up to the newest one at its close has reached exec; held()
 * settles such waits first.
 */
#include "hopbudget.h"

#include "stagestarts.h"

#include <algorithm>

HopBudget::HopBudget(const StageStarts &starts) : starts(starts) {}

HopBudget &HopBudget::shared()
{
    static HopBudget budget(StageStarts::shared());
    return budget;
}

qint64 HopBudget::held()
{
    forgetClosed();
    return total;
}

qint64 HopBudget::share(qint64 free)
{
    const qint64 now = held();
    // Half of free plus held, less what is held, never below zero: with 100 bytes free and 20
    // held, (120 / 2) - 20 gives 40.
    return std::max<qint64>(0, (free + now) / 2 - now);
}

void HopBudget::grow(qint64 bytes)
{
    total += bytes;
}

void HopBudget::close(qint64 bytes)
{
    if (starts.allReachedExec(starts.newest()))
        total -= bytes;
    else if (bytes > 0)
        closed.emplace_back(starts.newest(), bytes);
}

void HopBudget::forgetClosed()
{
    const auto gone = [this](const std::pair<quint64, qint64> &hop) {
        return starts.allReachedExec(hop.first);
    };
    for (const auto &hop : closed) {
        if (gone(hop))
            total -= hop.second;
    }
    closed.erase(std::remove_if(closed.begin(), closed.end(), gone), closed.end());
}
