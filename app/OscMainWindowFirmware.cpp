// Loading the FPGA firmware into every module in use, with the progress dialog.
#include "OscMainWindow.h"
#include "ui_OscMainWindow.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

#include <limits>

namespace {
int progressValue(quint32 v)
{
    return static_cast<int>(qMin<quint32>(v, std::numeric_limits<int>::max()));
}
} // namespace

void OscMainWindow::on_actionLoadFPGA_triggered()
{
    // Without a module there is nothing to load, and success must not be announced.
    if (devUis.isEmpty())
        return;
    const QString caption = tr("Выбор прошивки");
    const QString initial = QStringLiteral("kvz7_fpga.rbf");
    const QString filter = tr("Прошивка ПЛИС (*.rbf)");
    const QString fileName = fpgaFileChooser
                                 ? fpgaFileChooser(this, caption, initial, filter)
                                 : QFileDialog::getOpenFileName(this, caption, initial, filter);
    if (fileName.isEmpty())
        return;

    // Loading processes events (progress, error boxes); keep only weak references to the
    // workers so that nothing released meanwhile is touched.
    QList<QPointer<QKvz7>> workers;
    for (const DevCfgUi *d : std::as_const(devUis))
        workers.append(d->dev);

    qint32 firstError = 0;
    for (const QPointer<QKvz7> &dev : std::as_const(workers)) {
        if (!dev)
            continue;
        const qint32 rc = dev->loadFPGA(fileName);
        if (rc != 0 && firstError == 0)
            firstError = rc;
    }
    // A failing module has shown its own error already.
    if (firstError == 0) {
        QMessageBox::information(this, tr("Завершение загрузки"), tr("Прошивка загружена успешно!"),
                                 QMessageBox::Ok, QMessageBox::NoButton);
    }
}

void OscMainWindow::onLoadFpgaStart(quint32 size)
{
    fpgaProgress->setMaximum(progressValue(size));
    fpgaProgress->setValue(0);
    fpgaProgress->show();
}

void OscMainWindow::onLoadFpgaProgr(quint32 done_size, quint32 total_size)
{
    Q_UNUSED(total_size)
    fpgaProgress->setValue(progressValue(done_size));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void OscMainWindow::onLoadFpgaDone(qint32 err)
{
    Q_UNUSED(err)
    // A complete load has closed the dialog by reaching its maximum; one that ended early (a
    // failure part-way) must not leave it standing.
    fpgaProgress->reset();
    fpgaProgress->hide();
}
