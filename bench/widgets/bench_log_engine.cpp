// Figures of the logging path: records per second through QxtLogger (same thread and from worker
// threads into the GUI thread), rows per second of the table log engine, and the time a change of
// level takes to rebuild the table from every kept record. The reference is a bare QTableWidget
// filled with the same rows in the same run, without the engine's row-height adjustment.
#include "NQTableWidget.h"
#include "NQxtTableLoggerEngine.h"
#include "QxtLogger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

class CountingEngine : public QObject, public QxtLoggerEngine
{
public:
    ~CountingEngine() override { detachFromLogger(); }
    void initLoggerEngine() override {}
    void killLoggerEngine() override {}
    bool isInitialized() const override { return true; }
    void writeFormatted(QxtLogger::LogLevel, const QList<QVariant> &) override { ++count; }
    std::atomic<long> count{0};
};

double perSecond(long n, qint64 ns)
{
    return ns > 0 ? n * 1e9 / double(ns) : 0.0;
}

void loggerFigures()
{
    CountingEngine engine;
    QxtLogger *log = QxtLogger::getInstance();
    log->addLoggerEngine(QStringLiteral("count"), &engine);

    constexpr long direct = 200000;
    QElapsedTimer t;
    t.start();
    for (long i = 0; i < direct; ++i)
        log->info(QStringLiteral("record"));
    const qint64 directNs = t.nsecsElapsed();

    constexpr int threads = 4;
    constexpr long perThread = 50000;
    engine.count = 0;
    t.restart();
    std::vector<std::thread> workers;
    for (int k = 0; k < threads; ++k)
        workers.emplace_back([log] {
            for (long i = 0; i < perThread; ++i)
                log->info(QStringLiteral("record"));
        });
    while (engine.count < threads * perThread)
        QCoreApplication::processEvents();
    for (auto &w : workers)
        w.join();
    const qint64 queuedNs = t.nsecsElapsed();
    log->removeLoggerEngine(&engine);

    std::printf("logger same thread          %12.0f records/s\n", perSecond(direct, directNs));
    std::printf("logger 4 threads -> GUI     %12.0f records/s  (ratio to same thread %.2f)\n",
                perSecond(threads * perThread, queuedNs),
                perSecond(threads * perThread, queuedNs) / perSecond(direct, directNs));
}

void engineFigures(int rows)
{
    NQxtTableLoggerEngine engine(QxtLogger::TraceLevel);
    engine.logWidget()->resize(600, 300);
    engine.logWidget()->show();
    if (!QTest::qWaitForWindowExposed(engine.logWidget()))
        std::fprintf(stderr, "window not exposed\n");

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rows; ++i)
        engine.writeFormatted(i % 3 ? QxtLogger::InfoLevel : QxtLogger::DebugLevel,
                              {QStringLiteral("12345, Слот 3: кадр "), i});
    QCoreApplication::processEvents();
    const qint64 appendNs = t.nsecsElapsed();

    t.restart();
    engine.setLogLevel(QxtLogger::InfoLevel);
    QCoreApplication::processEvents();
    const qint64 rebuildNs = t.nsecsElapsed();

    // Reference: the same rows into a bare table, no colours, no row-height adjustment.
    NQTableWidget bare(0, 2);
    bare.resize(600, 300);
    bare.show();
    if (!QTest::qWaitForWindowExposed(&bare))
        std::fprintf(stderr, "window not exposed\n");
    t.restart();
    for (int i = 0; i < rows; ++i) {
        const int r = bare.rowCount();
        bare.setRowCount(r + 1);
        bare.setItem(r, 0, new QTableWidgetItem(QStringLiteral("9:05:07")));
        bare.setItem(r, 1, new QTableWidgetItem(QStringLiteral("12345, Слот 3: кадр %1").arg(i)));
    }
    QCoreApplication::processEvents();
    const qint64 bareNs = t.nsecsElapsed();

    std::printf("engine %6d rows: append %10.0f rows/s, bare table %10.0f rows/s (ratio %.2f), "
                "level change rebuild %8.1f ms\n",
                rows, perSecond(rows, appendNs), perSecond(rows, bareNs),
                double(bareNs) / double(appendNs), rebuildNs / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    loggerFigures();
    for (int rows : {1000, 10000, 30000})
        engineFigures(rows);
    return 0;
}
