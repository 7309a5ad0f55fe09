// The road of a frame from the emulated modules to the window, with the emulator unthrottled:
// frames and samples per second reaching the window (frame counters) and drawn by it, against the
// analysis alone on frames of the same size in one thread (the ceiling the road can reach).
//
// Usage: bench_frame_road [seconds per case, default 5]
#include "AcqTestSupport.h"
#include "EmulatorProcess.h"
#include "OscMainWindow.h"
#include "OscMainWindowTestAccess.h"
#include "SignalProcessing.h"
#include "SignalParamsPanel.h"
#include "NQTableWidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {
constexpr int Modules = 2;

QString config()
{
    return QStringLiteral(R"({"crates": [{"serial": "CRBENCH1", "type": 21, "modules": [
      {"slot": 1, "serial": "BENCH-1", "channels": [{"signal": "sine", "frequency": 1000, "amplitude": 1.0},
                                                    {"signal": "sine", "frequency": 3000, "amplitude": 0.5}]},
      {"slot": 2, "serial": "BENCH-2", "channels": [{"signal": "sine", "frequency": 2000, "amplitude": 1.0},
                                                    {"signal": "square", "frequency": 500, "amplitude": 0.5}]}]}]})");
}

qlonglong counted(OscMainWindow &w, int module)
{
    auto *panel = w.findChild<SignalParamsPanel *>();
    QTableWidgetItem *item = panel->table()->item(2 * module, SignalParamsPanel::ColFrames);
    return item ? QLocale().toLongLong(item->text()) : 0;
}

struct RoadFigures
{
    double framesPerSecond = 0;  // frames reaching the window's counters
    double drawnPerSecond = 0;   // of them with samples (not thinned for the display)
    double seconds = 0;
};

RoadFigures runRoad(OscMainWindow &w, int frameSize, int seconds)
{
    OscMainWindowTestAccess a(w);
    Ui::OscMainWindow *ui = a.ui();
    ui->FrameSize->setValue(frameSize);
    ui->AdcFreqDiv->setValue(1);
    ui->AdcDcm->setValue(1);
    for (DevCfgUi *d : a.devUis())
        d->syncModeBox->setCurrentIndex(8); // continuous
    quint64 skippedBefore = 0;
    for (DevCfgUi *d : a.devUis())
        skippedBefore += d->dev->skippedFrames();

    ui->actionStart->trigger();
    QElapsedTimer t;
    t.start();
    // Counted from the first second on, so that start-up does not weigh in.
    QTest::qWait(1000);
    qlonglong first = 0;
    for (int i = 0; i < Modules; ++i)
        first += counted(w, i);
    const qint64 t0 = t.elapsed();
    QTest::qWait(seconds * 1000);
    qlonglong last = 0;
    for (int i = 0; i < Modules; ++i)
        last += counted(w, i);
    const qint64 t1 = t.elapsed();
    ui->actionStop->trigger();
    QTest::qWait(500); // let the queues drain before the next case
    quint64 skipped = 0;
    for (DevCfgUi *d : a.devUis())
        skipped += d->dev->skippedFrames();

    RoadFigures f;
    f.seconds = (t1 - t0) / 1000.0;
    f.framesPerSecond = (last - first) / f.seconds;
    // Thinned frames over the whole run (start-up included), scaled to the measured share.
    const double runTotal = double(last);
    const double thinnedShare = runTotal > 0 ? double(skipped - skippedBefore) / runTotal : 0.0;
    f.drawnPerSecond = f.framesPerSecond * std::max(0.0, 1.0 - thinnedShare);
    return f;
}

double analysisAlone(QKvz7 *dev, int frameSize, int seconds)
{
    SignalProcessing sp;
    NQChFrameParams base;
    base.size = frameSize;
    base.data = NQFrameArray(frameSize);
    for (int i = 0; i < frameSize; ++i)
        base.data[i] = std::sin(2 * M_PI * 1000.0 * i / 10e6);
    QElapsedTimer t;
    t.start();
    qint64 frames = 0;
    while (t.elapsed() < seconds * 1000) {
        for (int ch = 0; ch < 2; ++ch) {
            NQChFrameParams rec = base;
            rec.ch = ch;
            sp.processChData(dev, &rec, 1);
        }
        ++frames;
    }
    return frames / (t.elapsed() / 1000.0);
}
// Frames per second the window's frame slot takes on its own (GUI thread, no redraw): thinned
// frames carry only a status, full ones a record per channel.
double windowAlone(OscMainWindow &w, QKvz7 *dev, int frameSize, bool full, int seconds)
{
    NQChFrameParams ch1, ch2;
    ch2.ch = 1;
    if (full) {
        for (NQChFrameParams *r : {&ch1, &ch2}) {
            r->size = frameSize;
            r->data = NQFrameArray(frameSize);
            r->din = NQFrameArray(frameSize);
            r->spectrum_size = frameSize / 2 + 1;
            r->spectrum = NQFrameArray(r->spectrum_size);
            for (int i = 0; i < frameSize; ++i)
                r->data[i] = r->din[i] = 0.0;
            for (int i = 0; i < r->spectrum_size; ++i)
                r->spectrum[i] = -100.0;
            r->dt = 1e-7;
            r->df = 1.0;
        }
    }
    TKVZ7_FRAME_STATUS status{};
    QElapsedTimer t;
    t.start();
    qint64 frames = 0;
    while (t.elapsed() < seconds * 1000) {
        for (int k = 0; k < 100; ++k) {
            QMetaObject::invokeMethod(&w, "onFrameRecv", Qt::DirectConnection, Q_ARG(QKvz7 *, dev),
                                      Q_ARG(NQChFrameParams, ch1), Q_ARG(NQChFrameParams, ch2),
                                      Q_ARG(TKVZ7_FRAME_STATUS, status));
        }
        frames += 100;
        QCoreApplication::processEvents(); // lets the redraw timer run as it would
    }
    return frames / (t.elapsed() / 1000.0);
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir store;
    QCoreApplication::setOrganizationName(QStringLiteral("Nevalt"));
    QCoreApplication::setApplicationName(QStringLiteral("kvz7-osc"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, store.path());
    {
        QSettings s;
        s.beginWriteArray(QStringLiteral("last_devs"), Modules);
        for (int i = 0; i < Modules; ++i) {
            s.setArrayIndex(i);
            s.setValue(QStringLiteral("serial"), QStringLiteral("BENCH-%1").arg(i + 1));
        }
        s.endArray();
    }

    EmulatorProcess emu({QStringLiteral("--unthrottled")}, config());
    if (!emu.start()) {
        std::fprintf(stderr, "bench_frame_road: %s\n", qPrintable(emu.errorString()));
        return 1;
    }
    OscMainWindow w;
    w.show();
    // The module selection dialog is accepted as it opens.
    AcqTestSupport::startClosingBoxes();
    w.getDevList();
    AcqTestSupport::stopClosingBoxes();
    OscMainWindowTestAccess a(w);
    if (a.devUis().size() != Modules) {
        std::fprintf(stderr, "bench_frame_road: %d modules found\n", int(a.devUis().size()));
        return 1;
    }

    std::printf("bench_frame_road: %d modules, emulator unthrottled, continuous frames, %d s per case\n",
                Modules, seconds);
    std::printf("%10s %14s %16s %14s %16s %10s\n", "samples", "frames/s", "samples/s",
                "drawn frames/s", "analysis fr/s", "ratio");
    for (int frameSize : {256, 4096, 65536}) {
        const RoadFigures road = runRoad(w, frameSize, seconds);
        const double alone = analysisAlone(a.devUis().at(0)->dev, frameSize, std::max(1, seconds / 2));
        std::printf("%10d %14.0f %16.0f %14.0f %16.0f %10.3f\n", frameSize, road.framesPerSecond,
                    road.framesPerSecond * 2.0 * frameSize, road.drawnPerSecond, alone,
                    road.framesPerSecond / alone);
        std::fflush(stdout);
    }
    std::printf("window alone (GUI thread, frame slot only): %.0f thinned frames/s, %.0f full "
                "frames/s of 256 samples\n",
                windowAlone(w, a.devUis().at(0)->dev, 256, false, std::max(1, seconds / 2)),
                windowAlone(w, a.devUis().at(0)->dev, 256, true, std::max(1, seconds / 2)));
    w.close();
    return 0;
}
