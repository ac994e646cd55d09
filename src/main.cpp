#include "quorvel.h"

#include <QApplication>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QTranslator translator;
    if (QLocale::system().name() == QLatin1String("ru_RU"))
        translator.load(":/quorvel_ru.qm", ".");
    application.installTranslator(&translator);

    Quorvel window;
    // Where no notification area exists, the window is the only way to reach the tool. It is
    // shown the way Restore shows it, which also fits the table to the shown window.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        QMetaObject::invokeMethod(&window, "showmy");
    return application.exec();
}
