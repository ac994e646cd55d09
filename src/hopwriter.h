#ifndef HOPWRITER_H
#define HOPWRITER_H

#include <QFile>
#include <QObject>

class QProcess;
class QSocketNotifier;

// Carries a writer stage's output into its hop file as it arrives, so that the tool sees every
// byte: output that would pass the hop's ceiling, or that the hop cannot take whole (a full
// disk), is reported by cut(). On Unix the output comes through a pipe of the hop's own, on
// Linux moved into the file inside the kernel; elsewhere through the stage's output channel.
class HopWriter : public QObject
{
    Q_OBJECT
public:
    ~HopWriter() override;

    // Opens the hop and gives the stage, not yet started, its way there; false when that fails.
    bool attach(QProcess *stage, const QString &hop, qint64 ceiling);
    // The stage has started: from now on only it holds the writing end.
    void started();
    // The writer has ended: what it left is moved and the hop closed; false when it was cut.
    bool finish();
    // Closes the hop and the tool's ends of the way there; a stage still writing meets a
    // closed pipe.
    void close();

signals:
    void cut();

private:
    void transfer();
    void fail();

    QFile file;
    QProcess *stage = nullptr;
    qint64 ceiling = 0;
    qint64 written = 0;
    bool failed = false;
    bool spliced = true;
    bool grown = false;
    int ends[2] = {-1, -1};
    QSocketNotifier *notifier = nullptr;
};

#endif
