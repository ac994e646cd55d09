#ifndef OUTPUTSINK_H
#define OUTPUTSINK_H

#include <QString>
#include <memory>

class Pipe;

// The pipe the last stages of all checks write into, as they would into a shell's pipe: one for
// them all, drained and dropped by the tool as data arrives, so that no stage costs a pipe and
// a notifier of its own. It is open while a runner holds it.
class OutputSink
{
public:
    // The one all runners of the tool share.
    static OutputSink &shared();

    // The name under which a stage opens the pipe's writing end; empty where there is no such
    // pipe (Windows, or a system without /dev/fd).
    QString hold();
    void release();

private:
    void open();
    void drain();

    int holders = 0;
    std::unique_ptr<Pipe> pipe;
    QString name;
};

#endif
