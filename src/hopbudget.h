#ifndef HOPBUDGET_H
#define HOPBUDGET_H

#include <QtGlobal>
#include <utility>
#include <vector>

class StageStarts;

// What the hops written at once hold of their folder, in whole blocks as they are written, and
// the share of the folder's free space each may still take: together at most half of what the
// folder would have without them. A hop that is closed still counts until every stage started
// meanwhile has reached its exec, which closes the copy its child held.
class HopBudget
{
public:
    explicit HopBudget(const StageStarts &starts);
    // The one all hops of the tool share.
    static HopBudget &shared();

    qint64 held();
    // How much more the hops may take of a folder with this many bytes free.
    qint64 share(qint64 free);
    void grow(qint64 bytes);
    void close(qint64 bytes);

private:
    void forgetClosed();

    const StageStarts &starts;
    qint64 total = 0;
    std::vector<std::pair<quint64, qint64>> closed; // the newest start then, the bytes
};

#endif
