/*
 * Exercises a process-wide logger that passes records to registered engines: directly if the
 * caller is in the engine's thread, otherwise queued until that thread's event loop runs. The
 * tests register recording engines, log through the singleton and compare what reached a shared
 * Sink, which survives its engine. Because the logger is shared as well, cleanup() unhooks the Qt
 * message handler and destroys the remaining engines after each test. Tests with worker threads
 * join them first, so that the records are surely queued before anything is checked or delivered.
 */
#include "QxtLogger.h"
#include "QxtLoggerEngine.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

// One delivered record. The thread is the one that wrote it, which may differ from the one that
// logged it.
struct Received
{
    int level;
    QVariantList msgs;
    QThread *thread;
};

// What an engine received, kept outside the engine so that it can be read after the engine died.
struct Sink
{
    // Mutable, because the const readers below have to lock it too.
    mutable QMutex mutex;
    QList<Received> records;
    // These two counters change without the mutex. Only the records may be read while another
    // thread could be writing.
    int inits = 0;
    int kills = 0;

    // Called from writeFormatted(), so the current thread is the one the logger chose for
    // delivery. That is what the threading tests compare.
    void add(int level, const QVariantList &msgs)
    {
        QMutexLocker lock(&mutex);
        records.append({level, msgs, QThread::currentThread()});
    }
    // Returns a copy taken under the lock, so a test can walk through it while further records
    // arrive.
    QList<Received> snapshot() const
    {
        QMutexLocker lock(&mutex);
        return records;
    }
    qsizetype count() const
    {
        QMutexLocker lock(&mutex);
        return records.size();
    }
};

// Being a QObject, this engine belongs to a thread and can be moved to another; the logger
// delivers its records there.
class ObjectEngine : public QObject, public QxtLoggerEngine
{
public:
    // Engines count as initialized unless told otherwise, so registering them does not call
    // initLoggerEngine(). In the initializer the outer name is the member and the inner one the
    // parameter.
    explicit ObjectEngine(std::shared_ptr<Sink> s, bool initialized = true)
        : sink(std::move(s)), initialized(initialized) {}
    // Detaching has to happen here, while the object is still whole. Once this destructor has
    // finished, the sink and the writeFormatted() override are gone, and a record delivered then
    // would have nowhere to go.
    ~ObjectEngine() override { detachFromLogger(); }
    void initLoggerEngine() override { ++sink->inits; initialized = true; }
    void killLoggerEngine() override { ++sink->kills; }
    bool isInitialized() const override { return initialized; }
    // The record is stored before the hook runs, and the sink's mutex is free again by then. A
    // hook may therefore log, or remove its engine, without blocking on the sink.
    void writeFormatted(QxtLogger::LogLevel level, const QList<QVariant> &messages) override
    {
        sink->add(level, messages);
        if (onWrite)
            onWrite(level, messages);
    }
    std::shared_ptr<Sink> sink;
    bool initialized;
    // Optional hook with which a test acts from inside a write; when empty it is skipped.
    std::function<void(QxtLogger::LogLevel, const QList<QVariant> &)> onWrite;
};

// An engine that is not a QObject: its records come to the thread that built it.
class PlainEngine : public QxtLoggerEngine
{
public:
    explicit PlainEngine(std::shared_ptr<Sink> s) : sink(std::move(s)) {}
    void initLoggerEngine() override {}
    void killLoggerEngine() override {}
    bool isInitialized() const override { return true; }
    void writeFormatted(QxtLogger::LogLevel level, const QList<QVariant> &messages) override
    {
        sink->add(level, messages);
    }
    std::shared_ptr<Sink> sink;
};

QxtLogger *logger()
{
    return QxtLogger::getInstance();
}

} // namespace

class TestQxtLogger : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void singletonIsOne();
    void levelValues();
    void shortcutsLogAtTheirLevel_data();
    void shortcutsLogAtTheirLevel();
    void registrationRules_data();
    void registrationRules();
    void initCalledOnlyWhenNotInitialized();
    void sameThreadIsDirect();
    void recordsFromThreadsReachEngineThreadInOrder();
    void queuedRecordsPrecedeLaterDirectOnes();
    void engineInOtherThread();
    void plainEngineGetsRecordsInItsBuildingThread();
    void destroyedEngineLeavesAndGetsNothingQueued();
    void removeDetachesAndKillsWithoutDeleting();
    void takeByName();
    void removedWhileWritingGetsNoMore();
    void levelMaskAndLoggingSwitch();
    void noLevelIsIgnored();
    void nestedLogFromEngineIsNotReentrant();
    void qtMessagesRouted_data();
    void qtMessagesRouted();
    void qtMessageFromEngineDoesNotLoop();
    void queuedMetaType();

private:
    // The tests own the engines; the logger only refers to them. An engine that must die in
    // another thread, or at a chosen moment, is kept out of this list.
    std::vector<std::unique_ptr<QxtLoggerEngine>> engines;
};

// Qt Test calls this after each test function and each data row, also when a check failed and the
// test returned early. No engine or handler may remain for the next one.
void TestQxtLogger::cleanup()
{
    QxtLogger::removeQtMessageHandler();
    // Destroying an engine also takes it out of the logger, which the next line confirms.
    engines.clear();
    QCOMPARE(logger()->allLoggerEngines(), QStringList());
}

void TestQxtLogger::singletonIsOne()
{
    QVERIFY(logger() != nullptr);
    QCOMPARE(logger(), QxtLogger::getInstance());
}

void TestQxtLogger::levelValues()
{
    // Stored settings and other components rely on these numbers.
    QCOMPARE(int(QxtLogger::NoLevel), 0);
    QCOMPARE(int(QxtLogger::TraceLevel), 1);
    QCOMPARE(int(QxtLogger::DebugLevel), 2);
    QCOMPARE(int(QxtLogger::InfoLevel), 4);
    QCOMPARE(int(QxtLogger::WarningLevel), 8);
    QCOMPARE(int(QxtLogger::ErrorLevel), 16);
    QCOMPARE(int(QxtLogger::CriticalLevel), 32);
    QCOMPARE(int(QxtLogger::FatalLevel), 64);
    QCOMPARE(int(QxtLogger::WriteLevel), 128);
    // Each level is one bit, so levels can be combined in a mask: 1 + 2 + 4 + ... + 128 = 255.
    QCOMPARE(int(QxtLogger::AllLevels), 255);
    QCOMPARE(QxtLogger::logLevelToString(QxtLogger::WarningLevel), QStringLiteral("WarningLevel"));
    // 3 is TraceLevel and DebugLevel together. A combination has no name and gives an empty
    // string.
    QCOMPARE(QxtLogger::logLevelToString(QxtLogger::LogLevel(3)), QString());
}

void TestQxtLogger::shortcutsLogAtTheirLevel_data()
{
    // The number selects a case of the switch in the test, as the table cannot hold the call
    // itself.
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("level");
    QTest::newRow("trace") << 0 << int(QxtLogger::TraceLevel);
    QTest::newRow("debug") << 1 << int(QxtLogger::DebugLevel);
    QTest::newRow("info") << 2 << int(QxtLogger::InfoLevel);
    QTest::newRow("warning") << 3 << int(QxtLogger::WarningLevel);
    QTest::newRow("error") << 4 << int(QxtLogger::ErrorLevel);
    QTest::newRow("critical") << 5 << int(QxtLogger::CriticalLevel);
    QTest::newRow("fatal") << 6 << int(QxtLogger::FatalLevel);
    QTest::newRow("write") << 7 << int(QxtLogger::WriteLevel);
}

void TestQxtLogger::shortcutsLogAtTheirLevel()
{
    QFETCH(int, which);
    QFETCH(int, level);
    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("rec"), engines.back().get()));

    const QVariant msg(QStringLiteral("m%1").arg(which));
    switch (which) {
    case 0: logger()->trace(msg); break;
    case 1: logger()->debug(msg); break;
    case 2: logger()->info(msg); break;
    case 3: logger()->warning(msg); break;
    case 4: logger()->error(msg); break;
    case 5: logger()->critical(msg); break;
    // Here fatal() is just another level: it has to return, whereas qFatal() ends the program by
    // default.
    case 6: logger()->fatal(msg); break;
    case 7: logger()->write(msg); break;
    default: QFAIL("no such shortcut");
    }

    // No event loop turn is needed, because the engine lives in the calling thread.
    const auto got = sink->snapshot();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0).level, level);
    QCOMPARE(got.at(0).msgs, QVariantList{msg});
}

void TestQxtLogger::registrationRules_data()
{
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("secondName");
    QTest::addColumn<bool>("sameEngine");
    QTest::addColumn<bool>("secondAccepted");
    QTest::newRow("distinct") << "a" << "b" << false << true;
    QTest::newRow("name taken") << "a" << "a" << false << false;
    QTest::newRow("engine twice") << "a" << "b" << true << false;
    QTest::newRow("empty name") << "a" << "" << false << false;
}

void TestQxtLogger::registrationRules()
{
    QFETCH(QString, firstName);
    QFETCH(QString, secondName);
    QFETCH(bool, sameEngine);
    QFETCH(bool, secondAccepted);

    auto sink = std::make_shared<Sink>();
    // Both engines write into one sink, so its count is the sum over the two.
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    QxtLoggerEngine *first = engines.back().get();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    // In the "engine twice" row the second engine is built but stays unregistered, and the first
    // is offered again under another name.
    QxtLoggerEngine *second = sameEngine ? first : engines.back().get();

    // A null engine is refused under a free name as well, and must leave no entry behind.
    QVERIFY(!logger()->addLoggerEngine(QStringLiteral("null"), nullptr));
    QVERIFY(logger()->addLoggerEngine(firstName, first));
    QCOMPARE(logger()->addLoggerEngine(secondName, second), secondAccepted);

    QStringList expected{firstName};
    if (secondAccepted)
        expected << secondName;
    QCOMPARE(logger()->allLoggerEngines(), expected);
    QCOMPARE(logger()->loggerEngine(firstName), first);
    QVERIFY(!logger()->isLoggerEngine(QStringLiteral("null")));

    // Every registered engine gets a record once, a refused one gets nothing.
    logger()->info(QStringLiteral("x"));
    // Two records if both engines were accepted, otherwise one. An engine offered twice must not
    // get the record twice.
    QCOMPARE(sink->count(), secondAccepted ? 2 : 1);
}

void TestQxtLogger::initCalledOnlyWhenNotInitialized()
{
    auto sink = std::make_shared<Sink>();
    // Only this engine starts uninitialized. The sink counts for both, so the total goes to 1 with
    // the first registration and has to stay there after the second.
    engines.push_back(std::make_unique<ObjectEngine>(sink, false));
    engines.push_back(std::make_unique<ObjectEngine>(sink, true));
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("fresh"), engines.at(0).get()));
    QCOMPARE(sink->inits, 1);
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("ready"), engines.at(1).get()));
    QCOMPARE(sink->inits, 1);
}

void TestQxtLogger::sameThreadIsDirect()
{
    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("rec"), engines.back().get()));

    // The values keep their own types: an int and a string arrive as such, not joined into a text.
    logger()->log(QxtLogger::ErrorLevel, {12, QStringLiteral("ab")});
    // Written before log() returned, without an event loop turn.
    const auto got = sink->snapshot();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0).level, int(QxtLogger::ErrorLevel));
    QCOMPARE(got.at(0).msgs, (QVariantList{12, QStringLiteral("ab")}));
    QCOMPARE(got.at(0).thread, QThread::currentThread());
}

void TestQxtLogger::recordsFromThreadsReachEngineThreadInOrder()
{
    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("rec"), engines.back().get()));

    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The worker's number is captured by value, since the loop variable changes while the
        // thread runs.
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                logger()->log(QxtLogger::InfoLevel, {t, i});
        });
    }
    // After the joins all 4 * 500 = 2000 records have been logged, which gives the zero check
    // below its meaning.
    for (auto &w : workers)
        w.join();
    // Nothing may arrive outside the engine's thread, so nothing has arrived before the loop runs.
    QCOMPARE(sink->count(), 0);
    // qWaitFor() processes events while it waits. A plain sleep would block the very thread that
    // has to deliver the records.
    QVERIFY(QTest::qWaitFor([&] { return sink->count() == threads * perThread; }, 10000));

    // The next number expected from each worker. Records of different workers may interleave
    // freely; only the order within one worker is fixed.
    int next[threads] = {};
    for (const Received &r : sink->snapshot()) {
        QCOMPARE(r.thread, QThread::currentThread());
        const int t = r.msgs.at(0).toInt();
        // Worker 2, for example, must appear as {2, 0}, {2, 1}, {2, 2} and so on. A lost, doubled
        // or swapped record breaks the sequence.
        QCOMPARE(r.msgs.at(1).toInt(), next[t]);
        ++next[t];
    }
    // The loop above cannot notice records missing at the end of a sequence, but this count does.
    for (int t = 0; t < threads; ++t)
        QCOMPARE(next[t], perThread);
}

void TestQxtLogger::queuedRecordsPrecedeLaterDirectOnes()
{
    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("rec"), engines.back().get()));

    // Joining at once makes sure that this record is already waiting when the next one is logged.
    std::thread([] { logger()->info(QStringLiteral("first, from a worker")); }).join();
    // This call could write directly, but has to deliver the waiting record first, or the log
    // would show the two in the wrong order. No event loop runs before the check, so nothing else
    // can bring the first one in.
    logger()->info(QStringLiteral("second, from here"));

    const auto got = sink->snapshot();
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0).msgs.at(0).toString(), QStringLiteral("first, from a worker"));
    QCOMPARE(got.at(1).msgs.at(0).toString(), QStringLiteral("second, from here"));
}

void TestQxtLogger::engineInOtherThread()
{
    QThread thread;
    // The default QThread runs an event loop, which is what will deliver the queued record.
    thread.start();
    auto sink = std::make_shared<Sink>();
    // Not kept in the list of engines, because cleanup() would destroy it from the main thread.
    auto *engine = new ObjectEngine(sink);
    // Moved before it is registered, so that its records go to the new thread from the start. An
    // object can only be pushed to another thread from the one it currently lives in.
    engine->moveToThread(&thread);
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("far"), engine));

    logger()->warning(QStringLiteral("w"));
    QVERIFY(QTest::qWaitFor([&] { return sink->count() == 1; }, 5000));
    // The record was logged here but written over there.
    QCOMPARE(sink->snapshot().at(0).thread, &thread);

    // Destroyed in its own thread, as engines must be.
    QMetaObject::invokeMethod(engine, [engine] { delete engine; }, Qt::BlockingQueuedConnection);
    // The blocking call returned only after the destructor had run, so the engine must have left
    // the logger by now.
    QVERIFY(!logger()->isLoggerEngine(QStringLiteral("far")));
    // Only after the engine is gone: with the event loop ended, the queued deletion would never be
    // carried out.
    thread.quit();
    // A QThread must not be destroyed while it still runs, so the local object needs this wait.
    QVERIFY(thread.wait(5000));
}

// Without a QObject base the engine has no thread of its own, so the thread that constructed it
// counts. The record logged by the worker must come back here through the event loop.
void TestQxtLogger::plainEngineGetsRecordsInItsBuildingThread()
{
    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<PlainEngine>(sink));
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("plain"), engines.back().get()));

    std::thread([] { logger()->debug(QStringLiteral("d")); }).join();
    QVERIFY(QTest::qWaitFor([&] { return sink->count() == 1; }, 5000));
    QCOMPARE(sink->snapshot().at(0).thread, QThread::currentThread());
}

void TestQxtLogger::destroyedEngineLeavesAndGetsNothingQueued()
{
    auto sink = std::make_shared<Sink>();
    // A local owner, so that the test decides when the engine dies.
    auto engine = std::make_unique<ObjectEngine>(sink);
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("dying"), engine.get()));

    // Queued for this thread, then the engine dies before the loop delivers.
    std::thread([] {
        for (int i = 0; i < 10; ++i)
            logger()->info(i);
    }).join();
    // Ten records are still waiting for this engine at this point.
    engine.reset();
    QVERIFY(!logger()->isLoggerEngine(QStringLiteral("dying")));
    // Gives any record left in the queue the chance to arrive; a delivery to the destroyed engine
    // would show up here.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(sink->count(), 0);
    // Dying is not the same as being removed: the destructor detaches the engine without calling
    // killLoggerEngine().
    QCOMPARE(sink->kills, 0);

    // Logging with no engine at all is harmless, and a new engine under the same name is accepted.
    logger()->info(QStringLiteral("nobody listens"));
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("dying"), engines.back().get()));
}

void TestQxtLogger::removeDetachesAndKillsWithoutDeleting()
{
    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    ObjectEngine *engine = static_cast<ObjectEngine *>(engines.back().get());
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("rec"), engine));

    // Left in the queue on purpose. Removal has to cancel it although the engine itself lives on.
    std::thread([] { logger()->info(QStringLiteral("queued")); }).join();
    logger()->removeLoggerEngine(engine);
    QCOMPARE(sink->kills, 1);
    logger()->info(QStringLiteral("after"));
    QCoreApplication::processEvents();
    // Neither the record queued before the removal nor the one logged after it may arrive.
    QCOMPARE(sink->count(), 0);
    // Still alive and usable: it can be registered again.
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("rec"), engine));
    logger()->info(QStringLiteral("again"));
    // Exactly one: registering again must not bring back the earlier records.
    QCOMPARE(sink->count(), 1);
    // A null engine is ignored and nothing is killed, so the count stays at 1.
    logger()->removeLoggerEngine(nullptr);
    QCOMPARE(sink->kills, 1);
}

void TestQxtLogger::takeByName()
{
    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("t"), engines.back().get()));
    // An unknown name gives a null pointer and changes nothing.
    QCOMPARE(logger()->takeLoggerEngine(QStringLiteral("unknown")), nullptr);
    // Taking an engine removes and kills it like removeLoggerEngine(), and returns the pointer.
    // The list of engines still owns it, so the result must not be deleted.
    QCOMPARE(logger()->takeLoggerEngine(QStringLiteral("t")), engines.back().get());
    QCOMPARE(sink->kills, 1);
    QVERIFY(!logger()->isLoggerEngine(QStringLiteral("t")));
}

void TestQxtLogger::removedWhileWritingGetsNoMore()
{
    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    auto *engine = static_cast<ObjectEngine *>(engines.back().get());
    // The engine leaves from within its own write, so the logger must cope with its set of engines
    // changing in the middle of a delivery.
    engine->onWrite = [engine](QxtLogger::LogLevel, const QList<QVariant> &) {
        logger()->removeLoggerEngine(engine);
    };
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("rec"), engine));
    // Three records wait for this thread; the first one makes the engine leave.
    std::thread([] {
        for (int i = 0; i < 3; ++i)
            logger()->info(i);
    }).join();
    QCoreApplication::processEvents();
    // Record 0 is written; records 1 and 2 were already queued, but their engine has left.
    QCOMPARE(sink->count(), 1);
    QCOMPARE(sink->kills, 1);
}

void TestQxtLogger::levelMaskAndLoggingSwitch()
{
    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    QxtLoggerEngine *engine = engines.back().get();
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("rec"), engine));

    QVERIFY(engine->isLoggingEnabled());
    QVERIFY(engine->isLogLevelEnabled(QxtLogger::TraceLevel));
    QVERIFY(engine->isLogLevelEnabled(QxtLogger::WriteLevel));
    // NoLevel has no bit, so it does not count as enabled even when all levels are on.
    QVERIFY(!engine->isLogLevelEnabled(QxtLogger::NoLevel));

    // Changes just the levels given and leaves the others as they were. Switching one back on
    // further down likewise leaves TraceLevel off.
    engine->setLogLevelsEnabled(QxtLogger::TraceLevel | QxtLogger::DebugLevel, false);
    QVERIFY(!engine->isLogLevelEnabled(QxtLogger::DebugLevel));
    QVERIFY(engine->isLogLevelEnabled(QxtLogger::InfoLevel));
    // Each record carries a different number, which shows later exactly which ones came through.
    logger()->trace(1);
    logger()->debug(2);
    logger()->info(4);
    engine->setLogLevelEnabled(QxtLogger::DebugLevel);
    logger()->debug(22);

    // The switch works on top of the level mask and does not alter it. A record logged meanwhile
    // is dropped, not held back: 16 must not appear once logging is on again.
    engine->setLoggingEnabled(false);
    logger()->error(16);
    engine->setLoggingEnabled(true);
    logger()->error(160);

    QList<int> values;
    for (const Received &r : sink->snapshot())
        values << r.msgs.at(0).toInt();
    // The mask stopped 1 and 2, the switch stopped 16; the rest arrive in the order they were
    // logged.
    QCOMPARE(values, (QList<int>{4, 22, 160}));
}

void TestQxtLogger::noLevelIsIgnored()
{
    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("rec"), engines.back().get()));
    logger()->log(QxtLogger::NoLevel, {QStringLiteral("x")});
    // An empty list of messages is still a record, unlike the call above, which has no level.
    logger()->log(QxtLogger::InfoLevel, {});
    const auto got = sink->snapshot();
    QCOMPARE(got.size(), 1);
    // The single record is empty, so it comes from the second call and not from the one with "x".
    QVERIFY(got.at(0).msgs.isEmpty());
}

void TestQxtLogger::nestedLogFromEngineIsNotReentrant()
{
    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    auto *engine = static_cast<ObjectEngine *>(engines.back().get());
    int depth = 0;
    int maxDepth = 0;
    // The hook refers to locals of this test, while the engine lives on until cleanup(). Nothing
    // may be logged to it after the test returns.
    engine->onWrite = [&](QxtLogger::LogLevel, const QList<QVariant> &msgs) {
        ++depth;
        maxDepth = qMax(maxDepth, depth);
        // Only the outer record logs again; without this condition each inner record would cause
        // another. value(0) also copes with an empty list, where at(0) would not.
        if (msgs.value(0).toString() == QLatin1String("outer"))
            logger()->info(QStringLiteral("inner"));
        --depth;
    };
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("rec"), engine));
    logger()->info(QStringLiteral("outer"));

    const auto got = sink->snapshot();
    // Both are there without an event loop turn: the inner record is put off until the outer write
    // has finished, then written before the outer info() returns.
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0).msgs.at(0).toString(), QStringLiteral("outer"));
    QCOMPARE(got.at(1).msgs.at(0).toString(), QStringLiteral("inner"));
    // A depth of 2 would mean that the engine was entered again in the middle of a write.
    QCOMPARE(maxDepth, 1);
}

// There is no row for QtFatalMsg, as such a message ends the program.
void TestQxtLogger::qtMessagesRouted_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("categorised");
    QTest::newRow("debug") << int(QtDebugMsg) << int(QxtLogger::DebugLevel) << false;
    QTest::newRow("info") << int(QtInfoMsg) << int(QxtLogger::InfoLevel) << false;
    QTest::newRow("warning") << int(QtWarningMsg) << int(QxtLogger::WarningLevel) << false;
    QTest::newRow("critical") << int(QtCriticalMsg) << int(QxtLogger::CriticalLevel) << false;
    QTest::newRow("warning, category") << int(QtWarningMsg) << int(QxtLogger::WarningLevel) << true;
}

void TestQxtLogger::qtMessagesRouted()
{
    QFETCH(int, type);
    QFETCH(int, level);
    QFETCH(bool, categorised);

    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("rec"), engines.back().get()));
    QxtLogger::installQtMessageHandler(false);

    // Qt uses the category "default" for messages without one, and these are logged as plain text.
    // Another category is put in front: "kvz.test: routed 7".
    QMessageLogger log(__FILE__, __LINE__, Q_FUNC_INFO, categorised ? "kvz.test" : "default");
    const char *text = "routed %d";
    switch (QtMsgType(type)) {
    case QtDebugMsg: log.debug(text, 7); break;
    case QtInfoMsg: log.info(text, 7); break;
    case QtWarningMsg: log.warning(text, 7); break;
    case QtCriticalMsg: log.critical(text, 7); break;
    default: QFAIL("no such case");
    }

    QxtLogger::removeQtMessageHandler();
    // Goes to the handler that was active before, so the sink must still hold one record
    // afterwards.
    log.warning("not routed any more");

    const auto got = sink->snapshot();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0).level, level);
    QCOMPARE(got.at(0).msgs.at(0).toString(),
             categorised ? QStringLiteral("kvz.test: routed 7") : QStringLiteral("routed 7"));
}

void TestQxtLogger::qtMessageFromEngineDoesNotLoop()
{
    auto sink = std::make_shared<Sink>();
    engines.push_back(std::make_unique<ObjectEngine>(sink));
    auto *engine = static_cast<ObjectEngine *>(engines.back().get());
    int writes = 0;
    engine->onWrite = [&](QxtLogger::LogLevel, const QList<QVariant> &) {
        ++writes;
        // With the handler installed, this warning would become a record, which is written, which
        // warns again, and so on without end.
        qWarning("warning raised while writing");
    };
    QVERIFY(logger()->addLoggerEngine(QStringLiteral("rec"), engine));
    QxtLogger::installQtMessageHandler(false);
    // Reaches the handler that was there before (the test's own), and only that one.
    QTest::ignoreMessage(QtWarningMsg, "warning raised while writing");
    logger()->info(QStringLiteral("one"));
    // A repeated record might also be queued rather than written at once, and would arrive here.
    QCoreApplication::processEvents();
    QCOMPARE(writes, 1);
    QCOMPARE(sink->count(), 1);
}

void TestQxtLogger::queuedMetaType()
{
    // Queued signals carry the level type by its registered name.
    const QMetaType t = QMetaType::fromName("QxtLogger::LogLevel");
    QVERIFY(t.isValid());
    QCOMPARE(t, QMetaType::fromType<QxtLogger::LogLevel>());
    // The level must also survive being packed into a QVariant and taken out again.
    QVariant v = QVariant::fromValue(QxtLogger::CriticalLevel);
    QCOMPARE(v.value<QxtLogger::LogLevel>(), QxtLogger::CriticalLevel);
}

// Creates a QCoreApplication without a GUI; queued records need its event loop to be delivered in
// the main thread.
QTEST_GUILESS_MAIN(TestQxtLogger)
#include "tst_QxtLogger.moc"
