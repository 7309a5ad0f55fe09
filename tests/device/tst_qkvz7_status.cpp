// Periodic status words: a module that keeps sending them runs on while no frame comes; one
// that stops sending them ends the run once the last word is more than 10000 ms old.
#include "AdcConfig.h"
#include "EmulatorProcess.h"
#include "FrameMetaTypes.h"
#include "FrameSink.h"
#include "LogCapture.h"
#include "QKvz7.h"

#include <QtTest>

#include <memory>

namespace {
const QString Crate = QStringLiteral("CR0003");
const QString EmulatorConfig = QStringLiteral(R"({"crates": [{"serial": "CR0003", "type": 10, "modules": [
  {"slot": 1, "serial": "KVZ7-S1", "fpga_loaded": true, "status_period_ms": 200},
  {"slot": 2, "serial": "KVZ7-S2", "fpga_loaded": true, "status_period_ms": 200,
   "faults": {"stall_status": true}},
  {"slot": 3, "serial": "KVZ7-S3", "fpga_loaded": true, "status_period_ms": 200,
   "faults": {"stall_status": true}}
]}]})");

// Software start and no frame started: only status words can arrive.
TKVZ7_CONFIG quietConfig(bool statusWords)
{
    TKVZ7_CONFIG cfg = adccfg::periodic(100);
    cfg.SyncMode = KVZ7_SYNC_SOFTWARE;
    cfg.Flags = statusWords ? KVZ7_FLAG_STATUS_WORDS : 0;
    return cfg;
}
} // namespace

class TestQKvz7Status : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EmulatorProcess> emu;

private slots:
    void initTestCase()
    {
        registerFrameMetaTypes();
        emu = std::make_unique<EmulatorProcess>(QStringList{}, EmulatorConfig);
        QVERIFY2(emu->start(), qPrintable(emu->errorString()));
    }
    void cleanupTestCase() { emu.reset(); }

    // Three modules run side by side: the stalled one ends after the limit; the one that sends
    // status words and a stalled one whose status words are not enabled keep running.
    void stalledStatusWords()
    {
        LogCapture log;
        QKvz7 alive(0, Crate, QString());
        QKvz7 stalled(1, Crate, QString());
        QKvz7 unchecked(2, Crate, QString());
        FrameSink aliveSink(&alive);
        FrameSink stalledSink(&stalled);
        FrameSink uncheckedSink(&unchecked);
        QCOMPARE(alive.setADC(quietConfig(true)), 0);
        QCOMPARE(stalled.setADC(quietConfig(true)), 0);
        QCOMPARE(unchecked.setADC(quietConfig(false)), 0);
        for (QKvz7 *dev : {&alive, &stalled, &unchecked}) {
            QCOMPARE(dev->startModule(), 0);
            dev->moveToThread(dev);
            dev->start();
        }
        QElapsedTimer t;
        t.start();
        QVERIFY(stalled.wait(20000));
        const qint64 ended = t.elapsed();
        QVERIFY2(ended >= 9500, qPrintable(QString::number(ended)));
        QVERIFY(QTest::qWaitFor([&] { return !stalledSink.errors.isEmpty(); }, 5000));
        QCOMPARE(stalledSink.errors.at(0).first, QStringLiteral("Ошибка приема данных"));
        QCOMPARE(stalledSink.errors.at(0).second, -65534);
        QVERIFY(log.has(QxtLogger::ErrorLevel,
                        QStringLiteral("KVZ7-S2, Слот 2: Ошибка приема данных:Не было статусов от модуля за заданный интервал")));

        for (QKvz7 *dev : {&alive, &unchecked}) {
            QVERIFY(dev->isRunning());
            dev->requestStop();
            QVERIFY(dev->wait(5000));
            QCoreApplication::processEvents();
            QVERIFY(log.has(QxtLogger::InfoLevel, dev->name() + QStringLiteral(": Сбор данных остановлен")));
        }
        QTest::qWait(0);
        QVERIFY(aliveSink.errors.isEmpty());
        QVERIFY(uncheckedSink.errors.isEmpty());
        for (QKvz7 *dev : {&alive, &stalled, &unchecked})
            dev->close();
    }
};

QTEST_MAIN(TestQKvz7Status)
#include "tst_qkvz7_status.moc"
