// Takes pictures of the running main window against the emulator's demo crate: both modules chosen,
// the extra-bit graph and the log panel shown, acquisition running. Writes PNG files into the
// directory given as the first argument. Run under a real display server (xvfb-run).
// Options after the directory: --language=en (English interface), --theme=dark (dark theme),
// --default-size (the window at its first-start size instead of 1400 x 1000).
#include "AcqTestSupport.h"
#include "EmulatorProcess.h"
#include "NQGraphWgt.h"
#include "OscMainWindow.h"
#include "OscMainWindowTestAccess.h"
#include "NQTableWidget.h"
#include "SignalParamsPanel.h"
#include "SpectrumControl.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScreen>
#include <QToolTip>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(outDir);
    QTemporaryDir store;
    AcqTestSupport::useStoreIn(store);
    AcqTestSupport::rememberModules({QStringLiteral("KVZ7-0201"), QStringLiteral("KVZ7-0202")});
    {
        QSettings s;
        s.setValue(QStringLiteral("MainWindow/show_din"), true);
        const QStringList options = QCoreApplication::arguments().mid(2);
        if (!options.contains(QStringLiteral("--default-size")))
            s.setValue(QStringLiteral("MainWindow/size"), QSize(1400, 1000));
        for (const QString &o : options) {
            if (o.startsWith(QStringLiteral("--language=")))
                s.setValue(QStringLiteral("MainWindow/language"), o.section(QLatin1Char('='), 1));
            else if (o.startsWith(QStringLiteral("--theme=")))
                s.setValue(QStringLiteral("MainWindow/theme"), o.section(QLatin1Char('='), 1));
        }
    }
    EmulatorProcess emu;
    if (!emu.start()) {
        std::fprintf(stderr, "acq_screenshots: %s\n", qPrintable(emu.errorString()));
        return 1;
    }
    OscMainWindow w;
    w.show();
    AcqTestSupport::chooseModules(w);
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
    // The "Окна" menu with its language submenu open, from the screen.
    if (auto *languageMenu = w.findChild<QMenu *>(QStringLiteral("menuLanguage"))) {
        ui->menu_3->popup(w.mapToGlobal(ui->menubar->actionGeometry(ui->menu_3->menuAction()).bottomLeft()));
        QTest::qWait(300);
        ui->menu_3->setActiveAction(languageMenu->menuAction());
        QTest::keyClick(ui->menu_3, Qt::Key_Right);
        QTest::qWait(300);
        w.screen()->grabWindow(0).copy(w.frameGeometry().adjusted(0, 0, 0, -400))
            .save(outDir + QStringLiteral("/menu-language.png"));
        languageMenu->close();
        ui->menu_3->close();
        QTest::qWait(100);
    }
    ui->actionStart->trigger();
    QTest::qWait(2500);
    w.grab().save(outDir + QStringLiteral("/window-running.png"));
    ui->actionStop->trigger();
    QTest::qWait(300);
    w.grab().save(outDir + QStringLiteral("/window-stopped.png"));

    // The parameters panel at the default frame (1000 samples at 10 MHz: too few periods of the
    // demo tones, so dashes with reasons) and at 65536 samples (figures), each with the tool tip of
    // an SNR cell (first module's first channel; at 65536 samples the second module's first channel,
    // a 1 kHz triangle of 6.6 periods).
    SignalParamsPanel *panel = a.sigParamsPanel();
    const auto panelShots = [&](const QString &name, int row) {
        ui->actionStart->trigger();
        QTest::qWait(3000);
        panel->grab().save(outDir + QStringLiteral("/panel-") + name + QStringLiteral(".png"));
        NQTableWidget *t = panel->table();
        if (QTableWidgetItem *item = t->item(row, SignalParamsPanel::ColSnr)) {
            const QRect r = t->visualItemRect(item);
            QToolTip::showText(t->viewport()->mapToGlobal(r.center()),
                               item->toolTip().isEmpty() ? item->text() : item->toolTip(),
                               t->viewport(), r, 60000);
            QTest::qWait(500);
            w.screen()->grabWindow(0).save(outDir + QStringLiteral("/panel-") + name
                                           + QStringLiteral("-tooltip.png"));
            QToolTip::hideText();
        }
        ui->actionStop->trigger();
        QTest::qWait(300);
    };
    ui->AdcFreqDiv->setValue(0);
    ui->AdcDcm->setValue(0);
    ui->FrameSize->setValue(1000);
    panelShots(QStringLiteral("default"), 0);
    ui->FrameSize->setValue(65536);
    panelShots(QStringLiteral("65536"), 2);

    // The spectrum: one frame against the average of 32, the peak hold, the statistics view.
    // 16384 samples per frame at 10 MHz.
    auto *spectrum = w.findChild<SpectrumControl *>();
    const auto act = [&](const char *name) {
        if (QAction *a = w.findChild<QAction *>(QString::fromLatin1(name)))
            a->trigger();
        else
            std::fprintf(stderr, "acq_screenshots: no action %s\n", name);
    };
    ui->FrameSize->setValue(16384);
    ui->actionShowLogPanel->trigger(); // more room for the graphs
    a.fftGraph()->setYAutoScale(false);
    a.fftGraph()->setYScale(-150, 0);
    ui->actionStart->trigger();
    QTest::qWait(2500);
    a.fftGraph()->grab().save(outDir + QStringLiteral("/spectrum-single.png"));
    AveragingConfig avg = spectrum->averaging();
    avg.mode = AveragingMode::Linear;
    avg.length = 32;
    spectrum->setAveraging(avg);
    QTest::qWait(5000);
    a.fftGraph()->grab().save(outDir + QStringLiteral("/spectrum-averaged.png"));
    act("actionAveraging0");
    act("actionPeakHold");
    QTest::qWait(4000);
    a.fftGraph()->grab().save(outDir + QStringLiteral("/spectrum-peak-hold.png"));
    act("actionPeakHold");
    act("actionShowStatistics");
    QTest::qWait(2000);
    panel->grab().save(outDir + QStringLiteral("/panel-statistics.png"));
    ui->actionStop->trigger();
    QTest::qWait(300);
    act("actionShowStatistics");
    w.close();
    std::printf("acq_screenshots: pictures in %s\n", qPrintable(outDir));
    return 0;
}
