#include "quorvelprobe.h"
#include "smallfs.h"

#include <QPointer>
#include <QTextCodec>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

static const QString helper = TESTHELPER;

// A command line with a stage that has no program: the runner reports it at once, so these
// checks start no process.
static const char idle[] = "| |";

// What the window shows of its settings: the period in minutes, the expression, the commands.
static QStringList shown(const QuorvelProbe &probe)
{
    QStringList result{QString::number(probe.ui()->spTime->value()), probe.ui()->leResult->text()};
    for (int row = 0; row < probe.ui()->twCommand->rowCount(); ++row)
        result.append(probe.ui()->twCommand->item(row, 1)->text());
    return result;
}

static QByteArray lines(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + '\n';
    return text;
}

// The same bytes in every run, with every value from 0 to 255.
static QByteArray garbage(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (char &byte : bytes) {
        x = x * 1664525 + 1013904223;
        byte = char(x >> 24);
    }
    return bytes;
}

static QByteArray content(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

static QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Opens a named pipe for writing as soon as someone waits to read it, and remembers that:
// a start that opens the pipe is let go instead of waiting for good.
struct PipeWatch {
    std::atomic<bool> done{false};
    std::atomic<bool> opened{false};
    std::thread thread;

    explicit PipeWatch(const QByteArray &path)
        : thread([this, path] {
              while (!done) {
                  const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      opened = true;
                      ::close(fd);
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~PipeWatch()
    {
        done = true;
        thread.join();
    }
};

// Qt warns about every program name with a NUL byte that it is asked to look up; garbage
// holds many.
struct QuietBrokenNames {
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message != QLatin1String("Broken filename passed to function"))
            previous()(type, context, message);
    }
    QuietBrokenNames() { previous() = qInstallMessageHandler(handle); }
    ~QuietBrokenNames() { qInstallMessageHandler(previous()); }
};

class RobustnessTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void settingsFile_data();
    void settingsFile();
    void garbageFile_data();
    void garbageFile();
    void manyLines();
    void namedPipe();
    void faults_data();
    void faults();
    void fullTemporaryFolder_data();
    void fullTemporaryFolder();
    void failedSave_data();
    void failedSave();

private:
    QTemporaryDir empty;
    QByteArray path;
    QByteArray tmpdir;
};

// Nothing the machine has can be started by a garbage line: the search path is an empty folder.
void RobustnessTest::init()
{
    path = qgetenv("PATH");
    tmpdir = qgetenv("TMPDIR");
    qputenv("PATH", QFile::encodeName(empty.path()));
}

void RobustnessTest::cleanup()
{
    qputenv("PATH", path);
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
    QTextCodec::setCodecForLocale(nullptr);
    ExecCommand::setMinuteForTests(60000);
}

void RobustnessTest::settingsFile_data()
{
    QTest::addColumn<QByteArray>("codec"); // the locale's encoding; empty: the process's own
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("shows");
    QTest::addColumn<QByteArray>("saved");

    const QByteArray local;
    QTextCodec *codec = QTextCodec::codecForLocale();
    const QByteArray plain = lines({"60000", "x1", idle});
    const QStringList plainShows{"1", "x1", idle};
    QTest::newRow("plain") << local << plain << plainShows << plain;
    QTest::newRow("UTF-8 byte order mark")
        << local << "\xEF\xBB\xBF" + plain << plainShows << plain;
    QTest::newRow("no line end at the end") << local << plain.chopped(1) << plainShows << plain;
    // Only LF ends a line: the whole file is one line, a period that is no number.
    QTest::newRow("CR line ends") << local << QByteArray(plain).replace('\n', '\r')
                                  << QStringList{"1", ""} << QByteArray("60000\n\n");

    const QString check = QString::fromUtf8("проверка ✓ | |");
    const QString text = "60000\nx1\n" + check + "\n";
    const QStringList textShows{"1", "x1", check};
    const QByteArray le = QTextCodec::codecForName("UTF-16LE")->fromUnicode(text);
    const QByteArray be = QTextCodec::codecForName("UTF-16BE")->fromUnicode(text);
    // Saved in the locale's encoding, or where that lacks a character, as marked UTF-8.
    const QByteArray textSaved =
        codec->canEncode(text) ? codec->fromUnicode(text) : "\xEF\xBB\xBF" + text.toUtf8();
    QTest::newRow("UTF-16 little endian") << local << "\xFF\xFE" + le << textShows << textSaved;
    QTest::newRow("UTF-16 big endian") << local << "\xFE\xFF" + be << textShows << textSaved;

    const char nulText[] = "60000\nx1\0 & x1\n\0 | |\n| |\0| |\n";
    const QByteArray nul(nulText, sizeof nulText - 1);
    QTest::newRow("NUL bytes") << local << nul
                               << QStringList{"1", QString::fromUtf8("x1\0 & x1", 8),
                                              QString::fromUtf8("\0 | |", 5),
                                              QString::fromUtf8("| |\0| |", 7)}
                               << nul;

    // What the locale cannot decode shows as the replacement character and is saved as such;
    // the lines around it stay as they were.
    const QList<QByteArray> undecodable{"caf\xE9 | |", "\xFF\xFE\x80 | |", idle};
    QStringList undecodableShows{"1", "x1"};
    QByteArray undecodableSaved = "60000\nx1\n";
    for (const QByteArray &line : undecodable) {
        undecodableShows.append(codec->toUnicode(line));
        undecodableSaved += codec->fromUnicode(undecodableShows.last()) + '\n';
    }
    QTest::newRow("bytes the locale cannot decode")
        << local << "60000\nx1\n" + lines(undecodable) << undecodableShows << undecodableSaved;

    const QByteArray latin("60000\nx1\ncaf\xE9 | |\n");
    QTest::newRow("8-bit locale, its own bytes")
        << QByteArray("ISO-8859-1") << latin
        << QStringList{"1", "x1", QString::fromLatin1("caf\xE9 | |")} << latin;
    QTest::newRow("8-bit locale, characters it lacks")
        << QByteArray("ISO-8859-1") << "\xFF\xFE" + le << textShows
        << "\xEF\xBB\xBF" + text.toUtf8();

    // A line edit holds at most 32767 characters: the rest of a longer expression is lost.
    QByteArray expression;
    while (expression.size() < 1 << 20)
        expression += "x1 & ";
    const QByteArray held = expression.left(32767);
    QTest::newRow("1 MiB expression line")
        << local << lines({"60000", expression, idle}) << QStringList{"1", held, idle}
        << lines({"60000", held, idle});

    QByteArray words;
    while (words.size() < 1 << 20)
        words += "word ";
    QTest::newRow("1 MiB command line")
        << local << lines({"60000", "x1", words + idle, idle})
        << QStringList{"1", "x1", words + idle, idle} << lines({"60000", "x1", words + idle, idle});
}

// The window shows what the file holds, and a save writes back just that.
void RobustnessTest::settingsFile()
{
    QFETCH(QByteArray, codec);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, shows);
    QFETCH(QByteArray, saved);
    if (!codec.isEmpty())
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));

    SettingsFolder folder(file);
    Quorvel window;
    QuorvelProbe probe{&window};
    QCOMPARE(shown(probe), shows);
    QVERIFY(probe.ui()->pbStart->isEnabled());
    QMetaObject::invokeMethod(&window, "checksave");
    QCOMPARE(folder.saved(), saved);

    Quorvel again;
    QCOMPARE(shown(QuorvelProbe{&again}), shows);
}

void RobustnessTest::garbageFile_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("framed"); // the garbage stands between lines of a valid file

    const QByteArray noise = garbage(16384);
    const QByteArray head = lines({"60000", "x1", idle});
    for (const QByteArray &codec : {QByteArray(), QByteArray("ISO-8859-1")}) {
        const QByteArray locale = codec.isEmpty() ? "" : ", 8-bit locale";
        QTest::newRow("garbage" + locale) << codec << noise << false;
        QTest::newRow("garbage between lines" + locale)
            << codec << head + noise + "\n" + idle + "\n"
            << true;
    }
}

// Whatever a file holds, the tool starts, the lines around garbage stay, and what a save
// writes reads back to the same.
void RobustnessTest::garbageFile()
{
    QFETCH(QByteArray, codec);
    QFETCH(QByteArray, file);
    QFETCH(bool, framed);
    if (!codec.isEmpty())
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
    QuietBrokenNames quiet;

    SettingsFolder folder(file);
    Quorvel window;
    QuorvelProbe probe{&window};
    const QStringList shows = shown(probe);
    if (framed) {
        QCOMPARE(shows.mid(0, 3), (QStringList{"1", "x1", idle}));
        QCOMPARE(shows.last(), QString(idle));
    }
    QVERIFY(probe.fullRunEnded());
    QMetaObject::invokeMethod(&window, "checksave");
    const QByteArray saved = folder.saved();

    Quorvel again;
    QuorvelProbe second{&again};
    QCOMPARE(shown(second), shows);
    QVERIFY(second.fullRunEnded());
    QMetaObject::invokeMethod(&again, "checksave");
    QCOMPARE(folder.saved(), saved);
}

// 100,000 checks start, report at once and are saved whole.
void RobustnessTest::manyLines()
{
    const int count = sized(100000, 10000);
    const QByteArray last = "x" + QByteArray::number(count);
    QByteArray file = lines({"60000", "x1 | " + last});
    for (int i = 0; i < count; ++i)
        file += QByteArray(idle) + '\n';
    SettingsFolder folder(file);
    Quorvel window;
    QuorvelProbe probe{&window};
    QCOMPARE(probe.ui()->twCommand->rowCount(), count);
    QCOMPARE(probe.ui()->twCommand->item(count - 1, 0)->text(), QString(last));
    QVERIFY(probe.ui()->pbStart->isEnabled());
    QCOMPARE(probe.states(), QList<int>(QVector<int>(count, 0).toList()));
    QCOMPARE(probe.trayIcon()->toolTip(), QString("0 of %1 tests is successful").arg(count));
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Red"));
    QMetaObject::invokeMethod(&window, "checksave");
    QCOMPARE(folder.saved(), file);
}

// A named pipe where the file should be is not opened: the start would wait for a writer.
void RobustnessTest::namedPipe()
{
    SettingsFolder folder(QByteArray(), false);
    QCOMPARE(::mkfifo("setting.txt", 0600), 0);
    PipeWatch watch(QFile::encodeName(folder.dir.filePath("setting.txt")));
    Quorvel window;
    QVERIFY(!watch.opened);
    QCOMPARE(shown(QuorvelProbe{&window}), (QStringList{"1", ""}));
}

void RobustnessTest::faults_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("limit");  // the runner's bound in milliseconds: a period's minute
    QTest::addColumn<int>("stage");  // the stage whose process is watched; -1 none
    QTest::addColumn<int>("signal"); // sent to that process from outside once it runs; 0 none
    QTest::addColumn<int>("state");

    const int tenMinutes = 10 * 60 * 1000;
    const QString h = helper;
    QTest::newRow("crash") << h + " crash" << tenMinutes << -1 << 0 << 0;
    QTest::newRow("crash before the last stage")
        << h + " crash | " + h + " exit 0" << tenMinutes << -1 << 0 << 0;
    QTest::newRow("crash in the last stage")
        << h + " exit 0 | " + h + " crash" << tenMinutes << -1 << 0 << 0;

    QTest::newRow("killed") << h + " block" << tenMinutes << 0 << SIGKILL << 0;
    QTest::newRow("killed before the last stage")
        << h + " block | " + h + " exit 0" << tenMinutes << 0 << SIGKILL << 0;
    QTest::newRow("terminated in the last stage")
        << h + " exit 0 | " + h + " block" << tenMinutes << 1 << SIGTERM << 0;

    // The bound leaves seconds for the stages before the watched one to end, and for the
    // watched one to be seen running where it is sent a signal.
    QTest::newRow("never ends") << h + " block" << 300 << 0 << 0 << 0;
    QTest::newRow("never ends, middle stage")
        << h + " exit 0 | " + h + " block | " + h + " exit 0" << 5000 << 1 << 0 << 0;
    QTest::newRow("stopped from outside") << h + " block" << 5000 << 0 << SIGSTOP << 0;

    QTest::newRow("10 MB through a stage")
        << h + " write 10000000 | " + h + " expect 10000000" << tenMinutes << -1 << 0 << 1;
    QTest::newRow("10 MB from the last stage")
        << h + " write 10000000" << tenMinutes << -1 << 0 << 1;
    QTest::newRow("10 MB of errors")
        << h + " write 10000000 0 2 | " + h + " expect 0" << tenMinutes << -1 << 0 << 1;
    QTest::newRow("reads its input to the end") << h + " read" << tenMinutes << -1 << 0 << 1;
}

// A check that crashes, is killed, never ends or writes a flood gives its row a state, the run
// completes, and nothing of it is left: no process and no file.
void RobustnessTest::faults()
{
    QFETCH(QString, command);
    QFETCH(int, limit);
    QFETCH(int, stage);
    QFETCH(int, signal);
    QFETCH(int, state);
    ExecCommand::setMinuteForTests(limit);
    SettingsFolder folder(lines({"60000", "x1", command.toUtf8()}));
    QTemporaryDir temp;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    Quorvel window;
    QuorvelProbe probe{&window};
    qint64 pid = 0;
    if (stage >= 0) {
        QCOMPARE(probe.runners().size(), 1);
        const QPointer<ExecCommand> runner = probe.runners().first();
        const auto ready = [&runner, stage, signal] {
            const QProcess *process = runner->processes.at(stage);
            return signal ? process->state() == QProcess::Running : process->processId() > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(runner && ready(), eventually);
        pid = runner->processes.at(stage)->processId();
        if (signal)
            QCOMPARE(::kill(pid, signal), 0);
    }
    QVERIFY(probe.fullRunEnded());
    QCOMPARE(probe.states(), QList<int>{state});
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString(state ? "Green" : "Red"));
    QCOMPARE(probe.runnersInFlight(), 0);
    if (pid) {
        errno = 0;
        QCOMPARE(::kill(pid, 0), -1);
        QCOMPARE(errno, ESRCH);
    }
    QTRY_COMPARE_WITH_TIMEOUT(entries(temp.path()), QStringList(), eventually);
}

void RobustnessTest::fullTemporaryFolder_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("state");

    const QString h = helper;
    QTest::newRow("output that fits") << h + " write 4096 | " + h + " expect 4096" << 1;
    // Room for it, but not within the half of the room a hop may take.
    QTest::newRow("output over its ceiling") << h + " write 40000 | " + h + " expect 40000" << 0;
    // The reader cannot tell that its input was cut, so the run must.
    QTest::newRow("output that does not fit") << h + " write 1000000 | " + h + " read" << 0;
}

// A stage's output waits in the temporary folder; where that fills up, the check fails rather
// than pass on cut input.
void RobustnessTest::fullTemporaryFolder()
{
    QFETCH(QString, command);
    QFETCH(int, state);

    SettingsFolder folder(settings("x1", {command}));
    SmallFileSystem small(folder.dir.filePath("small"));
    if (!small.mounted)
        QSKIP("no tmpfs can be mounted here");
    qputenv("TMPDIR", QFile::encodeName(small.path));
    Quorvel window;
    QuorvelProbe probe{&window};
    QVERIFY(probe.fullRunEnded());
    QCOMPARE(probe.states(), QList<int>{state});
    QTRY_COMPARE_WITH_TIMEOUT(entries(small.path), QStringList(), eventually);
}

void RobustnessTest::failedSave_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<qint64>("room"); // bytes left on the small file system

    QTest::newRow("directory named setting.txt") << "directory" << qint64(0);
    QTest::newRow("full file system") << "tmpfs" << qint64(0);
    QTest::newRow("room for a part") << "tmpfs" << qint64(8192);
}

// A save that cannot be written leaves the old file whole and nothing else behind; the tool
// goes on and saves once it can.
void RobustnessTest::failedSave()
{
    QFETCH(QString, where);
    QFETCH(qint64, room);

    const QByteArray old = lines({"60000", "x1", idle});
    SettingsFolder folder(QByteArray(), false);
    std::unique_ptr<SmallFileSystem> small;
    if (where == "directory") {
        QVERIFY(QDir().mkdir("setting.txt"));
        QFile kept("setting.txt/kept");
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write(old) == old.size());
    } else {
        small = std::make_unique<SmallFileSystem>(folder.dir.filePath("small"));
        if (!small->mounted)
            QSKIP("no tmpfs can be mounted here");
        QVERIFY(QDir::setCurrent(small->path));
        QFile file("setting.txt");
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }

    Quorvel window;
    QuorvelProbe probe{&window};
    probe.ui()->leCommand->setText(QString(32768, 'a') + idle);
    probe.ui()->pbAdd->click();
    probe.ui()->spTime->setValue(5);
    const QStringList shows = shown(probe);
    if (small)
        QVERIFY(small->fill("filler", room));
    const QStringList before = entries(".");

    QMetaObject::invokeMethod(&window, "checksave");
    QCOMPARE(entries("."), before);
    if (small) {
        QCOMPARE(content("setting.txt"), old);
        QVERIFY(QFile::remove("filler"));
    } else {
        QCOMPARE(content("setting.txt/kept"), old);
        QVERIFY(QDir("setting.txt").removeRecursively());
    }

    QMetaObject::invokeMethod(&window, "checksave");
    Quorvel again;
    QCOMPARE(shown(QuorvelProbe{&again}), shows);
}

QTEST_MAIN(RobustnessTest)
#include "tst_robustness.moc"
