#ifndef EXITSIGNALS_H
#define EXITSIGNALS_H

#include "stagestarts.h"

#include <QObject>

class Pipe;

// SIGTERM, SIGINT and SIGHUP (a log-out, systemd, Ctrl-C in a terminal) reach the event loop
// as the signal received(), so that the tool ends as Exit ends it; one that was ignored when the
// tool started stays ignored. Before the loop runs, one ends the tool at once, by that signal,
// though not in the middle of a stage's start; afterwards the handler only writes a byte into a
// pipe that the event loop reads. Nothing of Qt's runs inside it. Where there are no such
// signals (Windows) nothing is received. There is one, made by main.
class ExitSignals : public QObject, public StartGuard
{
    Q_OBJECT
public:
    explicit ExitSignals(QObject *parent = nullptr);
    ~ExitSignals() override;

    // Right before the event loop runs: from now on a signal is received().
    void deliverToLoop();
    // Around a stage's start: a signal that comes meanwhile, before the event loop runs, ends
    // the tool once the start is done, not halfway through it.
    void holdForStart() override;
    void releaseAfterStart() override;
    // Once the tool has ended as Exit ends it: a tool that a signal ended ends by that signal,
    // with what the signal did when the tool started; else nothing.
    void endByCaught();

signals:
    void received();

private:
    void read();

    Pipe *pipe = nullptr;
    int caught = 0;
};

#endif
