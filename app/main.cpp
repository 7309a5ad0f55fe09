#include "OscMainWindow.h"

#include "QxtLogger.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    // Qt 6 reads every 8-bit literal and translation as UTF-8 already: no codec to set.
    QApplication app(argc, argv);
    OscMainWindow::setApplicationIdentity();

    // Qt's own warnings end up in the log panel as well as on stderr.
    QxtLogger::installQtMessageHandler();

    int rc = 0;
    {
        auto window = std::make_unique<OscMainWindow>();
        window->show();
        window->getDevList();
        rc = app.exec();
    } // the window goes before the application object
    QxtLogger::removeQtMessageHandler();
    return rc;
}
