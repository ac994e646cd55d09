#ifndef OUTPUTSINK_H
#define OUTPUTSINK_H

#include <QString>

class QSocketNotifier;

// The pipe the last stages of all checks write into, as they would into a shell's pipe: one for
// them all, drained and dropped by the tool as data arrives, so that no stage costs a pipe and
// a notifier of its own. It lives while a runner holds it.
class OutputSink
{
public:
    // The name under which a stage opens the pipe's writing end; empty where there is no such
    // pipe (Windows).
    static QString hold();
    static void release();

private:
    static void open();
    static void close();
    static void drain();

    static int holders;
    static int ends[2];
    static QString name;
    static QSocketNotifier *notifier;
};

#endif
