// The receive loop's error paths, each provoked by a fault of the emulated module.
#include "AdcConfig.h"
#include "EmulatorProcess.h"
#include "FrameMetaTypes.h"
#include "FrameSink.h"
#include "LogCapture.h"
#include "QKvz7.h"

#include <QtTest>

#include <memory>

namespace {

const QString Crate = QStringLiteral("CR0002");

// One module per fault kind, so that a fault left over by one case cannot leak into the next.
QString emulatorConfig()
{
    QString modules;
    for (int slot = 1; slot <= 12; ++slot) {
        if (!modules.isEmpty())
            modules += QLatin1Char(',');
        modules += QStringLiteral(R"({"slot": %1, "serial": "KVZ7-F%1", "fpga_loaded": true,
            "channels": [{"signal": "sine", "frequency": 300, "amplitude": 2.0}, {"signal": "dc", "offset": -1.0}]})")
                       .arg(slot);
    }
    return QStringLiteral(R"({"crates": [{"serial": "CR0002", "type": 30, "modules": [%1]}]})").arg(modules);
}

} // namespace

class TestQKvz7Faults : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EmulatorProcess> emu;
    std::unique_ptr<LogCapture> log;

private slots:
    void initTestCase()
    {
        registerFrameMetaTypes();
        emu = std::make_unique<EmulatorProcess>(QStringList{}, emulatorConfig());
        QVERIFY2(emu->start(), qPrintable(emu->errorString()));
    }
    void init() { log = std::make_unique<LogCapture>(); }
    void cleanup() { log.reset(); }
    void cleanupTestCase() { emu.reset(); }

    // Faults that end the run: the error's title and code, the frames emitted before it.
    void loopEndsWithError_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("framesBefore"); // frames emitted in the run, the faulty one included

        const QString process = QStringLiteral("Ошибка обработки данных");
        QTest::newRow("one sample more") << 1 << "wrong_size" << "1" << false << process << -65533 << 0;
        QTest::newRow("one sample fewer") << 2 << "wrong_size" << "-1" << false << process << -65533 << 0;
        QTest::newRow("status result 1") << 3 << "bad_status" << "1" << false << process << -65533 << 0;
        // The faulty frame of test mode still goes out before the run ends.
        QTest::newRow("test counter break") << 4 << "break_counter" << "1" << true << process << -65535 << 1;
    }
    void loopEndsWithError()
    {
        QFETCH(int, slot);
        QFETCH(QString, fault);
        QFETCH(QString, value);
        QFETCH(bool, testMode);
        QFETCH(QString, title);
        QFETCH(int, code);
        QFETCH(int, framesBefore);

        QKvz7 dev(slot - 1, Crate, QStringLiteral("KVZ-CC"));
        FrameSink sink(&dev);
        TKVZ7_CONFIG cfg = testMode ? adccfg::testMode(1000) : adccfg::periodic(1000, 99999);
        // A slow interface sends each frame in many small pieces, so a break falls inside one.
        cfg.IntfTransfRate = 5;
        QCOMPARE(dev.setADC(cfg), 0);
        QVERIFY2(emu->setFault(Crate, slot, fault, value), qPrintable(emu->errorString()));
        QCOMPARE(dev.startModule(), 0);
        dev.moveToThread(&dev);
        dev.start();
        QVERIFY(dev.wait(15000));
        QCOMPARE(dev.thread(), QCoreApplication::instance()->thread());
        QVERIFY(QTest::qWaitFor([&] { return !sink.errors.isEmpty(); }, 5000));
        QCOMPARE(sink.errors.size(), 1);
        QCOMPARE(sink.errors.at(0).first, title);
        QCOMPARE(sink.errors.at(0).second, code);
        QCOMPARE(sink.frames.size(), framesBefore);
        QVERIFY(log->has(QxtLogger::ErrorLevel, dev.name() + QStringLiteral(": ") + title
                                                   + QStringLiteral(":") + QKvz7::errorText(code)));
        QVERIFY(!log->has(QxtLogger::InfoLevel, dev.name() + QStringLiteral(": Сбор данных остановлен")));
        emu->setFault(Crate, slot, fault, QStringLiteral("0"));
        dev.close();
    }

    // The server goes away: the error carries the title of the step that ran last. Waiting
    // before any frame and inside a frame that step is receiving; waiting after a frame it is
    // the conversion of that frame.
    void connectionLost_data()
    {
        QTest::addColumn<bool>("frameFirst");
        QTest::addColumn<bool>("halfFrame");
        QTest::addColumn<QString>("title");
        QTest::newRow("waiting before any frame") << false << false << QStringLiteral("Ошибка приема данных");
        QTest::newRow("waiting after a frame") << true << false << QStringLiteral("Ошибка обработки данных");
        QTest::newRow("inside a frame") << false << true << QStringLiteral("Ошибка приема данных");
    }
    void connectionLost()
    {
        QFETCH(bool, frameFirst);
        QFETCH(bool, halfFrame);
        QFETCH(QString, title);
        EmulatorProcess own(QStringList{}, emulatorConfig());
        QVERIFY2(own.start(), qPrintable(own.errorString()));
        QKvz7 dev(0, Crate, QString());
        FrameSink sink(&dev);
        TKVZ7_CONFIG cfg = adccfg::periodic(halfFrame ? 20000 : 1000);
        cfg.SyncMode = KVZ7_SYNC_SOFTWARE;
        cfg.Channels[1].Enabled = halfFrame ? 0 : 1;
        cfg.AdcFreqDiv = 0;
        cfg.AdcDcmCnt = 0;
        cfg.IntfTransfRate = 5;
        QCOMPARE(dev.setADC(cfg), 0);
        QCOMPARE(dev.startModule(), 0);
        dev.moveToThread(&dev);
        dev.start();
        if (frameFirst) {
            QCOMPARE(dev.frameStart(), 0);
            QVERIFY(QTest::qWaitFor([&] { return sink.frames.size() == 1; }, 5000));
        }
        if (halfFrame) {
            // 10000 words/s: the frame of 20000 samples takes two seconds to arrive.
            QCOMPARE(dev.frameStart(), 0);
            QTest::qWait(600);
        }
        own.stop();
        QVERIFY(dev.wait(10000));
        QVERIFY(QTest::qWaitFor([&] { return !sink.errors.isEmpty(); }, 5000));
        QCOMPARE(sink.errors.size(), 1);
        QCOMPARE(sink.errors.at(0).first, title);
        QCOMPARE(sink.errors.at(0).second, int(KVZ7_ERR_CONNECTION_LOST));
        QCOMPARE(sink.frames.size(), frameFirst ? 1 : 0);
        dev.close();
    }

    // A frame whose status reports an error goes out without samples and the run goes on.
    void badFrameStatusPassedOn_data()
    {
        QTest::addColumn<int>("result");
        QTest::newRow("frame lost") << 2;
        QTest::newRow("frame cut short") << 3;
    }
    void badFrameStatusPassedOn()
    {
        QFETCH(int, result);
        const int slot = 6 + result; // 8, 9
        QKvz7 dev(slot - 1, Crate, QStringLiteral("KVZ-CC"));
        FrameSink sink(&dev);
        QCOMPARE(dev.setADC(adccfg::periodic(1000, 99999)), 0);
        QVERIFY2(emu->setFault(Crate, slot, QStringLiteral("bad_status"), QString::number(result)),
                 qPrintable(emu->errorString()));
        QCOMPARE(dev.startModule(), 0);
        dev.moveToThread(&dev);
        dev.start();
        QVERIFY(QTest::qWaitFor([&] { return sink.frames.size() >= 3; }, 10000));
        dev.requestStop();
        QVERIFY(dev.wait(5000));
        QTest::qWait(0);
        QVERIFY(sink.errors.isEmpty());
        const FrameSink::Frame &bad = sink.frames.first();
        QCOMPARE(int(bad.status.Result), result);
        QCOMPARE(bad.ch1.ch, 0);
        QCOMPARE(bad.ch2.ch, 1);
        QCOMPARE(bad.ch1.size, 0);
        QCOMPARE(bad.ch2.size, 0);
        QVERIFY(bad.ch1.data.isNull() && bad.ch1.din.isNull());
        QVERIFY(bad.ch2.data.isNull() && bad.ch2.din.isNull());
        // The fault was one-shot: the following frames are good and full.
        QCOMPARE(sink.frames.at(1).status.Result, quint8(0));
        QCOMPARE(sink.frames.at(1).ch1.size, 1000);
        dev.close();
    }
};

QTEST_MAIN(TestQKvz7Faults)
#include "tst_qkvz7_faults.moc"
