#include "exitsignals.h"
#include "filesizelimit.h"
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

    // A signal to end ends the tool as Exit does: the checks still running end with the window.
    // One that comes before the event loop runs ends the tool at once, by that signal.
    ExitSignals exitSignals;
    // A save or a stage's output that meets the limit on the size of a file fails alone.
    surviveFileSizeLimit();
    int code;
    {
        Quorvel window;
        QObject::connect(&exitSignals, &ExitSignals::received, &window, &QWidget::close);
        // Where no notification area exists, the window is the only way to reach the tool. It
        // is shown the way Restore shows it, which also fits the table to the shown window.
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            QMetaObject::invokeMethod(&window, "showmy");
        exitSignals.deliverToLoop();
        code = application.exec();
    } // the checks still running end with the window
    exitSignals.endByCaught();
    return code;
}
