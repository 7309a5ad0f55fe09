// Load test of the road of a frame: eight modules with small frames at the fastest interface rate
// for a bounded time (per row, or KVZ_LOAD_SECONDS). Every frame must reach the frame counters,
// memory must stay bounded — the application's and the emulator's — and the GUI thread must answer
// within 100 ms throughout. Tiny frames come faster than the GUI can count them: the workers then
// wait for the queues to drain. Prints its figures.
#include "AcqTestSupport.h"
#include "EmulatorProcess.h"
#include "OscMainWindowTestAccess.h"

#include "QKvz7.h"
#include "SignalParamsPanel.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

// Under the sanitizers every instruction costs several times as much and freed memory is held back
// on purpose: the time and memory figures are then printed but not held against the limits.
#if defined(__SANITIZE_ADDRESS__)
#define KVZ_LOAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVZ_LOAD_SANITIZED 1
#endif
#endif

namespace {
constexpr int Modules = 8;
constexpr qint64 MaxGuiLatencyMs = 100;
constexpr qint64 MaxMemoryGrowthKb = 64 * 1024;

QString config()
{
    QString modules;
    for (int i = 1; i <= Modules; ++i) {
        if (i > 1)
            modules += QLatin1Char(',');
        // A module memory of 256 Ki words: once the application stops taking data, the
        // emulator's share of the road stays small however tiny the frames are.
        modules += QStringLiteral(R"({"slot": %1, "serial": "LOAD-%1", "memory_words": 262144, "channels": [
            {"signal": "sine", "frequency": %2, "amplitude": 1.0},
            {"signal": "triangle", "frequency": 3000, "amplitude": 0.5}]})")
                       .arg(i)
                       .arg(1000 * i);
    }
    return QStringLiteral(R"({"crates": [{"serial": "CRLOAD01", "type": 21, "modules": [%1]}]})")
        .arg(modules);
}

// Resident memory of a process (this one by default), -1 when unknown.
qint64 residentKb(qint64 pid = 0)
{
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
} // namespace

class TstLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eightModulesAtFullRate_data();
    void eightModulesAtFullRate();

private:
    QTemporaryDir storeDir;
};

void TstLoad::initTestCase()
{
    QVERIFY(storeDir.isValid());
    AcqTestSupport::useStoreIn(storeDir);
    QSettings s;
    s.beginWriteArray(QStringLiteral("last_devs"), Modules);
    for (int i = 0; i < Modules; ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("serial"), QStringLiteral("LOAD-%1").arg(i + 1));
    }
    s.endArray();
}

void TstLoad::eightModulesAtFullRate_data()
{
    QTest::addColumn<int>("frameSize"); // samples per channel
    QTest::addColumn<int>("seconds");
    if (qEnvironmentVariableIsSet("KVZ_LOAD_FRAME_SIZE")) {
        QTest::newRow("KVZ_LOAD_FRAME_SIZE")
            << std::max(1, qEnvironmentVariableIntValue("KVZ_LOAD_FRAME_SIZE")) << 30;
        return;
    }
    QTest::newRow("200 samples") << 200 << 30;
    // About twice the frames per second the GUI thread can count.
    QTest::newRow("8 samples") << 8 << 15;
}

void TstLoad::eightModulesAtFullRate()
{
    QFETCH(int, frameSize);
    QFETCH(int, seconds);
    if (qEnvironmentVariableIsSet("KVZ_LOAD_SECONDS"))
        seconds = qEnvironmentVariableIntValue("KVZ_LOAD_SECONDS");
    const int FrameSize = frameSize;
    EmulatorProcess emu({}, config());
    QVERIFY2(emu.start(), qPrintable(emu.errorString()));

    OscMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    AcqTestSupport::startClosingBoxes();
    w.getDevList();
    AcqTestSupport::stopClosingBoxes();
    OscMainWindowTestAccess a(w);
    QCOMPARE(a.devUis().size(), Modules);

    Ui::OscMainWindow *ui = a.ui();
    ui->FrameSize->setValue(FrameSize);
    ui->AdcFreqDiv->setValue(4);
    ui->AdcDcm->setValue(10); // 250 kHz: two channels fill 500 kwords/s
    ui->intfTransfRate->setCurrentIndex(0);
    std::atomic<qint64> emitted[Modules];
    for (int i = 0; i < Modules; ++i) {
        emitted[i] = 0;
        DevCfgUi *d = a.devUis().at(i);
        d->syncModeBox->setCurrentIndex(8); // continuous
        // Counted in the worker's thread, as each frame leaves it.
        connect(d->dev, &QKvz7::frameRecvd, d->dev, [&emitted, i] { ++emitted[i]; },
                Qt::DirectConnection);
    }

    AcqTestSupport::startClosingBoxes();
    ui->actionStart->trigger();
    QVERIFY(a.acqRunning());

    // The GUI thread's answer time: how late a 10 ms timer fires.
    QElapsedTimer tick;
    qint64 maxLateMs = 0;
    QTimer probe;
    probe.setInterval(10);
    connect(&probe, &QTimer::timeout, [&] {
        maxLateMs = std::max(maxLateMs, tick.restart() - 10);
    });
    QElapsedTimer run;
    run.start();
    tick.start();
    probe.start();
    qint64 rssAfterWarmUp = -1, rssMax = 0, emuAfterWarmUp = -1, emuMax = 0;
    const int warmUpMs = std::min(5000, seconds * 1000 / 4);
    while (run.elapsed() < seconds * 1000) {
        QTest::qWait(250);
        const qint64 rss = residentKb();
        const qint64 emuRss = residentKb(emu.processId());
        if (run.elapsed() >= warmUpMs) {
            if (rssAfterWarmUp < 0) {
                rssAfterWarmUp = rss;
                emuAfterWarmUp = emuRss;
            }
            rssMax = std::max(rssMax, rss);
            emuMax = std::max(emuMax, emuRss);
        }
    }
    probe.stop();
    const double runSeconds = run.elapsed() / 1000.0;
    ui->actionStop->trigger();

    // Every frame that left a worker reaches the counters once the queues have drained.
    auto counted = [&](int i) {
        return QLocale().toLongLong(AcqTestSupport::cell(w, 2 * i, SignalParamsPanel::ColFrames));
    };
    auto allCounted = [&] {
        for (int i = 0; i < Modules; ++i) {
            if (counted(i) != emitted[i])
                return false;
        }
        return true;
    };
    // The box closer keeps running through the drain: an error box raised by a late stop reply
    // must fail the test with its text, not block the wait below behind a modal loop.
    const bool drained = QTest::qWaitFor(allCounted, 20000);
    QVERIFY(QTest::qWaitFor([&] { return !a.acqRunning(); }, 20000));
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));
    qint64 total = 0;
    quint64 thinned = 0, waits = 0;
    for (int i = 0; i < Modules; ++i) {
        total += emitted[i];
        thinned += a.devUis().at(i)->dev->skippedFrames();
        waits += a.devUis().at(i)->dev->backpressureWaits();
        qInfo("module %d: %lld frames emitted, %lld counted", i, qlonglong(emitted[i]), counted(i));
    }
    qInfo("load: %d modules, %d samples per channel, %.1f s: %lld frames (%.0f frames/s, %.0f "
          "samples/s), %llu thinned for the display, %llu waits for the queues, GUI max lateness "
          "%lld ms, RSS after warm-up %lld kB, max %lld kB; emulator RSS after warm-up %lld kB, "
          "max %lld kB",
          Modules, FrameSize, runSeconds, qlonglong(total), total / runSeconds,
          total * 2.0 * FrameSize / runSeconds, qulonglong(thinned), qulonglong(waits),
          qlonglong(maxLateMs), qlonglong(rssAfterWarmUp), qlonglong(rssMax),
          qlonglong(emuAfterWarmUp), qlonglong(emuMax));

    QVERIFY2(drained, "frames lost for the counters");
    for (int i = 0; i < Modules; ++i)
        QVERIFY2(emitted[i] > seconds * 10, "a module delivered almost nothing");
#ifndef KVZ_LOAD_SANITIZED
    QVERIFY2(maxLateMs < MaxGuiLatencyMs, qPrintable(QString::number(maxLateMs)));
    QVERIFY2(rssMax - rssAfterWarmUp < MaxMemoryGrowthKb,
             qPrintable(QString::number(rssMax - rssAfterWarmUp)));
    QVERIFY2(emuAfterWarmUp > 0, "emulator memory unknown");
    QVERIFY2(emuMax - emuAfterWarmUp < MaxMemoryGrowthKb,
             qPrintable(QString::number(emuMax - emuAfterWarmUp)));
#endif
    w.close();
}

QTEST_MAIN(TstLoad)
#include "tst_load.moc"
