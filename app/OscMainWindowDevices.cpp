// Module search and selection of the main window.
#include "OscMainWindow.h"
#include "ui_OscMainWindow.h"

#include "DevSelectDialog.h"
#include "ModuleDiscovery.h"
#include "QxtLogger.h"
#include "SettingsValues.h"

#include <QMessageBox>
#include <QSettings>

#include <memory>

namespace {

// Serials of the modules of the last run, matched against the workers found: one entry per
// found worker whose serial equals a stored one.
QStringList checkedSerials(const QList<QKvz7 *> &found)
{
    QStringList checked;
    QSettings settings;
    // The count is outside input: entries beyond the modules that can exist are not read.
    const int count = SettingsValues::moduleCount(settings.beginReadArray(QStringLiteral("last_devs")));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const QString serial = settings.value(QStringLiteral("serial")).toString();
        for (const QKvz7 *dev : found) {
            if (dev->serial() == serial)
                checked.append(serial);
        }
    }
    settings.endArray();
    if (checked.isEmpty() && !found.isEmpty())
        checked.append(found.first()->serial());
    return checked;
}

} // namespace

void OscMainWindow::getDevList()
{
    closeDevices();
    QxtLogger::getInstance()->info(tr("Поиск модулей..."));

    QList<QKvz7 *> found = discoverModules();
    QList<QKvz7 *> chosen;
    if (found.isEmpty()) {
        QMessageBox::warning(this, tr("Предупреждение"),
                             tr("Не было найденно ни одного модуля KVZ7.") % QStringLiteral("\n")
                                 % tr("Для дальнейшей работы подключите нужный модуль и нажмите ")
                                 % QStringLiteral("\"") % tr("Обновить список устройтсв")
                                 % QStringLiteral("\""),
                             QMessageBox::Ok, QMessageBox::NoButton);
    } else if (found.size() == 1) {
        chosen = found;
    } else {
        DevSelectDialog dialog(found, checkedSerials(found), this);
        // A fixed-size dialog with a title bar and none of the close, minimise or maximise
        // buttons: it is left through its own buttons.
        dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                              | Qt::CustomizeWindowHint);
        dialog.exec();
        chosen = dialog.selectedDevs();
        // The workers left out are closed already; nothing else refers to them.
        for (QKvz7 *dev : std::as_const(found)) {
            if (!chosen.contains(dev))
                delete dev;
        }
    }

    for (QKvz7 *dev : std::as_const(chosen))
        addDevice(dev);

    const bool haveModules = !devUis.isEmpty();
    ui->actionStart->setEnabled(haveModules);
    ui->actionLoadFPGA->setEnabled(haveModules);
}
