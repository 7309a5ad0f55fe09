// The road of a frame from the emulated modules to the window's pixels, each figure against its
// anchor measured in the same run:
//   latency   frame leaves the worker -> the time graph has painted it, one frame per 300 ms
//             started by software (each frame finds an idle display); median and 90th percentile;
//             anchor: one redraw of the window measured alone (median).
//   road      frames reaching the window's counters per second with the emulator unthrottled,
//             continuous frames, 2 modules together / the analysis alone on frames of the same
//             size in one thread (the ceiling of a road with one analysis thread); peak RSS of the process during the
//             case (kernel's high-water mark, reset before the case) and the RSS at its start.
//   window    the road without the emulator: each module's frames made by a feeder thread that
//             keeps the worker's frames-in-flight rules (FramesInFlight: at most a few frames
//             with samples, then thinned ones; a wait for room), as fast as the window takes
//             them; frames reaching the counters per second / the analysis alone (as for road).
//             Tells whether the window or the emulator bounds the road.
//   speed-up  8 modules' frames of 10^6 samples queued into the window's analysis: frames per
//             second against one module's frames through the same road, so the figure is the
//             number of modules analysed at the same time (anchor: min(modules, cores)); the two
//             runs alternate for three rounds and the medians (of rates and of per-round ratios) are
//             printed with each round; and the process's minor page faults per frame of either run.
//
// Usage: bench_frame_road [seconds per case, default 5] [largest frame size, default 16776704]
//                         [--only=latency|road|window|speedup,...] [--sizes=N,N,...]
//   --only runs the named sections alone (the window section then measures its own anchor);
//   --sizes replaces the frame sizes of the sections (each 1 .. 16776704 samples).
#include "AcqTestSupport.h"
#include "EmulatorProcess.h"
#include "FramesInFlight.h"
#include "NQGraphWgt.h"
#include "NQTableWidget.h"
#include "OscMainWindow.h"
#include "OscMainWindowTestAccess.h"
#include "SignalParamsPanel.h"
#include "SignalProcessing.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {
constexpr int Modules = 2;
constexpr int SpeedupModules = 8;
constexpr int SpeedupSamples = 1000000;

QString config()
{
    return QStringLiteral(R"({"crates": [{"serial": "CRBENCH1", "type": 21, "modules": [
      {"slot": 1, "serial": "BENCH-1", "channels": [{"signal": "sine", "frequency": 1000, "amplitude": 1.0},
                                                    {"signal": "sine", "frequency": 3000, "amplitude": 0.5}]},
      {"slot": 2, "serial": "BENCH-2", "channels": [{"signal": "sine", "frequency": 2000, "amplitude": 1.0},
                                                    {"signal": "square", "frequency": 500, "amplitude": 0.5}]}]}]})");
}

qint64 monoNowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size())))];
}

// A memory figure of /proc/self/status in MB ("VmHWM:", the peak resident set since the last
// reset, or "VmRSS:", the resident set now); NaN where the kernel does not tell.
double statusMb(const QByteArray &key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nan("");
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return std::nan("");
}

double peakRssMb()
{
    return statusMb("VmHWM:");
}

// Starts a new high-water mark of the resident set (Linux: clear_refs 5).
bool resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

qlonglong counted(OscMainWindow &w, int module)
{
    auto *panel = w.findChild<SignalParamsPanel *>();
    QTableWidgetItem *item = panel->table()->item(2 * module, SignalParamsPanel::ColFrames);
    return item ? QLocale().toLongLong(item->text()) : 0;
}

qlonglong countedAll(OscMainWindow &w, int modules)
{
    qlonglong n = 0;
    for (int i = 0; i < modules; ++i)
        n += counted(w, i);
    return n;
}

// Paint events of the time graph's plot: the moment the pixels of a redraw reach the window.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *graph)
    {
        for (QWidget *child : graph->findChildren<QWidget *>()) {
            if (child->inherits("QCustomPlot"))
                child->installEventFilter(this);
        }
    }
    // Monotonic times (ns) of the paints since the last take.
    std::vector<qint64> take() { return std::exchange(paints, {}); }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            paints.push_back(monoNowNs());
        return false;
    }

private:
    std::vector<qint64> paints;
};

void configure(OscMainWindow &w, int frameSize, int syncMode)
{
    OscMainWindowTestAccess a(w);
    Ui::OscMainWindow *ui = a.ui();
    ui->FrameSize->setValue(frameSize);
    ui->AdcFreqDiv->setValue(1);
    ui->AdcDcm->setValue(1);
    for (DevCfgUi *d : a.devUis())
        d->syncModeBox->setCurrentIndex(syncMode);
}

struct Latency
{
    double medianMs = std::nan("");
    double p90Ms = std::nan("");
    int frames = 0;
};

// One frame of module 1 per 300 ms by software start; the latency of a frame runs from its
// emission by the worker to the first paint of the time graph after the window received it.
Latency latencyMode(OscMainWindow &w, PaintWatch &watch, int frameSize, int frames)
{
    OscMainWindowTestAccess a(w);
    configure(w, frameSize, 0);
    QKvz7 *dev = a.devUis().at(0)->dev;
    QMutex lock;
    std::vector<qint64> left; // emission times of the frames not yet drawn
    const QMetaObject::Connection c = QObject::connect(
        dev, &QKvz7::frameRecvd, dev,
        [&](NQChFrameParams, NQChFrameParams, TKVZ7_FRAME_STATUS, int) {
            QMutexLocker l(&lock);
            left.push_back(monoNowNs());
        },
        Qt::DirectConnection);
    // The moment the window has taken the frame: this queued call follows the window's own
    // (connected first) and comes before any redraw that the window asks for.
    qint64 arrived = 0;
    const NQModuleId id = dev->moduleId();
    const QMetaObject::Connection c2 = QObject::connect(
        &a.sigProc(), &SignalProcessing::frameAnalysed, &w,
        [&](NQChFrameParams ch1, NQChFrameParams) {
            if (ch1.module == id && !arrived)
                arrived = monoNowNs();
        });
    a.ui()->actionStart->trigger();
    QTest::qWait(300);
    std::vector<double> latencies;
    for (int k = 0; k < frames; ++k) {
        watch.take();
        arrived = 0;
        dev->frameStart();
        // Wait until the frame has reached the window and then for its paint.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < (frameSize >= 1048576 ? 60000 : 5000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (arrived) {
                std::vector<qint64> paints = watch.take();
                const auto p = std::find_if(paints.begin(), paints.end(),
                                            [&](qint64 ns) { return ns >= arrived; });
                if (p != paints.end()) {
                    QMutexLocker l(&lock);
                    if (!left.empty())
                        latencies.push_back((*p - left.back()) / 1e6);
                    left.clear();
                    break;
                }
            }
        }
        QTest::qWait(300);
    }
    a.ui()->actionStop->trigger();
    QObject::disconnect(c);
    QObject::disconnect(c2);
    QTest::qWait(300);
    Latency l;
    l.frames = static_cast<int>(latencies.size());
    l.medianMs = median(latencies);
    l.p90Ms = percentile(latencies, 0.9);
    return l;
}

// One redraw of the window on its own: the graphs with frames of this size, replot and paint.
double redrawAloneMs(OscMainWindow &w, PaintWatch &watch, int frameSize)
{
    OscMainWindowTestAccess a(w);
    std::vector<double> times;
    for (int k = 0; k < 9; ++k) {
        for (int i = 0; i < a.devUis().size(); ++i) {
            NQChFrameParams ch1 = AcqTestSupport::record(0, frameSize, frameSize >= 16, 0.1 * k);
            NQChFrameParams ch2 = AcqTestSupport::record(1, frameSize, frameSize >= 16, 0.2 * k);
            AcqTestSupport::sendFrame(w, a.devUis().at(i)->dev, ch1, ch2, TKVZ7_FRAME_STATUS{});
        }
        watch.take();
        const qint64 t0 = monoNowNs();
        QMetaObject::invokeMethod(&w, "graphUpdate", Qt::DirectConnection);
        QElapsedTimer t;
        t.start();
        std::vector<qint64> paints;
        while (paints.empty() && t.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            paints = watch.take();
        }
        if (!paints.empty())
            times.push_back((paints.front() - t0) / 1e6);
        QTest::qWait(250); // past the redraw interval, so that the next frame does not wait for it
    }
    return median(times);
}

struct RoadFigures
{
    double framesPerSecond = 0; // frames reaching the window's counters, all modules
    double peakRssMb = std::nan("");
    // Resident at the case's start: what the previous case left on screen (the graphs hold its
    // last frames until this case's first ones replace them) counts in the peak as well.
    double startRssMb = std::nan("");
};

RoadFigures runRoad(OscMainWindow &w, int frameSize, int seconds)
{
    OscMainWindowTestAccess a(w);
    configure(w, frameSize, 8); // continuous
    const bool rssReset = resetPeakRss();
    const double startRss = statusMb("VmRSS:");
    a.ui()->actionStart->trigger();
    QElapsedTimer t;
    t.start();
    // Counted from the first second on, so that start-up does not weigh in.
    QTest::qWait(1000);
    const qlonglong first = countedAll(w, Modules);
    const qint64 t0 = t.elapsed();
    // Frames of millions of samples take seconds each: count over a longer spell.
    QTest::qWait((frameSize >= 16000000 ? 4 : 1) * seconds * 1000);
    const qlonglong last = countedAll(w, Modules);
    const qint64 t1 = t.elapsed();
    a.ui()->actionStop->trigger();
    QTest::qWait(frameSize >= 1048576 ? 3000 : 500); // let the queues drain before the next case
    RoadFigures f;
    f.framesPerSecond = (last - first) / ((t1 - t0) / 1000.0);
    if (rssReset) {
        f.peakRssMb = peakRssMb();
        f.startRssMb = startRss;
    }
    return f;
}

// Frames reaching the window's counters per second when a feeder thread per module sends the
// frames as a worker would (same frames-in-flight rules), with no emulator behind them.
double windowRoad(OscMainWindow &w, int frameSize, int seconds)
{
    OscMainWindowTestAccess a(w);
    std::vector<double> base(static_cast<std::size_t>(frameSize));
    for (int i = 0; i < frameSize; ++i)
        base[static_cast<std::size_t>(i)] = std::sin(2 * M_PI * 1000.0 * i / 10e6) + 1e-4 * std::sin(i * 0.37);
    std::atomic<bool> stop{false};
    std::vector<std::thread> feeders;
    const qint64 bytes = qint64(4) * frameSize * qint64(sizeof(double));
    for (DevCfgUi *d : a.devUis()) {
        feeders.emplace_back([&, dev = d->dev] {
            FramesInFlight inFlight;
            for (quint64 k = 0; !stop.load(); ++k) {
                if (!inFlight.waitForRoom(bytes, stop, 5))
                    break;
                NQChFrameParams rec[2];
                for (int ch = 0; ch < 2; ++ch) {
                    rec[ch].module = dev->moduleId();
                    rec[ch].ch = ch;
                    rec[ch].frame_number = k;
                    rec[ch].dt = 1e-7;
                    rec[ch].full_scale_v = 10.0;
                    rec[ch].proc_flags = 1;
                }
                if (inFlight.roomForSamples()) {
                    const std::shared_ptr<const void> ticket = inFlight.admit(true, bytes);
                    for (NQChFrameParams &r : rec) {
                        r.size = frameSize;
                        r.data = NQFrameArray(frameSize, ticket);
                        r.din = NQFrameBits(frameSize, ticket);
                        std::memcpy(r.data.get(), base.data(), base.size() * sizeof(double));
                        std::memset(r.din.get(), 0, base.size());
                    }
                } else {
                    rec[0].din = NQFrameBits(1, inFlight.admit(false, sizeof(double)));
                }
                emit dev->frameRecvd(rec[0], rec[1], TKVZ7_FRAME_STATUS{}, 1);
            }
        });
    }
    QTest::qWait(1000);
    const qlonglong first = countedAll(w, Modules);
    QElapsedTimer t;
    t.start();
    QTest::qWait(seconds * 1000);
    const qlonglong last = countedAll(w, Modules);
    const qint64 ms = t.elapsed();
    stop = true;
    for (std::thread &f : feeders)
        f.join();
    QTest::qWait(500); // let the queues drain before the next case
    return (last - first) / (ms / 1000.0);
}

// Frames per second of the analysis alone in one thread (both channels of a frame).
double analysisAlone(QKvz7 *dev, int frameSize, int seconds)
{
    SignalProcessing sp;
    NQChFrameParams base;
    base.size = frameSize;
    base.dt = 1e-7;
    base.range = 0;
    base.full_scale_v = 10.0;
    base.proc_flags = 1;
    base.data = NQFrameArray(frameSize);
    for (int i = 0; i < frameSize; ++i)
        base.data[i] = std::sin(2 * M_PI * 1000.0 * i / 10e6) + 1e-4 * std::sin(i * 0.37);
    QElapsedTimer t;
    t.start();
    qint64 frames = 0;
    while (frames < 2 || t.elapsed() < seconds * 1000) {
        for (int ch = 0; ch < 2; ++ch) {
            NQChFrameParams rec = base;
            rec.ch = ch;
            sp.processChData(dev, &rec, 1);
        }
        ++frames;
    }
    return frames / (t.elapsed() / 1000.0);
}

// Minor page faults of the process so far.
long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

struct AnalysisFigures
{
    double framesPerSecond = 0.0;
    double faultsPerFrame = 0.0; // minor page faults of the whole process per frame
};

// Frames per second through the window's analysis when `modules` modules each queue
// framesPerModule frames of SpeedupSamples samples at once.
AnalysisFigures analysisRoad(OscMainWindow &w, const QList<QKvz7 *> &devs, int modules, int framesPerModule)
{
    std::vector<NQChFrameParams> base(modules);
    for (int m = 0; m < modules; ++m) {
        NQChFrameParams &r = base[m];
        r.module = devs.at(m)->moduleId();
        r.size = SpeedupSamples;
        r.dt = 1e-7;
        r.range = 0;
        r.full_scale_v = 10.0;
        r.proc_flags = 1;
        r.data = NQFrameArray(SpeedupSamples);
        for (int i = 0; i < SpeedupSamples; ++i)
            r.data[i] = std::sin(2 * M_PI * (1000.0 + 100 * m) * i / 10e6) + 1e-4 * std::sin(i * 0.37);
    }
    const qlonglong before = countedAll(w, devs.size());
    const long faultsBefore = minorFaults();
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < framesPerModule; ++k) {
        for (int m = 0; m < modules; ++m) {
            NQChFrameParams ch1 = base[m];
            ch1.frame_number = k;
            NQChFrameParams ch2;
            ch2.ch = 1;
            ch2.module = ch1.module;
            emit devs.at(m)->frameRecvd(ch1, ch2, TKVZ7_FRAME_STATUS{}, 1);
        }
    }
    const qlonglong total = qlonglong(modules) * framesPerModule;
    // Waits in the event loop rather than spinning it, which would take a core from the analysis.
    while (countedAll(w, devs.size()) - before < total && t.elapsed() < 600000)
        QTest::qWait(1);
    AnalysisFigures f;
    f.framesPerSecond = total / (t.elapsed() / 1000.0);
    f.faultsPerFrame = double(minorFaults() - faultsBefore) / double(total);
    return f;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QStringList positional;
    QStringList only;
    std::vector<int> chosenSizes;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--only="))) {
            only = arg.mid(7).split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &s : only) {
                if (!QStringList{"latency", "road", "window", "speedup"}.contains(s)) {
                    std::fprintf(stderr, "bench_frame_road: unknown section %s\n", qPrintable(s));
                    return 2;
                }
            }
        } else if (arg.startsWith(QLatin1String("--sizes="))) {
            for (const QString &s : arg.mid(8).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const int n = s.toInt(&ok);
                if (!ok || n < 1 || n > 16776704) {
                    std::fprintf(stderr, "bench_frame_road: bad frame size %s\n", qPrintable(s));
                    return 2;
                }
                chosenSizes.push_back(n);
            }
        } else if (arg.startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "bench_frame_road: unknown option %s\n", qPrintable(arg));
            return 2;
        } else {
            positional << arg;
        }
    }
    auto runs = [&only](const char *section) { return only.isEmpty() || only.contains(QLatin1String(section)); };
    const int seconds = positional.size() > 0 ? std::max(1, positional.at(0).toInt()) : 5;
    const int largest = positional.size() > 1 ? std::clamp(positional.at(1).toInt(), 256, 16776704) : 16776704;
    QTemporaryDir store;
    AcqTestSupport::useStoreIn(store);
    QStringList serials;
    for (int i = 0; i < Modules; ++i)
        serials << QStringLiteral("BENCH-%1").arg(i + 1);
    AcqTestSupport::rememberModules(serials);

    EmulatorProcess emu({QStringLiteral("--unthrottled")}, config());
    if (!emu.start()) {
        std::fprintf(stderr, "bench_frame_road: %s\n", qPrintable(emu.errorString()));
        return 1;
    }
    OscMainWindow w;
    w.resize(1280, 900);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "bench_frame_road: the window is not exposed\n");
        return 1;
    }
    AcqTestSupport::chooseModules(w);
    // An error box would stop the bench in its modal loop: close it and report it after the case.
    AcqTestSupport::startClosingBoxes();
    qsizetype boxesSeen = 0;
    auto reportBoxes = [&boxesSeen](int frameSize) {
        const QStringList boxes = AcqTestSupport::closedBoxes();
        for (qsizetype i = boxesSeen; i < boxes.size(); ++i)
            std::fprintf(stderr, "bench_frame_road: %d samples: error box: %s\n", frameSize,
                         qPrintable(boxes.at(i)));
        boxesSeen = boxes.size();
    };
    OscMainWindowTestAccess a(w);
    if (a.devUis().size() != Modules) {
        std::fprintf(stderr, "bench_frame_road: %d modules found\n", int(a.devUis().size()));
        return 1;
    }
    PaintWatch watch(a.timeGraph());

    std::printf("bench_frame_road: %d modules, emulator unthrottled, %d s per case, %d cores\n",
                Modules, seconds, QThread::idealThreadCount());
    std::vector<int> sizes;
    for (int s : {256, 4096, 65536, 1048576, 16776704})
        if (s <= largest)
            sizes.push_back(s);
    if (!chosenSizes.empty())
        sizes = chosenSizes;

    if (runs("latency")) {
        std::printf("\nlatency mode: one frame per 300 ms, emission by the worker -> paint of the time graph\n");
        std::printf("%10s %8s %14s %14s %16s\n", "samples", "frames", "median ms", "p90 ms", "redraw alone ms");
        for (int frameSize : sizes) {
            const int frames = frameSize >= 16000000 ? 3 : frameSize >= 1048576 ? 5 : 15;
            const Latency l = latencyMode(w, watch, frameSize, frames);
            const double alone = redrawAloneMs(w, watch, frameSize);
            std::printf("%10d %8d %14.1f %14.1f %16.1f\n", frameSize, l.frames, l.medianMs, l.p90Ms, alone);
            std::fflush(stdout);
            reportBoxes(frameSize);
        }
    }

    std::map<int, double> aloneOf;
    if (runs("road")) {
        std::printf("\nroad: continuous frames of %d modules, unthrottled\n", Modules);
        std::printf("%10s %14s %16s %16s %10s %14s %14s\n", "samples", "frames/s", "samples/s",
                    "analysis fr/s", "ratio", "peak RSS MB", "at start MB");
        for (int frameSize : sizes) {
            const RoadFigures road = runRoad(w, frameSize, seconds);
            const double alone = analysisAlone(a.devUis().at(0)->dev, frameSize, std::max(1, seconds / 2));
            aloneOf[frameSize] = alone;
            std::printf("%10d %14.1f %16.0f %16.1f %10.3f %14.0f %14.0f\n", frameSize, road.framesPerSecond,
                        road.framesPerSecond * 2.0 * frameSize, alone,
                        road.framesPerSecond / alone, road.peakRssMb, road.startRssMb);
            std::fflush(stdout);
            reportBoxes(frameSize);
        }
    }

    if (runs("window")) {
        std::printf("\nwindow road without the emulator: %d feeder threads with the worker's in-flight rules\n",
                    Modules);
        std::printf("%10s %14s %16s %10s\n", "samples", "frames/s", "analysis fr/s", "ratio");
        for (int frameSize : sizes) {
            if (frameSize > 65536)
                continue; // large frames: the emulator does not bound them
            if (!aloneOf.count(frameSize))
                aloneOf[frameSize] = analysisAlone(a.devUis().at(0)->dev, frameSize, std::max(1, seconds / 2));
            const double fps = windowRoad(w, frameSize, seconds);
            std::printf("%10d %14.1f %16.1f %10.3f\n", frameSize, fps, aloneOf[frameSize], fps / aloneOf[frameSize]);
            std::fflush(stdout);
        }
    }

    if (!runs("speedup")) {
        w.close();
        return 0;
    }
    // Speed-up: eight modules that are never opened, fed by hand through the window's analysis road.
    a.closeDevices();
    QList<QKvz7 *> devs;
    for (int m = 0; m < SpeedupModules; ++m) {
        auto *dev = new QKvz7(m, QStringLiteral("CRSPEED"), QStringLiteral("bench"));
        AcqTestSupport::addModule(w, dev);
        devs.append(dev);
    }
    // About a second of frames for the eight modules: short runs (ten frames a lane) measured the
    // lanes' start and their slowest one rather than their rate. One module's rate swings by a
    // fifth from run to run (it has the whole L3 cache to itself, or not, as the rest of the
    // machine goes), so the two runs alternate for a few rounds and the medians are taken.
    const int perModule = std::max(4, seconds * 20);
    analysisRoad(w, devs, SpeedupModules, 1); // the transform of this size planned once, untimed
    constexpr int Rounds = 3;
    std::vector<double> oneRates, eightRates, ratios;
    std::vector<double> oneFaults, eightFaults;
    for (int r = 0; r < Rounds; ++r) {
        const AnalysisFigures o = analysisRoad(w, devs, 1, SpeedupModules * perModule / 2);
        const AnalysisFigures e = analysisRoad(w, devs, SpeedupModules, perModule);
        oneRates.push_back(o.framesPerSecond);
        eightRates.push_back(e.framesPerSecond);
        ratios.push_back(e.framesPerSecond / o.framesPerSecond);
        oneFaults.push_back(o.faultsPerFrame);
        eightFaults.push_back(e.faultsPerFrame);
    }
    const double one = median(oneRates);
    const double eight = median(eightRates);
    const double speedup = median(ratios);
    const int cores = QThread::idealThreadCount();
    const double anchor = std::min(SpeedupModules, cores);
    // The machine's own limit for the same work: the analysis alone on as many plain threads as
    // there are modules, each with an analysis of its own (no window, no queues). When this scales
    // below min(modules, cores) too, memory bandwidth or the cores given to this process bound it.
    const double aloneOne = analysisAlone(devs.at(0), SpeedupSamples, std::max(1, seconds / 2));
    std::vector<double> perThread(SpeedupModules, 0.0);
    {
        std::vector<std::thread> threads;
        for (int m = 0; m < SpeedupModules; ++m)
            threads.emplace_back([&perThread, &devs, m, seconds] {
                perThread[m] = analysisAlone(devs.at(0), SpeedupSamples, std::max(1, seconds / 2));
            });
        for (std::thread &t : threads)
            t.join();
    }
    double aloneAll = 0.0;
    for (double f : perThread)
        aloneAll += f;
    std::printf("\nanalysis alone on %d plain threads, %d-sample frames: %.1f fr/s vs %.1f fr/s on one "
                "= %.2f\n",
                SpeedupModules, SpeedupSamples, aloneAll, aloneOne, aloneAll / aloneOne);
    std::printf("\nanalysis speed-up, %d modules x %d-sample frames, medians of %d alternating rounds: "
                "%.1f fr/s vs %.1f fr/s of one module; speed-up %.2f (anchor min(modules, cores) = %.0f, "
                "ratio %.2f)\n",
                SpeedupModules, SpeedupSamples, Rounds, eight, one, speedup, anchor, speedup / anchor);
    std::printf("  rounds:");
    for (int r = 0; r < Rounds; ++r)
        std::printf(" %.1f/%.1f = %.2f;", eightRates[r], oneRates[r], ratios[r]);
    std::printf("\nminor page faults per frame: %.0f with %d modules, %.0f with one\n", median(eightFaults),
                SpeedupModules, median(oneFaults));
    w.close();
    return 0;
}
