// The emulated module as the worker relies on it: trigger position with pre-history, group
// master and slaves, status flags caused by real load, status words and the last-word
// interval, test mode counter, zero offset, frequency response, and injected faults.
#include "EmulatorProcess.h"
#include "Kvz7TestModule.h"
#include "WordFormat.h"
#include "kvz7api.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Must equal the serial inside kConfig. The tests address modules by this serial and a slot
// number, so a rename has to touch both places.
const char *kCrate = "BEH-1";

// The emulated crate that every test here uses, with each slot set up for particular tests. Slots
// 2 and 3 carry the same signals so that a master and a slave can be compared sample by sample.
// Slot 4 has a memory small enough to overrun, slot 5 has a fractional zero on both channels, and
// slots 6 and 7 supply the four frequencies of the response test. Changing a signal or a slot here
// changes the numbers those tests expect.
const char *kConfig = R"({"crates": [{"serial": "BEH-1", "type": 21, "modules": [
  {"slot": 1, "serial": "T1", "fpga_loaded": true, "adc_noise_codes": 0, "zero_offset": [0, 0],
   "status_period_ms": 100, "sync_in": {"frequency": 500, "duty": 0.3},
   "channels": [{"signal": "sine", "frequency": 1000, "amplitude": 1.0},
                {"signal": "triangle", "frequency": 700, "amplitude": 0.8}]},
  {"slot": 2, "serial": "G2", "fpga_loaded": true, "adc_noise_codes": 0,
   "channels": [{"signal": "sine", "frequency": 1234, "amplitude": 1.0}, {"signal": "dc", "offset": 0.5}]},
  {"slot": 3, "serial": "G3", "fpga_loaded": true, "adc_noise_codes": 0,
   "channels": [{"signal": "sine", "frequency": 1234, "amplitude": 1.0}, {"signal": "dc", "offset": 0.5}]},
  {"slot": 4, "serial": "L4", "fpga_loaded": true, "memory_words": 5000},
  {"slot": 5, "serial": "Z5", "fpga_loaded": true, "zero_offset": [3.4, -2.7], "adc_noise_codes": 0.5,
   "channels": [{"signal": "sine", "frequency": 1000, "amplitude": 0.5}, {"signal": "dc", "offset": 0.0}]},
  {"slot": 6, "serial": "F6", "fpga_loaded": true, "adc_noise_codes": 0, "zero_offset": [0, 0],
   "channels": [{"signal": "sine", "frequency": 1000000, "amplitude": 1.5}, {"signal": "sine", "frequency": 2000000, "amplitude": 1.5}]},
  {"slot": 7, "serial": "F7", "fpga_loaded": true, "adc_noise_codes": 0, "zero_offset": [0, 0],
   "channels": [{"signal": "sine", "frequency": 3000000, "amplitude": 1.5}, {"signal": "sine", "frequency": 4000000, "amplitude": 1.5}]},
  {"slot": 8, "serial": "X8", "fpga_loaded": true}
]}]})";

// A sine of known frequency: amplitude by least squares over x.
double amplitudeAt(const std::vector<double> &x, double f, double fs, size_t skip)
{
    // Sums for fitting x = a*sin + b*cos, which needs no knowledge of the phase. The loop leaves
    // out `skip` samples at both ends: 8000 samples with skip 20 use indices 20 to 7979. The fit
    // has no constant term, so it suits signals without an offset.
    double ss = 0, cc = 0, sc = 0, sx = 0, cx = 0;
    for (size_t i = skip; i + skip < x.size(); ++i) {
        const double w = 2 * M_PI * f * double(i) / fs, s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        sx += s * x[i];
        cx += c * x[i];
    }
    // Determinant of the 2x2 normal equations. It approaches zero when f nears half of fs, where
    // the sine term vanishes at every sample, so f has to stay clear of that.
    const double d = ss * cc - sc * sc;
    return std::hypot((sx * cc - cx * sc) / d, (cx * ss - sx * sc) / d);
}

// An empty vector gives 0/0, a NaN, and the tolerance checks built on it then fail instead of
// passing.
double mean(const std::vector<double> &x) { return std::accumulate(x.begin(), x.end(), 0.0) / double(x.size()); }

// The divider counts from zero: 9 divides the 10 MHz sample rate by 10. One sample is then 1 µs,
// so a frame size of 2000 lasts 2 ms, and the timing in the tests below is worked out from that.
TKVZ7_CONFIG megahertzConfig(uint32_t frameSize, bool both = true)
{
    TKVZ7_CONFIG c = Kvz7TestModule::config(frameSize, both);
    c.AdcFreqDiv = 9;
    return c;
}

// One frame as takeFrame delivers it. The sequence number comes from the frame event and not from
// the words, so a jump between two of them shows that frames were lost in between.
struct Received
{
    uint32_t seq = 0;
    Kvz7TestModule::Frame frame;
};

// Waits for a frame event and takes the frame with its sequence number.
int32_t takeFrame(Kvz7TestModule &m, Received &r, uint32_t flags = KVZ7_PROC_VOLTS, int timeoutMs = 3000)
{
    // The deadline is looked at after each wait of up to 100 ms, so a timeout may be reported that
    // much late. A wait in which nothing happens returns KVZ7_OK with KVZ7_EVENT_NONE, and such
    // events, like status events, just go round the loop again.
    QDeadlineTimer deadline(timeoutMs);
    uint32_t event = 0, data = 0;
    do {
        const int32_t rc = KVZ7_WaitEvent(&m.h, &event, &data, 100);
        if (rc != KVZ7_OK)
            return rc;
        if (deadline.hasExpired())
            return KVZ7_ERR_TIMEOUT;
    } while (event != KVZ7_EVENT_FRAME_READY);
    std::vector<uint32_t> words;
    // The event can come while the frame's words are still on their way, so this asks for the full
    // count, samples plus the status word, with a time limit of its own.
    const int32_t rc = m.receive(words, m.h.FrameWordCount, 3000);
    if (rc != KVZ7_OK)
        return rc;
    // Set only after the words have arrived: on an earlier failure r keeps what it held before.
    r.seq = data;
    r.frame = m.convert(words, flags);
    // This is the outcome of the conversion call. A frame whose status word reports a bad Result
    // still returns KVZ7_OK here, so callers check status.Result themselves.
    return r.frame.rc;
}

} // namespace

// Qt Test runs the private slots in the order declared, calling a _data slot first to fill the
// rows of the test with the same name. All tests share one emulator process, while each makes its
// own module objects, so anything left set in the emulator would reach the next test.
class tst_ModuleBehaviour : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void triggerPosition_data();
    void triggerPosition();
    void startWhileRunningKeepsFramesWhole();
    void groupTakesTheSameFrames();
    void slaveWithoutMasterWaits();
    void masterStartedFirstSlaveMissesSync();
    void flagsFromLoad_data();
    void flagsFromLoad();
    void writeSuspensionKeepsFrames_data();
    void writeSuspensionKeepsFrames();
    void statusWords();
    void stalledStatusWords();
    void testModeCounter();
    void zeroOffset();
    void responseCorrection_data();
    void responseCorrection();
    void faultDropMidFrame();
    void faultFrameSize_data();
    void faultFrameSize();
    void faultFrameStatus_data();
    void faultFrameStatus();

private:
    // Created in initTestCase and used by every later slot, both to inject faults and to clear
    // them.
    std::unique_ptr<EmulatorProcess> emu;
};

// Starts the emulator once for the whole run. If the check fails, Qt Test runs none of the tests,
// so they need not test emu themselves.
void tst_ModuleBehaviour::initTestCase()
{
    emu = std::make_unique<EmulatorProcess>(QStringList{}, QString::fromUtf8(kConfig));
    QVERIFY2(emu->start(), qPrintable(emu->errorString()));
}

void tst_ModuleBehaviour::cleanupTestCase()
{
    // The stop has to come first, as the check below is about how the process ended. Its error
    // output becomes the failure message.
    emu->stop();
    QVERIFY2(emu->exitedCleanly(), emu->standardError().constData());
}

// Qt Test calls this after each test and each data row, also when one failed half way. A fault
// that was armed but had not fired yet therefore can't spoil the next test. The range has to cover
// all slots in kConfig.
void tst_ModuleBehaviour::cleanup()
{
    for (int slot = 1; slot <= 8; ++slot)
        QVERIFY(emu->clearFaults(kCrate, slot));
}

void tst_ModuleBehaviour::triggerPosition_data()
{
    QTest::addColumn<int>("syncMode");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("rising");
    QTest::newRow("channel 1 rising") << int(KVZ7_SYNC_CH1_RISE) << 0 << true;
    QTest::newRow("channel 1 falling") << int(KVZ7_SYNC_CH1_FALL) << 0 << false;
    QTest::newRow("channel 2 rising") << int(KVZ7_SYNC_CH2_RISE) << 1 << true;
    QTest::newRow("channel 2 falling") << int(KVZ7_SYNC_CH2_FALL) << 1 << false;
    // Channel -1 stands for the SYNC IN input, which has no samples of its own; the test then
    // looks at the data bit instead.
    QTest::newRow("SYNC IN rising") << int(KVZ7_SYNC_IN_RISE) << -1 << true;
    QTest::newRow("SYNC IN falling") << int(KVZ7_SYNC_IN_FALL) << -1 << false;
}

void tst_ModuleBehaviour::triggerPosition()
{
    QFETCH(int, syncMode);
    QFETCH(int, channel);
    QFETCH(bool, rising);
    // Samples wanted before the trigger, and so also the index at which the trigger must be found:
    // 600 samples are 0.6 ms at 1 MHz.
    const int hist = 600;
    Kvz7TestModule m;
    TKVZ7_CONFIG c = megahertzConfig(2000);
    c.HistSize = hist;
    c.SyncMode = uint8_t(syncMode);
    // The two channels get different levels, and channel 2's are not symmetric about zero, so
    // using the wrong channel's levels or swapping low and high shifts the crossing. All levels
    // lie within the amplitudes 1.0 and 0.8 set in kConfig.
    c.Channels[0].SyncLevelL = -0.3;
    c.Channels[0].SyncLevelH = 0.3;
    c.Channels[1].SyncLevelL = 0.1;
    c.Channels[1].SyncLevelH = 0.4;
    // Copies SYNC IN into the data bit of channel 1's samples, which is what bits(0) reads below
    // for the rows without a channel.
    c.Channels[0].DataBitMode = KVZ7_DATABIT_SYNC_IN;
    QCOMPARE(m.startWith(kCrate, 1, c), KVZ7_OK);
    for (int frame = 0; frame < 3; ++frame) {
        Received r;
        QCOMPARE(takeFrame(m, r), KVZ7_OK);
        // The size counts samples of both channels: 2 x 2000. The status word is not included.
        QCOMPARE(r.frame.size, 4000);
        // The crossing lies at index HistSize, within one sample.
        bool found = false;
        if (channel >= 0) {
            const auto x = r.frame.channel(channel);
            const double lo = channel == 0 ? -0.3 : 0.1, hi = channel == 0 ? 0.3 : 0.4;
            // Looks for the crossing at indices 599, 600 and 601. For a rising trigger on channel
            // 1, index 600 fits when x[599] <= 0.3 and x[600] > 0.3. A falling one is judged
            // against the low level, since the other level only arms the trigger.
            for (int j = hist - 1; j <= hist + 1; ++j)
                found |= rising ? (x[size_t(j) - 1] <= hi && x[size_t(j)] > hi) : (x[size_t(j) - 1] >= lo && x[size_t(j)] < lo);
            // and the armed side was really reached before it
            QVERIFY(rising ? *std::min_element(x.begin(), x.begin() + hist) < lo
                           : *std::max_element(x.begin(), x.begin() + hist) > hi);
        } else {
            // The same search on the data bit: a 0 followed by a 1 for a rising edge, a 1 followed
            // by a 0 for a falling one.
            const auto bits = r.frame.bits(0);
            for (int j = hist - 1; j <= hist + 1; ++j)
                found |= bits[size_t(j) - 1] == (rising ? 0 : 1) && bits[size_t(j)] == (rising ? 1 : 0);
        }
        QVERIFY2(found, qPrintable(QStringLiteral("frame %1").arg(frame)));
    }
}

void tst_ModuleBehaviour::startWhileRunningKeepsFramesWhole()
{
    // Frames stream without a pause (2 ms frames every 1 ms at 500 kwords/s): a start while
    // running drops the queued words somewhere inside a frame.
    Kvz7TestModule m;
    TKVZ7_CONFIG c = megahertzConfig(2000);
    c.SyncMode = KVZ7_SYNC_PERIODIC;
    // Counts from zero like the sample divider: 999 gives a trigger every 1000 µs, and 9999 in
    // later tests one every 10 ms.
    c.FrameFreqDiv = 999;
    QCOMPARE(m.startWith(kCrate, 8, c), KVZ7_OK);
    // Repeated because each start cuts the stream at some other point of a frame. Leftover words
    // of a cut frame would move the status word away from the end, and the size or Result below
    // would show it.
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(KVZ7_Start(&m.h), KVZ7_OK);
        // The next frame taken is still whole: its status word right after its samples.
        Received r;
        QCOMPARE(takeFrame(m, r), KVZ7_OK);
        QCOMPARE(r.frame.size, 4000);
        QCOMPARE(int(r.frame.status.Result), 0);
    }
}

void tst_ModuleBehaviour::groupTakesTheSameFrames()
{
    TKVZ7_CONFIG slaveCfg = megahertzConfig(1000);
    slaveCfg.GroupMode = KVZ7_GROUP_SLAVE;
    TKVZ7_CONFIG masterCfg = megahertzConfig(1000);
    masterCfg.GroupMode = KVZ7_GROUP_MASTER;
    Kvz7TestModule slave, master;
    // The application's order: slaves first, masters last.
    QCOMPARE(slave.startWith(kCrate, 3, slaveCfg), KVZ7_OK);
    QCOMPARE(master.startWith(kCrate, 2, masterCfg), KVZ7_OK);
    // A slave takes its triggers from the master, so a software start on it is refused.
    QCOMPARE(KVZ7_FrameStart(&slave.h), KVZ7_ERR_WRONG_SYNC_MODE);
    // Many frames: every trigger instant must map to the same sample on the slave.
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(KVZ7_FrameStart(&master.h), KVZ7_OK);
        Received a, b;
        QCOMPARE(takeFrame(master, a), KVZ7_OK);
        QCOMPARE(takeFrame(slave, b), KVZ7_OK);
        // Zero flags on both sides show that neither module skipped a trigger or lost data, so the
        // frames compared belong to the same trigger.
        QCOMPARE(int(a.frame.status.Flags), 0);
        QCOMPARE(int(b.frame.status.Flags), 0);
        // Same signals on the same crate clock: the same instants give the same samples.
        const auto x = a.frame.channel(0), y = b.frame.channel(0);
        QCOMPARE(x.size(), y.size());
        double worst = 0;
        for (size_t k = 0; k < x.size(); ++k)
            worst = std::max(worst, std::fabs(x[k] - y[k]));
        // The limit is one converter code on the 10 V range, 10/13000 = 0.77 mV, with 1 % to spare
        // for rounding. A slip of one sample would stand out: the 1234 Hz sine of 1 V changes by
        // up to 2π * 1234 / 1000000 = 7.75 mV per sample, about ten codes.
        QVERIFY2(worst <= 10.0 / 13000 * 1.01, qPrintable(QString::number(worst)));
    }
}

void tst_ModuleBehaviour::slaveWithoutMasterWaits()
{
    TKVZ7_CONFIG cfg = megahertzConfig(500);
    cfg.GroupMode = KVZ7_GROUP_SLAVE;
    cfg.SyncMode = KVZ7_SYNC_PERIODIC; // its own synchronisation does not count
    cfg.FrameFreqDiv = 999;
    Kvz7TestModule slave;
    QCOMPARE(slave.startWith(kCrate, 3, cfg), KVZ7_OK);
    uint32_t event = 0;
    QElapsedTimer t;
    t.start();
    // With a period of 1 ms, some 400 triggers would fall into this time if the slave followed its
    // own setting, so one event is enough to fail.
    while (t.elapsed() < 400) {
        QCOMPARE(KVZ7_WaitEvent(&slave.h, &event, nullptr, 100), KVZ7_OK);
        QCOMPARE(event, uint32_t(KVZ7_EVENT_NONE));
    }
}

void tst_ModuleBehaviour::masterStartedFirstSlaveMissesSync()
{
    TKVZ7_CONFIG slaveCfg = megahertzConfig(500);
    slaveCfg.GroupMode = KVZ7_GROUP_SLAVE;
    TKVZ7_CONFIG masterCfg = megahertzConfig(500);
    masterCfg.GroupMode = KVZ7_GROUP_MASTER;
    Kvz7TestModule slave, master;
    // Opened and configured but deliberately not started, so that the master's first trigger
    // passes while the slave is not ready for it.
    QCOMPARE(slave.open(kCrate, 3), KVZ7_OK);
    QCOMPARE(slave.configure(slaveCfg), KVZ7_OK);
    QCOMPARE(master.startWith(kCrate, 2, masterCfg), KVZ7_OK);
    QCOMPARE(KVZ7_FrameStart(&master.h), KVZ7_OK);
    Received a;
    QCOMPARE(takeFrame(master, a), KVZ7_OK);
    // From here on the slave takes part. The next trigger gives it its first frame, and that frame
    // has to tell of the one it missed.
    QCOMPARE(KVZ7_Start(&slave.h), KVZ7_OK);
    QCOMPARE(KVZ7_FrameStart(&master.h), KVZ7_OK);
    Received b, s;
    QCOMPARE(takeFrame(master, b), KVZ7_OK);
    QCOMPARE(takeFrame(slave, s), KVZ7_OK);
    QCOMPARE(int(b.frame.status.Flags), 0);
    // Only this bit is tested, so other flags in the same frame would not fail the check. The
    // master's frame above must have no flags at all, because the master missed nothing.
    QCOMPARE(int(s.frame.status.Flags & KVZ7_FRAME_SYNC_SKIPPED), int(KVZ7_FRAME_SYNC_SKIPPED));
    // Only the first frame after the miss carries it.
    QCOMPARE(KVZ7_FrameStart(&master.h), KVZ7_OK);
    QCOMPARE(takeFrame(slave, s), KVZ7_OK);
    QCOMPARE(int(s.frame.status.Flags), 0);
}

void tst_ModuleBehaviour::flagsFromLoad_data()
{
    QTest::addColumn<int>("hist");
    QTest::addColumn<int>("frameFreqDiv");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("expected");
    // Triggers every 1 ms, frames of 2 ms: every other trigger comes while the frame is taken.
    QTest::newRow("skipped syncs 0x08") << 0 << 999 << 0 << 1 << int(KVZ7_FRAME_SYNC_SKIPPED);
    // Frames of 1.5 ms with 1.2 ms of pre-history, triggers every 1 ms: each trigger comes
    // after the previous frame ended, but its pre-history reaches back into that frame.
    QTest::newRow("short pre-history 0x10") << 1200 << 999 << 0 << 1 << int(KVZ7_FRAME_HIST_SHORT);
    // A small memory (5000 words, two frames) at 10 kwords/s: frames come faster than they go.
    QTest::newRow("overlap 0x04") << 0 << 9999 << 5 << 4 << int(KVZ7_FRAME_OVERLAP);
    // The control row: a 1.5 ms frame every 10 ms leaves 8.5 ms free, far more than the 0.1 ms of
    // pre-history needs.
    QTest::newRow("no load, no flags") << 100 << 9999 << 0 << 1 << 0;
}

void tst_ModuleBehaviour::flagsFromLoad()
{
    QFETCH(int, hist);
    QFETCH(int, frameFreqDiv);
    QFETCH(int, rate);
    QFETCH(int, slot);
    QFETCH(int, expected);
    Kvz7TestModule m;
    TKVZ7_CONFIG c = megahertzConfig(slot == 4 ? 1000 : 1500, false);
    // The row's name picks the frame size here, so renaming the row changes the test. 2000 samples
    // make the 2 ms frame that the row's comment speaks of.
    if (QByteArray(QTest::currentDataTag()).startsWith("skipped"))
        c.FrameSize = 2000;
    // In the pre-history row 1200 of the 1500 samples lie before the trigger, so a frame ends 0.3
    // ms after it. The next trigger comes 0.7 ms later, too soon to collect 1.2 ms of new history.
    c.HistSize = uint32_t(hist);
    c.SyncMode = KVZ7_SYNC_PERIODIC;
    c.FrameFreqDiv = uint32_t(frameFreqDiv);
    c.IntfTransfRate = uint8_t(rate);
    QCOMPARE(m.startWith(kCrate, slot, c), KVZ7_OK);
    uint16_t seen = 0;
    int frames = 0;
    for (int i = 0; i < 5; ++i) {
        Received r;
        QCOMPARE(takeFrame(m, r, KVZ7_PROC_VOLTS, 5000), KVZ7_OK);
        QCOMPARE(int(r.frame.status.Result), 0);
        // Frame 0 is taken but its flags are left out, so what is collected comes from the four
        // frames after it.
        if (i > 0) // the first frame after the start
            seen |= r.frame.status.Flags;
        ++frames;
    }
    // Compares all collected flags at once: the expected one must have appeared in at least one
    // frame, and no other may have appeared in any.
    QCOMPARE(int(seen), expected);
}

void tst_ModuleBehaviour::writeSuspensionKeepsFrames_data()
{
    QTest::addColumn<bool>("suspend");
    QTest::newRow("overwriting") << false;
    QTest::newRow("automatic write suspension") << true;
}

void tst_ModuleBehaviour::writeSuspensionKeepsFrames()
{
    QFETCH(bool, suspend);
    Kvz7TestModule m;
    TKVZ7_CONFIG c = megahertzConfig(1000, false);
    c.SyncMode = KVZ7_SYNC_PERIODIC;
    c.FrameFreqDiv = 9999; // 100 frames/s of 1001 words, 10 kwords/s: ten times too many
    c.IntfTransfRate = 5;
    c.Flags = suspend ? KVZ7_FLAG_AUTO_SUSPEND : 0;
    QCOMPARE(m.startWith(kCrate, 4, c), KVZ7_OK);
    std::vector<uint32_t> seqs;
    for (int i = 0; i < 5; ++i) {
        Received r;
        QCOMPARE(takeFrame(m, r, KVZ7_PROC_VOLTS, 5000), KVZ7_OK);
        seqs.push_back(r.seq);
    }
    // A suspended module loses no frame it has taken; an overwriting one loses the oldest.
    bool gap = false;
    // Numbers such as 0, 1, 2 leave gap false, while 0, 1, 5 set it.
    for (size_t i = 1; i < seqs.size(); ++i)
        gap |= seqs[i] != seqs[i - 1] + 1;
    // Works in both directions: the overwriting row must lose frames, which proves that the load
    // is high enough for the suspension row to mean something.
    QCOMPARE(gap, !suspend);
}

void tst_ModuleBehaviour::statusWords()
{
    Kvz7TestModule m;
    TKVZ7_CONFIG c = megahertzConfig(100);
    c.Flags = KVZ7_FLAG_STATUS_WORDS;
    QCOMPARE(m.startWith(kCrate, 1, c), KVZ7_OK);
    int statusEvents = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 600) {
        // The interval starts with a value that fails the check below, so a call that returned
        // KVZ7_OK without filling it in would be noticed.
        uint32_t event = 0, interval = 99999;
        // No frame is ever triggered in this test, so status words are what ends these waits. 500
        // ms is five times slot 1's status period.
        QCOMPARE(KVZ7_WaitEvent(&m.h, &event, nullptr, 500), KVZ7_OK);
        statusEvents += event == KVZ7_EVENT_STATUS;
        QCOMPARE(KVZ7_GetLastWordInterval(&m.h, &interval), KVZ7_OK);
        QVERIFY2(interval < 400, qPrintable(QString::number(interval))); // status every 100 ms
    }
    // About six are due in 600 ms; asking for three leaves room for a slow machine.
    QVERIFY2(statusEvents >= 3, qPrintable(QString::number(statusEvents)));
    // Without the flag no status words come.
    QCOMPARE(KVZ7_Stop(&m.h), KVZ7_OK);
    c.Flags = 0;
    QCOMPARE(m.configure(c), KVZ7_OK);
    QCOMPARE(KVZ7_Start(&m.h), KVZ7_OK);
    t.restart();
    // Four status periods, during which every wait must end empty. A status event left over from
    // before the stop would fail here too.
    while (t.elapsed() < 400) {
        uint32_t event = 0;
        QCOMPARE(KVZ7_WaitEvent(&m.h, &event, nullptr, 100), KVZ7_OK);
        QCOMPARE(event, uint32_t(KVZ7_EVENT_NONE));
    }
}

void tst_ModuleBehaviour::stalledStatusWords()
{
    // The worker gives up above 10000 ms without a word: this takes that long, once.
    Kvz7TestModule m;
    TKVZ7_CONFIG c = megahertzConfig(100);
    c.Flags = KVZ7_FLAG_STATUS_WORDS;
    QCOMPARE(m.startWith(kCrate, 1, c), KVZ7_OK);
    uint32_t interval = 0, event = 0;
    // Waits for one status word before the stall, so that the growing interval measured below
    // starts from a working stream.
    QCOMPARE(KVZ7_WaitEvent(&m.h, &event, nullptr, 500), KVZ7_OK);
    QCOMPARE(event, uint32_t(KVZ7_EVENT_STATUS));
    QVERIFY(emu->setFault(kCrate, 1, "stall_status", "1"));
    QElapsedTimer t;
    t.start();
    uint32_t last = 0;
    while (t.elapsed() < 12000) {
        QCOMPARE(KVZ7_WaitEvent(&m.h, &event, nullptr, 500), KVZ7_OK);
        QCOMPARE(KVZ7_GetLastWordInterval(&m.h, &interval), KVZ7_OK);
        // The interval is read at slightly irregular moments, hence the 50 ms of tolerance.
        QVERIFY(interval + 50 >= last); // grows while stalled
        last = interval;
        if (interval > 10000)
            break;
    }
    QVERIFY2(interval > 10000, qPrintable(QString::number(interval)));
    // With a reading about every 500 ms, the first one above 10000 is due at roughly 10.5 s.
    // Passing much later would mean that the interval runs slower than real time.
    QVERIFY(t.elapsed() < 11500);
    // Status words again: the interval drops.
    QVERIFY(emu->clearFaults(kCrate, 1));
    // Return codes are ignored here because the condition is simply tried again, for up to 2 s,
    // until the interval has dropped.
    QVERIFY(QTest::qWaitFor([&] {
        KVZ7_WaitEvent(&m.h, &event, nullptr, 100);
        KVZ7_GetLastWordInterval(&m.h, &interval);
        return interval < 500;
    }, 2000));
}

void tst_ModuleBehaviour::testModeCounter()
{
    Kvz7TestModule m;
    TKVZ7_CONFIG c = Kvz7TestModule::config(40000, false);
    c.Flags = KVZ7_FLAG_TEST_MODE;
    QCOMPARE(m.startWith(kCrate, 8, c), KVZ7_OK);
    // 80000 data words and the status word at the end. The counter checks below pass 80000 so that
    // the status word is not taken for a counter value.
    QCOMPARE(m.h.FrameWordCount, 80001u);
    // Counts the places where the upper 16 bits of a word do not follow from the word before. The
    // counter has 63949 values, so words[63948] holds 63948 and words[63949] holds 0 again in the
    // first frame. `wrapped` is only ever set, never cleared, and the step from one frame to the
    // next is not checked.
    auto mismatches = [](const std::vector<uint32_t> &w, size_t n, bool &wrapped) {
        int bad = 0;
        for (size_t i = 1; i < n; ++i) {
            const uint32_t prev = w[i - 1] >> 16, cur = w[i] >> 16;
            wrapped |= prev == 63948 && cur == 0;
            bad += cur != (prev == 63948 ? 0 : prev + 1);
        }
        return bad;
    };
    std::vector<uint32_t> words;
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    QCOMPARE(m.nextFrame(words, 5000), KVZ7_OK);
    auto f = m.convert(words, 0);
    QCOMPARE(f.rc, KVZ7_OK);
    QCOMPARE(f.size, 80000);
    QCOMPARE(f.channel(1).size(), size_t(0)); // channel 1 only
    bool wrapped = false;
    QCOMPARE(mismatches(words, 80000, wrapped), 0);
    QVERIFY(wrapped); // 0..63948, then 0 again
    QCOMPARE(words[0] >> 16, 0u);
    // Broken once: exactly one mismatch in the next frame, none after.
    QVERIFY(emu->setFault(kCrate, 8, "break_counter", "1"));
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    QCOMPARE(m.nextFrame(words, 5000), KVZ7_OK);
    // One mismatch means that the counter jumps and goes on from its new value: 5, 6, 100, 101 has
    // one bad step. A single altered word, as in 5, 6, 100, 8, would give two.
    QCOMPARE(mismatches(words, 80000, wrapped), 1);
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    QCOMPARE(m.nextFrame(words, 5000), KVZ7_OK);
    QCOMPARE(mismatches(words, 80000, wrapped), 0);
}

void tst_ModuleBehaviour::zeroOffset()
{
    Kvz7TestModule m;
    QCOMPARE(m.open(kCrate, 5), KVZ7_OK);
    QCOMPARE(KVZ7_MeasAdcZeroOffset(&m.h, 0), KVZ7_ERR_BAD_CONFIG); // never configured
    TKVZ7_CONFIG c = megahertzConfig(20000);
    c.Channels[0].Mode = KVZ7_MODE_ZERO; // input shorted: only the converter's own zero
    c.Channels[1].Range = 3;
    QCOMPARE(m.configure(c), KVZ7_OK);
    // The channels are set up by now, so the refusal is due to the second argument and not to a
    // missing configuration.
    QCOMPARE(KVZ7_MeasAdcZeroOffset(&m.h, 1), KVZ7_ERR_BAD_ARGUMENT);
    QCOMPARE(KVZ7_MeasAdcZeroOffset(&m.h, 0), KVZ7_OK);
    // The measurement leaves its results in the handle, in converter codes, and the conversion
    // with KVZ7_PROC_ZERO_OFFSET below depends on them. They must match slot 5's zero_offset, 3.4
    // and -2.7.
    const double z0 = m.h.ZeroOffset[0], z1 = m.h.ZeroOffset[1];
    QVERIFY2(std::fabs(z0 - 3.4) < 0.05, qPrintable(QString::number(z0)));
    QVERIFY2(std::fabs(z1 + 2.7) < 0.05, qPrintable(QString::number(z1)));
    QCOMPARE(KVZ7_Start(&m.h), KVZ7_OK);
    // Measuring is refused once the module is started, so it has to come between configure and
    // start.
    QCOMPARE(KVZ7_MeasAdcZeroOffset(&m.h, 0), KVZ7_ERR_STARTED);
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    std::vector<uint32_t> words;
    QCOMPARE(m.nextFrame(words), KVZ7_OK);
    // The same words are converted several times with different flags, so the differences come
    // from the conversion alone. With flags 0 the values are plain codes and still contain the
    // zero.
    const auto raw = m.convert(words, 0);
    const auto fixed = m.convert(words, KVZ7_PROC_ZERO_OFFSET);
    QVERIFY2(std::fabs(mean(raw.channel(0)) - 3.4) < 0.1, qPrintable(QString::number(mean(raw.channel(0)))));
    // Half a code also accepts a correction rounded to whole codes: 3.4 less 3 leaves 0.4, and
    // -2.7 plus 3 leaves 0.3.
    QVERIFY2(std::fabs(mean(fixed.channel(0))) < 0.5, qPrintable(QString::number(mean(fixed.channel(0)))));
    QVERIFY2(std::fabs(mean(fixed.channel(1))) < 0.5, qPrintable(QString::number(mean(fixed.channel(1)))));
    // In volts the offset goes with the channel's range.
    const auto volts = m.convert(words, KVZ7_PROC_ZERO_OFFSET | KVZ7_PROC_VOLTS);
    // Channel 2 measures on 1 V over 13000 codes, so half a code is about 38 µV. Its uncorrected
    // zero of -2.7 codes would be about -208 µV.
    QVERIFY(std::fabs(mean(volts.channel(1))) < 0.5 * 1.0 / 13000);
}

void tst_ModuleBehaviour::responseCorrection_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("f");
    // Slot, channel and frequency have to match the sines in kConfig, since the fit looks for
    // exactly this frequency.
    QTest::newRow("1 MHz") << 6 << 0 << 1e6;
    QTest::newRow("2 MHz") << 6 << 1 << 2e6;
    QTest::newRow("3 MHz") << 7 << 0 << 3e6;
    QTest::newRow("4 MHz") << 7 << 1 << 4e6;
}

void tst_ModuleBehaviour::responseCorrection()
{
    QFETCH(int, slot);
    QFETCH(int, channel);
    QFETCH(double, f);
    Kvz7TestModule m;
    // Uses the full 10 MHz rate and not megahertzConfig: at 1 MHz all four frequencies would be
    // whole multiples of the sample rate and look like a constant.
    TKVZ7_CONFIG c = Kvz7TestModule::config(8000);
    c.Channels[0].Range = c.Channels[1].Range = 2; // 1.5 V on 2 V
    QCOMPARE(m.startWith(kCrate, slot, c), KVZ7_OK);
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    std::vector<uint32_t> words;
    QCOMPARE(m.nextFrame(words), KVZ7_OK);
    const double raw = amplitudeAt(m.convert(words, KVZ7_PROC_VOLTS).channel(channel), f, 10e6, 20);
    const double flat = amplitudeAt(m.convert(words, KVZ7_PROC_VOLTS | KVZ7_PROC_AFC).channel(channel), f, 10e6, 20);
    // Decibels relative to the 1.5 V that the channels are fed with: the -0.5 dB expected at 2 MHz
    // is an amplitude of about 1.416 V.
    const double rawDb = 20 * std::log10(raw / 1.5), flatDb = 20 * std::log10(flat / 1.5);
    if (f == 2e6)
        QVERIFY2(std::fabs(rawDb + 0.5) < 0.02, qPrintable(QString::number(rawDb))); // the module's droop
    // Makes sure there is a droop to correct; without one the flatness check would pass even if
    // the correction did nothing. The limit of 0.05 dB there is about 0.6 % of the amplitude.
    QVERIFY2(rawDb < -0.1, qPrintable(QString::number(rawDb)));
    QVERIFY2(std::fabs(flatDb) < 0.05, qPrintable(QStringLiteral("%1 dB, uncorrected %2 dB").arg(flatDb).arg(rawDb)));
}

void tst_ModuleBehaviour::faultDropMidFrame()
{
    Kvz7TestModule m;
    QCOMPARE(m.startWith(kCrate, 8, megahertzConfig(1000)), KVZ7_OK);
    // Armed after the start and before the trigger, so the connection breaks inside this frame,
    // which has 2001 words.
    QVERIFY(emu->setFault(kCrate, 8, "drop_after_words", "700"));
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    QElapsedTimer t;
    t.start();
    uint32_t event = 0;
    int32_t rc = KVZ7_OK;
    while (rc == KVZ7_OK && event != KVZ7_EVENT_FRAME_READY)
        rc = KVZ7_WaitEvent(&m.h, &event, nullptr, 500);
    QCOMPARE(rc, KVZ7_OK); // the frame began
    // The 700 words that came are received, then the break is reported, never a hang.
    std::vector<uint32_t> words(m.h.FrameWordCount);
    uint32_t got = 0;
    int32_t r = 0;
    // A result of zero or more is a number of words and is added up; a negative one is the error
    // code, ends the loop and stays in r for the check below.
    while ((r = KVZ7_Recv(&m.h, words.data() + got, nullptr, uint32_t(words.size()) - got, 200)) >= 0 &&
           t.elapsed() < 3000)
        got += uint32_t(r);
    QCOMPARE(r, KVZ7_ERR_CONNECTION_LOST);
    QCOMPARE(got, 700u);
    QVERIFY(t.elapsed() < 2000);
    // Once the words are used up, other calls report the same loss too, and not just the receive
    // that met it first.
    QCOMPARE(KVZ7_WaitEvent(&m.h, &event, nullptr, 500), KVZ7_ERR_CONNECTION_LOST);
    QCOMPARE(KVZ7_SetADC(&m.h), KVZ7_ERR_CONNECTION_LOST);
    // The module is free again for a new open.
    QCOMPARE(KVZ7_Close(&m.h), KVZ7_OK);
    // The emulator may need a moment to notice the break and release the slot, so the open is
    // retried for up to 3 s.
    QVERIFY(QTest::qWaitFor([&] {
        const int32_t o = m.open(kCrate, 8);
        return o == KVZ7_OK;
    }, 3000));
}

void tst_ModuleBehaviour::faultFrameSize_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("result");
    // With n = FrameWordCount words taken: one sample short shows the status word early, one
    // sample long leaves no status word within the n words.
    QTest::newRow("one sample short") << -1 << 998 << 0;
    // A sample is one word per channel, two here. One short gives 998 data words with the status
    // word right behind them. One long gives 1002, so the status word falls outside the 1001 words
    // taken, all of which then count as data.
    QTest::newRow("one sample long") << 1 << 1001 << int(KVZ7_RESULT_WRONG_SIZE);
}

void tst_ModuleBehaviour::faultFrameSize()
{
    QFETCH(int, delta);
    QFETCH(int, size);
    QFETCH(int, result);
    Kvz7TestModule m;
    QCOMPARE(m.startWith(kCrate, 8, megahertzConfig(500)), KVZ7_OK);
    QVERIFY(emu->setFault(kCrate, 8, "wrong_size", QString::number(delta)));
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    // A second frame completes the word count of a short one.
    QTest::qWait(50);
    // The short frame brings 999 words in all, and the receive in takeFrame waits for 1001. The
    // missing two are the first words of this second frame.
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    Received r;
    QCOMPARE(takeFrame(m, r), KVZ7_OK);
    QCOMPARE(r.frame.size, size); // the worker's test: size != FrameWordCount - 1 (1000)
    QCOMPARE(int(r.frame.status.Result), result);
}

void tst_ModuleBehaviour::faultFrameStatus_data()
{
    QTest::addColumn<int>("result");
    QTest::newRow("Result 1") << 1;
    QTest::newRow("Result 2") << 2;
    QTest::newRow("Result 3") << 3;
}

void tst_ModuleBehaviour::faultFrameStatus()
{
    QFETCH(int, result);
    Kvz7TestModule m;
    QCOMPARE(m.startWith(kCrate, 8, megahertzConfig(300)), KVZ7_OK);
    QVERIFY(emu->setFault(kCrate, 8, "bad_status", QString::number(result)));
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    Received r;
    // KVZ7_OK although the module reports an error: the transfer and the conversion worked, and
    // the injected code is passed on in the status.
    QCOMPARE(takeFrame(m, r), KVZ7_OK);
    QCOMPARE(r.frame.size, 600);
    QCOMPARE(int(r.frame.status.Result), result);
    // One frame only.
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    QCOMPARE(takeFrame(m, r), KVZ7_OK);
    QCOMPARE(int(r.frame.status.Result), 0);
}

// Supplies a main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_ModuleBehaviour)
#include "tst_ModuleBehaviour.moc"
