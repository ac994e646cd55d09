#ifndef HOPWRITER_H
#define HOPWRITER_H

#include <QFile>
#include <QObject>

class QProcess;
class QSocketNotifier;

// Carries a writer stage's output into its hop, the file the next stage reads, as it arrives,
// so that the tool sees every byte: output that would pass the hop's ceiling, or that the hop
// cannot take whole (a full disk), is reported by cut(). On Unix the output comes through a
// pipe of the hop's own, on Linux moved into the file inside the kernel; elsewhere through the
// stage's output channel. On Linux the hop has no name: it is gone with the last descriptor,
// so that nothing is left however the tool ends; elsewhere it is removed when this goes.
class HopWriter : public QObject
{
    Q_OBJECT
public:
    ~HopWriter() override;

    // Makes the hop in the folder and gives the stage, not yet started, its way there; false
    // when that fails.
    bool attach(QProcess *stage, const QString &folder, qint64 ceiling);
    // The stage has started: from now on only it holds the writing end.
    void started();
    // The writer has ended: what it left is moved; false when it was cut.
    bool finish();
    // The name by which the next stage opens the hop, once the writer has ended.
    QString input() const;
    // The reader has started and holds the hop itself.
    void readerStarted();

signals:
    void cut();

private:
    bool open(const QString &folder);
    void transfer();
    void fail();
    void closeWay();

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
