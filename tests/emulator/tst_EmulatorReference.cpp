// The emulator's frame builder against a reference written sample by sample: every word of every
// frame must be the same, whatever shape, level, frequency, noise, mode, range, data bit, frame
// size or place on the clock, built whole or on several threads, alone or made ahead in a stream.
// The reference is the generator as it was before it was made fast: each 16384-sample block of a
// frame starts its tones (rotating phasors renormalised every 1024 samples) and its square or
// triangle phase afresh from the block's first index, and the noise is a hash of the index.
#include "FrameBuilder.h"
#include "ReadyFrames.h"
#include "SignalSource.h"
#include "VectorKernels.h"
#include "WordFormat.h"
#include "FrontEndResponse.h"

#include <QtTest>

#include <cmath>
#include <cstring>

using namespace emu;

namespace {

constexpr int64_t kRefBlock = 16384;
constexpr double kRefRange[5] = {10.0, 5.0, 2.0, 1.0, 0.5};

double refCycles(double f, int64_t n, double fs)
{
    const long double x = (long double)f * (long double)n / (long double)fs;
    return double(x - floorl(x));
}

double refGauss(int64_t n, uint64_t seed)
{
    uint64_t x = (uint64_t(n) ^ seed) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    const uint64_t r = x ^ (x >> 31);
    const double s = double((r & 0xFFFF) + ((r >> 16) & 0xFFFF) + ((r >> 32) & 0xFFFF) + (r >> 48));
    return (s / 65536.0 - 2.0) * 1.7320508075688772;
}

struct RefTone
{
    double re, im, wr, wi, a;
};

// Input volts of one block, one sample after another.
std::vector<double> refBlockVolts(const ChannelSignal &sig, uint64_t seed, int64_t n0, int64_t n, double fs,
                                  unsigned mode)
{
    std::vector<double> out(size_t(n), 0.0);
    if (mode == 2)
        return out;
    const double dc = mode == 1 ? 0.0 : sig.offset;
    std::vector<RefTone> tones;
    if (sig.kind == ChannelSignal::Sine) {
        for (size_t k = 0; k <= sig.harmonicsDbc.size(); ++k) {
            const double f = sig.frequency * double(k + 1);
            const double level = k == 0 ? 1.0 : std::pow(10.0, sig.harmonicsDbc[k - 1] / 20.0);
            const double ph = 2.0 * M_PI * refCycles(f, n0, fs) + kvzw::frontEndPhase(f);
            const double st = 2.0 * M_PI * refCycles(f, 1, fs);
            tones.push_back({std::cos(ph), std::sin(ph), std::cos(st), std::sin(st),
                             sig.amplitude * level * kvzw::frontEndGain(f)});
        }
    }
    double p = refCycles(sig.frequency, n0, fs);
    const double step = sig.frequency / fs;
    const double st = step - std::floor(step);
    for (int64_t i = 0; i < n; ++i) {
        double v = dc;
        switch (sig.kind) {
        case ChannelSignal::Sine:
            for (const RefTone &t : tones)
                v = v + t.a * t.im;
            break;
        case ChannelSignal::Square: v = dc + (p < 0.5 ? sig.amplitude : -sig.amplitude); break;
        case ChannelSignal::Triangle: v = dc + sig.amplitude * (p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p); break;
        default: break;
        }
        if (sig.noiseRms > 0.0)
            v = v + sig.noiseRms * refGauss(n0 + i, seed);
        out[size_t(i)] = v;
        for (RefTone &t : tones) {
            const double re = t.re * t.wr - t.im * t.wi;
            t.im = t.re * t.wi + t.im * t.wr;
            t.re = re;
            if ((i & 1023) == 1023) {
                const double norm = 1.0 / std::sqrt(t.re * t.re + t.im * t.im);
                t.re *= norm;
                t.im *= norm;
            }
        }
        p += st;
        if (p >= 1.0)
            p -= 1.0;
    }
    return out;
}

int32_t refCode(double volts, double codesPerVolt, double zeroOffset, double noiseCodes, int64_t n, uint64_t seed)
{
    double c = volts * codesPerVolt + zeroOffset;
    if (noiseCodes > 0.0)
        c += noiseCodes * refGauss(n, seed ^ 0xADC0ADC0ull);
    c = std::min(std::max(c, -13000.0), 13000.0);
    return int32_t(c + std::copysign(0.5, c));
}

struct Source
{
    ChannelSignal sig[2];
    uint64_t seed[2];
};

// A whole frame, sample by sample; testCounter as FrameBuilder::build takes and leaves it.
std::vector<uint32_t> refFrame(const Source &src, const ModuleSetup &setup, const SyncInput &sync,
                               const TKVZ7_CONFIG &cfg, double fs, const Frame &f, uint32_t &testCounter)
{
    const bool test = (cfg.Flags & KVZ7_FLAG_TEST_MODE) != 0;
    const bool continuous = cfg.SyncMode == KVZ7_SYNC_CONTINUOUS && cfg.GroupMode != KVZ7_GROUP_SLAVE;
    const int64_t count = std::max<int64_t>(0, int64_t(cfg.FrameSize) * (test ? 2 : 1) + f.sizeDelta);
    const bool en[2] = {test || cfg.Channels[0].Enabled != 0, !test && cfg.Channels[1].Enabled != 0};
    const unsigned dbm[2] = {test ? 0u : cfg.Channels[0].DataBitMode, test ? 0u : cfg.Channels[1].DataBitMode};
    std::vector<double> v[2];
    for (int ch = 0; ch < 2; ++ch)
        for (int64_t b = 0; b < count; b += kRefBlock) {
            const std::vector<double> part = refBlockVolts(src.sig[ch], src.seed[ch], f.start + b,
                                                           std::min(kRefBlock, count - b), fs, cfg.Channels[ch].Mode);
            v[ch].insert(v[ch].end(), part.begin(), part.end());
        }
    // Comparators with hysteresis over the whole frame, from the first sample against the middle.
    std::vector<uint8_t> comp[2];
    for (int ch = 0; ch < 2; ++ch) {
        const TKVZ7_CHANNEL_CONFIG &cc = cfg.Channels[ch];
        bool state = count > 0 && v[ch][0] > 0.5 * (cc.SyncLevelL + cc.SyncLevelH);
        for (int64_t i = 0; i < count; ++i) {
            const double x = v[ch][size_t(i)];
            state = x > cc.SyncLevelH ? true : x < cc.SyncLevelL ? false : state;
            comp[ch].push_back(state);
        }
    }
    std::vector<uint32_t> words;
    uint32_t counter = testCounter;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t n = f.start + i;
        for (int ch = 0; ch < 2; ++ch) {
            if (!en[ch])
                continue;
            const int32_t code = refCode(v[ch][size_t(i)], 13000.0 / kRefRange[cfg.Channels[ch].Range],
                                         setup.zeroOffset[ch], setup.adcNoiseCodes, n, 0x3000u + unsigned(ch));
            if (test) {
                words.push_back(kvzw::testWord(counter, code));
                counter = kvzw::nextCounter(counter);
                if (f.breakCounter && i == std::min(kRefBlock, count) / 2)
                    counter = kvzw::nextCounter(counter);
                continue;
            }
            unsigned bit = 0;
            switch (dbm[ch]) {
            case KVZ7_DATABIT_SYNC_IN: bit = sync.level(double(n) / fs); break;
            case KVZ7_DATABIT_CH1: bit = comp[0][size_t(i)]; break;
            case KVZ7_DATABIT_CH2: bit = comp[1][size_t(i)]; break;
            case KVZ7_DATABIT_EVENT: bit = n >= f.trigger; break;
            default: break;
            }
            words.push_back(kvzw::sampleWord(code, unsigned(ch), bit));
        }
    }
    if (test)
        testCounter = counter;
    if (!continuous)
        words.push_back(kvzw::statusWord(f.result, f.flags));
    return words;
}

double fsOf(const TKVZ7_CONFIG &c)
{
    if (c.Flags & KVZ7_FLAG_TEST_MODE)
        return KVZ7_BASE_CLOCK_HZ;
    return KVZ7_BASE_CLOCK_HZ / (double(c.AdcFreqDiv + 1) * double(c.AdcDcmCnt + 1));
}

// The first index where two frames differ, with both words, for a readable failure.
QString firstDifference(const FrameWords &got, const std::vector<uint32_t> &want)
{
    if (got.size() != want.size())
        return QStringLiteral("%1 words, expected %2").arg(got.size()).arg(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return QStringLiteral("word %1: %2, expected %3")
                .arg(i)
                .arg(got[i], 8, 16, QLatin1Char('0'))
                .arg(want[i], 8, 16, QLatin1Char('0'));
    return {};
}

struct Case
{
    ModuleSetup setup;
    TKVZ7_CONFIG cfg;
    int64_t start = 0;
    int64_t triggerOffset = 0;
    uint32_t testCounter = 0;
    bool breakCounter = false;
    int32_t sizeDelta = 0;
};

TKVZ7_CONFIG config(uint32_t frameSize, unsigned range0, unsigned range1)
{
    TKVZ7_CONFIG c;
    std::memset(&c, 0, sizeof c);
    c.FrameSize = frameSize;
    c.Channels[0].Enabled = c.Channels[1].Enabled = 1;
    c.Channels[0].Range = range0;
    c.Channels[1].Range = range1;
    c.Channels[0].SyncLevelL = c.Channels[1].SyncLevelL = -0.1f;
    c.Channels[0].SyncLevelH = c.Channels[1].SyncLevelH = 0.1f;
    return c;
}

ChannelSignal signal(ChannelSignal::Kind kind, double f, double a, double offset, std::vector<double> harmonics,
                     double noise)
{
    ChannelSignal s;
    s.kind = kind;
    s.frequency = f;
    s.amplitude = a;
    s.offset = offset;
    s.harmonicsDbc = std::move(harmonics);
    s.noiseRms = noise;
    return s;
}

} // namespace

Q_DECLARE_METATYPE(Case)

class tst_EmulatorReference : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void framesEqualTheReference_data();
    void framesEqualTheReference();
    void voltsEqualTheReferenceBitForBit_data();
    void voltsEqualTheReferenceBitForBit();
    void codesEqualTheReference();
    void streamMadeAheadEqualsTheReference_data();
    void streamMadeAheadEqualsTheReference();
};

namespace {

// The configurations compared, each with its name.
std::vector<std::pair<QString, Case>> cases()
{
    std::vector<std::pair<QString, Case>> rows;
    using S = ChannelSignal;
    auto add = [&](const QString &name, const Case &c) { rows.emplace_back(name, c); };
    Case k;

    // The benchmark's module: three tones with noise, and a square with noise.
    k = Case{};
    k.setup.channels[0] = signal(S::Sine, 12345.0, 1.0, 0.0, {-70.0, -76.0}, 0.0002);
    k.setup.channels[1] = signal(S::Square, 5432.0, 0.5, 0.1, {}, 0.0002);
    k.cfg = config(131072, KVZ7_RANGE_2V, KVZ7_RANGE_2V);
    k.cfg.SyncMode = KVZ7_SYNC_CONTINUOUS;
    k.start = 3 * 131072 + 17;
    add("three tones and square, noisy, continuous", k);

    // A pure tone, no noise at all (converter noise off), odd frame size, large index.
    k = Case{};
    k.setup.adcNoiseCodes = 0.0;
    k.setup.channels[0] = signal(S::Sine, 47300.0, 1.7, 0.25, {}, 0.0);
    k.setup.channels[1] = signal(S::Sine, 1234567.0, 0.25, -0.05, {-80.0}, 0.0);
    k.cfg = config(16385, KVZ7_RANGE_5V, KVZ7_RANGE_0_5V);
    k.start = (int64_t(1) << 40) + 12345;
    add("one and two tones, noiseless, odd size", k);

    // Four and six tones (harmonics beyond those made side by side), with noise.
    k = Case{};
    k.setup.channels[0] = signal(S::Sine, 31700.3, 0.9, 0.0, {-40.0, -50.0, -60.0}, 0.001);
    k.setup.channels[1] = signal(S::Sine, 777.7, 0.4, 0.3, {-30.0, -35.0, -45.0, -55.0, -65.0}, 0.0);
    k.cfg = config(40001, KVZ7_RANGE_2V, KVZ7_RANGE_1V);
    k.start = 987654321;
    add("four and six tones", k);

    // Square and triangle at frequencies that do not divide the rate, decimated clock, AC input.
    k = Case{};
    k.setup.channels[0] = signal(S::Triangle, 37300.0, 2.0, 0.4, {}, 0.0);
    k.setup.channels[1] = signal(S::Square, 31700.0, 0.5, 0.1, {}, 0.0005);
    k.cfg = config(20003, KVZ7_RANGE_10V, KVZ7_RANGE_1V);
    k.cfg.AdcFreqDiv = 2;
    k.cfg.AdcDcmCnt = 1;
    k.cfg.Channels[0].Mode = KVZ7_MODE_AC;
    k.start = int64_t(1) << 41;
    add("triangle AC, noisy square, decimated", k);

    // Phases that land exactly on the half and on the whole cycle: a quarter of the rate.
    k = Case{};
    k.setup.adcNoiseCodes = 0.0;
    k.setup.channels[0] = signal(S::Square, 2.5e6, 0.3, 0.0, {}, 0.0);
    k.setup.channels[1] = signal(S::Triangle, 2.5e6, 0.3, 0.0, {}, 0.0);
    k.cfg = config(70000, KVZ7_RANGE_1V, KVZ7_RANGE_1V);
    k.start = 4 * 1000003;
    add("square and triangle on exact half cycles", k);

    // A triangle with noise, a square without, on the ranges where they clip.
    k = Case{};
    k.setup.adcNoiseCodes = 2.0;
    k.setup.zeroOffset[0] = -7.5;
    k.setup.zeroOffset[1] = 7.25;
    k.setup.channels[0] = signal(S::Triangle, 3333.3, 0.8, -0.2, {}, 0.003);
    k.setup.channels[1] = signal(S::Square, 2500.0, 0.8, -0.2, {}, 0.0);
    k.cfg = config(33333, KVZ7_RANGE_0_5V, KVZ7_RANGE_0_5V);
    k.start = 31415926;
    add("clipped triangle and square", k);

    // Level and noise kinds, own zero and AC on them.
    k = Case{};
    k.setup.channels[0] = signal(S::Noise, 0.0, 0.0, 0.3, {}, 0.05);
    k.setup.channels[1] = signal(S::Dc, 0.0, 0.0, 0.7, {}, 0.0);
    k.cfg = config(17001, KVZ7_RANGE_1V, KVZ7_RANGE_1V);
    k.cfg.Channels[1].Mode = KVZ7_MODE_ZERO;
    k.start = 42;
    add("noise and level, own zero", k);
    k.cfg.Channels[0].Mode = KVZ7_MODE_AC;
    k.cfg.Channels[1].Mode = KVZ7_MODE_DC;
    k.setup.channels[1].noiseRms = 0.01;
    add("noise AC, noisy level", k);

    // Own zero of a noisy tone: the input is shorted, only the converter speaks.
    k = Case{};
    k.setup.channels[0] = signal(S::Sine, 10000.0, 1.0, 0.0, {-60.0}, 0.01);
    k.setup.channels[1] = signal(S::Square, 2500.0, 1.0, 0.0, {}, 0.01);
    k.cfg = config(5000, KVZ7_RANGE_2V, KVZ7_RANGE_2V);
    k.cfg.Channels[0].Mode = KVZ7_MODE_ZERO;
    k.cfg.Channels[1].Mode = KVZ7_MODE_ZERO;
    k.start = 77777;
    add("own zero of both channels", k);

    // Only channel 2, tiny and odd frames.
    for (uint32_t size : {1u, 3u, 1023u, 1025u}) {
        k = Case{};
        k.setup.channels[0] = signal(S::Sine, 10000.0, 1.0, 0.0, {}, 0.0);
        k.setup.channels[1] = signal(S::Sine, 123456.0, 0.25, 0.0, {-80.0}, 0.0001);
        k.cfg = config(size, KVZ7_RANGE_2V, KVZ7_RANGE_1V);
        k.cfg.Channels[0].Enabled = 0;
        k.start = 5000 + size;
        add(QStringLiteral("channel 2 alone, %1 samples").arg(size), k);
    }

    // Extra data bits: comparators of both channels across block edges, SYNC IN, the event bit.
    k = Case{};
    k.setup.channels[0] = signal(S::Sine, 50.0, 0.15, 0.0, {}, 0.0);
    k.setup.channels[1] = signal(S::Triangle, 70.0, 0.12, 0.01, {}, 0.0);
    k.cfg = config(100001, KVZ7_RANGE_1V, KVZ7_RANGE_1V);
    k.cfg.Channels[0].DataBitMode = KVZ7_DATABIT_CH2;
    k.cfg.Channels[1].DataBitMode = KVZ7_DATABIT_CH1;
    k.start = 2000000;
    add("comparator bits in the hysteresis", k);
    k.cfg.Channels[0].DataBitMode = KVZ7_DATABIT_SYNC_IN;
    k.cfg.Channels[1].DataBitMode = KVZ7_DATABIT_EVENT;
    k.setup.syncInFrequency = 777.0;
    k.setup.syncInDuty = 0.3;
    k.triggerOffset = 40000;
    add("SYNC IN and event bits", k);
    // A comparator on a channel that is not in the frame.
    k.cfg.Channels[0].Enabled = 0;
    k.cfg.Channels[1].DataBitMode = KVZ7_DATABIT_CH1;
    add("comparator of a channel not in the frame", k);

    // Test mode: counter wraps, one value skipped, frame sizes around a block.
    for (uint32_t size : {5000u, 8193u, 9000u}) {
        k = Case{};
        k.setup.channels[0] = signal(S::Sine, 50000.3, 0.5, 0.0, {-50.0}, 0.001);
        k.cfg = config(size, KVZ7_RANGE_2V, KVZ7_RANGE_2V);
        k.cfg.Flags = KVZ7_FLAG_TEST_MODE;
        k.cfg.AdcFreqDiv = 3; // ignored in test mode
        k.start = 1000;
        k.testCounter = 63000;
        k.breakCounter = size != 8193u;
        add(QStringLiteral("test mode, %1 samples").arg(size), k);
    }

    // An injected size: the frame is longer or shorter than configured.
    k = Case{};
    k.setup.channels[0] = signal(S::Sine, 12345.0, 1.0, 0.0, {-70.0, -76.0}, 0.0002);
    k.setup.channels[1] = signal(S::Triangle, 5432.0, 0.5, 0.1, {}, 0.0002);
    k.cfg = config(16384, KVZ7_RANGE_2V, KVZ7_RANGE_2V);
    k.start = 16384 * 5;
    k.sizeDelta = 3;
    add("three samples more", k);
    k.sizeDelta = -16384;
    add("no samples at all", k);
    return rows;
}

} // namespace

void tst_EmulatorReference::init()
{
    VectorKernels::use(true);
    if (!VectorKernels::active())
        qWarning("this processor has no AVX2: only the plain per-sample kernels are compared");
}

void tst_EmulatorReference::cleanup() { VectorKernels::use(true); }

void tst_EmulatorReference::framesEqualTheReference_data()
{
    QTest::addColumn<Case>("k");
    QTest::addColumn<bool>("vector");
    for (bool vector : {true, false})
        for (const auto &[name, k] : cases())
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, vector ? "vector kernels" : "plain")))
                << k << vector;
}

void tst_EmulatorReference::framesEqualTheReference()
{
    QFETCH(Case, k);
    QFETCH(bool, vector);
    VectorKernels::use(vector);
    const Source src{{k.setup.channels[0], k.setup.channels[1]}, {0x1000u + k.setup.slot, 0x2000u + k.setup.slot}};
    const SignalSource sources[2] = {SignalSource(src.sig[0], src.seed[0]), SignalSource(src.sig[1], src.seed[1])};
    SyncInput sync;
    sync.frequency = k.setup.syncInFrequency;
    sync.duty = k.setup.syncInDuty;
    const FrameBuilder builder(sources, k.setup, sync);
    const double fs = fsOf(k.cfg);
    const int64_t frameLen = int64_t(k.cfg.FrameSize) * ((k.cfg.Flags & KVZ7_FLAG_TEST_MODE) ? 2 : 1);

    // Three frames back to back (the tones and phases run on across frames), each built whole and
    // on several threads; the test counter runs on from frame to frame.
    uint32_t refCounter = k.testCounter;
    uint32_t counters[3] = {k.testCounter, k.testCounter, k.testCounter};
    for (int index = 0; index < 3; ++index) {
        Frame f;
        f.start = k.start + index * frameLen;
        f.trigger = f.start + k.triggerOffset;
        f.flags = 0x10;
        f.result = 1;
        f.sizeDelta = k.sizeDelta;
        f.breakCounter = k.breakCounter;
        const std::vector<uint32_t> want = refFrame(src, k.setup, sync, k.cfg, fs, f, refCounter);
        const unsigned threads[3] = {1u, 3u, 8u};
        for (int t = 0; t < 3; ++t) {
            Frame g = f;
            builder.build(g, k.cfg, fs, counters[t], threads[t]);
            const QString diff = firstDifference(g.words, want);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("frame %1, %2 threads: %3")
                                                    .arg(index).arg(threads[t]).arg(diff)));
            QCOMPARE(counters[t], refCounter);
        }
    }
}

void tst_EmulatorReference::voltsEqualTheReferenceBitForBit_data() { framesEqualTheReference_data(); }

void tst_EmulatorReference::voltsEqualTheReferenceBitForBit()
{
    // The words hide a difference of an ulp in most samples (the codes are rounded): the volts
    // themselves, noise included, must be the very same doubles.
    QFETCH(Case, k);
    QFETCH(bool, vector);
    VectorKernels::use(vector);
    const double fs = fsOf(k.cfg);
    const int64_t count = std::max<int64_t>(0, int64_t(k.cfg.FrameSize) * ((k.cfg.Flags & KVZ7_FLAG_TEST_MODE) ? 2 : 1) +
                                                   k.sizeDelta);
    for (int ch = 0; ch < 2; ++ch) {
        const uint64_t seed = (ch == 0 ? 0x1000u : 0x2000u) + k.setup.slot;
        const SignalSource source(k.setup.channels[ch], seed);
        const unsigned mode = k.cfg.Channels[ch].Mode;
        for (int64_t start : {k.start, k.start + 5 * count + 3}) {
            std::vector<double> got(size_t(count) + 1, -1.0);
            source.voltsInBlocks(start, size_t(count), size_t(kRefBlock), fs, mode, got.data());
            QCOMPARE(got.back(), -1.0); // nothing written past the end
            // The codes made straight from the lanes, where they are, equal those of the volts.
            const double codesPerVolt = 13000.0 / kRefRange[k.cfg.Channels[ch].Range];
            std::vector<int32_t> direct(size_t(count) + 1, 99999);
            if (source.codesInBlocks(start, size_t(count), size_t(kRefBlock), fs, mode, codesPerVolt,
                                     k.setup.zeroOffset[ch], k.setup.adcNoiseCodes, 0x3000u + unsigned(ch),
                                     direct.data())) {
                QCOMPARE(direct.back(), 99999);
                for (int64_t i = 0; i < count; ++i)
                    QVERIFY2(direct[size_t(i)] == refCode(got[size_t(i)], codesPerVolt, k.setup.zeroOffset[ch],
                                                          k.setup.adcNoiseCodes, start + i, 0x3000u + unsigned(ch)),
                             qPrintable(QStringLiteral("channel %1, code %2 of %3").arg(ch + 1).arg(i).arg(start)));
            }
            for (int64_t b = 0; b < count; b += kRefBlock) {
                const int64_t n = std::min(kRefBlock, count - b);
                const std::vector<double> want = refBlockVolts(k.setup.channels[ch], seed, start + b, n, fs, mode);
                // One block alone, as the trigger search makes it, and the block within the frame.
                std::vector<double> alone(static_cast<size_t>(n));
                source.volts(start + b, size_t(n), fs, mode, alone.data());
                QVERIFY2(std::memcmp(alone.data(), want.data(), size_t(n) * sizeof(double)) == 0,
                         qPrintable(QStringLiteral("channel %1, block at %2 alone").arg(ch + 1).arg(b)));
                QVERIFY2(std::memcmp(got.data() + b, want.data(), size_t(n) * sizeof(double)) == 0,
                         qPrintable(QStringLiteral("channel %1, block at %2 of %3").arg(ch + 1).arg(b).arg(start)));
            }
        }
    }
}

void tst_EmulatorReference::codesEqualTheReference()
{
    // Codes at the edges of rounding and clipping: exact halves of both signs, the zeros, the
    // full scale and beyond, with and without the converter's noise, in both kernels; lengths
    // that leave a tail after the groups of four.
    const double codesPerVolt = 13000.0 / 2.0;
    std::vector<double> volts;
    for (double c : {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994, 12999.5,
                     -12999.5, 13000.0, -13000.0, 13000.5, -13000.5, 1e9, -1e9, 7.25, -7.75})
        volts.push_back(c / codesPerVolt);
    for (int i = 0; i < 37; ++i)
        volts.push_back(std::sin(0.37 * i) * 2.2);
    for (bool vector : {true, false}) {
        VectorKernels::use(vector);
        for (double zero : {0.0, 3.4, -2.7})
            for (double noise : {0.0, 0.5, 2.0})
                for (size_t len : {volts.size(), volts.size() - 1, size_t(3)}) {
                    const int64_t n0 = 123456789;
                    std::vector<int32_t> got(len + 1, 99999);
                    SignalSource::codes(volts.data(), len, codesPerVolt, zero, noise, n0, 0x3001u, got.data());
                    QCOMPARE(got.back(), 99999);
                    for (size_t i = 0; i < len; ++i)
                        QVERIFY2(got[i] == refCode(volts[i], codesPerVolt, zero, noise, n0 + int64_t(i), 0x3001u),
                                 qPrintable(QStringLiteral("%1 kernels, zero %2, noise %3, sample %4: %5")
                                                .arg(vector ? "vector" : "plain")
                                                .arg(zero)
                                                .arg(noise)
                                                .arg(i)
                                                .arg(got[i])));
                }
    }
}

void tst_EmulatorReference::streamMadeAheadEqualsTheReference_data()
{
    QTest::addColumn<uint32_t>("frameSize");
    QTest::newRow("several groups a frame") << uint32_t(70001);
    QTest::newRow("one group a frame") << uint32_t(300);
}

void tst_EmulatorReference::streamMadeAheadEqualsTheReference()
{
    // The unthrottled stream's path: frames made ahead on other threads, taken in order, then a
    // new configuration (a new generation) and a place skipped.
    QFETCH(uint32_t, frameSize);
    ModuleSetup setup;
    setup.channels[0] = signal(ChannelSignal::Sine, 12345.0, 1.0, 0.0, {-70.0, -76.0}, 0.0002);
    setup.channels[1] = signal(ChannelSignal::Square, 5432.0, 0.5, 0.1, {}, 0.0002);
    const Source src{{setup.channels[0], setup.channels[1]}, {0x1001u, 0x2001u}};
    const SignalSource sources[2] = {SignalSource(src.sig[0], src.seed[0]), SignalSource(src.sig[1], src.seed[1])};
    SyncInput sync;
    const FrameBuilder builder(sources, setup, sync);
    TKVZ7_CONFIG a = config(frameSize, KVZ7_RANGE_2V, KVZ7_RANGE_2V);
    a.SyncMode = KVZ7_SYNC_CONTINUOUS;
    TKVZ7_CONFIG b = a;
    b.Channels[1].Enabled = 0;
    b.Channels[0].Range = KVZ7_RANGE_5V;
    const double fs = fsOf(a);
    const int64_t len = a.FrameSize;

    ReadyFrames ready(builder, 3, 2);
    struct Step
    {
        const TKVZ7_CONFIG *cfg;
        uint32_t generation;
        int64_t start;
    };
    const int64_t s0 = 123456789;
    const Step steps[] = {{&a, 1, s0},           {&a, 1, s0 + len},     {&a, 1, s0 + 2 * len}, {&a, 1, s0 + 3 * len},
                          {&b, 2, s0 + 4 * len}, {&b, 2, s0 + 5 * len}, {&b, 2, s0 + 9 * len}, {&b, 2, s0 + 10 * len}};
    for (const Step &s : steps) {
        Frame f;
        f.start = f.trigger = s.start;
        ready.fill(f, *s.cfg, fs, s.generation, len);
        uint32_t counter = 0;
        const std::vector<uint32_t> want = refFrame(src, setup, sync, *s.cfg, fs, f, counter);
        const QString diff = firstDifference(f.words, want);
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("frame at %1: %2").arg(s.start).arg(diff)));
    }
}

QTEST_GUILESS_MAIN(tst_EmulatorReference)
#include "tst_EmulatorReference.moc"
