// Analysis on several threads: the window gives each module's frames to one lane, so that several
// modules are analysed at once while each module's frames still arrive whole and in order.
#include "OscMainWindowTestAccess.h"
#include "TestSettingsStore.h"

#include "FigureStatsTable.h"
#include "NQGraphWgt.h"
#include "NQTableWidget.h"
#include "SignalParamsPanel.h"

#include <QMutex>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {
constexpr int Samples = 1024;

double sample(int module, quint64 frame, int i)
{
    return std::sin(0.05 * (module + 1) * i) + 1e-3 * double(frame);
}
} // namespace

class TstAnalysisLanes : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        store = std::make_unique<TestSettingsStore>();
        QVERIFY(store->use());
        w = std::make_unique<OscMainWindow>();
    }
    void cleanup()
    {
        w.reset();
        store.reset();
    }

    void lanesStartAndStopWithTheWindow()
    {
        OscMainWindowTestAccess a(*w);
        QVERIFY(a.analysis().count() >= 1);
        QVERIFY(a.analysis().count() <= AnalysisLanes::MaxLanes);
        QCOMPARE(a.analysis().count(),
                 std::clamp(QThread::idealThreadCount(), 1, AnalysisLanes::MaxLanes));
        for (int i = 0; i < a.analysis().count(); ++i) {
            QVERIFY(a.analysis().thread(i).isRunning());
            QCOMPARE(a.analysis().lane(i).thread(), &a.analysis().thread(i));
        }
        QVERIFY(w->close());
        QVERIFY(!a.analysis().isRunning());
    }

    // Modules emitting at the same time from their own threads: every frame reaches the window,
    // each module's frames in the order sent with all their samples, and each module's on its
    // own lane.
    void framesWholeAndInOrderPerModule_data()
    {
        QTest::addColumn<int>("modules");
        QTest::newRow("one") << 1;
        QTest::newRow("four") << 4;
        QTest::newRow("more modules than lanes") << AnalysisLanes::MaxLanes + 2;
    }
    void framesWholeAndInOrderPerModule()
    {
        QFETCH(int, modules);
        constexpr int Frames = 30;
        OscMainWindowTestAccess a(*w);
        const QList<QKvz7 *> devs = addModules(modules, QStringLiteral("CRLANES"));
        QCOMPARE(a.devUis().size(), modules);

        struct Seen
        {
            QList<quint64> numbers;
            int broken = 0;
            QSet<QThread *> threads;
        };
        QMutex lock;
        std::vector<Seen> seen(modules);
        AnalysisLanes &lanes = a.analysis();
        for (int l = 0; l < lanes.count(); ++l) {
            // In the lane's thread: which thread analysed which module.
            connect(&lanes.lane(l), &SignalProcessing::frameAnalysed, &lanes.lane(l),
                    [&](NQChFrameParams ch1, NQChFrameParams) {
                        QMutexLocker g(&lock);
                        seen[ch1.module.slot - 1].threads.insert(QThread::currentThread());
                    }, Qt::DirectConnection);
            // In the GUI thread, as the window receives them.
            connect(&lanes.lane(l), &SignalProcessing::frameAnalysed, this,
                    [&](NQChFrameParams ch1, NQChFrameParams ch2) {
                        const int m = ch1.module.slot - 1;
                        Seen &s = seen[m];
                        s.numbers.append(ch1.frame_number);
                        bool whole = ch1.size == Samples && ch1.data.count() == Samples
                                     && ch1.spectrum && ch2.size == 0;
                        for (int i = 0; whole && i < Samples; ++i)
                            whole = ch1.data[i] == sample(m, ch1.frame_number, i);
                        if (!whole)
                            ++s.broken;
                    });
        }

        std::vector<std::thread> workers;
        for (int m = 0; m < modules; ++m) {
            workers.emplace_back([m, dev = devs.at(m)] {
                for (quint64 k = 0; k < Frames; ++k) {
                    NQChFrameParams ch1;
                    ch1.module = dev->moduleId();
                    ch1.frame_number = k;
                    ch1.size = Samples;
                    ch1.dt = 1e-7;
                    ch1.full_scale_v = 10.0;
                    ch1.proc_flags = 1;
                    ch1.data = NQFrameArray(Samples);
                    ch1.din = NQFrameBits(Samples);
                    for (int i = 0; i < Samples; ++i) {
                        ch1.data[i] = sample(m, k, i);
                        ch1.din[i] = 0;
                    }
                    NQChFrameParams ch2;
                    ch2.ch = 1;
                    ch2.module = ch1.module;
                    emit dev->frameRecvd(ch1, ch2, TKVZ7_FRAME_STATUS{}, 1);
                }
            });
        }
        for (std::thread &t : workers)
            t.join();

        QVERIFY(QTest::qWaitFor([&] {
            for (const Seen &s : seen) {
                if (s.numbers.size() < Frames)
                    return false;
            }
            return true;
        }, 30000));
        QTest::qWait(20);
        QList<quint64> expected;
        for (quint64 k = 0; k < Frames; ++k)
            expected.append(k);
        for (int m = 0; m < modules; ++m) {
            QCOMPARE(seen[m].numbers, expected);
            QCOMPARE(seen[m].broken, 0);
            QCOMPARE(seen[m].threads, QSet<QThread *>{&lanes.thread(m % lanes.count())});
            QCOMPARE(a.sigParamsPanel()->table()->item(2 * m, SignalParamsPanel::ColFrames)->text(),
                     QLocale().toString(Frames));
        }
        // Modules on different lanes were analysed on different threads.
        if (modules > 1 && lanes.count() > 1)
            QVERIFY(seen[0].threads != seen[1].threads);
    }

    // Many frames at once, faster than the GUI thread takes them one by one: the lanes hand them
    // over in batches, and still every frame is counted and enters the statistics, and the
    // figures and curves are those of each module's last frame.
    void everyFrameCountedWhenBatched()
    {
        constexpr int Modules = 2;
        constexpr int Frames = 12000; // above a batch's limit, so that a lane also waits for one
        constexpr int Small = 64;
        OscMainWindowTestAccess a(*w);
        const QList<QKvz7 *> devs = addModules(Modules, QStringLiteral("CRBATCH"));
        std::atomic<int> held{0}; // frames whose samples are still held somewhere
        std::vector<std::thread> workers;
        for (int m = 0; m < Modules; ++m) {
            workers.emplace_back([m, &held, dev = devs.at(m)] {
                for (quint64 k = 0; k < Frames; ++k) {
                    // The frame's samples hold a ticket, as a worker's frames do.
                    ++held;
                    std::shared_ptr<const void> ticket(nullptr, [&held](const void *) { --held; });
                    NQChFrameParams ch1;
                    ch1.module = dev->moduleId();
                    ch1.frame_number = k;
                    ch1.size = Small;
                    ch1.dt = 1e-6;
                    ch1.full_scale_v = 10.0;
                    ch1.proc_flags = 1;
                    ch1.data = NQFrameArray(Small, ticket);
                    ch1.din = NQFrameBits(Small, ticket);
                    // The DC level tells the frame: the panel must end on the last one.
                    for (int i = 0; i < Small; ++i) {
                        ch1.data[i] = 1e-4 * double(k) + std::sin(0.3 * (m + 1) * i);
                        ch1.din[i] = 0;
                    }
                    NQChFrameParams ch2;
                    ch2.ch = 1;
                    ch2.module = ch1.module;
                    emit dev->frameRecvd(ch1, ch2, TKVZ7_FRAME_STATUS{}, 1);
                    // Thinned frames (no samples) and frames with flags are counted as well.
                    if (k % 1000 == 999) {
                        NQChFrameParams t1;
                        t1.module = ch1.module;
                        t1.frame_number = k;
                        NQChFrameParams t2 = t1;
                        t2.ch = 1;
                        TKVZ7_FRAME_STATUS overlap{};
                        overlap.Flags = KVZ7_FRAME_OVERLAP;
                        t1.frame_flags = KVZ7_FRAME_OVERLAP;
                        emit dev->frameRecvd(t1, t2, overlap, 1);
                    }
                }
            });
        }
        for (std::thread &t : workers)
            t.join();
        const int total = Frames + Frames / 1000;
        auto counter = [&](int m, int column) {
            return QLocale().toLongLong(a.sigParamsPanel()->table()->item(2 * m, column)->text());
        };
        QVERIFY(QTest::qWaitFor([&] {
            for (int m = 0; m < Modules; ++m)
                if (counter(m, SignalParamsPanel::ColFrames) < total)
                    return false;
            return true;
        }, 60000));
        QTest::qWait(300); // past the redraw interval: the last frames are drawn
        FigureStatsTable *stats = a.sigParamsPanel()->statistics();
        for (int m = 0; m < Modules; ++m) {
            QCOMPARE(counter(m, SignalParamsPanel::ColFrames), qlonglong(total));
            QCOMPARE(counter(m, SignalParamsPanel::ColOverlaps), qlonglong(Frames / 1000));
            // Every frame with samples in the statistics, the last one last.
            const FigureSummary dc = stats->summary(devs.at(m)->moduleId(), 0, FigureStatsTable::RowDc);
            QCOMPARE(dc.count + dc.leftOut, qlonglong(Frames));
            double lastDc = 0.0;
            for (int i = 0; i < Small; ++i)
                lastDc += (1e-4 * double(Frames - 1) + std::sin(0.3 * (m + 1) * i)) / Small;
            QVERIFY2(std::abs(dc.last - lastDc) < 1e-6, qPrintable(QString::number(dc.last - lastDc)));
            QCOMPARE(a.timeGraph()->plotSize(2 * m), Small);
        }
        // Once drawn, no frame's samples are held any more (nothing kept in a batch).
        QTRY_COMPARE(held.load(), 0);
    }

private:
    // Modules (never opened) in slots 0 .. count - 1 of the crate, added to the window.
    QList<QKvz7 *> addModules(int count, const QString &crate)
    {
        QList<QKvz7 *> devs;
        for (int m = 0; m < count; ++m) {
            auto *dev = new QKvz7(m, crate, QStringLiteral("test"));
            QMetaObject::invokeMethod(w.get(), "addDevice", Qt::DirectConnection, Q_ARG(QKvz7 *, dev));
            devs.append(dev);
        }
        return devs;
    }

    std::unique_ptr<TestSettingsStore> store;
    std::unique_ptr<OscMainWindow> w;
};

QTEST_MAIN(TstAnalysisLanes)
#include "tst_analysis_lanes.moc"
