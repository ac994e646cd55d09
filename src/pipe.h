#ifndef PIPE_H
#define PIPE_H

#include <QObject>
#include <QString>
#include <cerrno>

class QSocketNotifier;

// Makes a system call again for as long as a signal interrupts it.
template <typename Call> auto uninterrupted(Call call)
{
    decltype(call()) n;
    do
        n = call();
    while (n < 0 && errno == EINTR);
    return n;
}

// A pipe of the tool's own whose reading end a notifier watches. Neither end blocks, both close
// on exec, so that no stage inherits them, and each closes once, at the latest with the pipe.
// Another program opens the writing end by name, as a file of its own. Where there are no such
// pipes (Windows) it never opens.
class Pipe : public QObject
{
    Q_OBJECT
public:
    explicit Pipe(QObject *parent = nullptr);
    ~Pipe() override;

    bool isOpen() const;
    int readEnd() const;
    int writeEnd() const;
    // The name under which another program opens the writing end.
    QString writeName() const;
    void closeWriteEnd();
    // As read(2), never interrupted: below 0 with errno EAGAIN when nothing is there now, 0 once
    // every writer is gone.
    qint64 read(char *data, qint64 most);
    // Whether readable() is emitted when data or the end arrives.
    void setWatched(bool watched);

signals:
    void readable();

private:
    int ends[2] = {-1, -1};
    QSocketNotifier *notifier = nullptr;
};

#endif
