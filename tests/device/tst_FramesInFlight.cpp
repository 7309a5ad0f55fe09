// The in-flight accounting of a worker on its own: tickets released by the last array of a frame,
// wherever it goes, and the bounds of count and bytes with backpressure.
#include "FramesInFlight.h"
#include "NQFrameArray.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {
// The four arrays of a frame with samples, all holding one ticket.
struct Frame
{
    NQFrameArray arrays[4];
};

Frame makeFrame(FramesInFlight &f, qint64 bytes, qsizetype samples = 16)
{
    const std::shared_ptr<const void> ticket = f.admit(true, bytes);
    Frame fr;
    for (NQFrameArray &a : fr.arrays)
        a = NQFrameArray(samples, ticket);
    return fr;
}
} // namespace

class TstFramesInFlight : public QObject
{
    Q_OBJECT

private slots:
    // The frame counts until its last array goes, in whatever order the holders let go.
    void releasedByLastArray_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("in order") << QList<int>{0, 1, 2, 3};
        QTest::newRow("reversed") << QList<int>{3, 2, 1, 0};
        QTest::newRow("mixed") << QList<int>{2, 0, 3, 1};
    }
    void releasedByLastArray()
    {
        QFETCH(QList<int>, order);
        FramesInFlight f;
        Frame fr = makeFrame(f, 1000);
        // A copy of a record shares the array; it is one more holder of the same frame.
        NQFrameArray copy = fr.arrays[order.last()];
        QCOMPARE(f.frames(), 1);
        QCOMPARE(f.framesWithSamples(), 1);
        QCOMPARE(f.bytes(), 1000);
        for (int i : order) {
            fr.arrays[i].reset();
            QCOMPARE(f.frames(), 1);
        }
        copy.reset();
        QCOMPARE(f.frames(), 0);
        QCOMPARE(f.framesWithSamples(), 0);
        QCOMPARE(f.bytes(), 0);
    }

    // What a graph keeps of a frame (storage shares) keeps the values, not the frame in flight:
    // a display that holds its last frame never stops the worker.
    void storageSharesDoNotHoldTheFrame()
    {
        FramesInFlight f;
        f.setMaxTotal(1);
        Frame fr = makeFrame(f, 1000);
        fr.arrays[0][3] = 42.0;
        std::shared_ptr<const double[]> shown = fr.arrays[0].storage();
        QCOMPARE(shown.get(), fr.arrays[0].get());
        QVERIFY(!f.hasRoom(1000));
        fr = Frame{};
        QCOMPARE(f.frames(), 0);
        QVERIFY(f.hasRoom(1000));
        QCOMPARE(shown[3], 42.0); // still there for the graph
        // An array without owner: its storage share is a holder like any copy.
        NQFrameArray plain(8);
        std::shared_ptr<const double[]> s = plain.storage();
        QCOMPARE(plain.useCount(), 2L);
    }

    // The last holder may be another thread, and the accounting may be gone by then.
    void releasedInAnotherThreadAfterTheWorker()
    {
        auto f = std::make_unique<FramesInFlight>();
        Frame fr = makeFrame(*f, 64);
        NQFrameArray held = fr.arrays[1];
        fr = Frame{};
        QCOMPARE(f->frames(), 1);
        std::thread other([a = std::move(held)]() mutable { a.reset(); });
        other.join();
        QCOMPARE(f->frames(), 0);

        Frame late = makeFrame(*f, 64);
        f.reset();
        late = Frame{}; // the ticket still finds its counts
    }

    // Thinned frames count in the total, not against the frames with samples.
    void thinnedFramesCountOnlyInTheTotal()
    {
        FramesInFlight f;
        f.setMaxWithSamples(1);
        Frame full = makeFrame(f, 100);
        QVERIFY(!f.roomForSamples());
        NQFrameArray token(1, f.admit(false, 8));
        QCOMPARE(f.frames(), 2);
        QCOMPARE(f.framesWithSamples(), 1);
        full = Frame{};
        QVERIFY(f.roomForSamples());
        token.reset();
        QCOMPARE(f.frames(), 0);
    }

    // At the byte budget (or the count) the next frame waits; a release wakes it at once.
    void budgetAppliesBackpressure_data()
    {
        QTest::addColumn<int>("maxTotal");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("admitted");
        QTest::newRow("bytes") << 100 << qint64(2500) << 2;
        QTest::newRow("budget below one frame") << 3 << qint64(1) << 1; // a frame alone always fits
        QTest::newRow("count with room in bytes") << 3 << qint64(1 << 30) << 3;
    }
    void budgetAppliesBackpressure()
    {
        QFETCH(int, maxTotal);
        QFETCH(qint64, maxBytes);
        QFETCH(int, admitted);
        FramesInFlight f;
        f.setMaxTotal(maxTotal);
        f.setMaxBytes(maxBytes);
        QList<Frame> held;
        const std::atomic<bool> stop{false};
        // Frames of 1000 bytes go while they fit (the first always does).
        while (f.hasRoom(1000)) {
            QVERIFY(f.waitForRoom(1000, stop, 5));
            held.append(makeFrame(f, 1000));
            QVERIFY(held.size() <= 100);
        }
        QCOMPARE(held.size(), admitted);
        QVERIFY(f.bytes() <= std::max<qint64>(maxBytes, 1000));

        std::atomic<bool> done{false};
        std::thread worker([&] {
            if (f.waitForRoom(1000, stop, 1000)) // a long step: only the release can wake it
                done = true;
        });
        QTest::qWait(50);
        QVERIFY(!done.load());
        held.removeFirst();
        QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 500));
        worker.join();
    }

    // A frame larger than the whole budget still goes when nothing else is in flight.
    void frameLargerThanBudgetGoesAlone()
    {
        FramesInFlight f;
        f.setMaxBytes(100);
        QVERIFY(f.hasRoom(1 << 20));
        Frame big = makeFrame(f, 1 << 20);
        QVERIFY(!f.hasRoom(1));
        big = Frame{};
        QVERIFY(f.hasRoom(1 << 20));
    }

    // A stop request ends the wait.
    void stopEndsTheWait()
    {
        FramesInFlight f;
        f.setMaxTotal(1);
        Frame held = makeFrame(f, 10);
        std::atomic<bool> stop{false};
        std::atomic<int> result{-1};
        std::thread worker([&] { result = f.waitForRoom(10, stop, 5) ? 1 : 0; });
        QTest::qWait(30);
        QCOMPARE(result.load(), -1);
        stop = true;
        QVERIFY(QTest::qWaitFor([&] { return result.load() != -1; }, 1000));
        worker.join();
        QCOMPARE(result.load(), 0);
    }

    // The default budget follows the physical memory within its limits.
    void defaultBudget()
    {
        const qint64 b = FramesInFlight::defaultMaxBytes();
        QVERIFY(b >= 64ll << 20);
        QVERIFY(b <= 1024ll << 20);
        QCOMPARE(FramesInFlight().maxBytes(), b);
    }
};

QTEST_MAIN(TstFramesInFlight)
#include "tst_FramesInFlight.moc"
