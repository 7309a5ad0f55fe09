// A converted frame into its two channel records, on hand-made frames: each channel's samples in
// order, extra bits beside them, the bounds of the configured frame, the frame's buffer taken over.
#include "ChannelSplit.h"

#include <QtTest>

#include <vector>

namespace {

struct Word
{
    quint8 channel;
    double value;
    bool bit;
};

struct Built
{
    std::vector<TKVZ7_DATA_INFO> info;
    FrameValues values;
    ReceivedFrame frame;
};

// Fills b in place because b.frame keeps raw pointers into b.info and b.values: a copied Built
// would still point at the first one, and b has to outlive the use of its frame.
void build(Built &b, const std::vector<Word> &words, int frameSize, bool testMode)
{
    QVERIFY(b.values.allocate(qsizetype(words.size())));
    for (std::size_t i = 0; i < words.size(); ++i) {
        b.values.data()[i] = words[i].value;
        b.info.push_back(TKVZ7_DATA_INFO{quint8(words[i].bit ? 1 : 0), words[i].channel, {0, 0}});
    }
    b.frame.values = &b.values;
    // Taken after the last push_back, since a growing vector moves its storage and would leave
    // this pointer dangling.
    b.frame.info = b.info.data();
    b.frame.count = qint32(words.size());
    b.frame.cfg.config.FrameSize = quint32(frameSize);
    b.frame.cfg.config.Flags = testMode ? 0x100 : 0;
}

} // namespace

class TstChannelSplit : public QObject
{
    Q_OBJECT

private slots:
    void fill_data()
    {
        QTest::addColumn<int>("frameSize");
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<int>("layout"); // 0 alternating, 1 irregular runs and strangers, 2 first only
        QTest::addColumn<int>("words");
        QTest::newRow("alternating") << 1000 << false << 0 << 2000;
        QTest::newRow("irregular, other channels left out") << 700 << false << 1 << 1500;
        // Alternating words give each channel 500 samples for a record of 300, so the last 200 of
        // each must be dropped.
        QTest::newRow("more samples than the frame holds") << 300 << false << 0 << 1000;
        QTest::newRow("first channel only") << 500 << false << 2 << 500;
        // In test mode the first record has room for 2 * 400 = 800 samples, just enough for all
        // the words.
        QTest::newRow("test mode: all in the first record") << 400 << true << 2 << 800;
        QTest::newRow("large: buffer given back in part") << 3000000 << false << 0 << 6000000;
    }
    void fill()
    {
        QFETCH(int, frameSize);
        QFETCH(bool, testMode);
        QFETCH(int, layout);
        QFETCH(int, words);
        std::vector<Word> w;
        quint8 ch = 0;
        for (int i = 0; i < words; ++i) {
            // Layout 1 makes runs of three broken by channel 5 wherever i % 7 == 3: 0 0 0 5 1 1 0
            // 0 0 1 5 and so on. Layout 2 leaves ch at 0.
            if (layout == 0)
                ch = quint8(i % 2);
            else if (layout == 1)
                ch = (i % 7 == 3) ? quint8(5) : quint8((i / 3) % 2);
            // Each index has its own value, so a lost or swapped sample shows up; steps of 0.5 are
            // exact in a double. The bit is set at multiples of 11.
            w.push_back(Word{ch, i * 0.5 - 100.0, (i * 31) % 11 == 0});
        }
        Built b;
        // A failed QVERIFY inside build() returns from build() alone, so the caller has to check
        // and leave as well.
        build(b, w, frameSize, testMode);
        if (QTest::currentTestFailed())
            return;
        // The use count tells who still holds the frame: this pointer plus four arrays make 5, and
        // in test mode, where the second record has no arrays, 3.
        auto ticket = std::make_shared<int>(0);
        NQChFrameParams rec[2];
        QVERIFY(ChannelSplit::fill(rec, b.frame, ticket));
        QCOMPARE(b.values.count(), qsizetype(0)); // taken over

        // Expected: each channel's words in order, up to the record's capacity.
        const qsizetype capacity[2] = {testMode ? 2 * frameSize : frameSize, testMode ? 0 : frameSize};
        std::vector<Word> expected[2];
        for (const Word &x : w)
            if (x.channel < 2 && qsizetype(expected[x.channel].size()) < capacity[x.channel])
                expected[x.channel].push_back(x);
        for (int c = 0; c < 2; ++c) {
            const NQChFrameParams &r = rec[c];
            QCOMPARE(r.size, qint32(expected[c].size()));
            // size counts the samples written, count() the room. With the first channel only, the
            // second record has size 0 but arrays of 500.
            QCOMPARE(r.data.count(), capacity[c]);
            QCOMPARE(r.din.count(), capacity[c]);
            for (std::size_t k = 0; k < expected[c].size(); ++k) {
                QCOMPARE(r.data[qsizetype(k)], expected[c][k].value);
                QCOMPARE(r.din[qsizetype(k)], quint8(expected[c][k].bit ? 1 : 0));
            }
        }
        // Every array holds the ticket.
        QCOMPARE(ticket.use_count(), testMode ? 3L : 5L);
        for (NQChFrameParams &r : rec) {
            r.data.reset();
            r.din.reset();
        }
        QCOMPARE(ticket.use_count(), 1L);
    }

    // A frame whose buffer is gone (or too short) gives records without arrays, not a crash.
    void fillWithoutBuffer()
    {
        Built b;
        build(b, {{0, 1.0, false}, {1, 2.0, true}}, 1, false);
        // b.frame.values still points at this object, which is now empty while frame.count stays
        // 2.
        b.values = FrameValues{};
        NQChFrameParams rec[2];
        QVERIFY(!ChannelSplit::fill(rec, b.frame, std::make_shared<int>(0)));
        QVERIFY(rec[0].data.isNull() && rec[1].data.isNull());
    }

    // What the buffer hands over keeps its first values, shrinking or growing: a buffer of the
    // ordinary allocator and one of the frame pool (200000 doubles).
    void releaseKeepsTheFront_data()
    {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<qsizetype>("keep");
        for (qsizetype count : {qsizetype(1000), qsizetype(200000)}) {
            for (qsizetype keep : {qsizetype(10), count, qsizetype(5000000)})
                QTest::addRow("%lld of %lld", qlonglong(keep), qlonglong(count)) << count << keep;
        }
    }
    void releaseKeepsTheFront()
    {
        QFETCH(qsizetype, count);
        QFETCH(qsizetype, keep);
        FrameValues v;
        QVERIFY(v.allocate(count));
        for (qsizetype i = 0; i < count; ++i)
            v.data()[i] = double(i);
        const std::shared_ptr<double[]> a = v.release(keep);
        QVERIFY(a);
        QVERIFY(!v.data());
        QCOMPARE(v.count(), qsizetype(0));
        for (qsizetype i = 0; i < std::min(keep, count); ++i)
            QCOMPARE(a[std::size_t(i)], double(i));
        QVERIFY(!FrameValues().release(10));
    }

    // A buffer of the pool's range is a pool block: discarding leaves it whole, and once the
    // array it became is gone, the next frame's buffer is the same block.
    void poolBufferComesBack()
    {
        const qsizetype count = 2 * 100000; // two channels of 10^5 samples
        double *first = nullptr;
        {
            FrameValues v;
            QVERIFY(v.allocate(count));
            first = v.data();
            for (qsizetype i = 0; i < count; ++i)
                v.data()[i] = double(i);
            v.discard(count / 2, count);
            QCOMPARE(v.data()[count - 1], double(count - 1));
            const std::shared_ptr<double[]> a = v.release(count / 2);
            QCOMPARE(a.get(), first);
            QCOMPARE(a[std::size_t(count / 2 - 1)], double(count / 2 - 1));
        }
        FrameValues next;
        QVERIFY(next.allocate(count));
        QCOMPARE(next.data(), first);
    }
};

QTEST_GUILESS_MAIN(TstChannelSplit)
#include "tst_ChannelSplit.moc"
