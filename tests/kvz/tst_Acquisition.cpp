// Acquisition against the emulator: software, periodic and continuous frames, the interface
// rate, conversion of known signals in volts and codes, the extra data bit, the input modes.
#include "EmulatorProcess.h"
#include "Kvz7TestModule.h"
#include "SineFit.h"
#include "kvz7api.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

const char *kCrate = "ACQ-1";

// Noise and zero offsets are off, so a sample differs from its signal by little more than the
// rounding to a code, and the tests can use limits of about one code. The firmware counts as
// loaded from the start, which lets a test configure a slot without loading any. Tests pick a slot
// by the signals it carries, so changing a signal here changes the numbers they expect.
const char *kConfig = R"({"crates": [{"serial": "ACQ-1", "type": 30, "modules": [
  {"slot": 1, "serial": "S1", "fpga_loaded": true, "adc_noise_codes": 0, "zero_offset": [0, 0],
   "channels": [{"signal": "sine", "frequency": 1000, "amplitude": 1.0},
                {"signal": "sine", "frequency": 10000, "amplitude": 0.25}]},
  {"slot": 2, "serial": "S2", "fpga_loaded": true, "adc_noise_codes": 0, "zero_offset": [0, 0],
   "channels": [{"signal": "square", "frequency": 1000, "amplitude": 0.5, "offset": 0.2},
                {"signal": "triangle", "frequency": 2000, "amplitude": 2.0}]},
  {"slot": 3, "serial": "S3", "fpga_loaded": true, "adc_noise_codes": 0, "zero_offset": [0, 0],
   "channels": [{"signal": "dc", "offset": 1.234},
                {"signal": "noise", "noise_rms": 0.1}]},
  {"slot": 4, "serial": "S4", "fpga_loaded": true, "adc_noise_codes": 0, "zero_offset": [0, 0],
   "channels": [{"signal": "sine", "frequency": 1000, "amplitude": 15.0},
                {"signal": "sine", "frequency": 1000, "amplitude": 1.0, "harmonics": [-40, -50]}]},
  {"slot": 5, "serial": "S5", "fpga_loaded": true, "adc_noise_codes": 0, "zero_offset": [0, 0],
   "sync_in": {"frequency": 1000, "duty": 0.5},
   "channels": [{"signal": "sine", "frequency": 1000, "amplitude": 1.0},
                {"signal": "sine", "frequency": 1000, "amplitude": 1.0}]}
]}]})";

// An empty x gives 0 / 0, a NaN, which fails the limit checks that use this mean.
double mean(const std::vector<double> &x) { return std::accumulate(x.begin(), x.end(), 0.0) / double(x.size()); }

TKVZ7_CONFIG oneMegahertz(uint32_t frameSize, bool both = true)
{
    TKVZ7_CONFIG c = Kvz7TestModule::config(frameSize, both);
    // The field holds the divisor less one: 10 MHz / (9 + 1).
    c.AdcFreqDiv = 9; // 1 MHz
    return c;
}

} // namespace

// One emulator process serves the whole class. The tests keep their module handles in local
// objects, whose destructors stop and close them, so the next test can open the same slot again,
// also after a failed check.
class tst_Acquisition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void softwareStart();
    void sineInVoltsAndCodes_data();
    void sineInVoltsAndCodes();
    void periodicFrames();
    void continuousBlocks();
    void transferRateLimit_data();
    void transferRateLimit();
    void signalShapes();
    void clippingAndHarmonics();
    void inputModes_data();
    void inputModes();
    void extraDataBit_data();
    void extraDataBit();
    void stopDropsPendingWords();

private:
    std::unique_ptr<EmulatorProcess> emu;
};

void tst_Acquisition::initTestCase()
{
    emu = std::make_unique<EmulatorProcess>(QStringList{}, QString::fromUtf8(kConfig));
    // When this check fails, Qt Test runs none of the test functions, so they can rely on a
    // running emulator.
    QVERIFY2(emu->start(), qPrintable(emu->errorString()));
}

void tst_Acquisition::cleanupTestCase()
{
    emu->stop();
    // The emulator's own error output becomes the failure message.
    QVERIFY2(emu->exitedCleanly(), emu->standardError().constData());
}

// Runs after each test and each data row. The emulator lives on between them, so a fault left in a
// slot would reach the next test. The range covers the five slots of kConfig.
void tst_Acquisition::cleanup()
{
    for (int slot = 1; slot <= 5; ++slot)
        emu->clearFaults(kCrate, slot);
}

void tst_Acquisition::softwareStart()
{
    Kvz7TestModule m;
    QCOMPARE(m.open(kCrate, 1), KVZ7_OK);
    QCOMPARE(m.configure(oneMegahertz(500)), KVZ7_OK);
    // Being configured is not enough: a frame start is accepted only once the acquisition runs.
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_ERR_NOT_STARTED);
    QCOMPARE(KVZ7_Start(&m.h), KVZ7_OK);
    // Nothing comes without a frame start.
    uint32_t event = 99;
    // A wait that runs out is not an error here. event starts at 99, so the next check also proves
    // that the call wrote KVZ7_EVENT_NONE into it.
    QCOMPARE(KVZ7_WaitEvent(&m.h, &event, nullptr, 300), KVZ7_OK);
    QCOMPARE(event, uint32_t(KVZ7_EVENT_NONE));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
        std::vector<uint32_t> words;
        QCOMPARE(m.nextFrame(words), KVZ7_OK);
        // Two channels of 500 samples make 1000 words, and the status word is one more. convert
        // takes that word out again, so f.size is 1000.
        QCOMPARE(words.size(), size_t(1001));
        const auto f = m.convert(words, KVZ7_PROC_VOLTS);
        QCOMPARE(f.rc, KVZ7_OK);
        QCOMPARE(f.size, 1000);
        QCOMPARE(int(f.status.Result), 0);
        QCOMPARE(f.channel(0).size(), size_t(500));
        QCOMPARE(f.channel(1).size(), size_t(500));
    }
    // Three starts gave three frames, and no further event is left over.
    QCOMPARE(KVZ7_WaitEvent(&m.h, &event, nullptr, 200), KVZ7_OK);
    QCOMPARE(event, uint32_t(KVZ7_EVENT_NONE));
    // Software start needs SyncMode 0.
    QCOMPARE(KVZ7_Stop(&m.h), KVZ7_OK);
    TKVZ7_CONFIG periodic = oneMegahertz(500);
    periodic.SyncMode = KVZ7_SYNC_PERIODIC;
    // The frame rate is 1 MHz / (FrameFreqDiv + 1), here one frame per second. The sync mode alone
    // makes the frame start below fail.
    periodic.FrameFreqDiv = 999999;
    QCOMPARE(m.configure(periodic), KVZ7_OK);
    QCOMPARE(KVZ7_Start(&m.h), KVZ7_OK);
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_ERR_WRONG_SYNC_MODE);
}

void tst_Acquisition::sineInVoltsAndCodes_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<double>("volts");
    QTest::addColumn<int>("div");
    QTest::newRow("2 V range, 1 MHz") << 2 << 2.0 << 9;
    QTest::newRow("10 V range, 1 MHz") << 0 << 10.0 << 9;
    // The 1.0 V sine on channel 1 just fills this range, so its peak is 13000 codes.
    QTest::newRow("1 V range, 2 MHz") << 3 << 1.0 << 4;
}

void tst_Acquisition::sineInVoltsAndCodes()
{
    QFETCH(int, range);
    QFETCH(double, volts);
    QFETCH(int, div);
    // A div of 9 gives 1 MHz and 4 gives 2 MHz. The handle has to report the same rate after the
    // start.
    const double fs = 10e6 / (div + 1);
    Kvz7TestModule m;
    TKVZ7_CONFIG c = Kvz7TestModule::config(4000);
    c.AdcFreqDiv = uint16_t(div);
    c.Channels[0].Range = uint8_t(range);
    c.Channels[1].Range = uint8_t(range);
    QCOMPARE(m.startWith(kCrate, 1, c), KVZ7_OK);
    QCOMPARE(double(m.h.AdcFreq), fs);
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    std::vector<uint32_t> words;
    QCOMPARE(m.nextFrame(words), KVZ7_OK);
    // Full scale is 13000 codes in each range, so one code is about 0.77 mV on the 10 V range and
    // 0.077 mV on the 1 V range.
    const double code = volts / 13000;
    const auto v = m.convert(words, KVZ7_PROC_VOLTS);
    QCOMPARE(v.rc, KVZ7_OK);
    // The fit finds the phase by itself, so it does not matter where in the sine the frame began.
    // 4000 samples hold whole periods of both signals at either rate.
    const SineFit f1 = fitSine(v.channel(0), 1000.0, fs);
    const SineFit f2 = fitSine(v.channel(1), 10000.0, fs);
    QVERIFY2(std::fabs(f1.amplitude - 1.0) < code, qPrintable(QString::number(f1.amplitude, 'g', 10)));
    QVERIFY2(std::fabs(f2.amplitude - 0.25) < code, qPrintable(QString::number(f2.amplitude, 'g', 10)));
    // At 1 MHz the 1 kHz sine moves by up to 6.3 mV per sample, about 8 codes on the 10 V range. A
    // sample lost in the middle of the frame would therefore push the residual past one code.
    QVERIFY2(f1.maxResidual < code, qPrintable(QString::number(f1.maxResidual / code)));
    QVERIFY2(f2.maxResidual < code, qPrintable(QString::number(f2.maxResidual / code)));
    QVERIFY(std::fabs(f1.dc) < code);
    // The same words in codes.
    const auto k = m.convert(words, 0);
    const auto ch1 = k.channel(0);
    // Without KVZ7_PROC_VOLTS the values are whole codes held in doubles.
    QVERIFY(std::all_of(ch1.begin(), ch1.end(), [](double x) { return x == std::round(x); }));
    const SineFit c1 = fitSine(ch1, 1000.0, fs);
    // 1.0 V is 6500 codes on the 2 V range, 1300 on the 10 V range and 13000 on the 1 V range.
    QVERIFY2(std::fabs(c1.amplitude - 13000.0 / volts) < 1.0, qPrintable(QString::number(c1.amplitude)));
}

void tst_Acquisition::periodicFrames()
{
    Kvz7TestModule m;
    TKVZ7_CONFIG c = oneMegahertz(200);
    c.SyncMode = KVZ7_SYNC_PERIODIC;
    c.FrameFreqDiv = 9999; // 100 Hz
    QCOMPARE(m.startWith(kCrate, 1, c), KVZ7_OK);
    QCOMPARE(double(m.h.FrameFreq), 100.0);
    std::vector<uint32_t> words;
    QCOMPARE(m.nextFrame(words), KVZ7_OK); // the first frame sets the clock
    QElapsedTimer t;
    t.start();
    int frames = 0;
    while (t.elapsed() < 600) {
        // The words are fetched and converted within the timed loop, so the test also needs the
        // reader to keep up with 100 frames a second.
        QCOMPARE(m.nextFrame(words, 1000), KVZ7_OK);
        const auto f = m.convert(words, KVZ7_PROC_VOLTS);
        QCOMPARE(f.rc, KVZ7_OK);
        QCOMPARE(f.size, 400);
        QCOMPARE(int(f.status.Result), 0);
        QCOMPARE(int(f.status.Flags), 0);
        ++frames;
    }
    // Uses the time that really passed, since the last frame can end after the 600 ms: 60 frames
    // in 605 ms give 99.2 per second.
    const double rate = frames * 1000.0 / double(t.elapsed());
    QVERIFY2(rate > 85 && rate < 115, qPrintable(QString::number(rate)));
}

void tst_Acquisition::continuousBlocks()
{
    Kvz7TestModule m;
    TKVZ7_CONFIG c = Kvz7TestModule::config(1000, false);
    c.SyncMode = KVZ7_SYNC_CONTINUOUS;
    c.AdcFreqDiv = 9;
    // The two dividers multiply: 10 MHz / (9 + 1) / (9 + 1). A rate above the interface's would
    // not let all samples through, and the single sine expected below would break.
    c.AdcDcmCnt = 9; // 100 kHz: within the 500 kwords/s interface
    c.Channels[0].Range = 2;
    QCOMPARE(m.startWith(kCrate, 1, c), KVZ7_OK);
    // One channel of 1000 samples; a continuous block has no status word, which is also why
    // convert is called without a status below.
    QCOMPARE(m.h.FrameWordCount, 1000u);
    std::vector<uint32_t> words;
    QElapsedTimer t;
    t.start();
    std::vector<double> all;
    for (int block = 0; block < 30; ++block) {
        QCOMPARE(m.receive(words, m.h.FrameWordCount), KVZ7_OK);
        const auto f = m.convert(words, KVZ7_PROC_VOLTS, false);
        QCOMPARE(f.rc, KVZ7_OK);
        QCOMPARE(f.size, 1000);
        all.insert(all.end(), f.values.begin(), f.values.end());
    }
    // 30000 words at 100 kHz take about 0.3 s.
    const double rate = 30000.0 / (double(t.elapsed()) / 1000.0);
    QVERIFY2(rate > 80e3 && rate < 120e3, qPrintable(QString::number(rate)));
    // Blocks follow each other without a gap: one sine across all of them.
    const SineFit f = fitSine(all, 1000.0, 100e3);
    // The limit is one code of the 2 V range. At 100 kHz the sine moves by up to 63 mV per sample,
    // some 400 codes, so a single sample missing between two blocks would shift the phase of the
    // rest and show up in the residual.
    QVERIFY2(std::fabs(f.amplitude - 1.0) < 2.0 / 13000, qPrintable(QString::number(f.amplitude)));
    QVERIFY2(f.maxResidual < 2.0 / 13000, qPrintable(QString::number(f.maxResidual * 13000 / 2)));
}

void tst_Acquisition::transferRateLimit_data()
{
    // index goes into IntfTransfRate, where a larger value means a slower interface: 0 is 500
    // kwords/s and 5 is 10 kwords/s.
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("wordsPerSecond");
    QTest::newRow("10 kwords/s") << 5 << 10e3;
    QTest::newRow("50 kwords/s") << 3 << 50e3;
    QTest::newRow("200 kwords/s") << 1 << 200e3;
    QTest::newRow("500 kwords/s") << 0 << 500e3;
}

void tst_Acquisition::transferRateLimit()
{
    QFETCH(int, index);
    QFETCH(double, wordsPerSecond);
    Kvz7TestModule m;
    TKVZ7_CONFIG c = Kvz7TestModule::config(1000);
    c.SyncMode = KVZ7_SYNC_CONTINUOUS; // 20 Mwords/s sampled, far above every rate
    c.IntfTransfRate = uint8_t(index);
    QCOMPARE(m.startWith(kCrate, 2, c), KVZ7_OK);
    // These words are not counted, so the rate is measured on a stream that is already running.
    // Zero words are accepted here, an error code is not.
    QVERIFY(m.drainFor(150) >= 0);
    QElapsedTimer t;
    t.start();
    const int64_t words = m.drainFor(600);
    // At 10 kwords/s about 6000 words arrive in 600 ms. An error code from drainFor is negative,
    // gives a negative rate and fails the check.
    const double rate = double(words) / (double(t.elapsed()) / 1000.0);
    QVERIFY2(rate > 0.85 * wordsPerSecond && rate < 1.15 * wordsPerSecond, qPrintable(QString::number(rate)));
}

void tst_Acquisition::signalShapes()
{
    Kvz7TestModule sq;
    QCOMPARE(sq.startWith(kCrate, 2, oneMegahertz(4000)), KVZ7_OK);
    QCOMPARE(KVZ7_FrameStart(&sq.h), KVZ7_OK);
    std::vector<uint32_t> words;
    QCOMPARE(sq.nextFrame(words), KVZ7_OK);
    const auto f = sq.convert(words, KVZ7_PROC_VOLTS);
    const double code = 10.0 / 13000;
    // Square: only its two levels, half the time each.
    const auto s = f.channel(0);
    int high = 0;
    for (double x : s) {
        // The offset of 0.2 V and the amplitude of 0.5 V put the levels at 0.7 V and -0.3 V, with
        // 0.2 V halfway between them for the count of high samples.
        QVERIFY2(std::fabs(x - 0.7) < code || std::fabs(x + 0.3) < code, qPrintable(QString::number(x)));
        high += x > 0.2;
    }
    // 4000 samples at 1 MHz are four whole periods, so 2000 are high wherever the frame starts.
    // The margin of 2 is for samples at an edge.
    QVERIFY(std::abs(high - 2000) <= 2);
    // Triangle: peaks at the amplitude, straight slopes of 4 A f / fs per sample.
    const auto tri = f.channel(1);
    // The slope is 4 * 2.0 * 2000 / 1e6 = 0.016 V per sample. A peak can fall between two samples,
    // so the highest one may lie up to a step below 2.0 V, plus one code of rounding.
    QVERIFY(std::fabs(*std::max_element(tri.begin(), tri.end()) - 2.0) < 4 * 2.0 * 2000 / 1e6 + code);
    QVERIFY(std::fabs(*std::min_element(tri.begin(), tri.end()) + 2.0) < 4 * 2.0 * 2000 / 1e6 + code);
    int straight = 0;
    // Only a step across a turn is shorter than 0.016 V, and there are two turns per 500 samples,
    // so nine tenths is an easy mark.
    for (size_t i = 1; i < tri.size(); ++i)
        straight += std::fabs(std::fabs(tri[i] - tri[i - 1]) - 0.016) < code;
    QVERIFY2(straight > int(tri.size()) * 9 / 10, qPrintable(QString::number(straight)));

    Kvz7TestModule dc;
    QCOMPARE(dc.startWith(kCrate, 3, oneMegahertz(20000)), KVZ7_OK);
    QCOMPARE(KVZ7_FrameStart(&dc.h), KVZ7_OK);
    QCOMPARE(dc.nextFrame(words), KVZ7_OK);
    const auto g = dc.convert(words, KVZ7_PROC_VOLTS);
    for (double x : g.channel(0))
        QVERIFY(std::fabs(x - 1.234) < code);
    const auto noise = g.channel(1);
    const double mu = mean(noise);
    double var = 0;
    for (double x : noise)
        var += (x - mu) * (x - mu);
    const double rms = std::sqrt(var / double(noise.size()));
    // With 20000 independent samples of 0.1 V rms the mean strays by about 0.0007 V and the rms by
    // about 0.0005 V, so both limits leave ample room for chance.
    QVERIFY2(std::fabs(mu) < 0.005, qPrintable(QString::number(mu)));
    QVERIFY2(std::fabs(rms - 0.1) < 0.01, qPrintable(QString::number(rms)));
}

void tst_Acquisition::clippingAndHarmonics()
{
    Kvz7TestModule m;
    QCOMPARE(m.startWith(kCrate, 4, oneMegahertz(4000)), KVZ7_OK);
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    std::vector<uint32_t> words;
    QCOMPARE(m.nextFrame(words), KVZ7_OK);
    // 15 V on the 10 V range: clipped at full scale, 13000 codes.
    const auto codes = m.convert(words, 0).channel(0);
    // The comparison is exact because codes are whole numbers and a clipped sample sits on the
    // limit itself.
    QCOMPARE(*std::max_element(codes.begin(), codes.end()), 13000.0);
    QCOMPARE(*std::min_element(codes.begin(), codes.end()), -13000.0);
    const auto clipped = std::count_if(codes.begin(), codes.end(), [](double x) { return std::fabs(x) == 13000.0; });
    // |sin| > 2/3 for a fraction 1 - 2 asin(2/3) / pi = 0.535 of the time.
    QVERIFY2(std::fabs(double(clipped) / double(codes.size()) - 0.535) < 0.02, qPrintable(QString::number(clipped)));
    // Harmonics at -40 and -50 dBc.
    const auto v = m.convert(words, KVZ7_PROC_VOLTS).channel(1);
    // The fundamental is 1.0 V, so an amplitude in volts is also its ratio to the fundamental: -40
    // dBc is 0.01 V, or 13 codes, and -50 dBc is 0.0032 V, about 4 codes, hence the wider limit
    // for h3. The frame holds whole periods of all three sines, so fitting one is not disturbed by
    // the others.
    const double h2 = fitSine(v, 2000.0, 1e6).amplitude, h3 = fitSine(v, 3000.0, 1e6).amplitude;
    QVERIFY2(std::fabs(20 * std::log10(h2) + 40) < 0.5, qPrintable(QString::number(h2)));
    QVERIFY2(std::fabs(20 * std::log10(h3) + 50) < 1.0, qPrintable(QString::number(h3)));
}

void tst_Acquisition::inputModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("expectedMean");
    QTest::addColumn<double>("expectedSpan");
    // The square wave of slot 2 has an amplitude of 0.5 V, hence a span of 1.0 V, around an offset
    // of 0.2 V.
    QTest::newRow("DC input keeps the offset") << 0 << 0.2 << 1.0;
    QTest::newRow("AC input drops it") << 1 << 0.0 << 1.0;
    QTest::newRow("own zero: nothing") << 2 << 0.0 << 0.0;
}

void tst_Acquisition::inputModes()
{
    QFETCH(int, mode);
    QFETCH(double, expectedMean);
    QFETCH(double, expectedSpan);
    Kvz7TestModule m;
    TKVZ7_CONFIG c = oneMegahertz(4000, false);
    c.Channels[0].Mode = uint8_t(mode);
    QCOMPARE(m.startWith(kCrate, 2, c), KVZ7_OK);
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    std::vector<uint32_t> words;
    QCOMPARE(m.nextFrame(words), KVZ7_OK);
    const auto x = m.convert(words, KVZ7_PROC_VOLTS).channel(0);
    const double code = 10.0 / 13000;
    // The frame holds whole periods of the square wave, so the mean is its offset and not a
    // leftover of an incomplete period.
    QVERIFY2(std::fabs(mean(x) - expectedMean) < 0.01, qPrintable(QString::number(mean(x))));
    const double span = *std::max_element(x.begin(), x.end()) - *std::min_element(x.begin(), x.end());
    // The highest and the lowest sample may each be off by one code.
    QVERIFY2(std::fabs(span - expectedSpan) < 2 * code, qPrintable(QString::number(span)));
}

void tst_Acquisition::extraDataBit_data()
{
    QTest::addColumn<int>("dataBitMode");
    QTest::newRow("zero") << int(KVZ7_DATABIT_ZERO);
    QTest::newRow("SYNC IN") << int(KVZ7_DATABIT_SYNC_IN);
    QTest::newRow("channel 1 comparator") << int(KVZ7_DATABIT_CH1);
    QTest::newRow("channel 2 comparator") << int(KVZ7_DATABIT_CH2);
    QTest::newRow("internal event") << int(KVZ7_DATABIT_EVENT);
}

void tst_Acquisition::extraDataBit()
{
    QFETCH(int, dataBitMode);
    Kvz7TestModule m;
    TKVZ7_CONFIG c = oneMegahertz(3000);
    // 700 of the 3000 samples come from before the trigger, so in the event mode the bit turns
    // from 0 to 1 at index 700.
    c.HistSize = 700;
    for (auto &ch : c.Channels) {
        ch.DataBitMode = uint8_t(dataBitMode);
        // The two levels form a hysteresis band from -0.2 V to 0.2 V, in which the bit depends on
        // where the signal came from.
        ch.SyncLevelL = -0.2;
        ch.SyncLevelH = 0.2;
    }
    QCOMPARE(m.startWith(kCrate, 5, c), KVZ7_OK);
    QCOMPARE(KVZ7_FrameStart(&m.h), KVZ7_OK);
    std::vector<uint32_t> words;
    QCOMPARE(m.nextFrame(words), KVZ7_OK);
    const auto f = m.convert(words, KVZ7_PROC_VOLTS);
    QCOMPARE(f.rc, KVZ7_OK);
    for (int ch = 0; ch < 2; ++ch) {
        const auto bits = f.bits(ch);
        // In a comparator mode both channels carry the bit of the one compared channel, so x has
        // to be that channel's samples: with KVZ7_DATABIT_CH2 the bits of channel 0 are checked
        // against channel 1.
        const auto x = f.channel(ch == 0 && dataBitMode == KVZ7_DATABIT_CH2 ? 1
                                 : ch == 1 && dataBitMode == KVZ7_DATABIT_CH1 ? 0 : ch);
        QCOMPARE(bits.size(), size_t(3000));
        int ones = std::accumulate(bits.begin(), bits.end(), 0), edges = 0;
        for (size_t i = 1; i < bits.size(); ++i)
            edges += bits[i] != bits[i - 1];
        switch (dataBitMode) {
        case KVZ7_DATABIT_ZERO:
            QCOMPARE(ones, 0);
            break;
        case KVZ7_DATABIT_SYNC_IN: // 1 kHz square at 1 MHz: runs of 500 samples
            QVERIFY2(std::abs(ones - 1500) <= 500, qPrintable(QString::number(ones)));
            // An edge comes every 500 samples, which makes six in 3000, or five when one falls
            // right at the start of the frame.
            QVERIFY2(edges >= 5 && edges <= 6, qPrintable(QString::number(edges)));
            break;
        case KVZ7_DATABIT_CH1:
        case KVZ7_DATABIT_CH2:
            // Outside the hysteresis band the bit is the comparison itself.
            for (size_t i = 0; i < bits.size(); ++i)
                if (std::fabs(x[i]) > 0.2 + 0.01)
                    QCOMPARE(bits[i], x[i] > 0 ? 1 : 0);
            // The sine passes through the band twice per period, six times in this frame. One more
            // or less is allowed, depending on where the frame starts.
            QVERIFY2(edges >= 5 && edges <= 7, qPrintable(QString::number(edges)));
            break;
        case KVZ7_DATABIT_EVENT: // set from the trigger on, after the pre-history
            for (size_t i = 0; i < bits.size(); ++i)
                QCOMPARE(bits[i], i >= 700 ? 1 : 0);
            break;
        }
    }
}

void tst_Acquisition::stopDropsPendingWords()
{
    Kvz7TestModule m;
    TKVZ7_CONFIG c = Kvz7TestModule::config(1000);
    c.SyncMode = KVZ7_SYNC_CONTINUOUS;
    QCOMPARE(m.startWith(kCrate, 1, c), KVZ7_OK);
    // Words have to be flowing before the stop, otherwise the empty receive below would prove
    // nothing.
    QVERIFY(m.drainFor(100) > 0);
    QCOMPARE(KVZ7_Stop(&m.h), KVZ7_OK);
    std::vector<uint32_t> words(4096);
    // Returns 0 words and no error code: what was still queued at the stop is gone.
    QCOMPARE(KVZ7_Recv(&m.h, words.data(), nullptr, 4096, 200), 0);
    // A new start delivers whole blocks from its beginning.
    QCOMPARE(KVZ7_Start(&m.h), KVZ7_OK);
    std::vector<uint32_t> block;
    // Words left from the first run would come out first here, and the block would not begin at a
    // block boundary.
    QCOMPARE(m.receive(block, m.h.FrameWordCount), KVZ7_OK);
    QCOMPARE(m.convert(block, 0, false).rc, KVZ7_OK);
}

QTEST_GUILESS_MAIN(tst_Acquisition)
#include "tst_Acquisition.moc"
