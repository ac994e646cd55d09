#ifndef HOPWRITER_H
#define HOPWRITER_H

#include <QFile>
#include <QObject>
#include <utility>
#include <vector>

class QProcess;
class QSocketNotifier;

// Carries a writer stage's output into its hop, the file the next stage reads, as it arrives,
// so that the tool sees every byte: output that would pass the hop's room, or that the hop
// cannot take whole (a full disk), is reported by cut(). The live hops share their room: at
// most half of what their folder would have without them, and 1 GiB each, or less where the
// limit on the size of a file is lower. On Unix the output
// comes through a pipe of the hop's own, on Linux moved into the file inside the kernel;
// elsewhere through the stage's output channel. On Linux the hop has no name: it is gone with
// the last descriptor, so that nothing is left however the tool ends; elsewhere it is removed
// when this goes.
class HopWriter : public QObject
{
    Q_OBJECT
public:
    ~HopWriter() override;

    // Makes the hop in the folder and gives the stage, not yet started, its way there; false
    // when that fails.
    bool attach(QProcess *stage, const QString &folder);
    // The stage has started: from now on only it holds the writing end.
    void started();
    // The writer has ended: what it left is moved; false when it was cut.
    bool finish();
    // The name by which the next stage opens the hop, once the writer has ended.
    QString input() const;
    // The reader has started and holds the hop itself.
    void readerStarted();
    // What the live hops hold of their folder, in whole blocks, with those let go that a child
    // forked meanwhile may still hold open.
    static qint64 heldInAll();

signals:
    void cut();

private:
    bool open(const QString &folder);
    void transfer();
    qint64 room();
    void account(qint64 n);
    qint64 move(qint64 most);
    qint64 pending();
#ifdef Q_OS_UNIX
    qint64 arrived(qint64 n);
#endif
    void fail();
    void closeWay();

    QFile file;
    QProcess *stage = nullptr;
    static constexpr qint64 ceiling = qint64(1) << 30;
    static qint64 held; // by every live hop, and by those let go that a child may still hold
    static std::vector<std::pair<quint64, qint64>> lingering; // the last start then, the blocks
    static void letGo();
    qint64 written = 0;
    qint64 counted = 0; // written, in whole blocks
    qint64 block = 1;
    bool failed = false;
    bool spliced = true;
    bool grown = false;
    int ends[2] = {-1, -1};
    QSocketNotifier *notifier = nullptr;
};

#endif
