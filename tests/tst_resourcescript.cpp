// Compiles the executable's Windows resource script with the MinGW resource compiler and reads
// the compiled file back: the icon group IDI_ICON1 and the English and Russian version records.
#include "resfile.h"

#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// The resource script is compiled once in initTestCase; every later slot reads the parsed entries.
class TestResourceScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void iconGroupHoldsTheApplicationIcon();
    void applicationIconHasAlpha();
    void versionRecords_data();
    void versionRecords();
    void noOtherVersionRecords();

private:
    // Returns the first entry with this type and name; a language below 0 accepts any language.
    const ResEntry *find(const QString &type, const QString &name, int language = -1) const;

    // The compiled file lives here and is removed with the test object.
    QTemporaryDir dir;
    QList<ResEntry> entries;
};

// Numeric resource types, written as "#" plus the number: 3 icon, 14 icon group, 16 version.
static const QString iconType = "#3";
static const QString groupIconType = "#14";
static const QString versionType = "#16";

// Reads sizeof(T) bytes from offset at as little-endian; little<quint16>(list, 4) reads bytes 4
// and 5.
template <typename T> static T little(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<T>(bytes.constData() + at);
}

void TestResourceScript::initTestCase()
{
    QVERIFY(dir.isValid());
    const QString res = dir.filePath("quorvel.res");
    QProcess windres;
    // Run elsewhere, so that the icon is found beside the script and not in the working folder.
    windres.setWorkingDirectory(dir.path());
    windres.start(WINDRES, {"--preprocessor=" PREPROCESSOR, "--preprocessor-arg=-E",
                            "--preprocessor-arg=-xc", "--preprocessor-arg=-DRC_INVOKED", "-i",
                            RESOURCE_SCRIPT, "-O", "res", "-o", res});
    // waitForFinished returns false when the compiler cannot start or does not end in time.
    QVERIFY2(windres.waitForFinished(), qPrintable(WINDRES ": " + windres.errorString()));
    QVERIFY2(windres.exitStatus() == QProcess::NormalExit && windres.exitCode() == 0,
             windres.readAllStandardError().constData());

    QFile file(res);
    QVERIFY(file.open(QIODevice::ReadOnly));
    entries = readResFile(file.readAll());
    QVERIFY(!entries.isEmpty());
}

const ResEntry *TestResourceScript::find(const QString &type, const QString &name,
                                         int language) const
{
    for (const ResEntry &entry : entries) {
        if (entry.type == type && entry.name == name &&
            (language < 0 || entry.language == language))
            return &entry;
    }
    return nullptr;
}

void TestResourceScript::iconGroupHoldsTheApplicationIcon()
{
    const ResEntry *group = find(groupIconType, "IDI_ICON1");
    QVERIFY(group);
    // One directory entry: width, height, colours, reserved, planes, bits, size and icon id.
    const QByteArray &list = group->data;
    // A 6-byte header (reserved, type, count) and one 14-byte entry: width at 6, height at 7, bits
    // at 12, byte size at 14, icon id at 18.
    QCOMPARE(list.size(), 6 + 14);
    QCOMPARE(little<quint16>(list, 4), quint16(1));
    QCOMPARE(quint8(list[6]), quint8(32));
    QCOMPARE(quint8(list[7]), quint8(32));
    QCOMPARE(little<quint16>(list, 12), quint16(32));

    // The id at offset 18 names the matching icon entry, for example id 1 as "#1".
    const ResEntry *icon = find(iconType, "#" + QString::number(little<quint16>(list, 18)));
    QVERIFY(icon);
    QCOMPARE(icon->data.size(), int(little<quint32>(list, 14)));

    // The image is the icon file's one entry, stored as it is.
    QFile ico(APPLICATION_ICON);
    QVERIFY(ico.open(QIODevice::ReadOnly));
    const QByteArray file = ico.readAll();
    // In the icon file, the first 16-byte entry follows the 6-byte header: its byte size sits at
    // 14 and its image offset at 18.
    QCOMPARE(icon->data, file.mid(int(little<quint32>(file, 18)), int(little<quint32>(file, 14))));
}

void TestResourceScript::applicationIconHasAlpha()
{
    const QImage image(APPLICATION_ICON);
    QCOMPARE(image.size(), QSize(32, 32));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(24, 26), QColor(Qt::white));
}

void TestResourceScript::versionRecords_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("productName");
    // Windows language ids: 0x0409 English (United States), 0x0419 Russian.
    QTest::newRow("English") << 0x0409 << "Vantora";
    QTest::newRow("Russian") << 0x0419 << QString::fromUtf8("Вантора");
}

void TestResourceScript::versionRecords()
{
    QFETCH(int, language);
    QFETCH(QString, productName);

    const ResEntry *record = find(versionType, "#1", language);
    QVERIFY(record);
    const VersionNode root = readVersionNode(record->data);
    QCOMPARE(root.key, QString("VS_VERSION_INFO"));

    // The fixed part: signature, structure version, then file and product version 1.0.0.0.
    QCOMPARE(root.value.size(), 52);
    QCOMPARE(little<quint32>(root.value, 0), 0xFEEF04BDu);
    // File version at 8 and 12, product version at 16 and 20; 0x00010000 holds major 1 and minor
    // 0, and the low word 0 adds .0.0.
    for (int at : {8, 16}) {
        QCOMPARE(little<quint32>(root.value, at), 0x00010000u);
        QCOMPARE(little<quint32>(root.value, at + 4), 0u);
    }

    const auto info = std::find_if(root.children.begin(), root.children.end(),
                                   [](const VersionNode &n) { return n.key == "StringFileInfo"; });
    QVERIFY(info != root.children.end());
    QCOMPARE(info->children.size(), 1);
    const VersionNode &table = info->children.first();
    // Both records hold one table, keyed by language 0x0419 and code page 0x04E3, that is 1251.
    QCOMPARE(table.key, QString("041904E3"));

    QMap<QString, QString> strings;
    for (const VersionNode &entry : table.children) {
        QVERIFY(entry.text);
        strings.insert(entry.key, versionText(entry));
    }
    const QMap<QString, QString> expected{{"FileDescription", productName},
                                          {"InternalName", productName},
                                          {"ProductName", productName},
                                          {"OriginalFilename", "Quorvel.exe"},
                                          {"ProductVersion", "1.0"}};
    // A missing, extra or different string fails the comparison.
    QCOMPARE(strings, expected);
}

void TestResourceScript::noOtherVersionRecords()
{
    QList<int> languages;
    for (const ResEntry &entry : entries) {
        if (entry.type == versionType)
            languages << entry.language;
    }
    std::sort(languages.begin(), languages.end());
    // Sorted, so exactly one English and one Russian record pass, and a duplicate or third
    // language fails.
    QCOMPARE(languages, (QList<int>{0x0409, 0x0419}));
}

QTEST_MAIN(TestResourceScript)
#include "tst_resourcescript.moc"
