// The embedded collection as the program names it: icons by ":image/NAME.png", the catalogue by
// ":/quorvel_ru.qm".
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QResource>
#include <QTranslator>
#include <QtTest>

// Each icon loads at exactly 16x16 with an alpha channel, the image folder lists just those icons,
// every embedded file is stored uncompressed, and the catalogue translates the listed texts in the
// context "Quorvel" and nothing else.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void iconLoads_data();
    void iconLoads();
    void imageFolderHoldsTheIcons();
    void filesAreStoredUncompressed_data();
    void filesAreStoredUncompressed();
    void catalogueIsRussian();
    void translates_data();
    void translates();
    void translatesNothingElse_data();
    void translatesNothingElse();

private:
    // Loaded once in initTestCase and shared by catalogueIsRussian, translates and
    // translatesNothingElse; if that load fails, initTestCase fails and QTest runs none of the
    // later slots.
    QTranslator translator;
};

// Kept in name order, since imageFolderHoldsTheIcons compares this list with a folder listing
// sorted by name; a new icon must go in its sorted place.
static const QStringList iconNames{"Check", "Checkall", "Delall", "Delete", "Down", "Gray",
                                   "Green", "Logout",   "Red",    "Save",   "Top"};

void TestResources::initTestCase()
{
    // The way the program loads it.
    QVERIFY(translator.load(":/quorvel_ru.qm", "."));
}

void TestResources::iconLoads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fillsSquare");
    for (const QString &name : iconNames) {
        const bool fillsSquare = name == "Logout" || name == "Save";
        // The program's form ":image/NAME.png", with no slash after the colon;
        // filesAreStoredUncompressed reaches the same files as ":/image/NAME.png".
        QTest::newRow(qPrintable(name)) << ":image/" + name + ".png" << fillsSquare;
    }
}

void TestResources::iconLoads()
{
    QFETCH(QString, path);
    QFETCH(bool, fillsSquare);

    const QIcon icon(path);
    QVERIFY(!icon.isNull());
    // A second size stored in the file would make this list longer and fail the row.
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(16, 16)});
    QCOMPARE(icon.pixmap(16).size(), QSize(16, 16));

    const QImage image(path);
    QVERIFY(image.hasAlphaChannel());
    // Only the Logout tile and the floppy disk cover their corners.
    QCOMPARE(image.pixelColor(0, 0).alpha() == 255, fillsSquare);
    QCOMPARE(image.pixelColor(15, 15).alpha() == 255, fillsSquare);
}

void TestResources::imageFolderHoldsTheIcons()
{
    QStringList expected;
    for (const QString &name : iconNames)
        expected << name + ".png";
    // AllEntries, so a stray file or subfolder in the collection also makes the lists differ.
    QCOMPARE(QDir(":/image").entryList(QDir::AllEntries, QDir::Name), expected);
}

void TestResources::filesAreStoredUncompressed_data()
{
    QTest::addColumn<QString>("path");
    // The catalogue is checked alongside the icons.
    QTest::newRow("catalogue") << ":/quorvel_ru.qm";
    for (const QString &name : iconNames)
        QTest::newRow(qPrintable(name)) << ":/image/" + name + ".png";
}

void TestResources::filesAreStoredUncompressed()
{
    QFETCH(QString, path);
    const QResource resource(path);
    QVERIFY(resource.isValid());
    // Stored as is, the stored size equals the uncompressed size.
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
    QCOMPARE(resource.uncompressedSize(), resource.size());
}

void TestResources::catalogueIsRussian()
{
    // translator.language() is a locale name, turned back into a QLocale to compare languages.
    QCOMPARE(QLocale(translator.language()).language(), QLocale::Russian);
}

void TestResources::translates_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("russian");
    const char *const table[][2] = {
        {"%1 of %2 tests is successful", "%1 из %2 тестов пройдено"},
        {"Add", "Добавить"},
        {"Check", "Проверить"},
        {"Check all", "Проверить все"},
        {"Command", "Команда"},
        {"Default", "По умолчанию"},
        {"Delete", "Удалить"},
        {"Delete all", "Удалить все"},
        {"Exit", "Выход"},
        {"Hide", "Скрыть"},
        {"Repeat", "Период повтора"},
        {"Restore", "Восстановить"},
        {"Result", "Результат"},
        {"Save", "Сохранить"},
        {"Start", "Запустить"},
        {"Stop", "Остановить"},
        {"Vantora", "Вантора"},
        {"Variable", "Переменная"},
        {"minutes", "минут"},
    };
    for (const auto &row : table)
        QTest::newRow(row[0]) << QByteArray(row[0]) << QString::fromUtf8(row[1]);
}

void TestResources::translates()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, russian);
    QCOMPARE(translator.translate("Quorvel", source.constData()), russian);
}

void TestResources::translatesNothingElse_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::newRow("unknown text") << QByteArray("Quorvel") << QByteArray("Pause");
    QTest::newRow("other letter case") << QByteArray("Quorvel") << QByteArray("check all");
    QTest::newRow("trailing blank") << QByteArray("Quorvel") << QByteArray("Check ");
    QTest::newRow("empty text") << QByteArray("Quorvel") << QByteArray("");
    QTest::newRow("other context") << QByteArray("QObject") << QByteArray("Check");
    QTest::newRow("no context") << QByteArray("") << QByteArray("Save");
}

void TestResources::translatesNothingElse()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    // A text with no entry in the given context comes back as a null string, not an empty one;
    // case, a trailing blank, an empty text and the context all count.
    QVERIFY(translator.translate(context.constData(), source.constData()).isNull());
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
