// Takes pictures of the window recording a run of the emulator's demo crate and then replaying the
// recording with the frame slider. Writes PNG files into the directory given as the first argument.
// Run under a real display server (xvfb-run) or offscreen.
#include "AcqTestSupport.h"
#include "EmulatorProcess.h"
#include "NQGraphWgt.h"
#include "OscMainWindow.h"
#include "OscMainWindowTestAccess.h"
#include "ReplayBar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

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
        s.setValue(QStringLiteral("MainWindow/size"), QSize(1400, 1000));
    }
    EmulatorProcess emu;
    if (!emu.start()) {
        std::fprintf(stderr, "replay_screenshots: %s\n", qPrintable(emu.errorString()));
        return 1;
    }
    OscMainWindow w;
    w.show();
    AcqTestSupport::chooseModules(w);
    OscMainWindowTestAccess a(w);
    Ui::OscMainWindow *ui = a.ui();
    // 1 MHz sampling, 2000 samples (2 ms) per frame, periodic frames at 10 Hz.
    ui->AdcFreqDiv->setValue(2);
    ui->AdcDcm->setValue(5);
    ui->FrameSize->setValue(2000);
    ui->FrameFreqDiv->setValue(100000);
    for (DevCfgUi *d : a.devUis())
        d->syncModeBox->setCurrentIndex(7);
    a.timeGraph()->setXAutoScale(true);
    a.fftGraph()->setXAutoScale(true);

    const QString file = store.filePath(QStringLiteral("demo-run.h5"));
    const auto chooser = [file](QWidget *, const QString &, const QString &, const QString &) { return file; };
    RecordingControl::fileChooser = chooser;
    ReplayControl::fileChooser = chooser;
    ui->actionStart->trigger();
    a.recording()->action()->setChecked(true);
    QTest::qWait(2500);
    w.grab().save(outDir + QStringLiteral("/window-recording.png"));
    ui->actionStop->trigger();
    QTest::qWait(300);

    w.findChild<QAction *>(QStringLiteral("actionOpenRecording"))->trigger();
    QTest::qWait(500);
    a.replay()->seek(qint64(a.replay()->frameCount() / 2));
    QTest::qWait(800);
    w.grab().save(outDir + QStringLiteral("/window-replay.png"));
    w.close();
    std::printf("replay_screenshots: pictures in %s\n", qPrintable(outDir));
    return 0;
}
