// The emulator's frames, word for word: fixed places on the crate's clock and fixed
// configurations give the same words as the emulator has always made (each checked by a digest
// of every word), so that a faster way of making them cannot change a single sample. And the
// words do not depend on how the work is split: a frame built whole equals one built in parts.
#include "FrameBuilder.h"
#include "SignalSource.h"
#include "WordFormat.h"

#include <QtTest>

#include <cmath>
#include <cstring>

using namespace emu;

namespace {

uint64_t digest(const std::vector<uint32_t> &words)
{
    uint64_t h = 0xcbf29ce484222325ull; // FNV-1a
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) {
            h ^= (w >> (8 * b)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    return h;
}

struct Case
{
    ModuleSetup setup;
    TKVZ7_CONFIG cfg;
    int64_t start;
    int64_t trigger;
    uint32_t testCounter;
    bool breakCounter;
};

TKVZ7_CONFIG baseConfig(uint32_t frameSize)
{
    TKVZ7_CONFIG c;
    std::memset(&c, 0, sizeof c);
    c.FrameSize = frameSize;
    c.Channels[0].Enabled = c.Channels[1].Enabled = 1;
    c.Channels[0].SyncLevelL = c.Channels[1].SyncLevelL = -0.1f;
    c.Channels[0].SyncLevelH = c.Channels[1].SyncLevelH = 0.1f;
    return c;
}

double fsOf(const TKVZ7_CONFIG &c)
{
    if (c.Flags & KVZ7_FLAG_TEST_MODE)
        return KVZ7_BASE_CLOCK_HZ;
    return KVZ7_BASE_CLOCK_HZ / (double(c.AdcFreqDiv + 1) * double(c.AdcDcmCnt + 1));
}

std::vector<uint32_t> build(const Case &k, unsigned threads, uint32_t *counterAfter = nullptr)
{
    const SignalSource sources[2] = {SignalSource(k.setup.channels[0], 0x1000u + k.setup.slot),
                                     SignalSource(k.setup.channels[1], 0x2000u + k.setup.slot)};
    SyncInput sync;
    sync.frequency = k.setup.syncInFrequency;
    sync.duty = k.setup.syncInDuty;
    const FrameBuilder b(sources, k.setup, sync);
    Frame f;
    f.start = k.start;
    f.trigger = k.trigger;
    f.flags = 0x10;
    f.result = 0;
    f.breakCounter = k.breakCounter;
    uint32_t counter = k.testCounter;
    b.build(f, k.cfg, fsOf(k.cfg), counter, threads);
    if (counterAfter)
        *counterAfter = counter;
    return std::vector<uint32_t>(f.words.begin(), f.words.end());
}

} // namespace

Q_DECLARE_METATYPE(Case)

class tst_EmulatorSignals : public QObject
{
    Q_OBJECT

private slots:
    void sameWordsAsEver_data();
    void sameWordsAsEver();
    void classicDemoConfigIsTheFormerDemo();
    void demoSignalsMeanSomethingAtDefaults_data();
    void demoSignalsMeanSomethingAtDefaults();
};

void tst_EmulatorSignals::sameWordsAsEver_data()
{
    QTest::addColumn<Case>("k");
    QTest::addColumn<quint64>("expected");
    QTest::addColumn<quint32>("counterAfter");

    // The first demo module as it always was: sine with harmonics and a square, both with noise.
    Case a{};
    a.setup.slot = 2;
    a.setup.channels[0] = {ChannelSignal::Sine, 10000.0, 1.0, 0.0, {-70.0, -76.0}, 0.0002};
    a.setup.channels[1] = {ChannelSignal::Square, 2500.0, 0.5, 0.1, {}, 0.0002};
    a.cfg = baseConfig(40000);
    a.cfg.Channels[0].Range = KVZ7_RANGE_2V;
    a.cfg.Channels[1].Range = KVZ7_RANGE_1V;
    a.start = 987654321;
    a.trigger = a.start;
    QTest::newRow("sine with harmonics, square, 10 MHz") << a << quint64(8896467827196674157uLL) << 0u;

    // The second: a triangle and a small high tone, decimated, with comparator and SYNC IN bits,
    // far out on the clock.
    Case b{};
    b.setup.slot = 3;
    b.setup.channels[0] = {ChannelSignal::Triangle, 1000.0, 2.0, 0.0, {}, 0.0005};
    b.setup.channels[1] = {ChannelSignal::Sine, 123456.0, 0.25, 0.0, {-80.0}, 0.0001};
    b.setup.syncInFrequency = 777.0;
    b.setup.syncInDuty = 0.3;
    b.cfg = baseConfig(20000);
    b.cfg.AdcFreqDiv = 2;
    b.cfg.AdcDcmCnt = 1;
    b.cfg.HistSize = 500;
    b.cfg.Channels[0].Mode = KVZ7_MODE_AC;
    b.cfg.Channels[0].DataBitMode = KVZ7_DATABIT_CH2;
    b.cfg.Channels[1].DataBitMode = KVZ7_DATABIT_SYNC_IN;
    b.start = int64_t(1) << 41;
    b.trigger = b.start + 500;
    QTest::newRow("triangle, high tone, bits, decimated") << b << quint64(12129018404450745119uLL) << 0u;

    // One channel clipped on the smallest range, the event bit, continuous (no status word).
    Case c{};
    c.setup.slot = 5;
    c.setup.adcNoiseCodes = 2.0;
    c.setup.zeroOffset[1] = 7.25;
    c.setup.channels[1] = {ChannelSignal::Square, 3333.0, 0.8, -0.2, {}, 0.001};
    c.cfg = baseConfig(30000);
    c.cfg.Channels[0].Enabled = 0;
    c.cfg.Channels[1].Range = KVZ7_RANGE_0_5V;
    c.cfg.Channels[1].DataBitMode = KVZ7_DATABIT_EVENT;
    c.cfg.SyncMode = KVZ7_SYNC_CONTINUOUS;
    c.start = 31415926;
    c.trigger = c.start + 12345;
    QTest::newRow("clipped square, event bit, continuous") << c << quint64(7714232005745722677uLL) << 0u;

    // Noise and a level on one module; own zero on the other channel.
    Case d{};
    d.setup.slot = 7;
    d.setup.channels[0] = {ChannelSignal::Noise, 0.0, 0.0, 0.3, {}, 0.05};
    d.setup.channels[1] = {ChannelSignal::Dc, 0.0, 0.0, 0.7, {}, 0.0};
    d.cfg = baseConfig(17000);
    d.cfg.Channels[0].Range = KVZ7_RANGE_1V;
    d.cfg.Channels[1].Mode = KVZ7_MODE_ZERO;
    d.cfg.Channels[0].DataBitMode = KVZ7_DATABIT_CH1;
    d.start = 42;
    d.trigger = 42;
    QTest::newRow("noise, level, own zero") << d << quint64(5530838642495252995uLL) << 0u;

    // A slow sine inside the comparator's hysteresis across block boundaries: the bit holds.
    Case g{};
    g.setup.slot = 9;
    g.setup.channels[0] = {ChannelSignal::Sine, 50.0, 0.15, 0.0, {}, 0.0};
    g.setup.channels[1] = {ChannelSignal::Triangle, 70.0, 0.12, 0.01, {}, 0.0};
    g.cfg = baseConfig(100000);
    g.cfg.Channels[0].DataBitMode = KVZ7_DATABIT_CH2;
    g.cfg.Channels[1].DataBitMode = KVZ7_DATABIT_CH1;
    g.start = 2000000;
    g.trigger = g.start;
    QTest::newRow("slow signals in the hysteresis, comparator bits") << g << quint64(8951723859636900096uLL) << 0u;

    // Test mode: the counter wraps and one value is skipped.
    Case e{};
    e.setup.slot = 1;
    e.setup.channels[0] = {ChannelSignal::Sine, 50000.0, 0.5, 0.0, {}, 0.0};
    e.cfg = baseConfig(5000);
    e.cfg.Channels[1].Enabled = 0;
    e.cfg.Flags = KVZ7_FLAG_TEST_MODE;
    e.start = 1000;
    e.trigger = 1000;
    e.testCounter = 63000;
    e.breakCounter = true;
    QTest::newRow("test mode, counter wraps, one skipped") << e << quint64(12251798995376885335uLL) << 9052u;
}

void tst_EmulatorSignals::sameWordsAsEver()
{
    QFETCH(Case, k);
    QFETCH(quint64, expected);
    QFETCH(quint32, counterAfter);
    // Made on one thread and with its blocks spread over several: the same words.
    for (unsigned threads : {1u, 3u, 8u}) {
        uint32_t counter = 0;
        const std::vector<uint32_t> words = build(k, threads, &counter);
        QVERIFY(!words.empty());
        QCOMPARE(digest(words), expected);
        QCOMPARE(counter, counterAfter);
    }
}

void tst_EmulatorSignals::classicDemoConfigIsTheFormerDemo()
{
    EmulatorConfig c;
    std::string error;
    QVERIFY2(loadConfig(KVZ_DEMO_CLASSIC_CONFIG, c, error), error.c_str());
    QCOMPARE(c.crates.size(), size_t(1));
    const CrateSetup &crate = c.crates[0];
    QCOMPARE(crate.serial, std::string("CR000117"));
    QCOMPARE(int(crate.type), 21);
    QCOMPARE(crate.modules.size(), size_t(3));
    const ModuleSetup &m2 = crate.modules[0], &m3 = crate.modules[1], &m6 = crate.modules[2];
    QCOMPARE(m2.serial, std::string("KVZ7-0201"));
    QCOMPARE(m3.serial, std::string("KVZ7-0202"));
    QCOMPARE(int(m6.slot), 6);
    QCOMPARE(int(m6.type), 0xA1A1);
    QVERIFY(!m2.fpgaLoaded && !m3.fpgaLoaded);
    // The former first module's frame, word for word (the first row of sameWordsAsEver).
    Case a{};
    a.setup = m2;
    a.cfg = baseConfig(40000);
    a.cfg.Channels[0].Range = KVZ7_RANGE_2V;
    a.cfg.Channels[1].Range = KVZ7_RANGE_1V;
    a.start = 987654321;
    a.trigger = a.start;
    QCOMPARE(digest(build(a, 1)), quint64(8896467827196674157uLL));
    // The former second module's signals.
    const ChannelSignal &t = m3.channels[0], &h = m3.channels[1];
    QCOMPARE(int(t.kind), int(ChannelSignal::Triangle));
    QCOMPARE(t.frequency, 1000.0);
    QCOMPARE(t.amplitude, 2.0);
    QCOMPARE(t.noiseRms, 0.0005);
    QCOMPARE(int(h.kind), int(ChannelSignal::Sine));
    QCOMPARE(h.frequency, 123456.0);
    QCOMPARE(h.amplitude, 0.25);
    QCOMPARE(h.harmonicsDbc, std::vector<double>{-80.0});
    QCOMPARE(h.noiseRms, 0.0001);
}

void tst_EmulatorSignals::demoSignalsMeanSomethingAtDefaults_data()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("kind");
    QTest::newRow("KVZ7-0201 channel 1: sine") << 0 << 0 << int(ChannelSignal::Sine);
    QTest::newRow("KVZ7-0201 channel 2: square") << 0 << 1 << int(ChannelSignal::Square);
    QTest::newRow("KVZ7-0202 channel 1: triangle") << 1 << 0 << int(ChannelSignal::Triangle);
    QTest::newRow("KVZ7-0202 channel 2: small high tone") << 1 << 1 << int(ChannelSignal::Sine);
}

void tst_EmulatorSignals::demoSignalsMeanSomethingAtDefaults()
{
    QFETCH(int, module);
    QFETCH(int, channel);
    QFETCH(int, kind);
    // The window's defaults: 1000 samples at 10 MHz on the 10 V range.
    const double fs = 10e6, n = 1000, rangeVolts = 10.0;
    const ModuleSetup m = demoConfig().crates.at(0).modules.at(size_t(module));
    const ChannelSignal &sig = m.channels[channel];
    QCOMPARE(int(sig.kind), kind);
    const double periods = sig.frequency * n / fs;
    QVERIFY2(periods >= 3.0, qPrintable(QString::number(periods)));
    // Not on a bin of the frame's spectrum: the window and leakage show as on a real input.
    const double offBin = periods - std::floor(periods);
    QVERIFY2(offBin > 0.1 && offBin < 0.9, qPrintable(QString::number(periods)));
    // Well below clipping.
    QVERIFY(std::fabs(sig.offset) + sig.amplitude < 0.5 * rangeVolts);
    if (module == 1 && channel == 1) {
        QVERIFY(sig.frequency >= 1e6);
        QVERIFY(sig.amplitude <= 0.25);
    }
    if (kind == ChannelSignal::Sine && module == 0)
        QVERIFY(!sig.harmonicsDbc.empty() && sig.harmonicsDbc[0] > -60.0); // THD well above the noise
    // A default frame: the samples rise through the middle about as often as there are periods.
    Case k{};
    k.setup = m;
    k.cfg = baseConfig(uint32_t(n));
    k.cfg.Channels[1 - channel].Enabled = 0;
    k.start = 123456789;
    k.trigger = k.start;
    const std::vector<uint32_t> words = build(k, 1);
    const double mid = sig.offset * 1300.0;
    int rises = 0, peak = 0;
    for (size_t i = 1; i + 1 < words.size(); ++i) {
        const int a = kvzw::codeOf(words[i - 1]), b = kvzw::codeOf(words[i]);
        rises += a < mid && b >= mid;
        peak = std::max(peak, std::abs(b));
    }
    QVERIFY2(std::abs(rises - int(std::lround(periods))) <= 1 + (kind == ChannelSignal::Sine && module == 1 ? 2 : 0),
             qPrintable(QStringLiteral("%1 rises, %2 periods").arg(rises).arg(periods)));
    QVERIFY(peak < 13000 / 2);
}

QTEST_GUILESS_MAIN(tst_EmulatorSignals)
#include "tst_EmulatorSignals.moc"
