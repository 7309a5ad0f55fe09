// The emulator's frames, word for word: fixed places on the crate's clock and fixed
// configurations give the same words as the emulator has always made (each checked by a digest
// of every word), so that a faster way of making them cannot change a single sample. And the
// words do not depend on how the work is split: a frame built whole equals one built in parts.
#include "FrameBuilder.h"
#include "SignalSource.h"

#include <QtTest>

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
    return f.words;
}

} // namespace

Q_DECLARE_METATYPE(Case)

class tst_EmulatorSignals : public QObject
{
    Q_OBJECT

private slots:
    void sameWordsAsEver_data();
    void sameWordsAsEver();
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

QTEST_GUILESS_MAIN(tst_EmulatorSignals)
#include "tst_EmulatorSignals.moc"
