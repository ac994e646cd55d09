#include "quorvelprobe.h"

#include <QTextCodec>
#include <QtTest>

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

private:
    QTemporaryDir empty;
    QByteArray path;
};

// Nothing the machine has can be started by a garbage line: the search path is an empty folder.
void RobustnessTest::init()
{
    path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));
}

void RobustnessTest::cleanup()
{
    qputenv("PATH", path);
    QTextCodec::setCodecForLocale(nullptr);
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
    QTRY_VERIFY_WITH_TIMEOUT(probe.ui()->pbStart->isEnabled(), 30000);
    QMetaObject::invokeMethod(&window, "checksave");
    const QByteArray saved = folder.saved();

    Quorvel again;
    QuorvelProbe second{&again};
    QCOMPARE(shown(second), shows);
    QTRY_VERIFY_WITH_TIMEOUT(second.ui()->pbStart->isEnabled(), 30000);
    QMetaObject::invokeMethod(&again, "checksave");
    QCOMPARE(folder.saved(), saved);
}

// 100,000 checks start, report at once and are saved whole.
void RobustnessTest::manyLines()
{
    const int count = 100000;
    QByteArray file = lines({"60000", "x1 | x100000"});
    for (int i = 0; i < count; ++i)
        file += QByteArray(idle) + '\n';
    SettingsFolder folder(file);
    Quorvel window;
    QuorvelProbe probe{&window};
    QCOMPARE(probe.ui()->twCommand->rowCount(), count);
    QCOMPARE(probe.ui()->twCommand->item(count - 1, 0)->text(), QString("x100000"));
    QVERIFY(probe.ui()->pbStart->isEnabled());
    QCOMPARE(probe.states(), QList<int>(QVector<int>(count, 0).toList()));
    QCOMPARE(probe.trayIcon()->toolTip(), QString("0 of 100000 tests is successful"));
    QCOMPARE(iconName(probe.trayIcon()->icon()), QString("Red"));
    QMetaObject::invokeMethod(&window, "checksave");
    QCOMPARE(folder.saved(), file);
}

QTEST_MAIN(RobustnessTest)
#include "tst_robustness.moc"
