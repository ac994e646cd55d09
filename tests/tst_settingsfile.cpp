/*
 * Tests the settings file code end to end: readSettings and settingsText turn a period in
 * milliseconds, an expression and one check command per line to and from text, and
 * writeSettingsFile saves that text under hard conditions. Parsing tests feed bytes through
 * readText. Save tests build a temporary tree, take a recursive listing before and after, and
 * compare the saved bytes with the new or the old text. Lock and AsNobody are scope guards that
 * take away write rights or switch the effective user, and undo that when they go. Tests that need
 * root, chattr, tmpfs, ext2 or loop devices skip when these are not available.
 */
#include "filesizelimit.h"
#include "settingsfile.h"
#include "smallfs.h"

#include <QtTest>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Parses bytes through the same device-based readSettings that reads real files, without touching
// the disk; the copy is needed because QBuffer takes a non-const QByteArray pointer.
static Settings readText(const QByteArray &text)
{
    QByteArray data = text;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return readSettings(&buffer);
}

// An open failure yields a marker text instead of an empty array, so a missing file cannot pass
// for an expected empty text.
static QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Recurses and includes hidden entries, so a temporary or backup file left by a save anywhere in
// the tree shows up; sorting makes two listings comparable whatever order the iterator used.
static QStringList listing(const QString &dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    entries.sort();
    return entries;
}

class TstSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void roundTrip_data();
    void roundTrip();
    void text_data();
    void text();
    void saveReplaces();
    void failedSave_data();
    void failedSave();
    void lockedSave_data();
    void lockedSave();
    void stickyFolderSave_data();
    void stickyFolderSave();
    void symlinkSave_data();
    void symlinkSave();
    void smallDiskSave_data();
    void smallDiskSave();
    void limitedSave_data();
    void limitedSave();
    void unreadable_data();
    void unreadable();
};

// Columns give the expected parse and, in minutes, what periodMinutes makes of the period: it
// truncates (179999 ms gives 2) and clamps to 1..99 (0, negatives and 59999 give 1; 6000000 and
// int max give 99).
void TstSettingsFile::read_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("minutes");

    const QStringList two{"echo a", "echo b | wc"};
    // An empty file gives period 0, no expression and no checks, and so the lowest minute value,
    // 1.
    QTest::newRow("empty file") << QByteArray() << 0 << "" << QStringList() << 1;
    QTest::newRow("blank lines only") << QByteArray("\n \n\t\n\n") << 0 << "" << QStringList() << 1;
    QTest::newRow("plain") << QByteArray("600000\nx1 & x2\necho a\necho b | wc\n") << 600000
                           << "x1 & x2" << two << 10;
    QTest::newRow("blank lines elsewhere")
        << QByteArray("\n  \n\t\n600000\nx1 & x2\n\n \t \necho a\n\n\necho b | wc\n\n  \n")
        << 600000 << "x1 & x2" << two << 10;
    // Carriage returns are dropped with the line end, and the blank CR LF line between expression
    // and checks is skipped like a plain blank line.
    QTest::newRow("CR LF") << QByteArray("600000\r\nx1 & x2\r\n\r\necho a\r\necho b | wc\r\n")
                           << 600000 << "x1 & x2" << two << 10;
    QTest::newRow("white space around lines")
        << QByteArray(" \t600000  \n  x1 & x2\t\n\techo a \n   echo b | wc\t\t\n") << 600000
        << "x1 & x2" << two << 10;
    QTest::newRow("no last line end")
        << QByteArray("600000\nx1 & x2\necho a\necho b | wc") << 600000 << "x1 & x2" << two << 10;
    // A leading UTF-8 byte order mark is skipped before the period line.
    QTest::newRow("UTF-8 byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                         "600000\nx1\n")
                                           << 600000 << "x1" << QStringList() << 10;
    // A period line that is not a whole number reads as 0, but the lines after it still fill the
    // expression and the checks.
    QTest::newRow("period no number")
        << QByteArray("ten\nx1\necho a\n") << 0 << "x1" << QStringList{"echo a"} << 1;
    QTest::newRow("period with letters")
        << QByteArray("600000ms\nx1\n") << 0 << "x1" << QStringList() << 1;
    QTest::newRow("period with a blank inside")
        << QByteArray("600 000\nx1\n") << 0 << "x1" << QStringList() << 1;
    QTest::newRow("period zero") << QByteArray("0\nx1\n") << 0 << "x1" << QStringList() << 1;
    QTest::newRow("below one minute")
        << QByteArray("59999\nx1\n") << 59999 << "x1" << QStringList() << 1;
    QTest::newRow("negative") << QByteArray("-600000\nx1\n") << -600000 << "x1" << QStringList()
                              << 1;
    QTest::newRow("one minute") << QByteArray("60000\nx1\n") << 60000 << "x1" << QStringList() << 1;
    QTest::newRow("truncated") << QByteArray("179999\nx1\n") << 179999 << "x1" << QStringList()
                               << 2;
    QTest::newRow("99 minutes") << QByteArray("5940000\nx1\n") << 5940000 << "x1" << QStringList()
                                << 99;
    QTest::newRow("100 minutes") << QByteArray("6000000\nx1\n") << 6000000 << "x1" << QStringList()
                                 << 99;
    // The period must fit an int: 2147483647 is kept, while one past either end reads as 0.
    QTest::newRow("int max") << QByteArray("2147483647\nx1\n") << 2147483647 << "x1"
                             << QStringList() << 99;
    QTest::newRow("int overflow") << QByteArray("2147483648\nx1\n") << 0 << "x1" << QStringList()
                                  << 1;
    QTest::newRow("int underflow")
        << QByteArray("-2147483649\nx1\n") << 0 << "x1" << QStringList() << 1;
    // Leading and trailing blank lines are not counted, so a lone number fills only the period.
    QTest::newRow("one taken line")
        << QByteArray("\n600000\n\n") << 600000 << "" << QStringList() << 10;
    QTest::newRow("two taken lines")
        << QByteArray("600000\nx1 | x2\n\n") << 600000 << "x1 | x2" << QStringList() << 10;
    QTest::newRow("five checks") << QByteArray(
                                        "60000\nx1&x2&x3&x4&x5\none\ntwo\nthree\nfour\nfive\n")
                                 << 60000 << "x1&x2&x3&x4&x5"
                                 << QStringList{"one", "two", "three", "four", "five"} << 1;
    // Reading does not validate the expression: any text on its line is kept as it stands, tabs
    // included.
    QTest::newRow("expression outside the validator")
        << QByteArray("60000\nX1 + y; $z\t!x1\necho a\n") << 60000 << "X1 + y; $z\t!x1"
        << QStringList{"echo a"} << 1;
    // A blank line straight after the period stands for an empty expression, and the following
    // lines become checks.
    QTest::newRow("empty expression")
        << QByteArray("60000\n\necho a\necho b | wc\n") << 60000 << "" << two << 1;
    QTest::newRow("blanks as expression")
        << QByteArray("60000\n \t \necho a\n\necho b | wc\n") << 60000 << "" << two << 1;
    QTest::newRow("empty expression, CR LF")
        << QByteArray("\r\n60000\r\n\r\necho a\r\n\r\necho b | wc\r\n") << 60000 << "" << two << 1;

    // After a blank line, a line made of the expression's characters is the expression.
    const QStringList checks{"true", "false"};
    // Rows below show where the lines of expression characters stop: digits alone ("1 & 0"), other
    // words ("true") or other characters ("x1 -c true") make the line a check, while an invalid
    // form such as "x1 &&" is still taken as the expression.
    QTest::newRow("blank line before the expression")
        << QByteArray("600000\n\nx1 & x2\ntrue\nfalse\n") << 600000 << "x1 & x2" << checks << 10;
    QTest::newRow("blank lines before the expression, CR LF")
        << QByteArray("600000\r\n\r\n \r\n(x1 | x2)\r\ntrue\r\nfalse\r\n") << 600000 << "(x1 | x2)"
        << checks << 10;
    QTest::newRow("blank line before a lone variable")
        << QByteArray("600000\n\nx1\ntrue\n") << 600000 << "x1" << QStringList{"true"} << 10;
    QTest::newRow("blank line before an invalid expression")
        << QByteArray("600000\n\nx1 &&\ntrue\n") << 600000 << "x1 &&" << QStringList{"true"} << 10;
    QTest::newRow("blank line before a check")
        << QByteArray("600000\n\ntrue\nfalse\n") << 600000 << "" << checks << 10;
    QTest::newRow("blank line before digits only")
        << QByteArray("600000\n\n1 & 0\ntrue\n") << 600000 << "" << QStringList{"1 & 0", "true"}
        << 10;
    QTest::newRow("blank line before a check with an x")
        << QByteArray("600000\n\nx1 -c true\n") << 600000 << "" << QStringList{"x1 -c true"} << 10;
    QTest::newRow("blank line, then expression, then blank")
        << QByteArray("600000\n\nx1\n\ntrue\n") << 600000 << "x1" << QStringList{"true"} << 10;
}

// Parses each row's text and checks every field and the derived minute value.
void TstSettingsFile::read()
{
    QFETCH(QByteArray, text);
    QFETCH(int, period);
    QFETCH(QString, expression);
    QFETCH(QStringList, commands);
    QFETCH(int, minutes);

    const Settings settings = readText(text);
    QCOMPARE(settings.period, period);
    QCOMPARE(settings.expression, expression);
    QCOMPARE(settings.commands, commands);
    QCOMPARE(periodMinutes(settings.period), minutes);
}

// Each row saves minutes, an expression and checks through settingsText and reads them back;
// readBack is the expression as reading returns it, trimmed, so "   " comes back empty and "  x1 &
// x2 " as "x1 & x2".
void TstSettingsFile::roundTrip_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("readBack");

    const QStringList three{"echo a", "echo b | wc -l", "ls /tmp"};
    QTest::newRow("valid") << 10 << "x1 & (x2 | x3)" << three << "x1 & (x2 | x3)";
    QTest::newRow("invalid") << 1 << "x1 &&" << three << "x1 &&";
    QTest::newRow("empty") << 99 << "" << three << "";
    QTest::newRow("empty, one check") << 5 << "" << QStringList{"echo a"} << "";
    QTest::newRow("empty, no checks") << 5 << "" << QStringList() << "";
    // With an empty expression, a first check made of expression-like characters must still read
    // back as a check, not as the expression.
    QTest::newRow("empty, a check with expression characters")
        << 5 << "" << QStringList{"x1 -c true", "echo b"} << "";
    QTest::newRow("blanks only") << 10 << "   " << three << "";
    QTest::newRow("blanks around") << 10 << "  x1 & x2 " << three << "x1 & x2";
    QTest::newRow("outside the validator") << 10 << "X1 + y" << three << "X1 + y";
    QTest::newRow("default for no rows") << 10 << "x0" << QStringList() << "x0";
}

// Minutes become milliseconds, so 10 becomes 600000, and periodMinutes must give the same minutes
// back.
void TstSettingsFile::roundTrip()
{
    QFETCH(int, minutes);
    QFETCH(QString, expression);
    QFETCH(QStringList, commands);
    QFETCH(QString, readBack);

    const Settings settings = readText(settingsText(minutes * 60000, expression, commands));
    QCOMPARE(settings.period, minutes * 60000);
    QCOMPARE(periodMinutes(settings.period), minutes);
    QCOMPARE(settings.expression, readBack);
    QCOMPARE(settings.commands, commands);
}

// Expected bytes: the period, the expression unchanged, then one line per check, each line ending
// in a newline.
void TstSettingsFile::text_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("ten minutes") << 600000 << "x1 & x2" << QStringList{"echo a", "echo b | wc"}
                                 << QByteArray("600000\nx1 & x2\necho a\necho b | wc\n");
    // Even with no checks, the empty expression keeps its own line, giving "60000\n\n".
    QTest::newRow("empty expression, no checks")
        << 60000 << "" << QStringList() << QByteArray("60000\n\n");
    // Writing does not trim: the blanks around and inside the expression stay in the text.
    QTest::newRow("expression as it stands")
        << 5940000 << " x1  x2 " << QStringList{"ls"} << QByteArray("5940000\n x1  x2 \nls\n");
}

void TstSettingsFile::text()
{
    QFETCH(int, period);
    QFETCH(QString, expression);
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, text);

    QCOMPARE(settingsText(period, expression, commands), text);
}

// Saving over a longer file must leave exactly the new text (no tail of the 4096 bytes) and no
// other entry in the folder.
void TstSettingsFile::saveReplaces()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("setting.txt");
    QVERIFY(writeSettingsFile(path, QByteArray(4096, 'o')));
    const QByteArray text = settingsText(120000, "", {"echo a", "echo b"});
    QVERIFY(writeSettingsFile(path, text));
    QCOMPARE(fileContent(path), text);
    QCOMPARE(listing(dir.path()), QStringList{path});

    const Settings settings = readSettingsFile(path);
    QCOMPARE(settings.period, 120000);
    QCOMPARE(settings.expression, QString());
    QCOMPARE(settings.commands, (QStringList{"echo a", "echo b"}));
}

// Each row makes the path impossible to open as a file: a folder by that name, a missing parent,
// or a parent that is a plain file.
void TstSettingsFile::failedSave_data()
{
    QTest::addColumn<QString>("setup");

    QTest::newRow("directory named setting.txt") << "directory";
    QTest::newRow("missing directory") << "missing";
    QTest::newRow("parent is a file") << "file parent";
}

void TstSettingsFile::failedSave()
{
    QFETCH(QString, setup);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old = settingsText(60000, "x1", {"echo old"});
    QString path = dir.filePath("setting.txt");
    if (setup == "directory") {
        QVERIFY(QDir().mkdir(path));
    } else if (setup == "missing") {
        path = dir.filePath("none/setting.txt");
    } else {
        // "plain" is created as an ordinary file, so "plain/setting.txt" has a file where its
        // folder should be.
        QVERIFY(writeSettingsFile(dir.filePath("plain"), old));
        path = dir.filePath("plain/setting.txt");
    }
    const QStringList before = listing(dir.path());
    // The save must report failure and leave the tree exactly as it was.
    QVERIFY(!writeSettingsFile(path, settingsText(600000, "", {"new"})));
    QCOMPARE(listing(dir.path()), before);
}

// Takes the right to write away from a file or folder, also from root: by its permissions, and
// where those do not bind, by making it immutable. Gives it back when it goes.
struct Lock {
    QString path;
    // Set only when chattr +i succeeded, so the destructor clears the flag only where it was set.
    bool immutable = false;
    // Whether writing is really denied once both steps are done; tests skip when it is false,
    // because then the case cannot be shown for this user.
    bool binds = false;

    explicit Lock(const QString &path) : path(path)
    {
        // Clears all write bits; where the path still reports as writable, permissions do not bind
        // and the immutable flag is tried as well.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        if (QFileInfo(path).isWritable())
            immutable = chattr("+i");
        binds = !QFileInfo(path).isWritable();
    }
    // The immutable flag is cleared first, since an immutable file's permissions cannot be
    // changed; then owner read, write and execute are restored whatever the mode was before, so
    // the temporary tree can be removed.
    ~Lock()
    {
        if (immutable)
            chattr("-i");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Runs the chattr tool and counts success only for a normal exit with code 0 within 60
    // seconds; a tool that cannot start fails the wait.
    bool chattr(const QString &flag) const
    {
        QProcess process;
        process.start("chattr", {flag, path});
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
};

// Where no file can be made beside setting.txt, it is written in place; where it cannot be
// written, it stays as it was. Either way nothing else is left behind.
void TstSettingsFile::lockedSave_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("saved");

    // A folder that takes no new file still lets the save write into the writable file itself.
    QTest::newRow("locked folder") << true << false << true;
    // A file that cannot be written stays as it was, even though its folder would take a new file.
    QTest::newRow("locked file") << false << true << false;
    QTest::newRow("locked folder and file") << true << true << false;
}

// The file lives in a subfolder so the lock can be put on that folder without locking the
// temporary folder itself.
void TstSettingsFile::lockedSave()
{
    QFETCH(bool, folder);
    QFETCH(bool, file);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sub = dir.filePath("sub");
    QVERIFY(QDir().mkdir(sub));
    const QString path = sub + "/setting.txt";
    const QByteArray old = settingsText(60000, "x1", {"echo old"});
    const QByteArray text = settingsText(600000, "", {"new"});
    QVERIFY(writeSettingsFile(path, old));
    const QStringList before = listing(dir.path());
    bool wrote = false;
    QStringList after;
    {
        // Both locks live in this block, so they are released (folder first, as the reverse of
        // their creation) before the contents are read and before the temporary folder is removed,
        // also when the test skips.
        std::unique_ptr<Lock> fileLock = file ? std::make_unique<Lock>(path) : nullptr;
        std::unique_ptr<Lock> folderLock = folder ? std::make_unique<Lock>(sub) : nullptr;
        if ((fileLock && !fileLock->binds) || (folderLock && !folderLock->binds))
            QSKIP("no lock binds for this user here");
        wrote = writeSettingsFile(path, text);
        // The listing is taken while the locks still hold, straight after the save.
        after = listing(dir.path());
    }
    QCOMPARE(wrote, saved);
    QCOMPARE(after, before);
    QCOMPARE(fileContent(path), saved ? text : old);
}

// While it lives, this process acts as the user nobody (when it may), without root's groups.
struct AsNobody {
    // True only when the groups, group and user were all switched.
    bool active = false;
    // The supplementary groups before the switch, to be set again on the way back.
    QVector<gid_t> groups;

    // Switches only when the effective user is root and both the nobody user and the nogroup group
    // exist; otherwise nothing is changed and active stays false.
    AsNobody()
    {
        const passwd *user = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        if (geteuid() != 0 || !user || !nogroup)
            return;
        // getgroups with a size of 0 returns the count, which sizes the vector for the second
        // call.
        groups.resize(getgroups(0, nullptr));
        getgroups(groups.size(), groups.data());
        // Groups and group are dropped while still root, since after seteuid to nobody the process
        // may no longer change them; the chain stops at the first failing call.
        active = setgroups(0, nullptr) == 0 && setegid(nogroup->gr_gid) == 0 &&
                 seteuid(user->pw_uid) == 0;
    }
    // Root must be regained first, because setegid and setgroups need it; if any step fails the
    // run stops, rather than going on under the wrong identity.
    ~AsNobody()
    {
        if (seteuid(0) != 0 || setegid(0) != 0 || setgroups(groups.size(), groups.data()) != 0)
            qFatal("cannot become root again");
    }
};

// In a folder where anyone may make files but only their owners may replace them (as /tmp),
// a setting.txt of another user that may be written is written in place; one that may not
// stays as it was. Nothing else is left behind.
void TstSettingsFile::stickyFolderSave_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("saved");

    // The file is root's; mode 0666 lets nobody write it in place, while 0644 denies that and the
    // old text must stay.
    QTest::newRow("writable by all") << 0666 << true;
    QTest::newRow("writable by its owner") << 0644 << false;
}

// The file is made by root in a sticky, world-writable folder, then saved as nobody.
void TstSettingsFile::stickyFolderSave()
{
    QFETCH(int, mode);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shared = dir.filePath("shared");
    QVERIFY(QDir().mkdir(shared));
    // The temporary folder is opened to others so that nobody can reach the shared folder inside
    // it.
    QVERIFY(::chmod(QFile::encodeName(dir.path()), 0755) == 0);
    // 01777: anyone may create files, and the sticky bit keeps them from replacing files of other
    // users.
    QVERIFY(::chmod(QFile::encodeName(shared), 01777) == 0);
    const QString path = shared + "/setting.txt";
    const QByteArray old = settingsText(60000, "x1", {"echo old"});
    const QByteArray text = settingsText(600000, "", {"new"});
    QVERIFY(writeSettingsFile(path, old));
    QVERIFY(::chmod(QFile::encodeName(path), mode_t(mode)) == 0);
    const QStringList before = listing(dir.path());
    bool wrote = false;
    {
        AsNobody nobody;
        if (!nobody.active)
            QSKIP("this process cannot act as nobody here");
        wrote = writeSettingsFile(path, text);
    }
    QCOMPARE(wrote, saved);
    QCOMPARE(listing(dir.path()), before);
    QCOMPARE(fileContent(path), saved ? text : old);
    // Root still owning the file shows it was not replaced by a new file made by nobody.
    QCOMPARE(QFileInfo(path).ownerId(), uint(0));
}

// A setting.txt that is a link to a file elsewhere is saved into the file the link leads to,
// and the link stays a link: replaced beside it where its folder takes a new file, written in
// place where that folder refuses one (or the new file may not replace it) but the file may be
// written. Nothing else is left behind.
void TstSettingsFile::symlinkSave_data()
{
    QTest::addColumn<int>("folderMode"); // of the target's folder, root's
    QTest::addColumn<int>("fileMode");   // of the target, root's
    QTest::addColumn<int>("links");      // from setting.txt to the target
    QTest::addColumn<bool>("saved");

    QTest::newRow("folder refuses, file writable by all") << 0755 << 0666 << 1 << true;
    QTest::newRow("folder refuses, file writable by all, two links") << 0755 << 0666 << 2 << true;
    QTest::newRow("folder refuses, file writable by its owner") << 0755 << 0644 << 1 << false;
    // In a sticky folder nobody may create a file but may not replace root's, so the save must
    // write into the target in place.
    QTest::newRow("sticky folder, file writable by all") << 01777 << 0666 << 1 << true;
    // A folder open to all takes the new file beside the target, so the save succeeds although the
    // target itself is not writable by nobody.
    QTest::newRow("folder open to all") << 0777 << 0644 << 1 << true;
}

// The target is root's in "shared"; the link chain lives in "work", which belongs to nobody, so
// the save could replace the link itself, and the test checks that it does not.
void TstSettingsFile::symlinkSave()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(int, links);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()), 0755) == 0);
    const QString shared = dir.filePath("shared");
    const QString work = dir.filePath("work");
    QVERIFY(QDir().mkdir(shared) && QDir().mkdir(work));
    const passwd *nobody = getpwnam("nobody");
    QVERIFY(nobody && ::chown(QFile::encodeName(work), nobody->pw_uid, gid_t(-1)) == 0);
    const QString target = shared + "/setting.txt";
    const QByteArray old = settingsText(60000, "x1", {"echo old"});
    const QByteArray text = settingsText(600000, "x1 & x2", {"echo old", "false"});
    QVERIFY(writeSettingsFile(target, old));
    QVERIFY(::chmod(QFile::encodeName(target), mode_t(fileMode)) == 0);
    QVERIFY(::chmod(QFile::encodeName(shared), mode_t(folderMode)) == 0);
    // Builds the chain backwards with relative targets: with two links, link1 leads to
    // ../shared/setting.txt and setting.txt to link1; with one, the loop does not run and
    // setting.txt leads straight to the target.
    QString next = "../shared/setting.txt";
    for (int link = links - 1; link > 0; --link) {
        const QString name = "link" + QString::number(link);
        QVERIFY(QFile::link(next, work + '/' + name));
        next = name;
    }
    const QString link = work + "/setting.txt";
    QVERIFY(QFile::link(next, link));
    // The link's target is recorded so the check after the save can show it still leads to the
    // same place.
    const QString linkTarget = QFile::symLinkTarget(link);
    const QStringList before = listing(dir.path());
    // The tool's own way: setting.txt in the current folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work));
    bool active = false;
    bool wrote = false;
    {
        AsNobody user;
        active = user.active;
        if (active)
            wrote = writeSettingsFile("setting.txt", text);
    }
    // The old current folder is restored before any check or skip, so a failure here does not
    // leave the rest of the suite in "work".
    QVERIFY(QDir::setCurrent(previous));
    if (!active)
        QSKIP("this process cannot act as nobody here");
    QCOMPARE(wrote, saved);
    QCOMPARE(listing(dir.path()), before);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFile::symLinkTarget(link), linkTarget);
    QCOMPARE(fileContent(target), saved ? text : old);
}

// On a small disk a save writes the whole text or leaves the old file as it was, whatever runs
// out: room, inodes or both; in place too, where the folder is not the user's to write, also
// where the file system cannot reserve room ahead (ext2).
void TstSettingsFile::smallDiskSave_data()
{
    QTest::addColumn<int>("kind");           // of the file system
    QTest::addColumn<QByteArray>("options"); // of the tmpfs, after its size
    QTest::addColumn<bool>("ownFolder"); // else root's folder, the file nobody's, saved as nobody
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("oldLength");
    QTest::addColumn<int>("length"); // of the new text
    QTest::addColumn<bool>("saved");

    const int tmpfs = SmallFileSystem::Tmpfs;
    // With the old file in place and no free room, a replacing save fails, whatever the length of
    // the new text.
    QTest::newRow("full, a short text")
        << tmpfs << QByteArray() << true << true << 4094 << 170 << false;
    QTest::newRow("full, a text over Qt's buffer")
        << tmpfs << QByteArray() << true << true << 4094 << 20000 << false;
    QTest::newRow("no inode, no room")
        << tmpfs << QByteArray(",nr_inodes=3") << true << true << 4094 << 170 << false;
    // Room alone is not enough: without an inode for a new file the save fails and the old file
    // stays.
    QTest::newRow("no inode, room")
        << tmpfs << QByteArray(",nr_inodes=2") << true << false << 4094 << 170 << false;
    // The folder is root's (mode 0755) and the file is nobody's, so nobody can only write in
    // place: a longer text fails on a full disk, while a shorter one fits in the room the old file
    // already holds.
    QTest::newRow("folder not ours, full, a longer text")
        << tmpfs << QByteArray(",mode=0755") << false << true << 4094 << 4100 << false;
    QTest::newRow("folder not ours, full, a shorter text")
        << tmpfs << QByteArray(",mode=0755") << false << true << 4094 << 170 << true;
    QTest::newRow("folder not ours, room, a longer text")
        << tmpfs << QByteArray(",mode=0755") << false << false << 4094 << 4100 << true;

    // An old file of 4,094 bytes fills 4 blocks of 1 KiB: one row more needs a fifth, many pages
    // more an indirect block too. One of 4,997 bytes ends inside its fifth block, past the first
    // page. The root folder of the image is root's.
    const int ext2 = SmallFileSystem::Ext2;
    QTest::newRow("ext2, full, a short text")
        << ext2 << QByteArray() << true << true << 4094 << 170 << false;
    QTest::newRow("ext2, folder not ours, full, one row longer")
        << ext2 << QByteArray() << false << true << 4094 << 4100 << false;
    // 4094 + 10 * 4096 = 45054 bytes, ten pages past the old length.
    QTest::newRow("ext2, folder not ours, full, many pages longer")
        << ext2 << QByteArray() << false << true << 4094 << 4094 + 10 * 4096 << false;
    QTest::newRow("ext2, folder not ours, full, a shorter text")
        << ext2 << QByteArray() << false << true << 4094 << 170 << true;
    QTest::newRow("ext2, folder not ours, room, one row longer")
        << ext2 << QByteArray() << false << false << 4094 << 4100 << true;
    QTest::newRow("ext2, folder not ours, room, many pages longer")
        << ext2 << QByteArray() << false << false << 4094 << 4094 + 10 * 4096 << true;
    QTest::newRow("ext2, folder not ours, full, past a page, longer")
        << ext2 << QByteArray() << false << true << 4997 << 6000 << false;
    QTest::newRow("ext2, folder not ours, room, past a page, longer")
        << ext2 << QByteArray() << false << false << 4997 << 6000 << true;
}

// Mounts a 64 KiB file system of the row's kind, writes the old file, optionally hands it to
// nobody and fills the disk, then saves and checks.
void TstSettingsFile::smallDiskSave()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, options);
    QFETCH(bool, ownFolder);
    QFETCH(bool, full);
    QFETCH(int, oldLength);
    QFETCH(int, length);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()), 0755) == 0);
    // The size and the row's options form one mount option text, such as "64k,nr_inodes=3".
    SmallFileSystem small(dir.filePath("small"), SmallFileSystem::Kind(kind), "64k" + options);
    if (!small.mounted && kind == SmallFileSystem::Tmpfs)
        QSKIP("no tmpfs can be mounted here");
    if (!small.mounted)
        QSKIP("no ext2 image can be mounted here (no loop device, or mounting is not allowed)");
    const QString path = small.path + "/setting.txt";
    // Each text is exactly its stated length, the last byte a newline: oldLength 4094 gives 4093
    // 'o' bytes and '\n'.
    const QByteArray old = QByteArray(oldLength - 1, 'o') + '\n';
    const QByteArray text = QByteArray(length - 1, 'n') + '\n';
    QVERIFY(writeSettingsFile(path, old));
    const passwd *nobody = getpwnam("nobody");
    if (!ownFolder)
        QVERIFY(nobody && ::chown(QFile::encodeName(path), nobody->pw_uid, gid_t(-1)) == 0);
    if (full) {
        // The filler takes all remaining room; it is in the listing taken before the save, so it
        // must still be there afterwards.
        QVERIFY(small.fill(small.path + "/filler", 0));
        QCOMPARE(QStorageInfo(small.path).bytesFree(), qint64(0));
    }
    const QStringList before = listing(small.path);
    bool wrote = false;
    {
        // Rows with their own folder save as root, with no switch.
        std::unique_ptr<AsNobody> user = ownFolder ? nullptr : std::make_unique<AsNobody>();
        if (user && !user->active)
            QSKIP("this process cannot act as nobody here");
        wrote = writeSettingsFile(path, text);
    }
    QCOMPARE(wrote, saved);
    QCOMPARE(listing(small.path), before);
    const QByteArray expected = saved ? text : old;
    // Sizes are compared first, so a length mismatch reports two numbers instead of two large byte
    // arrays.
    QCOMPARE(fileContent(path).size(), expected.size());
    QCOMPARE(fileContent(path), expected);
}

// Saves as the tool does, in a child process under a limit on the size of a file, with SIGXFSZ
// at its default as the tool finds it, acting as nobody where asked: 1 when it saved, 0 when the
// save failed, else -1 (the child ended otherwise: by SIGXFSZ, say).
static int saveUnderLimit(const QString &path, const QByteArray &text, rlim_t limit, bool nobody)
{
    // The save runs in a child, so the lowered limit and any SIGXFSZ touch only that child and not
    // the test process.
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_DFL);
        std::unique_ptr<AsNobody> user = nobody ? std::make_unique<AsNobody>() : nullptr;
        rlimit size;
        // Exit code 3 marks a setup failure; the parent maps any code above 1 to -1.
        if ((user && !user->active) || getrlimit(RLIMIT_FSIZE, &size) != 0)
            _exit(3);
        // Only the soft limit is lowered; the hard limit stays as it was.
        size.rlim_cur = limit;
        if (setrlimit(RLIMIT_FSIZE, &size) != 0)
            _exit(3);
        // Called with the limit in place and before the save, in the same order as in the tool.
        surviveFileSizeLimit();
        // _exit skips the exit handlers and Qt cleanup that the forked copy shares with the
        // parent.
        _exit(writeSettingsFile(path, text) ? 1 : 0);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // -1 covers a failed fork, a child ended by a signal and a child that exited with the setup
    // code 3.
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    return WEXITSTATUS(status);
}

// Under a limit on the size of a file that the new text passes, a save fails as on a full disk
// and the tool goes on: replacing, the new file is dropped; in place, where room is promised
// ahead (tmpfs) the promise is refused at the limit, and where it cannot be (ext2) the part of
// the text past the old end meets the limit and is cut away again.
void TstSettingsFile::limitedSave_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("inPlace"); // the folder root's, the file nobody's, saved as nobody
    QTest::addColumn<int>("limit");    // on the size of a file, in bytes
    QTest::addColumn<int>("oldLength");
    QTest::addColumn<int>("length"); // of the new text
    QTest::addColumn<bool>("saved");

    const int tmpfs = SmallFileSystem::Tmpfs;
    const int ext2 = SmallFileSystem::Ext2;
    // Every case runs twice, replacing the file and writing in place, and addRow puts the mode
    // into the row name.
    for (const bool inPlace : {false, true}) {
        const char *how = inPlace ? "in place" : "replacing";
        QTest::addRow("tmpfs, %s, longer than the limit", how)
            << tmpfs << inPlace << 5000 << 4094 << 6000 << false;
        // A limit equal to the length of the new text lets it through: a file of exactly the limit
        // may be written.
        QTest::addRow("tmpfs, %s, within the limit", how)
            << tmpfs << inPlace << 6000 << 4094 << 6000 << true;
        QTest::addRow("ext2, %s, longer than the limit", how)
            << ext2 << inPlace << 5000 << 4094 << 6000 << false;
        QTest::addRow("ext2, %s, within the limit", how)
            << ext2 << inPlace << 6000 << 4094 << 6000 << true;
        QTest::addRow("ext2, %s, a short file, two blocks of limit", how)
            << ext2 << inPlace << 2048 << 23 << 5000 << false;
    }
}

// Prepares a small file system with a root-owned folder, then saves in a child under the row's
// file size limit.
void TstSettingsFile::limitedSave()
{
    QFETCH(int, kind);
    QFETCH(bool, inPlace);
    QFETCH(int, limit);
    QFETCH(int, oldLength);
    QFETCH(int, length);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()), 0755) == 0);
    SmallFileSystem small(dir.filePath("small"), SmallFileSystem::Kind(kind), "64k,mode=0755");
    if (!small.mounted)
        QSKIP("no small file system can be mounted here (for ext2: no loop device)");
    const QString path = small.path + "/setting.txt";
    const QByteArray old = QByteArray(oldLength - 1, 'o') + '\n';
    const QByteArray text = QByteArray(length - 1, 'n') + '\n';
    // The old text is written by root, before any limit is set.
    QVERIFY(writeSettingsFile(path, old));
    const passwd *nobody = getpwnam("nobody");
    if (inPlace) {
        QVERIFY(nobody && ::chown(QFile::encodeName(path), nobody->pw_uid, gid_t(-1)) == 0);
        // A temporary AsNobody tests the switch and switches back at once, so the skip happens
        // before any child is forked.
        if (!AsNobody().active)
            QSKIP("this process cannot act as nobody here");
    }
    const QStringList before = listing(small.path);
    // int(saved) is 1 or 0; a child killed by SIGXFSZ returns -1 and fails this check.
    QCOMPARE(saveUnderLimit(path, text, rlim_t(limit), inPlace), int(saved));
    QCOMPARE(listing(small.path), before);
    const QByteArray expected = saved ? text : old;
    QCOMPARE(fileContent(path).size(), expected.size());
    QCOMPARE(fileContent(path), expected);
}

// A path that does not exist, and a path that is a folder.
void TstSettingsFile::unreadable_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("missing") << "none.txt";
    QTest::newRow("directory") << "sub";
}

void TstSettingsFile::unreadable()
{
    QFETCH(QString, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // "sub" is made for the folder row; the missing row's name never exists.
    QVERIFY(QDir().mkdir(dir.filePath("sub")));
    const Settings settings = readSettingsFile(dir.filePath(name));
    // An unreadable path gives the same defaults as an empty file, with 1 as its minute value.
    QCOMPARE(settings.period, 0);
    QCOMPARE(settings.expression, QString());
    QCOMPARE(settings.commands, QStringList());
    QCOMPARE(periodMinutes(settings.period), 1);
}

// Runs the test class without creating an application object.
QTEST_APPLESS_MAIN(TstSettingsFile)
#include "tst_settingsfile.moc"
