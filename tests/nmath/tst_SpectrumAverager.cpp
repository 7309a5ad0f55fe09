// Averages and holds of power spectra, and the spectrum units, against direct computations and
// the theory of white noise.
#include "SignalFixture.h"
#include "SpectrumAverager.h"
#include "SpectrumUnits.h"
#include "nmath.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

class tst_SpectrumAverager : public QObject
{
    Q_OBJECT

private slots:
    void averagingCutsNoiseSpread_data();
    void averagingCutsNoiseSpread();
    void linearIsMeanOfLastFrames();
    void linearMeanThroughLargeDynamicRange_data();
    void linearMeanThroughLargeDynamicRange();
    void holdsAreElementwiseExtremes();
    void keyChangeRestarts();
    void badInputChangesNothing();
    void noiseDensity_data();
    void noiseDensity();
    void decibelUnits();
    void sharedCurvesKeepTheirFrame_data();
    void sharedCurvesKeepTheirFrame();
};

namespace {

// Power spectrum (amplitude squared) of x through window type.
std::vector<double> powerSpectrum(const std::vector<double> &x, int type, double dt, nmath_window_info *info = nullptr)
{
    const auto r = SignalFixture::analyseWith(x, type, dt);
    std::vector<double> p(r.amp.size());
    for (std::size_t k = 0; k < p.size(); ++k)
        p[k] = r.amp[k] * r.amp[k];
    if (info)
        *info = r.info;
    return p;
}

std::vector<double> asVector(std::span<const double> v)
{
    return {v.begin(), v.end()};
}

std::vector<double> noise(int n, double rms, std::uint64_t seed)
{
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    SignalFixture::addNoise(x, rms, seed);
    return x;
}

// Relative spread (std / mean) of p over the bins clear of DC and Nyquist.
double relativeSpread(std::span<const double> p)
{
    const std::size_t first = 10, last = p.size() - 10;
    double sum = 0.0;
    for (std::size_t k = first; k < last; ++k)
        sum += p[k];
    const double mean = sum / static_cast<double>(last - first);
    double sq = 0.0;
    for (std::size_t k = first; k < last; ++k)
        sq += (p[k] - mean) * (p[k] - mean);
    return std::sqrt(sq / static_cast<double>(last - first - 1)) / mean;
}

} // namespace

void tst_SpectrumAverager::averagingCutsNoiseSpread_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("frames");
    QTest::addColumn<double>("expectedCut");
    // Linear over N independent frames: the spread falls by sqrt(N). Exponential with weight w in
    // its steady state: variance w / (2 - w) of a frame's.
    QTest::newRow("linear 4") << int(AveragingMode::Linear) << 4 << 2.0;
    QTest::newRow("linear 16") << int(AveragingMode::Linear) << 16 << 4.0;
    QTest::newRow("linear 64") << int(AveragingMode::Linear) << 64 << 8.0;
    QTest::newRow("exponential 1/8") << int(AveragingMode::Exponential) << 200 << std::sqrt((2.0 - 0.125) / 0.125);
}

void tst_SpectrumAverager::averagingCutsNoiseSpread()
{
    QFETCH(int, mode);
    QFETCH(int, frames);
    QFETCH(double, expectedCut);
    const int n = 16384;
    SpectrumAverager avg;
    avg.setMode(static_cast<AveragingMode>(mode));
    avg.setLength(frames);
    avg.setWeight(0.125);
    const SpectrumKey key{n, 1e6, NMATH_WINDOW_BLACKMAN_HARRIS_7};
    double singleSpread = 0.0;
    for (int f = 0; f < frames; ++f) {
        const auto p = powerSpectrum(noise(n, 1.0, 1000 + f), NMATH_WINDOW_BLACKMAN_HARRIS_7, 1e-6);
        singleSpread += relativeSpread(p) / frames;
        QVERIFY(avg.addPower(p, key));
    }
    const double cut = singleSpread / relativeSpread(avg.average());
    QVERIFY2(std::fabs(cut / expectedCut - 1.0) <= 0.10,
             qPrintable(QStringLiteral("spread cut %1, expected %2").arg(cut).arg(expectedCut)));
}

void tst_SpectrumAverager::linearIsMeanOfLastFrames()
{
    const int n = 1024, len = 4, frames = 11;
    SpectrumAverager avg;
    avg.setMode(AveragingMode::Linear);
    avg.setLength(len);
    const SpectrumKey key{n, 1e7, 7};
    std::vector<std::vector<double>> all;
    for (int f = 0; f < frames; ++f) {
        auto x = SignalFixture::sine(n, 50.3, 1.0 + f, 0.1 * f);
        SignalFixture::addNoise(x, 0.01, 50 + f);
        const auto r = SignalFixture::analyse(x);
        all.push_back(r.amp);
        QVERIFY(avg.addAmplitudes(r.amp, key));
        const int from = std::max(0, f + 1 - len);
        QCOMPARE(avg.averagedFrames(), f + 1 - from);
        for (std::size_t k = 0; k < r.amp.size(); ++k) {
            double mean = 0.0;
            for (int g = from; g <= f; ++g)
                mean += all[static_cast<std::size_t>(g)][k] * all[static_cast<std::size_t>(g)][k];
            mean /= f + 1 - from;
            QVERIFY2(std::fabs(avg.average()[k] - mean) <= 1e-12 * mean + 1e-300,
                     qPrintable(QStringLiteral("frame %1 bin %2").arg(f).arg(k)));
        }
    }
    // Off: the last frame itself.
    avg.setMode(AveragingMode::Off);
    QVERIFY(avg.average().empty());
    QVERIFY(avg.addAmplitudes(all.back(), key));
    QCOMPARE(avg.averagedFrames(), 1);
    for (std::size_t k = 0; k < all.back().size(); ++k)
        QCOMPARE(avg.average()[k], all.back()[k] * all.back()[k]);
}

void tst_SpectrumAverager::linearMeanThroughLargeDynamicRange_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("strong"); // power of the tones against a floor of about 1e-6
    QTest::newRow("16 frames, 140 dB") << 16 << 1e8;
    QTest::newRow("16 frames, 200 dB") << 16 << 1e14;
    QTest::newRow("3 frames, 180 dB") << 3 << 1e12;
    QTest::newRow("100 frames, 160 dB") << 100 << 1e10;
}

// A weak floor with strong tones that come, stay a while and move on, for thousands of frames: the
// running sums of the linear average must give the mean of the last N frames at every bin as if
// summed afresh (within a few units of rounding), also where a strong value has just left.
// Subtracting the leaving frame with plain rounding loses the floor under a strong value for good,
// and the error grows frame by frame.
void tst_SpectrumAverager::linearMeanThroughLargeDynamicRange()
{
    QFETCH(int, length);
    QFETCH(double, strong);
    const int n = 64, frames = 3000;
    const std::size_t m = n / 2 + 1;
    SpectrumAverager avg;
    avg.setMode(AveragingMode::Linear);
    avg.setLength(length);
    const SpectrumKey key{n, 1e7, 7};
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> spread(0.5, 1.5);
    std::vector<std::vector<double>> all;
    double worst = 0.0;
    int worstFrame = -1;
    for (int f = 0; f < frames; ++f) {
        std::vector<double> p(m);
        for (std::size_t k = 0; k < m; ++k) {
            p[k] = 1e-6 * spread(rng);
            // Tones that sit on a bin for 1 .. 40 frames, then move.
            const int stay = 1 + static_cast<int>(k % 40);
            if ((f / stay + static_cast<int>(k)) % 7 == 0)
                p[k] = strong * spread(rng);
        }
        if (f % 500 == 250)
            std::fill(p.begin(), p.end(), 0.0); // a frame of silence now and then
        all.push_back(p);
        QVERIFY(avg.addPower(p, key));
        const int from = std::max(0, f + 1 - length);
        for (std::size_t k = 0; k < m; ++k) {
            // The reference: the frames' values summed smallest first in extended precision.
            std::vector<long double> window;
            for (int g = from; g <= f; ++g)
                window.push_back(all[static_cast<std::size_t>(g)][k]);
            std::sort(window.begin(), window.end());
            long double sum = 0.0L;
            for (long double v : window)
                sum += v;
            const double mean = static_cast<double>(sum / window.size());
            const double error = mean > 0.0 ? std::fabs(avg.average()[k] - mean) / mean : avg.average()[k];
            if (error > worst) {
                worst = error;
                worstFrame = f;
            }
        }
    }
    // A few units of rounding of the mean, and what the sums, exact to about twice the double
    // precision, leave of a strong value after it has gone: N u^2 strong / weak at most.
    const double u = 0x1p-53, range = strong * 1.5 / (1e-6 * 0.5);
    const double tolerance = 1e-14 + 8.0 * length * u * u * range;
    QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("relative error %1 at frame %2, allowed %3")
                                                .arg(worst).arg(worstFrame).arg(tolerance)));
}

void tst_SpectrumAverager::holdsAreElementwiseExtremes()
{
    const int n = 2048, frames = 12;
    SpectrumAverager avg;
    const SpectrumKey key{n, 1e7, 7};
    std::vector<double> hi, lo;
    for (int f = 0; f < frames; ++f) {
        auto x = SignalFixture::sine(n, 100.0 + 20.0 * f, 0.5, 0.2);
        SignalFixture::addNoise(x, 0.1, 900 + f);
        const auto p = powerSpectrum(x, 7, 1e-7);
        QVERIFY(avg.addPower(p, key));
        if (f == 0) {
            hi = lo = p;
        } else {
            for (std::size_t k = 0; k < p.size(); ++k) {
                hi[k] = std::max(hi[k], p[k]);
                lo[k] = std::min(lo[k], p[k]);
            }
        }
        if (f == 5) { // a reset of one hold starts it from the next frame, the other goes on
            avg.resetPeakHold();
            QVERIFY(avg.peakHold().empty());
            QVERIFY(!avg.minHold().empty());
            hi.clear();
        }
        if (f == 6)
            hi = p;
    }
    QCOMPARE(asVector(avg.peakHold()), hi);
    QCOMPARE(asVector(avg.minHold()), lo);
    QCOMPARE(avg.frames(), frames);
}

void tst_SpectrumAverager::keyChangeRestarts()
{
    SpectrumAverager avg;
    avg.setMode(AveragingMode::Linear);
    avg.setLength(8);
    const std::vector<double> a(513, 4.0), b(513, 1.0), c(1025, 2.0);
    QVERIFY(avg.addPower(a, {1024, 1e7, 7}));
    QVERIFY(avg.addPower(b, {1024, 1e7, 7}));
    QCOMPARE(avg.average()[10], 2.5);
    // Other rate, other window, other size: each starts afresh.
    for (const SpectrumKey &k : {SpectrumKey{1024, 5e6, 7}, SpectrumKey{1024, 5e6, 1}}) {
        QVERIFY(avg.addPower(b, k));
        QCOMPARE(avg.frames(), 1);
        QCOMPARE(avg.average()[10], 1.0);
        QCOMPARE(avg.peakHold()[10], 1.0);
        QCOMPARE(avg.key(), k);
    }
    QVERIFY(avg.addPower(c, {2048, 5e6, 1}));
    QCOMPARE(avg.averagedFrames(), 1);
    QCOMPARE(avg.average().size(), std::size_t(1025));
    QCOMPARE(avg.peakHold()[0], 2.0);
    avg.reset();
    QVERIFY(avg.average().empty() && avg.peakHold().empty() && avg.minHold().empty());
    QCOMPARE(avg.frames(), 0);
}

void tst_SpectrumAverager::badInputChangesNothing()
{
    SpectrumAverager avg;
    const std::vector<double> a(513, 4.0);
    QVERIFY(avg.addPower(a, {1024, 1e7, 7}));
    QVERIFY(!avg.addPower(std::vector<double>(512, 1.0), {1024, 1e7, 7})); // wrong length
    QVERIFY(!avg.addPower(a, {1024, 0.0, 7}));
    QVERIFY(!avg.addPower(a, {1024, std::nan(""), 7}));
    QVERIFY(!avg.addPower(std::vector<double>(1, 1.0), {0, 1e7, 7}));
    QCOMPARE(avg.frames(), 1);
    QCOMPARE(asVector(avg.average()), a);
    // Settings out of range are clamped.
    avg.setLength(0);
    QCOMPARE(avg.length(), 1);
    avg.setWeight(5.0);
    QCOMPARE(avg.weight(), 1.0);
    avg.setWeight(-1.0);
    QCOMPARE(avg.weight(), 1e-6);
}

void tst_SpectrumAverager::noiseDensity_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("type");
    QTest::newRow("1024, type 7") << 1024 << NMATH_WINDOW_BLACKMAN_HARRIS_7;
    QTest::newRow("16384, Hann") << 16384 << NMATH_WINDOW_HANN;
    QTest::newRow("262144, flat top") << 262144 << NMATH_WINDOW_FLAT_TOP;
}

void tst_SpectrumAverager::noiseDensity()
{
    // White noise of RMS s volts sampled at fs has the one-sided density s / sqrt(fs / 2). The
    // averaged spectrum, in V/sqrt(Hz) and averaged over the band in power, reads it within 0.2 dB.
    QFETCH(int, n);
    QFETCH(int, type);
    const double fs = 1e7, s = 0.003;
    const double density = s / std::sqrt(fs / 2.0);
    const int frames = std::max(1, 65536 / n) * 4;
    SpectrumAverager avg;
    avg.setMode(AveragingMode::Linear);
    avg.setLength(frames);
    nmath_window_info info{};
    double df = 1.0;
    for (int f = 0; f < frames; ++f) {
        const auto r = SignalFixture::analyseWith(noise(n, s, 77 + f), type, 1.0 / fs);
        QCOMPARE(r.spectrumRc, NMATH_OK);
        info = r.info;
        df = r.df;
        QVERIFY(avg.addAmplitudes(r.amp, {n, fs, type}));
    }
    SpectrumScale scale;
    scale.df = df;
    scale.enbwBins = info.enbw_bins;
    scale.samples = n;
    std::vector<double> out(avg.average().size());
    QVERIFY(SpectrumUnits::fromPower(avg.average(), SpectrumUnit::VoltsPerRootHz, scale, out));
    double meanSquare = 0.0;
    for (double v : out)
        meanSquare += v * v / static_cast<double>(out.size());
    const double errorDb = 10.0 * std::log10(meanSquare / (density * density));
    QVERIFY2(std::fabs(errorDb) <= 0.2, qPrintable(QStringLiteral("%1 dB off").arg(errorDb)));
    // The DC point, doubled for the half noise it holds, reads the same density too (on average).
    QVERIFY(std::fabs(out[0] / density - 1.0) < 0.5);
}

void tst_SpectrumAverager::decibelUnits()
{
    // A sine of 1 V RMS: 0 dBV, +13.01 dBm into 50 ohm; full scale 2 V amplitude: -0.0 dBFS for a
    // sine of 2 V amplitude. Samples in codes with 1 mV per code convert likewise.
    SpectrumScale scale;
    scale.fullScale = 2.0;
    const double oneVoltRms = 1.0;
    QCOMPARE(SpectrumUnits::pointFromPower(oneVoltRms, 5, SpectrumUnit::Dbv, scale), 0.0);
    QVERIFY(std::fabs(SpectrumUnits::pointFromPower(oneVoltRms, 5, SpectrumUnit::Dbm50, scale) - 13.0103) < 1e-4);
    QVERIFY(std::fabs(SpectrumUnits::pointFromPower(2.0, 5, SpectrumUnit::Dbfs, scale)) < 1e-12);
    // 1 mW into 50 ohm: V = sqrt(0.05) RMS reads 0 dBm.
    QVERIFY(std::fabs(SpectrumUnits::pointFromPower(0.05, 5, SpectrumUnit::Dbm50, scale)) < 1e-12);
    scale.voltsPerUnit = 1e-3;
    scale.fullScale = 13000.0;
    QVERIFY(std::fabs(SpectrumUnits::pointFromPower(1000.0 * 1000.0, 5, SpectrumUnit::Dbv, scale)) < 1e-12);
    QCOMPARE(SpectrumUnits::pointFromPower(0.0, 5, SpectrumUnit::Dbv, scale), -std::numeric_limits<double>::infinity());
    // Bad scale or lengths: refused, nothing written.
    std::vector<double> in(4, 1.0), out(4, 7.0), shorter(3, 7.0);
    QVERIFY(!SpectrumUnits::fromPower(in, SpectrumUnit::Dbv, scale, shorter));
    scale.df = 0.0;
    QVERIFY(!SpectrumUnits::fromPower(in, SpectrumUnit::Dbv, scale, out));
    QCOMPARE(out, std::vector<double>(4, 7.0));
    QCOMPARE(SpectrumUnits::axisTitle(SpectrumUnit::VoltsPerRootHz), QStringLiteral("В/√Гц"));
    QCOMPARE(SpectrumUnits::axisTitle(SpectrumUnit::Dbfs), QStringLiteral("дБFS"));
}

void tst_SpectrumAverager::sharedCurvesKeepTheirFrame_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("off") << int(AveragingMode::Off);
    QTest::newRow("linear") << int(AveragingMode::Linear);
    QTest::newRow("exponential") << int(AveragingMode::Exponential);
}

// A record takes the curves as shares; later frames, resets and the release of older shares must
// never change what a record holds, while the averager's own results stay right.
void tst_SpectrumAverager::sharedCurvesKeepTheirFrame()
{
    QFETCH(int, mode);
    SpectrumAverager avg;
    avg.setMode(AveragingMode(mode));
    avg.setLength(3);
    const SpectrumKey key{64, 1e7, 7};
    struct Held
    {
        NQFrameArray a, hi, lo;
        std::vector<double> a0, hi0, lo0;
    };
    std::vector<Held> held;
    SpectrumAverager reference; // the same frames, never shared
    reference.setMode(AveragingMode(mode));
    reference.setLength(3);
    for (int f = 0; f < 12; ++f) {
        std::vector<double> p(33);
        for (std::size_t k = 0; k < p.size(); ++k)
            p[k] = 1.0 + std::fmod(0.37 * double(f * 31 + int(k) * 7), 5.0);
        QVERIFY(avg.addPower(p, key));
        QVERIFY(reference.addPower(p, key));
        Held h{avg.averageArray(), avg.peakHoldArray(), avg.minHoldArray(), {}, {}, {}};
        QVERIFY(h.a && h.hi && h.lo);
        h.a0.assign(h.a.get(), h.a.get() + h.a.count());
        h.hi0.assign(h.hi.get(), h.hi.get() + h.hi.count());
        h.lo0.assign(h.lo.get(), h.lo.get() + h.lo.count());
        QCOMPARE(h.a0, asVector(reference.average()));
        QCOMPARE(h.hi0, asVector(reference.peakHold()));
        QCOMPARE(h.lo0, asVector(reference.minHold()));
        held.push_back(std::move(h));
        // Let go of some shares now and then, so that arrays are reused while others are held.
        if (f % 3 == 2)
            held.erase(held.begin() + 1);
        if (f == 7) {
            avg.resetPeakHold();
            reference.resetPeakHold();
        }
    }
    for (const Held &h : held) {
        QCOMPARE(std::vector<double>(h.a.get(), h.a.get() + h.a.count()), h.a0);
        QCOMPARE(std::vector<double>(h.hi.get(), h.hi.get() + h.hi.count()), h.hi0);
        QCOMPARE(std::vector<double>(h.lo.get(), h.lo.get() + h.lo.count()), h.lo0);
    }
    // With no record holding them, the averager writes in place (no new array per frame).
    held.clear();
    const double *before = avg.peakHold().data();
    QVERIFY(avg.addPower(std::vector<double>(33, 2.0), key));
    QCOMPARE(avg.peakHold().data(), before);
}

QTEST_APPLESS_MAIN(tst_SpectrumAverager)
#include "tst_SpectrumAverager.moc"
