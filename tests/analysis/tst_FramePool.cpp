// The frame pool: size classes and their edges, reuse of freed blocks, the cap on free bytes, the
// release of idle blocks, large arrays that empty the pool, memory that cannot be had, and arrays
// made and freed crosswise by several threads.
#include "FramePool.h"
#include "NQFrameArray.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr std::size_t MiB = FramePool::MiB;

// Writes the first, a middle and the last byte of an array of `bytes` bytes and reads them back:
// the whole block is mapped and writable.
bool writable(quint8 *p, std::size_t bytes)
{
    const std::size_t at[3] = {0, bytes / 2, bytes - 1};
    for (std::size_t i : at)
        p[i] = quint8(i * 7 + 1);
    for (std::size_t i : at) {
        if (p[i] != quint8(i * 7 + 1))
            return false;
    }
    return true;
}
} // namespace

class TestFramePool : public QObject
{
    Q_OBJECT

private slots:
    // The block an array takes, at the edges of the pooled range and of the classes, and what
    // the pool counts while the array is held.
    void blockSizes_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<qulonglong>("block");
        QTest::addColumn<bool>("pooled");
        QTest::newRow("1 MiB - 1: ordinary allocator") << qulonglong(MiB - 1) << 0ull << false;
        QTest::newRow("1 MiB") << qulonglong(MiB) << qulonglong(MiB) << true;
        QTest::newRow("1 MiB + 1") << qulonglong(MiB + 1) << qulonglong(MiB + MiB / 4) << true;
        QTest::newRow("1.75 MiB + 1") << qulonglong(MiB * 7 / 4 + 1) << qulonglong(2 * MiB) << true;
        QTest::newRow("5 MiB") << qulonglong(5 * MiB) << qulonglong(5 * MiB) << true;
        QTest::newRow("5 MiB + 1") << qulonglong(5 * MiB + 1) << qulonglong(6 * MiB) << true;
        QTest::newRow("10^6 doubles") << qulonglong(8000000) << qulonglong(8 * MiB) << true;
        QTest::newRow("14 MiB + 1") << qulonglong(14 * MiB + 1) << qulonglong(16 * MiB) << true;
        QTest::newRow("16 MiB") << qulonglong(16 * MiB) << qulonglong(16 * MiB) << true;
        QTest::newRow("16 MiB + 1: own mapping") << qulonglong(16 * MiB + 1) << qulonglong(16 * MiB + 4096) << false;
    }
    void blockSizes()
    {
        QFETCH(qulonglong, bytes);
        QFETCH(qulonglong, block);
        QFETCH(bool, pooled);
        QCOMPARE(qulonglong(FramePool::blockBytes(bytes)), block);

        FramePool pool;
        {
            const std::shared_ptr<quint8[]> a = pool.allocate<quint8>(qsizetype(bytes));
            QVERIFY(a);
            QVERIFY(writable(a.get(), bytes));
            const FramePool::Stats held = pool.stats();
            QCOMPARE(qulonglong(held.usedBytes), block);
            QCOMPARE(held.usedBlocks, std::size_t(block > 0 ? 1 : 0));
        }
        const FramePool::Stats freed = pool.stats();
        QCOMPARE(freed.usedBytes, std::size_t(0));
        // Pooled blocks wait for the next array; the others are gone.
        QCOMPARE(qulonglong(freed.freeBytes), pooled ? block : 0ull);
        QCOMPARE(freed.freeBlocks, std::size_t(pooled ? 1 : 0));
    }

    // A freed block serves the next array of its class, whatever the element type and the exact
    // size; an array of another class gets a block of its own.
    void reuseWithinClass_data()
    {
        QTest::addColumn<qulonglong>("first");  // bytes
        QTest::addColumn<qulonglong>("second"); // bytes
        QTest::addColumn<bool>("same");
        QTest::newRow("same size") << qulonglong(3 * MiB) << qulonglong(3 * MiB) << true;
        QTest::newRow("smaller, same class") << qulonglong(MiB + MiB / 4) << qulonglong(MiB + 1) << true;
        QTest::newRow("10^6 doubles then bits of 8 MiB") << qulonglong(8000000) << qulonglong(8 * MiB) << true;
        QTest::newRow("next class up") << qulonglong(MiB + MiB / 4) << qulonglong(MiB + MiB / 4 + 1) << false;
        QTest::newRow("class down") << qulonglong(16 * MiB) << qulonglong(14 * MiB) << false;
    }
    void reuseWithinClass()
    {
        QFETCH(qulonglong, first);
        QFETCH(qulonglong, second);
        QFETCH(bool, same);
        FramePool pool;
        std::shared_ptr<double[]> a = pool.allocate<double>(qsizetype(first / sizeof(double)));
        QVERIFY(a);
        a[0] = 1.5;
        void *const firstAddress = a.get();
        a.reset();
        const std::shared_ptr<quint8[]> b = pool.allocate<quint8>(qsizetype(second));
        QVERIFY(b);
        QVERIFY(writable(b.get(), second));
        const FramePool::Stats s = pool.stats();
        QCOMPARE(static_cast<void *>(b.get()) == firstAddress, same);
        QCOMPARE(s.reuses, quint64(same ? 1 : 0));
        QCOMPARE(s.maps, quint64(same ? 1 : 2));
        QCOMPARE(s.freeBlocks, std::size_t(same ? 0 : 1));
    }

    // At most the cap waits in the free lists: a block given back over it makes room by unmapping
    // the blocks that have waited longest; a block larger than the cap is not kept at all.
    void freeByteCap()
    {
        FramePool pool(5 * MiB);
        std::vector<std::shared_ptr<quint8[]>> arrays;
        for (int i = 0; i < 3; ++i)
            arrays.push_back(pool.allocate<quint8>(2 * MiB));
        std::shared_ptr<quint8[]> oneMiB = pool.allocate<quint8>(MiB);
        std::shared_ptr<quint8[]> big = pool.allocate<quint8>(6 * MiB);
        QVERIFY(oneMiB && big);
        void *addresses[3];
        for (int i = 0; i < 3; ++i) {
            QVERIFY(arrays[i]);
            addresses[i] = arrays[i].get();
        }
        arrays[0].reset(); // oldest
        arrays[1].reset();
        QCOMPARE(pool.stats().freeBytes, 4 * MiB);
        oneMiB.reset(); // 5 MiB: still fits
        QCOMPARE(pool.stats().freeBytes, 5 * MiB);
        arrays[2].reset(); // 7 MiB: the first 2 MiB block goes, 5 MiB are left
        FramePool::Stats s = pool.stats();
        QCOMPARE(s.freeBytes, 5 * MiB);
        QCOMPARE(s.freeBlocks, std::size_t(3));
        // The newest blocks serve first; the oldest is not among them.
        const std::shared_ptr<quint8[]> again[2] = {pool.allocate<quint8>(2 * MiB), pool.allocate<quint8>(2 * MiB)};
        QCOMPARE(static_cast<void *>(again[0].get()), addresses[2]);
        QCOMPARE(static_cast<void *>(again[1].get()), addresses[1]);

        const quint64 mapsBefore = pool.stats().maps;
        big.reset();
        s = pool.stats();
        QCOMPARE(s.freeBytes, MiB); // the 6 MiB block over the cap was unmapped, not kept
        QCOMPARE(s.usedBytes, 4 * MiB);
        QCOMPARE(s.maps, mapsBefore);
    }

    // Blocks that have waited IdleAge go back to the system; younger ones stay.
    void idleRelease()
    {
        FramePool pool;
        std::shared_ptr<quint8[]> a = pool.allocate<quint8>(2 * MiB);
        std::shared_ptr<quint8[]> b = pool.allocate<quint8>(4 * MiB);
        QVERIFY(a && b);
        const FramePool::Clock::time_point beforeA = FramePool::Clock::now();
        a.reset();
        const FramePool::Clock::time_point afterA = FramePool::Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        b.reset();

        QCOMPARE(pool.releaseIdle(FramePool::Clock::now()), std::size_t(0));
        QCOMPARE(pool.releaseIdle(beforeA + FramePool::IdleAge - FramePool::Clock::duration(1)), std::size_t(0));
        QCOMPARE(pool.stats().freeBytes, 6 * MiB);
        QCOMPARE(pool.releaseIdle(afterA + FramePool::IdleAge), 2 * MiB);
        QCOMPARE(pool.stats().freeBytes, 4 * MiB);
        QCOMPARE(pool.releaseIdle(FramePool::Clock::now() + FramePool::IdleAge), 4 * MiB);
        const FramePool::Stats s = pool.stats();
        QCOMPARE(s.freeBytes, std::size_t(0));
        QCOMPARE(s.freeBlocks, std::size_t(0));
        // The pool still serves after it was emptied.
        QVERIFY(pool.allocate<quint8>(2 * MiB));
        QCOMPARE(pool.stats().maps, quint64(3));
    }

    // An array above the pooled range empties the free lists first and is unmapped when freed;
    // blocks held by arrays stay theirs.
    void largeArrayEmptiesPool()
    {
        FramePool pool;
        std::shared_ptr<double[]> held = pool.allocate<double>(qsizetype(MiB));
        for (std::size_t bytes : {MiB, 3 * MiB, 16 * MiB})
            QVERIFY(pool.allocate<quint8>(qsizetype(bytes))); // freed at once: into the lists
        QCOMPARE(pool.stats().freeBytes, 20 * MiB);
        const qsizetype large = 16776704; // doubles of the largest frame
        std::shared_ptr<double[]> frame = pool.allocate<double>(large);
        QVERIFY(frame);
        frame[0] = 1.0;
        frame[large - 1] = 2.0;
        held[0] = 3.0;
        FramePool::Stats s = pool.stats();
        QCOMPARE(s.freeBytes, std::size_t(0));
        QCOMPARE(s.freeBlocks, std::size_t(0));
        QCOMPARE(s.usedBytes, 8 * MiB + FramePool::blockBytes(large * sizeof(double)));
        QCOMPARE(s.usedBlocks, std::size_t(2));
        frame.reset();
        s = pool.stats();
        QCOMPARE(s.usedBytes, 8 * MiB);
        QCOMPARE(s.freeBytes, std::size_t(0));
        QCOMPARE(held[0], 3.0);
    }

    // Memory that cannot be had is a null array, also through the frame array, and leaves the
    // counts as they were.
    void outOfMemory_data()
    {
        QTest::addColumn<qsizetype>("count"); // doubles
        QTest::newRow("bytes overflow") << std::numeric_limits<qsizetype>::max() / 4;
        QTest::newRow("2^60 bytes, beyond any address space") << (qsizetype(1) << 57);
        QTest::newRow("none") << qsizetype(0);
        QTest::newRow("negative") << qsizetype(-5);
    }
    void outOfMemory()
    {
        QFETCH(qsizetype, count);
        FramePool pool;
        QVERIFY(!pool.allocate<double>(count));
        const FramePool::Stats s = pool.stats();
        QCOMPARE(s.usedBytes, std::size_t(0));
        QCOMPARE(s.usedBlocks, std::size_t(0));
        const NQFrameArray a(count);
        QVERIFY(a.isNull());
        QCOMPARE(a.count(), qsizetype(0));
        const NQFrameArray owned(count, std::make_shared<int>(1));
        QVERIFY(owned.isNull());
        QCOMPARE(owned.count(), qsizetype(0));
    }

    // The frame array takes its memory from the process-wide pool and gives it back there.
    void frameArrayUsesPool()
    {
        FramePool &pool = FramePool::instance();
        pool.releaseAll();
        const FramePool::Stats before = pool.stats();
        void *address = nullptr;
        {
            auto ticket = std::make_shared<int>(7);
            NQFrameArray a(1000000, ticket);
            QVERIFY(!a.isNull());
            QCOMPARE(a.count(), qsizetype(1000000));
            a[999999] = 4.0;
            address = a.get();
            QCOMPARE(pool.stats().usedBytes, before.usedBytes + 8 * MiB);
        }
        QCOMPARE(pool.stats().usedBytes, before.usedBytes);
        QCOMPARE(pool.stats().freeBytes, 8 * MiB);
        const NQFrameBits bits(8 * MiB);
        QCOMPARE(static_cast<void *>(bits.get()), address);
        pool.releaseAll();
    }

    // Eight threads make arrays of every kind of size and hand each to another thread, which checks
    // the contents and frees it: no array is handed out twice, none loses its contents.
    void threadsCrosswise()
    {
        constexpr int Threads = 8;
        constexpr int PerThread = 40;
        const qsizetype sizes[] = {1000, qsizetype(MiB - 1), qsizetype(MiB), qsizetype(3 * MiB / 2 + 3),
                                   qsizetype(5 * MiB), qsizetype(16 * MiB), qsizetype(16 * MiB + 1)};
        FramePool pool(64 * MiB);
        struct Parcel
        {
            std::shared_ptr<quint8[]> array;
            qsizetype bytes;
            quint8 mark;
        };
        std::mutex mutex;
        std::deque<Parcel> queues[Threads];
        std::atomic<int> bad{0}, failed{0}, checked{0};
        auto check = [&](const Parcel &p) {
            // The mark at every 4 KiB before the last byte, which holds its complement.
            for (qsizetype i = 0; i < p.bytes - 1; i += 4096) {
                if (p.array[i] != p.mark)
                    ++bad;
            }
            if (p.array[p.bytes - 1] != quint8(p.mark ^ 0xFF))
                ++bad;
            ++checked;
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&, t] {
                for (int k = 0; k < PerThread; ++k) {
                    const qsizetype bytes = sizes[(t + k) % std::size(sizes)];
                    Parcel p{pool.allocate<quint8>(bytes), bytes, quint8(t * 31 + k)};
                    if (!p.array) {
                        ++failed;
                        continue;
                    }
                    for (qsizetype i = 0; i < bytes - 1; i += 4096)
                        p.array[i] = p.mark;
                    p.array[bytes - 1] = quint8(p.mark ^ 0xFF);
                    std::deque<Parcel> mine;
                    {
                        std::lock_guard lock(mutex);
                        queues[(t + 1 + k % (Threads - 1)) % Threads].push_back(std::move(p));
                        mine.swap(queues[t]);
                    }
                    for (const Parcel &q : mine)
                        check(q);
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        for (std::deque<Parcel> &q : queues) {
            for (const Parcel &p : q)
                check(p);
            q.clear();
        }
        QCOMPARE(failed.load(), 0);
        QCOMPARE(checked.load(), Threads * PerThread);
        QCOMPARE(bad.load(), 0);
        const FramePool::Stats s = pool.stats();
        QCOMPARE(s.usedBytes, std::size_t(0));
        QCOMPARE(s.usedBlocks, std::size_t(0));
        QVERIFY(s.freeBytes <= 64 * MiB);
        QVERIFY(s.reuses > 0);
    }
};

QTEST_GUILESS_MAIN(TestFramePool)
#include "tst_FramePool.moc"
