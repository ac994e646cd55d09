#include "quorvel.h"

#include <QEvent>

void Quorvel::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (isVisible())
        hide();
    else
        showmy();
}

void Quorvel::showmy()
{
    showNormal();
    relayout();
    raise();
    activateWindow();
}

void Quorvel::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Without a notification area a hidden window could never be brought back.
    if (event->type() == QEvent::WindowStateChange && windowState() == Qt::WindowMinimized &&
        trayAvailable())
        hide();
}
