// The module worker against the crate emulator: identity and texts, open/close, configuration
// with firmware loading, firmware loads, start/stop and the frames of a run.
#include "AdcConfig.h"
#include "EmulatorProcess.h"
#include "FrameMetaTypes.h"
#include "FrameSink.h"
#include "LogCapture.h"
#include "QKvz7.h"
#include "ReceiveLoop.h"

#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Stops a run that a failed check left behind and closes the module, so that the next case can
// open it again.
struct WorkerCloser
{
    void operator()(QKvz7 *dev) const
    {
        if (dev->isRunning()) {
            dev->requestStop();
            dev->wait();
        }
        dev->close();
        delete dev;
    }
};
using Worker = std::unique_ptr<QKvz7, WorkerCloser>;

const QString Crate = QStringLiteral("CR0001");

// Slot 1: firmware present, a 1 V sine at 500 Hz and 0.5 V DC. Slot 2: no firmware yet.
// Slot 3 refuses to be opened; slot 4 holds another module type; slot 5 is empty.
const QString EmulatorConfig = QStringLiteral(R"({"crates": [{"serial": "CR0001", "type": 21, "modules": [
  {"slot": 1, "serial": "KVZ7-A1", "fpga_loaded": true, "fpga_version": 263, "pld_version": 3,
   "channels": [{"signal": "sine", "frequency": 500, "amplitude": 1.0},
                {"signal": "dc", "offset": 0.5}]},
  {"slot": 2, "serial": "KVZ7-B2", "fpga_loaded": false, "fpga_version": 264, "pld_version": 4},
  {"slot": 3, "serial": "KVZ7-C3", "faults": {"refuse_open": true}},
  {"slot": 4, "serial": "KVZ5-D4", "type": 4660}
]}]})");

} // namespace

class TestQKvz7 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EmulatorProcess> emu;
    std::unique_ptr<LogCapture> log;

    static Worker worker(int slotIndex)
    {
        return Worker(new QKvz7(slotIndex, Crate, QStringLiteral("KVZ-CB")));
    }

    // Configures, starts the module and runs its loop in its own thread, as the main window does.
    static void startRun(QKvz7 &dev, const TKVZ7_CONFIG &cfg)
    {
        QCOMPARE(dev.setADC(cfg), 0);
        QCOMPARE(dev.startModule(), 0);
        dev.moveToThread(&dev);
        dev.start();
    }

    // Stops the run; the loop's last log records are delivered before this returns.
    static void stopRun(QKvz7 &dev)
    {
        dev.requestStop();
        QVERIFY(dev.wait(5000));
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        registerFrameMetaTypes();
        emu = std::make_unique<EmulatorProcess>(QStringList{}, EmulatorConfig);
        QVERIFY2(emu->start(), qPrintable(emu->errorString()));
    }
    void init() { log = std::make_unique<LogCapture>(); }
    void cleanup() { log.reset(); }
    void cleanupTestCase() { emu.reset(); }

    void errorText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("test counter") << -65535 << QStringLiteral("Ошибка тестового счетчика");
        QTest::newRow("no status words")
            << -65534 << QStringLiteral("Не было статусов от модуля за заданный интервал");
        QTest::newRow("frame size") << -65533 << QStringLiteral("Неверный размер принятого кадра!");
        QTest::newRow("library code") << int(KVZ7_ERR_CONNECTION_LOST)
                                      << QString::fromUtf8(KVZ7_GetErrorString(KVZ7_ERR_CONNECTION_LOST));
        QTest::newRow("neighbour of own codes")
            << -65532 << QString::fromUtf8(KVZ7_GetErrorString(-65532));
    }
    void errorText()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QVERIFY(!text.isEmpty());
        QCOMPARE(QKvz7::errorText(code), text);
    }

    void openDescribeClose()
    {
        auto dev = worker(0);
        QCOMPARE(dev->slot(), 1);
        QCOMPARE(dev->crateText(), QStringLiteral("KVZ-CB (CR0001)"));
        QVERIFY(!dev->isOpened());

        QSignalSpy descr(dev.get(), &QKvz7::devDescrChanged);
        QSignalSpy errors(dev.get(), &QKvz7::error);
        QCOMPARE(dev->open(), 0);
        QVERIFY(dev->isOpened());
        QVERIFY(dev->isFpgaLoaded());
        QCOMPARE(dev->serial(), QStringLiteral("KVZ7-A1"));
        QCOMPARE(dev->name(), QStringLiteral("KVZ7-A1, Слот 1"));
        const QString full = QStringLiteral("KVZ7-A1, Слот 1, верcии прош.: PLD = 3, ПЛИС = 263");
        QCOMPARE(dev->description(), full);
        QCOMPARE(descr.count(), 1);
        QCOMPARE(descr.at(0).at(0).toString(), full);
        QCOMPARE(errors.count(), 0);

        // Opening again keeps the connection and only refreshes the state.
        QCOMPARE(dev->open(), 0);
        QCOMPARE(descr.count(), 2);

        QCOMPARE(dev->close(), 0);
        QVERIFY(!dev->isOpened());
        // Identity stays known after the close; a second close fails at the library.
        QCOMPARE(dev->serial(), QStringLiteral("KVZ7-A1"));
        QCOMPARE(dev->close(), KVZ7_ERR_NOT_OPEN);
        QVERIFY(log->records.isEmpty());
    }

    void descriptionWithoutFirmware()
    {
        auto dev = worker(1);
        QCOMPARE(dev->open(), 0);
        QVERIFY(!dev->isFpgaLoaded());
        QCOMPARE(dev->description(), QStringLiteral("KVZ7-B2, Слот 2, верcии прош.: PLD = 4"));
        dev->close();
    }

    void openFailure_data()
    {
        QTest::addColumn<int>("slotIndex");
        QTest::addColumn<QString>("crate");
        QTest::addColumn<int>("code");
        QTest::newRow("refused") << 2 << Crate << int(KVZ7_ERR_OPEN_REFUSED);
        QTest::newRow("other module type") << 3 << Crate << int(KVZ7_ERR_NO_MODULE);
        QTest::newRow("empty slot") << 4 << Crate << int(KVZ7_ERR_NO_MODULE);
        QTest::newRow("unknown crate") << 0 << QStringLiteral("CR9999") << int(KVZ7_ERR_NO_CRATE);
    }
    void openFailure()
    {
        QFETCH(int, slotIndex);
        QFETCH(QString, crate);
        QFETCH(int, code);
        QKvz7 dev(slotIndex, crate, QString());
        QSignalSpy errors(&dev, &QKvz7::error);
        QSignalSpy descr(&dev, &QKvz7::devDescrChanged);
        QCOMPARE(dev.open(), code);
        QVERIFY(!dev.isOpened());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Ошибка открытия модуля"));
        QCOMPARE(errors.at(0).at(1).toInt(), code);
        QCOMPARE(descr.count(), 1);
        // The open itself logs nothing; the caller decides what to report.
        QVERIFY(log->records.isEmpty());
    }

    void setAdcLoadsFirmwareFirst()
    {
        auto dev = worker(1);
        QStringList order;
        connect(dev.get(), &QKvz7::loadFpgaStart, this, [&](quint32 size) {
            order << QStringLiteral("start %1").arg(size > 0);
        });
        connect(dev.get(), &QKvz7::loadFpgaProgr, this, [&](quint32 done, quint32 size) {
            if (done == 0 || done == size)
                order << QStringLiteral("progr %1").arg(done == size);
        });
        connect(dev.get(), &QKvz7::loadFpgaStop, this,
                [&](qint32 err) { order << QStringLiteral("stop %1").arg(err); });
        QSignalSpy descr(dev.get(), &QKvz7::devDescrChanged);

        QCOMPARE(dev->setADC(adccfg::periodic()), 0);
        QCOMPARE(order, (QStringList{QStringLiteral("start 1"), QStringLiteral("progr 0"),
                                     QStringLiteral("progr 1"), QStringLiteral("stop 0")}));
        QVERIFY(dev->isFpgaLoaded());
        QVERIFY(descr.count() >= 2);
        // The version is the loaded image's.
        QVERIFY(dev->handle().FpgaVersion != 0);
        QCOMPARE(descr.last().at(0).toString(),
                 QStringLiteral("KVZ7-B2, Слот 2, верcии прош.: PLD = 4, ПЛИС = ")
                     + QString::number(dev->handle().FpgaVersion));
        QCOMPARE(dev->handle().Config.FrameSize, 1000u);
        QCOMPARE(dev->adcSnapshot().config.FrameSize, 1000u);
        QCOMPARE(dev->adcSnapshot().adcFreq, 10000.0);

        const QString n = QStringLiteral("KVZ7-B2, Слот 2: ");
        QStringList infos;
        for (const auto &r : log->records) {
            QCOMPARE(r.first, QxtLogger::InfoLevel);
            infos << r.second;
        }
        QCOMPARE(infos, (QStringList{n + QStringLiteral("Начата загрузка ПЛИС"),
                                     n + QStringLiteral("Загрузка ПЛИС завершена"),
                                     n + QStringLiteral("Установлены настройки модуля")}));
        dev->close();
    }

    void setAdcRefused()
    {
        auto dev = worker(0);
        TKVZ7_CONFIG cfg = adccfg::periodic();
        cfg.FrameSize = 0;
        QSignalSpy errors(dev.get(), &QKvz7::error);
        QCOMPARE(dev->setADC(cfg), KVZ7_ERR_BAD_FRAME_SIZE);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Ошибка установки настроек АЦП"));
        QCOMPARE(errors.at(0).at(1).toInt(), KVZ7_ERR_BAD_FRAME_SIZE);
        QVERIFY(log->has(QxtLogger::ErrorLevel,
                         QStringLiteral("KVZ7-A1, Слот 1: Ошибка установки настроек АЦП:")
                             + QKvz7::errorText(KVZ7_ERR_BAD_FRAME_SIZE)));
        dev->close();
    }

    void setAdcOpenFails()
    {
        QKvz7 dev(2, Crate, QString());
        QSignalSpy errors(&dev, &QKvz7::error);
        QSignalSpy stops(&dev, &QKvz7::loadFpgaStop);
        QCOMPARE(dev.setADC(adccfg::periodic()), KVZ7_ERR_OPEN_REFUSED);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(stops.count(), 0);
    }

    void loadFpgaFailure_data()
    {
        QTest::addColumn<int>("slotIndex");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("errorCount"); // error signals: the open's, then the load's
        QTest::addColumn<bool>("loadedAfter");
        // The open inside the load finds the firmware present; a load refused before anything
        // was sent leaves it so.
        QTest::newRow("missing file") << 0 << QStringLiteral("/nonexistent/kvz7_fpga.rbf")
                                      << int(KVZ7_ERR_FPGA_FILE_MISSING) << 1 << true;
        QTest::newRow("module cannot be opened")
            << 2 << QString() << int(KVZ7_ERR_OPEN_REFUSED) << 2 << false;
    }
    void loadFpgaFailure()
    {
        QFETCH(int, slotIndex);
        QFETCH(QString, file);
        QFETCH(int, code);
        QFETCH(int, errorCount);
        QFETCH(bool, loadedAfter);
        Worker owner(new QKvz7(slotIndex, Crate, QString()));
        QKvz7 &dev = *owner;
        QSignalSpy errors(&dev, &QKvz7::error);
        QSignalSpy stops(&dev, &QKvz7::loadFpgaStop);
        QSignalSpy starts(&dev, &QKvz7::loadFpgaStart);
        QCOMPARE(dev.loadFPGA(file), code);
        QCOMPARE(stops.count(), 1);
        QCOMPARE(stops.at(0).at(0).toInt(), code);
        QCOMPARE(starts.count(), 0);
        QCOMPARE(errors.count(), errorCount);
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("Ошибка загрузки прошивки ПЛИС"));
        QCOMPARE(errors.last().at(1).toInt(), code);
        QCOMPARE(dev.isFpgaLoaded(), loadedAfter);
        QVERIFY(log->has(QxtLogger::ErrorLevel, dev.name() + QStringLiteral(": Ошибка загрузки прошивки ПЛИС:")
                                                   + QKvz7::errorText(code)));
        dev.close();
    }

    void startAndMeasureReports()
    {
        auto dev = worker(0);
        QCOMPARE(dev->open(), 0);
        // Never configured: the module refuses to start.
        QSignalSpy errors(dev.get(), &QKvz7::error);
        const qint32 res = dev->startModule();
        QVERIFY(res != 0);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Ошибка запуска модуля"));
        QVERIFY(log->has(QxtLogger::ErrorLevel, QStringLiteral("KVZ7-A1, Слот 1: Ошибка запуска модуля:")
                                                   + QKvz7::errorText(res)));

        QCOMPARE(dev->setADC(adccfg::periodic()), 0);
        QCOMPARE(dev->measZeroOffset(), 0);
        QVERIFY(log->has(QxtLogger::InfoLevel,
                         QStringLiteral("KVZ7-A1, Слот 1: Успешно завершено измерение собственного нуля")));
        QCOMPARE(dev->startModule(), 0);
        QVERIFY(log->has(QxtLogger::InfoLevel, QStringLiteral("KVZ7-A1, Слот 1: Запущен сбор данных")));
        // Measuring while the module acquires is refused and reported.
        QVERIFY(dev->measZeroOffset() != 0);
        QCOMPARE(errors.count(), 2);
        QCOMPARE(errors.at(1).at(0).toString(), QStringLiteral("Ошибка измерения собственного нуля"));
        QCOMPARE(dev->close(), 0);
    }

    // Frames of a run are split by channel with their extra bit; the run stops on request, the
    // worker returns to the main thread and can be started again.
    void startStopAndSplit()
    {
        auto dev = worker(0);
        FrameSink sink(dev.get());
        startRun(*dev, adccfg::periodic());
        QVERIFY(QTest::qWaitFor([&] { return sink.frames.size() >= 2; }, 10000));
        stopRun(*dev);
        QCOMPARE(dev->thread(), QCoreApplication::instance()->thread());
        QTest::qWait(0);
        QVERIFY(sink.errors.isEmpty());
        QVERIFY(log->has(QxtLogger::InfoLevel, QStringLiteral("KVZ7-A1, Слот 1: Сбор данных остановлен")));

        for (const FrameSink::Frame &f : std::as_const(sink.frames)) {
            QCOMPARE(f.status.Result, quint8(0));
            QCOMPARE(f.procFlags, int(ProcFlagVolts));
            QCOMPARE(f.ch1.ch, 0);
            QCOMPARE(f.ch2.ch, 1);
            QCOMPARE(f.ch1.size, 1000);
            QCOMPARE(f.ch2.size, 1000);
            QCOMPARE(f.ch1.data.count(), 1000);
            double lo = 1e9, hi = -1e9;
            int ones = 0;
            for (int i = 0; i < f.ch1.size; ++i) {
                const double v = f.ch1.data[i];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                // The comparator of the first channel with levels ±0.2 V and hysteresis.
                if (v > 0.35)
                    QCOMPARE(f.ch1.din[i], quint8(1));
                if (v < -0.35)
                    QCOMPARE(f.ch1.din[i], quint8(0));
                ones += f.ch1.din[i] == 1;
                QCOMPARE(f.ch2.din[i], quint8(0));
                QVERIFY2(std::abs(f.ch2.data[i] - 0.5) < 0.05, qPrintable(QString::number(f.ch2.data[i])));
            }
            QVERIFY(hi > 0.9 && hi < 1.1);
            QVERIFY(lo < -0.9 && lo > -1.1);
            QVERIFY(ones > 100 && ones < 900);
        }

        // A second run of the same worker.
        sink.frames.clear();
        log->clear();
        QCOMPARE(dev->startModule(), 0);
        dev->moveToThread(dev.get());
        dev->start();
        QVERIFY(QTest::qWaitFor([&] { return !sink.frames.isEmpty(); }, 10000));
        stopRun(*dev);
        QVERIFY(log->has(QxtLogger::InfoLevel, QStringLiteral("KVZ7-A1, Слот 1: Сбор данных остановлен")));
        dev->close();
    }

    void conversionOptions_data()
    {
        QTest::addColumn<bool>("codes");
        QTest::addColumn<bool>("afc");
        QTest::addColumn<bool>("zero");
        QTest::addColumn<int>("flags");
        QTest::newRow("volts") << false << false << false << 1;
        QTest::newRow("codes") << true << false << false << 0;
        QTest::newRow("codes, afc") << true << true << false << 2;
        QTest::newRow("volts, zero offset") << false << false << true << 5;
        QTest::newRow("all") << false << true << true << 7;
    }
    void conversionOptions()
    {
        QFETCH(bool, codes);
        QFETCH(bool, afc);
        QFETCH(bool, zero);
        QFETCH(int, flags);
        auto dev = worker(0);
        dev->adcCodes = codes;
        dev->afcCorrection = afc;
        dev->zeroOffsCorrection = zero;
        QCOMPARE(dev->procFlags(), flags);
        FrameSink sink(dev.get());
        startRun(*dev, adccfg::periodic());
        QVERIFY(QTest::qWaitFor([&] { return !sink.frames.isEmpty(); }, 10000));
        stopRun(*dev);
        const FrameSink::Frame &f = sink.frames.first();
        QCOMPARE(f.procFlags, flags);
        // 0.5 V on the ±10 V range is 650 codes.
        const double expected = codes ? 650.0 : 0.5;
        const double tolerance = codes ? 20.0 : 0.02;
        double sum = 0;
        for (int i = 0; i < f.ch2.size; ++i)
            sum += f.ch2.data[i];
        QVERIFY2(std::abs(sum / f.ch2.size - expected) < tolerance, qPrintable(QString::number(sum / f.ch2.size)));
        // Plain codes are whole numbers (the frequency response filter gives fractions).
        if (codes && !afc)
            QCOMPARE(f.ch2.data[0], std::round(f.ch2.data[0]));
        dev->close();
    }

    // The configuration may be applied again while the loop receives (automatic update): later
    // frames follow the new range, the snapshot shows it, and the run goes on without error.
    void reconfigureDuringRun()
    {
        auto dev = worker(0);
        dev->adcCodes = true;
        FrameSink sink(dev.get(), false);
        TKVZ7_CONFIG cfg = adccfg::periodic(500, 49999);
        startRun(*dev, cfg);
        QVERIFY(QTest::qWaitFor([&] { return !sink.frames.isEmpty(); }, 10000));
        cfg.Channels[1].Range = KVZ7_RANGE_1V;
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(dev->setADC(cfg), 0);
            QCOMPARE(dev->frameStart(), KVZ7_ERR_WRONG_SYNC_MODE); // periodic frames only
            QCOMPARE(dev->adcSnapshot().config.Channels[1].Range, quint8(KVZ7_RANGE_1V));
        }
        const qsizetype seen = sink.frames.size();
        QVERIFY(QTest::qWaitFor([&] { return sink.frames.size() >= seen + 3; }, 10000));
        stopRun(*dev);
        QVERIFY(sink.errors.isEmpty());
        // 0.5 V is 650 codes on the ±10 V range and 6500 on the ±1 V range.
        QCOMPARE(sink.frames.last().ch2.size, 500);
        QVERIFY2(std::abs(sink.ch2Means.first() - 650.0) < 20.0, qPrintable(QString::number(sink.ch2Means.first())));
        QVERIFY2(std::abs(sink.ch2Means.last() - 6500.0) < 50.0, qPrintable(QString::number(sink.ch2Means.last())));
        dev->close();
    }

    void disabledChannel_data()
    {
        QTest::addColumn<int>("disabled");
        QTest::newRow("second off") << 1;
        QTest::newRow("first off") << 0;
    }
    void disabledChannel()
    {
        QFETCH(int, disabled);
        auto dev = worker(0);
        TKVZ7_CONFIG cfg = adccfg::periodic(500);
        cfg.Channels[disabled].Enabled = 0;
        FrameSink sink(dev.get());
        startRun(*dev, cfg);
        QVERIFY(QTest::qWaitFor([&] { return !sink.frames.isEmpty(); }, 10000));
        stopRun(*dev);
        for (const FrameSink::Frame &f : std::as_const(sink.frames)) {
            const NQChFrameParams &off = disabled ? f.ch2 : f.ch1;
            const NQChFrameParams &on = disabled ? f.ch1 : f.ch2;
            QCOMPARE(off.size, 0);
            QVERIFY(!off.data.isNull());
            QCOMPARE(off.data.count(), 500);
            QVERIFY(!off.din.isNull());
            QCOMPARE(on.size, 500);
        }
        dev->close();
    }

    void continuousMode()
    {
        auto dev = worker(0);
        TKVZ7_CONFIG cfg = adccfg::periodic(400);
        cfg.SyncMode = KVZ7_SYNC_CONTINUOUS;
        FrameSink sink(dev.get());
        startRun(*dev, cfg);
        QVERIFY(QTest::qWaitFor([&] { return sink.frames.size() >= 3; }, 10000));
        stopRun(*dev);
        QVERIFY(sink.errors.isEmpty());
        for (const FrameSink::Frame &f : std::as_const(sink.frames)) {
            QCOMPARE(f.status.Result, quint8(0));
            QCOMPARE(f.status.Reserved, quint8(0));
            QCOMPARE(f.status.Flags, quint16(0));
            QCOMPARE(f.ch1.size + f.ch2.size, 800);
            QCOMPARE(f.ch1.size, 400);
        }
        dev->close();
    }

    void testModeCounter()
    {
        auto dev = worker(0);
        FrameSink sink(dev.get());
        startRun(*dev, adccfg::testMode(40000));
        // 80000 counter words per frame run through the wrap after 63948 at least once.
        QVERIFY(QTest::qWaitFor([&] { return sink.frames.size() >= 2; }, 10000));
        stopRun(*dev);
        QTest::qWait(0);
        QVERIFY(sink.errors.isEmpty());
        for (const FrameSink::Frame &f : std::as_const(sink.frames)) {
            QCOMPARE(f.ch1.size, 80000);
            QCOMPARE(f.ch1.data.count(), 80000);
            QCOMPARE(f.ch2.size, 0);
            QVERIFY(f.ch2.data.isNull());
            QVERIFY(f.ch2.din.isNull());
        }
        dev->close();
    }

    // Frames whose words exceed the buffer kept between frames: the loop gives its buffer back
    // after each frame and takes a new one for the next; every frame still arrives whole (test
    // mode: the counter of every word checked; samples: the records taken over the words).
    void largeFramesEachInANewBuffer_data()
    {
        QTest::addColumn<bool>("test");
        QTest::newRow("test mode counter") << true;
        QTest::newRow("two channels") << false;
    }
    void largeFramesEachInANewBuffer()
    {
        QFETCH(bool, test);
        // 4.2 M words a frame, just above the 4 M words kept; two frames (the modelled link takes
        // 500 000 words a second): the second is received into a buffer of its own.
        constexpr quint32 size = 2100000;
        QVERIFY(std::size_t(2 * size) * sizeof(quint32) > ReceiveLoop::KeptWordBytes);
        auto dev = worker(0);
        FrameSink sink(dev.get());
        TKVZ7_CONFIG cfg = test ? adccfg::testMode(size) : adccfg::periodic(size);
        cfg.AdcFreqDiv = 0; // 10 MHz: a frame in a fraction of a second
        cfg.AdcDcmCnt = 0;
        startRun(*dev, cfg);
        QVERIFY(QTest::qWaitFor([&] { return sink.frames.size() >= 2; }, 40000));
        stopRun(*dev);
        QTest::qWait(0);
        QVERIFY2(sink.errors.isEmpty(), qPrintable(sink.errors.value(0).first));
        for (const FrameSink::Frame &f : std::as_const(sink.frames)) {
            QCOMPARE(f.ch1.size + f.ch2.size, int(2 * size));
            QCOMPARE(f.ch1.data.count(), f.ch1.size);
            QVERIFY(std::isfinite(f.ch1.data[f.ch1.size - 1]));
        }
        dev->close();
    }

    // A software frame start during a run, and a stop while that frame is still arriving: the
    // half frame is dropped and the run ends without an error.
    void stopWhileFrameHalfReceived()
    {
        auto dev = worker(0);
        TKVZ7_CONFIG cfg = adccfg::periodic(20000);
        cfg.Channels[1].Enabled = 0;
        cfg.SyncMode = KVZ7_SYNC_SOFTWARE;
        cfg.AdcFreqDiv = 0;
        cfg.AdcDcmCnt = 0;
        cfg.IntfTransfRate = 5; // 10000 words/s: the frame takes two seconds
        FrameSink sink(dev.get());
        startRun(*dev, cfg);
        QCOMPARE(dev->frameStart(), 0);
        QTest::qWait(800);
        QElapsedTimer t;
        t.start();
        stopRun(*dev);
        QVERIFY(t.elapsed() < 1500);
        QTest::qWait(0);
        QVERIFY(sink.frames.isEmpty());
        QVERIFY(sink.errors.isEmpty());
        QVERIFY(log->has(QxtLogger::InfoLevel, QStringLiteral("KVZ7-A1, Слот 1: Сбор данных остановлен")));
        QCOMPARE(log->countContaining(QStringLiteral("Ошибка")), 0);
        dev->close();
    }

    // Frames the consumers have not released yet are bounded; beyond the bound frames still
    // arrive with their status but without samples, and arrays flow again once released.
    void framesInFlightBounded()
    {
        auto dev = worker(0);
        dev->setMaxFramesInFlight(2);
        QCOMPARE(dev->maxFramesInFlight(), 2);
        FrameSink sink(dev.get(), true);
        startRun(*dev, adccfg::periodic(1000, 19999));
        QVERIFY(QTest::qWaitFor([&] { return sink.frames.size() >= 5; }, 10000));
        int without = 0;
        for (qsizetype i = 0; i < sink.frames.size(); ++i) {
            const FrameSink::Frame &f = sink.frames.at(i);
            QCOMPARE(f.status.Result, quint8(0));
            if (i < 2) {
                QCOMPARE(f.ch1.size, 1000);
                QCOMPARE(f.ch2.size, 1000);
            } else {
                QVERIFY(f.ch1.data.isNull());
                QVERIFY(f.ch2.data.isNull());
                QCOMPARE(f.ch1.size, 0);
                QCOMPARE(f.ch2.size, 0);
                ++without;
            }
        }
        QVERIFY(dev->skippedFrames() >= quint64(without));

        sink.releaseAll();
        const qsizetype seen = sink.frames.size();
        QVERIFY(QTest::qWaitFor([&] {
            for (qsizetype i = seen; i < sink.frames.size(); ++i) {
                if (!sink.frames.at(i).ch1.data.isNull())
                    return true;
            }
            return false;
        }, 10000));
        stopRun(*dev);
        dev->close();
    }

    // All frames in flight, thinned ones included, are bounded: with every frame held downstream
    // the worker stops at the bound and waits; released, it goes on; a stop ends the wait.
    void totalFramesInFlightBounded_data()
    {
        QTest::addColumn<bool>("stopWhileWaiting");
        QTest::newRow("released, goes on") << false;
        QTest::newRow("stopped while waiting") << true;
    }
    void totalFramesInFlightBounded()
    {
        QFETCH(bool, stopWhileWaiting);
        constexpr int Bound = 6;
        auto dev = worker(0);
        dev->setMaxFramesInFlight(1);
        dev->setMaxTotalFramesInFlight(Bound);
        QCOMPARE(dev->maxTotalFramesInFlight(), Bound);
        FrameSink sink(dev.get(), true);
        // 100 frames per second of 100 samples.
        startRun(*dev, adccfg::periodic(100, 9999));
        QVERIFY(QTest::qWaitFor([&] { return sink.frames.size() >= Bound; }, 10000));
        // Thirty frame periods later still no frame beyond the bound has left the worker.
        QTest::qWait(300);
        QCOMPARE(sink.frames.size(), qsizetype(Bound));
        QVERIFY(dev->backpressureWaits() >= 1);
        for (qsizetype i = 0; i < sink.frames.size(); ++i) {
            const FrameSink::Frame &f = sink.frames.at(i);
            QCOMPARE(f.status.Result, quint8(0));
            if (i == 0) {
                QCOMPARE(f.ch1.size, 100);
                continue;
            }
            // Thinned: no samples, only the token that is tracked.
            QVERIFY(f.ch1.data.isNull());
            QCOMPARE(f.ch1.size, 0);
            QCOMPARE(f.ch2.size, 0);
            QCOMPARE(f.ch1.din.count(), qsizetype(1));
        }
        QCOMPARE(dev->skippedFrames(), quint64(Bound - 1));

        if (stopWhileWaiting) {
            QElapsedTimer t;
            t.start();
            stopRun(*dev);
            QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
            QTest::qWait(0);
            QCOMPARE(sink.frames.size(), qsizetype(Bound));
        } else {
            sink.releaseAll();
            QVERIFY(QTest::qWaitFor([&] { return sink.frames.size() >= Bound + 3; }, 10000));
            stopRun(*dev);
            QTest::qWait(0);
        }
        QVERIFY(sink.errors.isEmpty());
        QVERIFY(log->has(QxtLogger::InfoLevel, QStringLiteral("KVZ7-A1, Слот 1: Сбор данных остановлен")));
        QCOMPARE(log->countContaining(QStringLiteral("Ошибка")), 0);
        dev->close();
    }

    // The byte budget holds the worker back as the count does: with every frame held downstream
    // it stops after the frames that fit, thins none, and once they are released it goes on with
    // the next frame, so that the counters see every frame.
    void byteBudgetAppliesBackpressure()
    {
        constexpr int FrameSize = 1000;
        // Samples (doubles) and extra bits (bytes) of both channels, and the spectra to come.
        constexpr qint64 FrameBytes = 2 * FrameSize * qint64(sizeof(double) + 1) + 2 * (FrameSize / 2 + 1) * qint64(sizeof(double));
        constexpr int Fit = 3;
        auto dev = worker(0);
        dev->setMaxFramesInFlight(100);
        dev->setMaxTotalFramesInFlight(1000);
        dev->setMaxBytesInFlight(Fit * FrameBytes);
        QCOMPARE(dev->maxBytesInFlight(), Fit * FrameBytes);
        FrameSink sink(dev.get(), true);
        // 50 frames per second.
        startRun(*dev, adccfg::periodic(FrameSize, 19999));
        QVERIFY(QTest::qWaitFor([&] { return sink.frames.size() >= Fit; }, 10000));
        QTest::qWait(300); // fifteen frame periods
        QCOMPARE(sink.frames.size(), qsizetype(Fit));
        QCOMPARE(dev->bytesInFlight(), Fit * FrameBytes);
        QVERIFY(dev->backpressureWaits() >= 1);

        sink.releaseAll();
        QVERIFY(QTest::qWaitFor([&] { return sink.frames.size() >= 2 * Fit; }, 10000));
        stopRun(*dev);
        QTest::qWait(0);
        QCOMPARE(dev->skippedFrames(), quint64(0));
        for (qsizetype i = 0; i < sink.frames.size(); ++i) {
            const FrameSink::Frame &f = sink.frames.at(i);
            QCOMPARE(f.ch1.frame_number, quint64(i)); // none lost on the way
            QCOMPARE(f.ch1.size, FrameSize);
            QCOMPARE(f.ch2.size, FrameSize);
        }
        QVERIFY(sink.errors.isEmpty());
        dev->close();
    }
};

QTEST_MAIN(TestQKvz7)
#include "tst_qkvz7.moc"
