#ifndef HOPWRITER_H
#define HOPWRITER_H

#include <QFile>
#include <QObject>

class HopBudget;
class Pipe;
class QProcess;

// A hop is the file that carries what one stage of a pipeline writes to the next stage, which
// reads it once the writer has ended. This carries the writer's output into its hop as it
// arrives, so that the tool sees every byte: output past the hop's share of the space, or that
// the hop cannot take whole (a full disk), is reported by cut(). The hops written at once share
// their folder's space (HopBudget), and each takes at most 1 GiB, or less where the limit on the
// size of a file is lower. On Unix the output comes through a pipe of the hop's own, on Linux
// moved into the file inside the kernel; elsewhere through the stage's output channel. On Linux
// the hop has no name: it is gone with the last descriptor, so that nothing is left however the
// tool ends; elsewhere it is removed when this goes.
class HopWriter : public QObject
{
    Q_OBJECT
public:
    explicit HopWriter(HopBudget &budget);
    ~HopWriter() override;

    // Makes the hop in the folder and gives the writer stage, not yet started, its way there;
    // false when that fails.
    bool attach(QProcess *stage, const QString &folder);
    // The writer has started: from now on only it holds the writing end.
    void started();
    // The writer has ended: what it left is carried over; false when it was cut.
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
    qint64 space();
    void count(qint64 n);
    qint64 copy(qint64 most);
    qint64 peek();
    qint64 readOutcome(qint64 n);
    void fail();
    void closePipe();

    HopBudget &budget;
    QFile file;
    QProcess *writer = nullptr;
    Pipe *pipe = nullptr;
    static constexpr qint64 ceiling = qint64(1) << 30;
    qint64 written = 0;
    qint64 counted = 0; // written, in whole blocks
    qint64 block = 1;
    bool failed = false;
    bool spliced = true;
    bool grown = false;
};

#endif
