// Takes pictures of the running main window against the emulator's demo crate: both modules chosen,
// the extra-bit graph and the log panel shown, acquisition running. Writes PNG files into the
// directory given as the first argument. Run under a real display server (xvfb-run).
#include "AcqTestSupport.h"
#include "EmulatorProcess.h"
#include "NQGraphWgt.h"
#include "OscMainWindow.h"
#include "OscMainWindowTestAccess.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(outDir);
    QTemporaryDir store;
    QCoreApplication::setOrganizationName(QStringLiteral("Nevalt"));
    QCoreApplication::setApplicationName(QStringLiteral("kvz7-osc"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, store.path());
    {
        QSettings s;
        s.beginWriteArray(QStringLiteral("last_devs"), 2);
        s.setArrayIndex(0);
        s.setValue(QStringLiteral("serial"), QStringLiteral("KVZ7-0201"));
        s.setArrayIndex(1);
        s.setValue(QStringLiteral("serial"), QStringLiteral("KVZ7-0202"));
        s.endArray();
        s.setValue(QStringLiteral("MainWindow/show_din"), true);
        s.setValue(QStringLiteral("MainWindow/size"), QSize(1400, 1000));
    }
    EmulatorProcess emu;
    if (!emu.start()) {
        std::fprintf(stderr, "acq_screenshots: %s\n", qPrintable(emu.errorString()));
        return 1;
    }
    OscMainWindow w;
    w.show();
    // The module selection dialog is accepted as it opens.
    AcqTestSupport::startClosingBoxes();
    w.getDevList();
    AcqTestSupport::stopClosingBoxes();
    OscMainWindowTestAccess a(w);
    Ui::OscMainWindow *ui = a.ui();
    ui->actionShowLogPanel->trigger();
    // 1 MHz sampling, 2000 samples (2 ms) per frame, periodic frames at 10 Hz.
    ui->AdcFreqDiv->setValue(2);
    ui->AdcDcm->setValue(5);
    ui->FrameSize->setValue(2000);
    ui->FrameFreqDiv->setValue(100000);
    for (DevCfgUi *d : a.devUis())
        d->syncModeBox->setCurrentIndex(7);
    // As a user would: fit the X axes to the data.
    a.timeGraph()->setXAutoScale(true);
    a.fftGraph()->setXAutoScale(true);
    QTest::qWait(300);
    w.grab().save(outDir + QStringLiteral("/window-idle.png"));
    ui->actionStart->trigger();
    QTest::qWait(2500);
    w.grab().save(outDir + QStringLiteral("/window-running.png"));
    ui->actionStop->trigger();
    QTest::qWait(300);
    w.grab().save(outDir + QStringLiteral("/window-stopped.png"));
    w.close();
    std::printf("acq_screenshots: pictures in %s\n", qPrintable(outDir));
    return 0;
}
