// The hand-over of analysed frames from a lane to the GUI thread: every frame in order, one
// announcement per batch, arrays kept only where the display can still draw them, a bounded batch.
#include "FrameHandOver.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {
// A record of module `slot` with samples (and a spectrum unless size is 0 or noSpectrum), whose
// sample and extra-bit arrays hold `owner` as a worker's frames hold their in-flight ticket.
NQChFrameParams record(int slot, int ch, int size, quint64 number, bool spectrum,
                       const std::shared_ptr<const void> &owner = {})
{
    NQChFrameParams r;
    r.module.serial = QStringLiteral("HO-%1").arg(slot);
    r.module.slot = slot;
    r.ch = ch;
    r.frame_number = number;
    r.size = size;
    if (size > 0) {
        r.data = owner ? NQFrameArray(size, owner) : NQFrameArray(size);
        r.din = owner ? NQFrameBits(size, owner) : NQFrameBits(size);
        if (spectrum) {
            r.spectrum_size = size / 2 + 1;
            r.spectrum = NQFrameArray(r.spectrum_size);
        }
    }
    return r;
}
} // namespace

class TstFrameHandOver : public QObject
{
    Q_OBJECT

private slots:
    // Frames added from another thread come out whole, in order, announced once per batch.
    void everyFrameInOrderOneAnnouncementPerBatch()
    {
        FrameHandOver h;
        QSignalSpy ready(&h, &FrameHandOver::framesReady);
        constexpr int Frames = 3000;
        std::thread lane([&h] {
            for (int k = 0; k < Frames; ++k)
                h.add(record(1 + k % 2, 0, 8, quint64(k), true), record(1 + k % 2, 1, 0, quint64(k), false));
        });
        lane.join();
        QCOMPARE(ready.count(), 1); // nobody took the first batch: no second announcement
        std::vector<FrameHandOver::Frame> batch = h.take();
        QCOMPARE(int(batch.size()), Frames);
        for (int k = 0; k < Frames; ++k) {
            QCOMPARE(batch[k].ch1.frame_number, quint64(k));
            QCOMPARE(batch[k].ch1.module.slot, 1 + k % 2);
            QCOMPARE(batch[k].ch1.size, 8); // figures and sizes stay with every frame
            QVERIFY(!batch[k].thinned);
        }
        // Only the newest frame of each module still holds its arrays.
        for (int k = 0; k < Frames - 2; ++k)
            QVERIFY(!batch[k].ch1.data && !batch[k].ch1.spectrum);
        for (int k = Frames - 2; k < Frames; ++k)
            QVERIFY(batch[k].ch1.data && batch[k].ch1.din && batch[k].ch1.spectrum);
        QCOMPARE(h.pending(), std::size_t(0));
        QVERIFY(h.take().empty());
        h.add(record(1, 0, 8, 0, true), record(1, 1, 0, 0, false));
        QCOMPARE(ready.count(), 2); // a new batch after the take
    }

    // What a newer frame of the same module leaves of an older one: exactly what the display
    // could still draw of it.
    void arraysOfSupersededFrames_data()
    {
        QTest::addColumn<int>("newerSize");
        QTest::addColumn<bool>("newerSpectrum");
        QTest::addColumn<int>("newerSlot");
        QTest::addColumn<bool>("newerThinned");
        QTest::addColumn<bool>("olderSamplesKept");
        QTest::addColumn<bool>("olderSpectrumKept");
        QTest::newRow("newer with spectrum") << 64 << true << 1 << false << false << false;
        QTest::newRow("newer without spectrum: the older one is still shown") << 8 << false << 1 << false << false << true;
        QTest::newRow("newer empty: the plot is cleared") << 0 << false << 1 << false << false << false;
        QTest::newRow("other module: untouched") << 64 << true << 2 << false << true << true;
        QTest::newRow("newer thinned: the older stays the one drawn") << 0 << false << 1 << true << true << true;
    }
    void arraysOfSupersededFrames()
    {
        QFETCH(int, newerSize);
        QFETCH(bool, newerSpectrum);
        QFETCH(int, newerSlot);
        QFETCH(bool, newerThinned);
        QFETCH(bool, olderSamplesKept);
        QFETCH(bool, olderSpectrumKept);
        FrameHandOver h;
        auto ticket = std::make_shared<int>(0);
        std::weak_ptr<int> watch = ticket;
        h.add(record(1, 0, 64, 0, true, ticket), record(1, 1, 64, 0, true, ticket));
        ticket.reset();
        NQChFrameParams n1 = record(newerSlot, 0, newerSize, 1, newerSpectrum);
        NQChFrameParams n2 = record(newerSlot, 1, newerSize, 1, newerSpectrum);
        if (newerSize == 0 && !newerThinned) {
            // A worker's frame with the channels off: arrays of the frame's size, no samples.
            n1.data = NQFrameArray(16);
            n2.data = NQFrameArray(16);
        }
        if (newerThinned) {
            // A worker's thinned frame: good status, no samples, a token array holding its ticket.
            n1.din = NQFrameBits(1);
        }
        h.add(n1, n2);
        std::vector<FrameHandOver::Frame> batch = h.take();
        QCOMPARE(int(batch.size()), 2);
        QCOMPARE(batch[1].thinned, newerThinned);
        if (newerThinned)
            QVERIFY(!batch[1].ch1.din); // a thinned frame keeps nothing
        for (const NQChFrameParams *older : {&batch[0].ch1, &batch[0].ch2}) {
            QCOMPARE(bool(older->data), olderSamplesKept);
            QCOMPARE(bool(older->din), olderSamplesKept);
            QCOMPARE(bool(older->spectrum), olderSpectrumKept);
            QCOMPARE(older->size, 64);
        }
        // The older frame's samples took the worker's ticket with them.
        QCOMPARE(watch.expired(), !olderSamplesKept);
    }

    // A spectrum survives frames without spectra until a frame brings its own.
    void newestSpectrumKeptAcrossShortFrames()
    {
        FrameHandOver h;
        h.add(record(1, 0, 64, 0, true), record(1, 1, 0, 0, false));
        h.add(record(1, 0, 8, 1, false), record(1, 1, 0, 1, false));
        h.add(record(1, 0, 8, 2, false), record(1, 1, 0, 2, false));
        std::vector<FrameHandOver::Frame> batch = h.take();
        QVERIFY(batch[0].ch1.spectrum && !batch[0].ch1.data);
        QVERIFY(!batch[1].ch1.data && batch[2].ch1.data);
        h.add(record(1, 0, 64, 3, true), record(1, 1, 0, 3, false));
        h.add(record(1, 0, 64, 4, true), record(1, 1, 0, 4, false));
        batch = h.take();
        QVERIFY(!batch[0].ch1.spectrum && batch[1].ch1.spectrum);
    }

    // A batch taken in parts: in order, announced until the last part, and a frame already taken
    // is the GUI thread's (a newer frame no longer touches it) while one still waiting is not.
    void takenInParts()
    {
        FrameHandOver h;
        QSignalSpy ready(&h, &FrameHandOver::framesReady);
        for (int k = 0; k < 5; ++k)
            h.add(record(1, 0, 64, quint64(k), true), record(1, 1, 0, quint64(k), false));
        bool more = false;
        std::vector<FrameHandOver::Frame> first = h.take(2, &more);
        QVERIFY(more);
        QCOMPARE(int(first.size()), 2);
        QCOMPARE(first[0].ch1.frame_number, quint64(0));
        QCOMPARE(first[1].ch1.frame_number, quint64(1));
        h.add(record(1, 0, 64, 5, true), record(1, 1, 0, 5, false));
        QCOMPARE(ready.count(), 1); // still the same batch
        std::vector<FrameHandOver::Frame> rest = h.take(100, &more);
        QVERIFY(!more);
        QCOMPARE(int(rest.size()), 4);
        for (int k = 0; k < 4; ++k)
            QCOMPARE(rest[k].ch1.frame_number, quint64(k + 2));
        QVERIFY(!rest[2].ch1.data && rest[3].ch1.data); // frame 4 superseded by frame 5
        h.add(record(1, 0, 64, 6, true), record(1, 1, 0, 6, false));
        QVERIFY(rest[3].ch1.data); // taken: frame 6 leaves it alone
        QCOMPARE(ready.count(), 2);
    }

    // A replay checks each frame: nothing is dropped while every frame is kept.
    void keepEveryFrame()
    {
        FrameHandOver h;
        h.setKeepEveryFrame(true);
        for (int k = 0; k < 3; ++k)
            h.add(record(1, 0, 64, quint64(k), true), record(1, 1, 64, quint64(k), true));
        for (const FrameHandOver::Frame &f : h.take())
            QVERIFY(f.ch1.data && f.ch1.spectrum && f.ch2.data && f.ch2.spectrum);
    }

    // A full batch holds the lane until the GUI thread takes it; release() lets it go for good.
    void fullBatchWaitsForTakeOrRelease()
    {
        FrameHandOver h;
        for (std::size_t k = 0; k < FrameHandOver::MaxFrames; ++k)
            h.add(record(1, 0, 0, k, false), record(1, 1, 0, k, false));
        std::atomic<bool> added{false};
        std::thread lane([&] {
            h.add(record(1, 0, 0, FrameHandOver::MaxFrames, false), record(1, 1, 0, 0, false));
            added = true;
        });
        QTest::qWait(100);
        QVERIFY(!added.load());
        QCOMPARE(h.take().size(), FrameHandOver::MaxFrames);
        QTRY_VERIFY(added.load());
        lane.join();
        QCOMPARE(h.take().size(), std::size_t(1));

        for (std::size_t k = 0; k < FrameHandOver::MaxFrames; ++k)
            h.add(record(1, 0, 0, k, false), record(1, 1, 0, k, false));
        added = false;
        std::thread stopping([&] {
            h.add(record(1, 0, 0, 0, false), record(1, 1, 0, 0, false));
            added = true;
        });
        h.release();
        QTRY_VERIFY(added.load());
        stopping.join();
        QCOMPARE(h.pending(), FrameHandOver::MaxFrames + 1); // nothing lost
    }
};

QTEST_MAIN(TstFrameHandOver)
#include "tst_frame_hand_over.moc"
