#include "runqueue.h"

#include <QTimer>
#include <algorithm>
#include <climits>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

RunQueue::RunQueue(Capacity capacity) : capacity(capacity) {}

RunQueue &RunQueue::shared()
{
    static RunQueue queue;
    return queue;
}

// A running stage holds up to five descriptors here: its process descriptor (the two ends of a
// pipe where the kernel has no pidfd), until the event loop has seen it start the pipe that
// reports the start, and where it writes a hop, the pipe its output comes through and the hop.
// The hop a stage reads is its own once it has started.
// The last stages share one pipe for their output. The reserve is for the rest of the tool,
// that pipe and the files a start opens for a moment included. Windows sets no such limit.
int RunQueue::openFileSlots()
{
#ifdef Q_OS_UNIX
    const rlim_t perStage = 5;
    const rlim_t reserve = 64;
    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return INT_MAX;
    if (files.rlim_cur < reserve + perStage)
        return 1;
    return int(std::min<rlim_t>(INT_MAX, (files.rlim_cur - reserve) / perStage));
#else
    return INT_MAX;
#endif
}

void RunQueue::add(const void *run, std::function<void()> begin)
{
    if (waiting.empty() && busy < capacity()) {
        ++busy;
        begin();
    } else {
        waiting.emplace_back(run, std::move(begin));
    }
}

void RunQueue::release()
{
    --busy;
}

// A begin that fails ends its run at once and comes back here: the outer call goes on instead,
// so that a long line of failing begins does not nest.
void RunQueue::beginWaiting()
{
    if (beginning)
        return;
    beginning = true;
    while (!waiting.empty() && busy < capacity()) {
        const std::function<void()> begin = std::move(waiting.front().second);
        waiting.pop_front();
        ++busy;
        begin();
    }
    beginning = false;
}

void RunQueue::drop(const void *run, bool holding)
{
    if (holding) {
        release();
        if (!waiting.empty())
            QTimer::singleShot(0, this, &RunQueue::beginWaiting);
        return;
    }
    const auto queued = std::find_if(waiting.begin(), waiting.end(),
                                     [run](const auto &entry) { return entry.first == run; });
    if (queued != waiting.end())
        waiting.erase(queued);
}
