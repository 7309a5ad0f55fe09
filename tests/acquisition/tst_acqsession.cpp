// The acquisition session alone, without a window, against the crate emulator: the start order
// with a master and slaves, a failing start, the stop, a module error, and a lost crate server.
#include "AcqSession.h"
#include "EmulatorProcess.h"
#include "FrameMetaTypes.h"
#include "QxtLogger.h"
#include "QxtLoggerEngine.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString Crate = QStringLiteral("CRS");

// Three modules with firmware; slot 4 starts without firmware.
const QString EmulatorConfig = QStringLiteral(R"({"crates": [{"serial": "CRS", "type": 21, "modules": [
  {"slot": 1, "serial": "KVZ7-S1", "fpga_loaded": true},
  {"slot": 2, "serial": "KVZ7-S2", "fpga_loaded": true},
  {"slot": 3, "serial": "KVZ7-S3", "fpga_loaded": true},
  {"slot": 4, "serial": "KVZ7-S4", "fpga_loaded": false}
]}]})");

// Keeps the text of every log record, from whichever thread it comes.
class LogRecords : public QxtLoggerEngine
{
public:
    LogRecords() { QxtLogger::getInstance()->addLoggerEngine(QStringLiteral("acqSessionTest"), this); }
    ~LogRecords() override { QxtLogger::getInstance()->removeLoggerEngine(this); }
    void initLoggerEngine() override {}
    void killLoggerEngine() override {}
    bool isInitialized() const override { return true; }
    void writeFormatted(QxtLogger::LogLevel, const QList<QVariant> &messages) override
    {
        QStringList parts;
        for (const QVariant &v : messages)
            parts.append(v.toString());
        QMutexLocker lock(&mutex);
        texts.append(parts.join(QLatin1Char(' ')));
    }
    QStringList all() const
    {
        QMutexLocker lock(&mutex);
        return texts;
    }
    // Positions of the records that end with suffix, as the names of their modules.
    QStringList modulesWith(const QString &suffix) const
    {
        QStringList names;
        for (const QString &t : all()) {
            if (t.endsWith(QStringLiteral(": ") + suffix))
                names.append(t.left(t.indexOf(QStringLiteral(", Слот "))));
        }
        return names;
    }

private:
    mutable QMutex mutex;
    QStringList texts;
};

// Periodic frames of 500 samples at 10 kHz, 10 frames a second.
AcqCommonConfig periodicCommon()
{
    AcqCommonConfig c;
    c.frameSize = 500;
    c.adcFreqDiv = 10;
    c.adcDcm = 100;
    c.frameFreqDiv = 100000;
    return c;
}

AcqModuleConfig moduleCfg(int syncMode, int groupMode)
{
    AcqModuleConfig m;
    m.syncMode = syncMode;
    m.groupMode = groupMode;
    return m;
}

constexpr int SyncPeriodic = 7;
constexpr int GroupOff = 0;
constexpr int GroupMaster = 1;
constexpr int GroupSlave = 2;

// Passes the session's frame and error signals on in the test's thread. The session emits them in
// a worker's thread as well, where a QSignalSpy on the session would be written while the test
// reads it; with the automatic connection a signal from the test's own thread still arrives at once.
class SessionRelay : public QObject
{
    Q_OBJECT

public:
    explicit SessionRelay(AcqSession *session)
    {
        connect(session, &AcqSession::frameRecvd, this,
                [this](QKvz7 *dev, NQChFrameParams, NQChFrameParams, TKVZ7_FRAME_STATUS, int) {
                    emit frameRecvd(dev);
                });
        connect(session, &AcqSession::moduleError, this, &SessionRelay::moduleError);
    }

signals:
    void frameRecvd(QKvz7 *dev);
    void moduleError(QKvz7 *dev, QString errTitle, int err);
};

} // namespace

class TstAcqSession : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EmulatorProcess> emu;
    std::unique_ptr<AcqSession> session;
    std::unique_ptr<LogRecords> log;
    std::unique_ptr<SessionRelay> relay;

    bool startEmulator()
    {
        emu = std::make_unique<EmulatorProcess>(QStringList{}, EmulatorConfig);
        return emu->start();
    }
    // Slots 1.. of the crate, each with its configuration.
    void addModules(const QList<AcqModuleConfig> &cfgs)
    {
        session->setCommonConfig(periodicCommon());
        for (int i = 0; i < cfgs.size(); ++i) {
            const int pos = session->addModule(new QKvz7(i, Crate, QStringLiteral("KVZ-CB")));
            session->setModuleConfig(pos, cfgs.at(i));
        }
    }
    static int framesOf(const QSignalSpy &spy, QKvz7 *dev)
    {
        int n = 0;
        for (const QList<QVariant> &args : spy) {
            if (args.at(0).value<QKvz7 *>() == dev)
                ++n;
        }
        return n;
    }

private slots:
    void initTestCase()
    {
        registerFrameMetaTypes();
    }
    void init()
    {
        QVERIFY2(startEmulator(), qPrintable(emu->errorString()));
        log = std::make_unique<LogRecords>();
        session = std::make_unique<AcqSession>();
        relay = std::make_unique<SessionRelay>(session.get());
    }
    void cleanup()
    {
        session.reset();
        relay.reset();
        log.reset();
        emu.reset();
    }

    // Slaves and stand-alone modules start before the masters, whatever their positions; the
    // slave then takes its frames from the master's triggers.
    void startOrderMastersLast()
    {
        addModules({moduleCfg(SyncPeriodic, GroupMaster), moduleCfg(SyncPeriodic, GroupSlave),
                    moduleCfg(SyncPeriodic, GroupOff)});
        QSignalSpy frames(relay.get(), &SessionRelay::frameRecvd);
        QSignalSpy started(session.get(), &AcqSession::started);
        QCOMPARE(session->start(), 0);
        QCOMPARE(started.size(), 1);
        QVERIFY(session->isRunning());
        QCOMPARE(log->modulesWith(QStringLiteral("Запущен сбор данных")),
                 (QStringList{QStringLiteral("KVZ7-S2"), QStringLiteral("KVZ7-S3"),
                              QStringLiteral("KVZ7-S1")}));
        QVERIFY(QTest::qWaitFor([&] {
            return framesOf(frames, session->module(1)) >= 2 && framesOf(frames, session->module(0)) >= 2;
        }, 10000));
        // Periodic triggers of the slave's own are ignored: it is neither software-started.
        QVERIFY(!session->canFrameStart());
        session->stop();
    }

    // A start that fails after other modules were started stops them again.
    void failingStartStopsOthers()
    {
        addModules({moduleCfg(SyncPeriodic, GroupMaster), moduleCfg(SyncPeriodic, GroupOff)});
        QCOMPARE(session->configure(), 0);
        // The master's start comes last and fails: its module was closed behind the session.
        QCOMPARE(session->module(0)->close(), 0);
        QSignalSpy stopped(session.get(), &AcqSession::stopped);
        QSignalSpy errors(relay.get(), &SessionRelay::moduleError);
        QSignalSpy frames(relay.get(), &SessionRelay::frameRecvd);
        QVERIFY(session->begin() != 0);
        QVERIFY(!session->isRunning());
        QVERIFY(!session->anyWorkerRuns());
        QVERIFY(stopped.size() >= 1);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).value<QKvz7 *>(), session->module(0));
        QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Ошибка запуска модуля"));
        QVERIFY(QTest::qWaitFor([&] {
            return log->all().contains(QStringLiteral("Сбор данных не запущен: ошибка при запуске модулей"));
        }, 5000));
        // The module started first was stopped: a running module refuses the zero measurement.
        QCOMPARE(session->module(1)->measZeroOffset(), 0);
        QTest::qWait(300);
        QCOMPARE(framesOf(frames, session->module(1)), 0);

        // A new start opens the closed module again and runs.
        QCOMPARE(session->start(), 0);
        QVERIFY(QTest::qWaitFor([&] { return framesOf(frames, session->module(0)) >= 1; }, 10000));
        session->stop();
    }

    // stop() returns only when every receive loop has ended, and says so once.
    void stopWaitsForEveryWorker()
    {
        addModules({moduleCfg(SyncPeriodic, GroupOff), moduleCfg(SyncPeriodic, GroupOff),
                    moduleCfg(SyncPeriodic, GroupOff)});
        QSignalSpy frames(relay.get(), &SessionRelay::frameRecvd);
        QCOMPARE(session->start(), 0);
        QVERIFY(QTest::qWaitFor([&] { return frames.size() >= 3; }, 10000));
        QSignalSpy stopped(session.get(), &AcqSession::stopped);
        session->stop();
        for (QKvz7 *dev : session->workers()) {
            QVERIFY(dev->isFinished());
            QCOMPARE(dev->thread(), QCoreApplication::instance()->thread());
        }
        QCOMPARE(stopped.size(), 1);
        QVERIFY(!session->isRunning());
        // The loops log from their own threads; the records arrive through the event loop.
        QVERIFY(QTest::qWaitFor(
            [&] { return log->modulesWith(QStringLiteral("Сбор данных остановлен")).size() == 3; },
            5000));
        // A stop when nothing runs returns at once and says so again.
        session->stop();
        QCOMPARE(stopped.size(), 2);
    }

    // An error ends the run of its module; the others go on, and the session ends with the last.
    void errorEndsTheRun()
    {
        addModules({moduleCfg(SyncPeriodic, GroupOff), moduleCfg(SyncPeriodic, GroupOff)});
        QSignalSpy errors(relay.get(), &SessionRelay::moduleError);
        QSignalSpy stopped(session.get(), &AcqSession::stopped);
        QSignalSpy frames(relay.get(), &SessionRelay::frameRecvd);
        QCOMPARE(session->start(), 0);
        QVERIFY(emu->setFault(Crate, 1, QStringLiteral("wrong_size"), QStringLiteral("1")));
        QVERIFY(QTest::qWaitFor([&] { return errors.size() == 1 && !session->module(0)->isRunning(); }, 10000));
        QCOMPARE(errors.at(0).at(0).value<QKvz7 *>(), session->module(0));
        QCOMPARE(errors.at(0).at(2).toInt(), int(QKvz7::ErrFrameSize));
        QCOMPARE(stopped.size(), 0);
        QVERIFY(session->isRunning());
        const int before = framesOf(frames, session->module(1));
        QVERIFY(QTest::qWaitFor([&] { return framesOf(frames, session->module(1)) > before; }, 10000));

        QVERIFY(emu->setFault(Crate, 2, QStringLiteral("bad_status"), QStringLiteral("1")));
        QVERIFY(QTest::qWaitFor([&] { return stopped.size() == 1; }, 10000));
        QVERIFY(!session->isRunning());
        QVERIFY(!session->anyWorkerRuns());
        QCOMPARE(errors.size(), 2);
    }

    // The connection dropped in the middle of a frame: the next start opens the module again,
    // restores its configuration and runs, without a new module search.
    void startAfterConnectionDropped()
    {
        addModules({moduleCfg(SyncPeriodic, GroupOff)});
        QSignalSpy errors(relay.get(), &SessionRelay::moduleError);
        QSignalSpy stopped(session.get(), &AcqSession::stopped);
        QSignalSpy frames(relay.get(), &SessionRelay::frameRecvd);
        QVERIFY(emu->setFault(Crate, 1, QStringLiteral("drop_after_words"), QStringLiteral("1250")));
        QCOMPARE(session->start(), 0);
        QVERIFY(QTest::qWaitFor([&] { return stopped.size() == 1; }, 10000));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(2).toInt(), int(KVZ7_ERR_CONNECTION_LOST));

        frames.clear();
        errors.clear();
        QCOMPARE(session->start(), 0);
        QVERIFY(QTest::qWaitFor([&] { return frames.size() >= 2; }, 10000));
        QCOMPARE(errors.size(), 0);
        QCOMPARE(session->module(0)->handle().Config.FrameSize, 500u);
        session->stop();
    }

    // The crate server is gone: one report for all modules, no module error; once a server is
    // back (here on another port), the next start opens the modules again and runs.
    void startWhileServerAway()
    {
        addModules({moduleCfg(SyncPeriodic, GroupOff), moduleCfg(SyncPeriodic, GroupOff)});
        QCOMPARE(session->start(), 0);
        session->stop();
        emu->stop();

        QSignalSpy lost(session.get(), &AcqSession::serverLost);
        QSignalSpy errors(relay.get(), &SessionRelay::moduleError);
        QVERIFY(session->start() != 0);
        QCOMPARE(lost.size(), 1);
        QVERIFY(QKvz7::isServerLost(lost.at(0).at(0).toInt()));
        QCOMPARE(errors.size(), 0);
        QVERIFY(!session->isRunning());
        // Still away at the next start: again one report.
        QVERIFY(session->start() != 0);
        QCOMPARE(lost.size(), 2);
        QCOMPARE(errors.size(), 0);

        emu.reset();
        QVERIFY2(startEmulator(), qPrintable(emu->errorString()));
        QSignalSpy frames(relay.get(), &SessionRelay::frameRecvd);
        QCOMPARE(session->start(), 0);
        QVERIFY(QTest::qWaitFor([&] {
            return framesOf(frames, session->module(0)) >= 1 && framesOf(frames, session->module(1)) >= 1;
        }, 10000));
        QCOMPARE(errors.size(), 0);
        QCOMPARE(lost.size(), 2);
        session->stop();
    }

    // A module without firmware gets it at its first configuration; the record built from the
    // settings is what the module holds.
    void configureBuildsTheRecord()
    {
        session->setCommonConfig(periodicCommon());
        session->addModule(new QKvz7(3, Crate, QStringLiteral("KVZ-CB")));
        AcqModuleConfig m = moduleCfg(SyncPeriodic, GroupOff);
        m.channels[1].enabled = false;
        m.channels[0].range = 2;
        m.channels[0].syncLevelH = 0.25;
        session->setModuleConfig(0, m);
        QCOMPARE(session->configure(), 0);
        const TKVZ7_CONFIG &c = session->module(0)->handle().Config;
        QVERIFY(session->module(0)->isFpgaLoaded());
        QCOMPARE(c.FrameSize, 500u);
        QCOMPARE(c.AdcFreqDiv, 9);
        QCOMPARE(c.AdcDcmCnt, 99u);
        QCOMPARE(c.FrameFreqDiv, 99999u);
        QCOMPARE(c.Channels[0].Enabled, 1);
        QCOMPARE(c.Channels[1].Enabled, 0);
        QCOMPARE(c.Channels[0].Range, 2);
        QCOMPARE(double(c.Channels[0].SyncLevelH), 0.25);
        QCOMPARE(c.SyncMode, 7);
        QCOMPARE(c.Flags, Kvz7::FlagStatusWords | Kvz7::FlagAutoSuspend);
    }
};

QTEST_GUILESS_MAIN(TstAcqSession)
#include "tst_acqsession.moc"
