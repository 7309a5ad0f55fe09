// One handle, two threads, as the application uses it: the worker thread waits, receives,
// converts and stops while the GUI thread reconfigures and starts frames by software.
#include "EmulatorProcess.h"
#include "Kvz7TestModule.h"
#include "kvz7api.h"

#include <QFile>
#include <QtTest>

#include <atomic>
#include <thread>

// Checks the driver calls against one emulator process that initTestCase starts and the tests
// share, each test opening a module of its own in it. The first test runs a receive loop on a
// second thread while the main thread changes the configuration and starts frames on the same
// handle. The others use one thread to pin down what that relies on: a change that alters the
// frame layout or clock is refused until KVZ7_Stop, while a new range is accepted mid-acquisition
// and shows in the next frame.
class tst_Kvz7Concurrency : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void configureAndStartFramesWhileReceiving();
    void layoutStaysDuringAcquisition_data();
    void layoutStaysDuringAcquisition();
    void newRangeAppliesToLaterFrames();

private:
    std::unique_ptr<EmulatorProcess> emu;
};

void tst_Kvz7Concurrency::initTestCase()
{
    // The former demo crate: the range test below knows its 1 V sine.
    QFile classic(QStringLiteral(KVZ_DEMO_CLASSIC_CONFIG));
    QVERIFY2(classic.open(QIODevice::ReadOnly), qPrintable(classic.fileName()));
    emu = std::make_unique<EmulatorProcess>(QStringList{}, QString::fromUtf8(classic.readAll()));
    QVERIFY2(emu->start(), qPrintable(emu->errorString()));
}

void tst_Kvz7Concurrency::cleanupTestCase()
{
    emu->stop();
    QVERIFY(emu->exitedCleanly());
}

// The two threads share the handle and four atomics. The worker counts good frames and leaves its
// loop at the first error, and the main loop watches the error count so that it ends early too.
void tst_Kvz7Concurrency::configureAndStartFramesWhileReceiving()
{
    Kvz7TestModule m;
    TKVZ7_CONFIG c = Kvz7TestModule::config(300);
    c.AdcFreqDiv = 9;
    c.Flags = KVZ7_FLAG_STATUS_WORDS;
    QCOMPARE(m.startWith(EmulatorProcess::demoCrate(), EmulatorProcess::demoSlot1(), c), KVZ7_OK);
    // Buffers are sized once from this count, so every configuration sent later must keep the same
    // layout.
    const uint32_t n = m.h.FrameWordCount;
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0}, errors{0};
    std::atomic<int32_t> firstError{0};
    // The worker's loop, on its own thread.
    std::thread worker([&] {
        std::vector<uint32_t> words(n);
        std::vector<double> values(n);
        std::vector<TKVZ7_DATA_INFO> info(n);
        while (!stop) {
            uint32_t event = 0;
            int32_t rc = KVZ7_WaitEvent(&m.h, &event, nullptr, 500);
            uint32_t got = 0;
            // KVZ7_Recv may deliver part of a frame, so the words are gathered until n are there.
            // Testing stop here as well lets the thread leave a half-received frame, which the got
            // == n test then keeps from being converted.
            while (rc == KVZ7_OK && event == KVZ7_EVENT_FRAME_READY && got < n && !stop) {
                const int32_t r = KVZ7_Recv(&m.h, words.data() + got, nullptr, n - got, 200);
                if (r < 0)
                    rc = r;
                else
                    got += uint32_t(r);
            }
            if (rc == KVZ7_OK && got == n) {
                TKVZ7_FRAME_STATUS status;
                int32_t size = int32_t(n);
                rc = KVZ7_ProcessData(&m.h, words.data(), values.data(), &size, KVZ7_PROC_VOLTS | KVZ7_PROC_AFC,
                                      &status, info.data());
                // The status word is taken out of the values, so a whole frame of n words yields n
                // - 1. A wrong count or result takes the same error path as a failed call.
                if (rc == KVZ7_OK && (size != int32_t(n) - 1 || status.Result != 0))
                    rc = -1000;
                if (rc == KVZ7_OK)
                    ++frames;
            }
            if (rc == KVZ7_OK && event != KVZ7_EVENT_FRAME_READY) {
                uint32_t interval = 0;
                rc = KVZ7_GetLastWordInterval(&m.h, &interval);
            }
            if (rc != KVZ7_OK) {
                ++errors;
                firstError = rc;
                break;
            }
        }
        // Runs after a requested stop and after an error alike, on the thread that was receiving.
        KVZ7_Stop(&m.h);
    });
    // The GUI thread: new levels, modes and ranges, and software starts, all the while.
    int starts = 0;
    for (int i = 0; i < 150 && errors == 0; ++i) {
        // Each round starts again from c and varies only range, mode, sync level and frame
        // divider; at i = 8 these are 3, 0, -0.01 and 1008.
        TKVZ7_CONFIG next = c;
        next.Channels[0].Range = uint8_t(i % 5);
        next.Channels[1].Mode = uint8_t(i % 2);
        next.Channels[0].SyncLevelL = -0.01 * (i % 7);
        next.FrameFreqDiv = uint32_t(1000 + i);
        QCOMPARE(m.configure(next), KVZ7_OK);
        QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
        ++starts;
        QTest::qWait(2);
    }
    // After all 150 starts this waits for 75 frames; once a frame has arrived, an error also ends
    // the wait.
    QVERIFY(QTest::qWaitFor([&] { return frames.load() > 0 && (errors > 0 || frames.load() >= starts / 2); }, 5000));
    stop = true;
    // The join may take as long as the 500 ms event wait; after it the counters no longer change.
    worker.join();
    QCOMPARE(errors.load(), 0);
    QVERIFY2(firstError == 0, KVZ7_GetErrorString(firstError));
    // Frame starts while a frame is taken are skipped by the module; most come through.
    QVERIFY2(frames.load() >= starts / 2, qPrintable(QStringLiteral("%1 of %2").arg(frames.load()).arg(starts)));
}

void tst_Kvz7Concurrency::layoutStaysDuringAcquisition_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("frame size") << "FrameSize";
    QTest::newRow("channel off") << "Enabled";
    QTest::newRow("to continuous") << "SyncMode";
    QTest::newRow("clock") << "AdcFreqDiv";
}

// Each row changes one field by name and leaves the rest equal to c, so the refusal can only come
// from that field.
void tst_Kvz7Concurrency::layoutStaysDuringAcquisition()
{
    QFETCH(QString, change);
    Kvz7TestModule m;
    const TKVZ7_CONFIG c = Kvz7TestModule::config(200);
    QCOMPARE(m.startWith(EmulatorProcess::demoCrate(), EmulatorProcess::demoSlot2(), c), KVZ7_OK);
    TKVZ7_CONFIG next = c;
    if (change == "FrameSize") next.FrameSize = 201;
    if (change == "Enabled") next.Channels[1].Enabled = 0;
    if (change == "SyncMode") next.SyncMode = KVZ7_SYNC_CONTINUOUS;
    if (change == "AdcFreqDiv") next.AdcFreqDiv = 1;
    QCOMPARE(m.configure(next), KVZ7_ERR_STARTED);
    QCOMPARE(m.h.FrameWordCount, 401u); // what the receive loop sized its buffers for
    QCOMPARE(KVZ7_Stop(&m.h), KVZ7_OK);
    // The same configuration passes once stopped, which shows that the running acquisition was the
    // reason for the refusal.
    QCOMPARE(m.configure(next), KVZ7_OK);
}

void tst_Kvz7Concurrency::newRangeAppliesToLaterFrames()
{
    Kvz7TestModule m;
    TKVZ7_CONFIG c = Kvz7TestModule::config(2000, false);
    c.AdcFreqDiv = 9;
    c.Channels[0].Range = KVZ7_RANGE_10V;
    QCOMPARE(m.startWith(EmulatorProcess::demoCrate(), EmulatorProcess::demoSlot1(), c), KVZ7_OK);
    auto peakCodes = [&]() {
        std::vector<uint32_t> words;
        // The -1 returned on failure lies far outside both tolerances below, so a failed start or
        // receive fails the test.
        if (KVZ7_FrameStart(&m.h) != KVZ7_OK || m.nextFrame(words) != KVZ7_OK)
            return -1.0;
        const auto x = m.convert(words, 0).channel(0);
        return *std::max_element(x.begin(), x.end());
    };
    // The demo's 1 V sine: 1300 codes on the 10 V range, 6500 on the 2 V range.
    const double at10 = peakCodes();
    QVERIFY2(std::fabs(at10 - 1300) < 30, qPrintable(QString::number(at10)));
    c.Channels[0].Range = KVZ7_RANGE_2V;
    QCOMPARE(m.configure(c), KVZ7_OK);
    const double at2 = peakCodes();
    QVERIFY2(std::fabs(at2 - 6500) < 100, qPrintable(QString::number(at2)));
}

QTEST_GUILESS_MAIN(tst_Kvz7Concurrency)
#include "tst_Kvz7Concurrency.moc"
