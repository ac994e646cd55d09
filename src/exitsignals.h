#ifndef EXITSIGNALS_H
#define EXITSIGNALS_H

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a log-out, systemd, Ctrl-C in a terminal) reach the event loop
// as the signal received(), so that the tool ends as Exit ends it; one that was ignored when the
// tool started stays ignored. Before the loop runs, one ends the tool at once, by that signal;
// afterwards the handler only writes a byte into a pipe that a socket notifier reads. Nothing of
// Qt's runs inside it. Where there are no such signals (Windows) nothing is received.
class ExitSignals : public QObject
{
    Q_OBJECT
public:
    explicit ExitSignals(QObject *parent = nullptr);
    ~ExitSignals() override;

    // Right before the event loop runs: from now on a signal is received().
    void deliverToLoop();
    // Around a process start: a signal that comes meanwhile, before the event loop runs, ends
    // the tool once the start is done, not halfway through it.
    static void holdForStart();
    static void releaseAfterStart();
    // Once the tool has ended as Exit ends it: a tool that a signal ended ends by that signal,
    // with what the signal did when the tool started; else nothing.
    void endByCaught();

signals:
    void received();

private:
    void read();

    QSocketNotifier *notifier = nullptr;
    int caught = 0;
};

#endif
