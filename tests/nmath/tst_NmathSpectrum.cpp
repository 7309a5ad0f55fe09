// Amplitude and phase spectrum against a direct DFT, scaling, plan caching, alignment, threads.
#include "SignalFixture.h"
#include "nmath.h"

#include <QtTest>

#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

// Holds the nmath spectrum and decibel functions against references worked out here or through
// SignalFixture. Qt Test runs each private slot as a case; a slot whose name ends in _data first
// fills a table, and its partner then runs once per row, reading the columns with QFETCH. The
// cases share no members, but they do share the library's plan cache and its counter of created
// plans, which live as long as the process. Cases that look at the counter therefore compare
// differences and not absolute values.
class tst_NmathSpectrum : public QObject
{
    Q_OBJECT

private slots:
    void matchesDirectDft_data();
    void matchesDirectDft();
    void sineReadsItsAmplitude_data();
    void sineReadsItsAmplitude();
    void phaseOfCosine();
    void plansAreCachedPerSize();
    void unalignedInput();
    void concurrentCallsAgree();
    void errors_data();
    void errors();
    void decibels_data();
    void decibels();
    void decibelsErrors();
};

namespace {

// Direct O(n^2) DFT: the independent reference.
std::vector<std::complex<long double>> directDft(const std::vector<double> &x)
{
    const std::size_t n = x.size();
    // Real input gives mirrored bins, so n / 2 + 1 of them say everything: 7 bins for n = 12, 9
    // for n = 17, and the DC bin alone for n = 1.
    std::vector<std::complex<long double>> X(n / 2 + 1);
    for (std::size_t k = 0; k < X.size(); ++k) {
        std::complex<long double> s = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Reducing k * i modulo n in integers keeps the angle within one turn without
            // rounding. For n = 250, k = 125, i = 249 the product 31125 becomes 125, an angle of
            // exactly half a turn; large angles would cost the reference accuracy.
            const long double a = -2.0L * std::numbers::pi_v<long double> *
                                  static_cast<long double>((k * i) % n) / static_cast<long double>(n);
            s += static_cast<long double>(x[i]) * std::complex<long double>(std::cos(a), std::sin(a));
        }
        X[k] = s;
    }
    return X;
}

} // namespace

void tst_NmathSpectrum::matchesDirectDft_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("flags");
    // Odd, even, prime and composite lengths, down to 1 and 2, where no bin has a mirror image and
    // the doubling of inner bins must not apply.
    for (int n : {1, 2, 3, 12, 17, 30, 64, 97, 250}) {
        QTest::addRow("n=%d rms", n) << n << NMATH_SPECTRUM_RMS;
        QTest::addRow("n=%d peak", n) << n << NMATH_SPECTRUM_PEAK;
    }
}

void tst_NmathSpectrum::matchesDirectDft()
{
    QFETCH(int, n);
    QFETCH(int, flags);
    SignalFixture::Gaussian g(1000 + n);
    std::vector<double> x(static_cast<std::size_t>(n));
    // The offset of 0.25 shifts the mean, so that the DC bin has something to show besides noise.
    for (double &v : x)
        v = 0.25 + g.next();
    const auto ref = directDft(x);

    const double dt = 2.5e-7;
    // No amplitude is negative, so a bin the library leaves unwritten keeps -1 and fails the
    // comparison.
    std::vector<double> amp(static_cast<std::size_t>(n / 2 + 1), -1.0);
    std::vector<double> pha(amp.size(), -9.0);
    double df = 0.0;
    QCOMPARE(nmath_amp_pha_spectrum(x.data(), n, dt, flags, amp.data(), pha.data(), &df), NMATH_OK);
    QVERIFY(std::fabs(df - 1.0 / (n * dt)) <= 1e-12 * df);

    // A cosine of amplitude A on an inner bin has a DFT magnitude of A * n / 2. Multiplying by 2 /
    // n gives back A, multiplying by sqrt(2) / n gives its RMS value A / sqrt(2).
    const double inner = flags == NMATH_SPECTRUM_PEAK ? 2.0 : std::sqrt(2.0);
    for (std::size_t k = 0; k < amp.size(); ++k) {
        // DC has no mirror bin, nor has the last bin when n is even, so neither takes the factor
        // for two halves. For n = 12 these are bins 0 and 6; for n = 17 only bin 0, as bin 8 still
        // has its mirror.
        const bool single = k == 0 || (n % 2 == 0 && k == amp.size() - 1);
        const double expected = static_cast<double>(std::abs(ref[k])) * (single ? 1.0 : inner) / n;
        QVERIFY2(std::fabs(amp[k] - expected) <= 1e-12 * (1.0 + expected),
                 qPrintable(QStringLiteral("bin %1: %2 vs %3").arg(k).arg(amp[k]).arg(expected)));
        // The phase of a bin that holds only rounding errors is arbitrary, so it is not compared.
        if (std::abs(ref[k]) > 1e-9) {
            const double expPhase = static_cast<double>(std::arg(ref[k]));
            // Phases that differ by whole turns are equal. A negative real bin may come out as +pi
            // or -pi; the remainder folds that difference of 2 pi to about 0.
            double diff = std::remainder(pha[k] - expPhase, 2.0 * std::numbers::pi);
            QVERIFY2(std::fabs(diff) <= 1e-9,
                     qPrintable(QStringLiteral("phase of bin %1: %2 vs %3").arg(k).arg(pha[k]).arg(expPhase)));
        }
    }
}

void tst_NmathSpectrum::sineReadsItsAmplitude_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("cycles");
    QTest::addColumn<double>("amplitude");
    // The test uses cycles as a bin index and also reads the bin 8 below it, so each row needs a
    // whole number of cycles, at least 8 and at most n / 2.
    QTest::newRow("power of two") << 4096 << 301.0 << 1.0;
    QTest::newRow("10^5 samples") << 100000 << 12345.0 << 10.0;
    QTest::newRow("prime length") << 7919 << 1000.0 << 13000.0;
    QTest::newRow("odd length, near Nyquist") << 1001 << 490.0 << 0.5;
}

// A full-scale sine centred on a bin, windowed with type 7, reads A / sqrt(2) there: 0 dB relative
// to full scale / sqrt(2), within 0.05 dB (unit coherent gain, RMS scaling).
void tst_NmathSpectrum::sineReadsItsAmplitude()
{
    QFETCH(int, n);
    QFETCH(double, cycles);
    QFETCH(double, amplitude);
    const auto x = SignalFixture::sine(n, cycles, amplitude, 1.1);
    const auto r = SignalFixture::analyse(x, 1e-7);
    QCOMPARE(r.spectrumRc, NMATH_OK);
    // An amplitude of 10 should read 7.071, which is 0 dB here; the 0.05 dB allowed below is about
    // 0.6 % of the reading.
    const double db = 20.0 * std::log10(r.amp[static_cast<std::size_t>(cycles)] / (amplitude / std::sqrt(2.0)));
    QVERIFY2(std::fabs(db) <= 0.05, qPrintable(QString::number(db)));
    // DC reads the mean (here nothing), the tone's neighbours outside the main lobe nothing.
    QVERIFY(r.amp[0] < 1e-9 * amplitude);
    // The main lobe of window type 7 has its first null 7 bins from the centre, so 8 bins away
    // only sidelobes remain.
    QVERIFY(r.amp[static_cast<std::size_t>(cycles) - 8] < 1e-8 * amplitude);
}

void tst_NmathSpectrum::phaseOfCosine()
{
    const int n = 360;
    const double p = 0.7;
    std::vector<double> x(n);
    // Exactly 20 cycles fit into 360 samples, so without a window nothing leaks: the cosine lands
    // in bin 20 alone and the offset in bin 0. That is what allows tolerances of 1e-12.
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = 3.0 * std::cos(2.0 * std::numbers::pi * 20 * i / n + p) + 2.0;
    std::vector<double> amp(n / 2 + 1), pha(n / 2 + 1);
    double df = 0;
    QCOMPARE(nmath_amp_pha_spectrum(x.data(), n, 1e-3, NMATH_SPECTRUM_PEAK, amp.data(), pha.data(), &df), NMATH_OK);
    QVERIFY(std::fabs(amp[20] - 3.0) < 1e-12);
    // The phase refers to a cosine at the first sample, so p itself comes back. A sine-based
    // convention would be off by a quarter turn.
    QVERIFY(std::fabs(pha[20] - p) < 1e-12);
    QVERIFY(std::fabs(amp[0] - 2.0) < 1e-12);
    QVERIFY(std::fabs(df - 1.0 / 0.36) < 1e-12);
}

void tst_NmathSpectrum::plansAreCachedPerSize()
{
    // A size no other test uses.
    const int n = 5003;
    std::vector<double> x = SignalFixture::sine(n, 100, 1.0);
    std::vector<double> amp(n / 2 + 1), first(n / 2 + 1);
    double df = 0;
    // The counter also holds the plans of cases that ran earlier, hence the difference against
    // this starting value.
    const long before = nmath_plans_created();
    // The phase array is optional: null is passed for it, and the call must still succeed.
    QCOMPARE(nmath_amp_pha_spectrum(x.data(), n, 1.0, 0, first.data(), nullptr, &df), NMATH_OK);
    const long afterFirst = nmath_plans_created();
    QCOMPARE(afterFirst, before + 1);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(nmath_amp_pha_spectrum(x.data(), n, 1.0, 0, amp.data(), nullptr, &df), NMATH_OK);
    QCOMPARE(nmath_plans_created(), afterFirst);
    // The vectors compare exactly, without a tolerance: a cached plan must repeat the result bit
    // for bit.
    QCOMPARE(amp, first);

    // A different size plans anew; after releasing the cache, the first size plans again.
    std::vector<double> y(n + 1, 1.0), ampY((n + 1) / 2 + 1);
    QCOMPARE(nmath_amp_pha_spectrum(y.data(), n + 1, 1.0, 0, ampY.data(), nullptr, &df), NMATH_OK);
    QCOMPARE(nmath_plans_created(), afterFirst + 1);
    nmath_release_cache();
    QCOMPARE(nmath_amp_pha_spectrum(x.data(), n, 1.0, 0, amp.data(), nullptr, &df), NMATH_OK);
    // Two more than after the first call: one plan for n + 1 and one for n, whose cached plan was
    // released.
    QCOMPARE(nmath_plans_created(), afterFirst + 2);
    QCOMPARE(amp, first);
}

// The samples may sit at any offset of an allocation (a record's array, a slice of a buffer).
void tst_NmathSpectrum::unalignedInput()
{
    const int n = 1000;
    std::vector<double> storage(n + 3);
    // At 37.5 cycles the tone sits between two bins and leaks across the spectrum, so the
    // comparison covers more than one peak.
    const auto x = SignalFixture::sine(n, 37.5, 2.0);
    std::vector<double> ref(n / 2 + 1), amp(n / 2 + 1);
    double df = 0;
    QCOMPARE(nmath_amp_pha_spectrum(x.data(), n, 1.0, 0, ref.data(), nullptr, &df), NMATH_OK);
    // Neighbouring offsets are 8 bytes apart, so at least one start misses a 16-byte boundary.
    // Aligned and unaligned transforms may round differently, hence a tolerance and not equality.
    for (int offset = 0; offset < 3; ++offset) {
        std::copy(x.begin(), x.end(), storage.begin() + offset);
        QCOMPARE(nmath_amp_pha_spectrum(storage.data() + offset, n, 1.0, 0, amp.data(), nullptr, &df), NMATH_OK);
        for (int k = 0; k <= n / 2; ++k)
            QVERIFY(std::fabs(amp[k] - ref[k]) <= 1e-12);
    }
}

void tst_NmathSpectrum::concurrentCallsAgree()
{
    // More sizes than the caches keep, so that plans and window tables drop out of the caches
    // while other threads still use them.
    const std::vector<int> sizes{65536, 4000, 4001, 9999, 12288, 30030, 777};
    std::vector<SignalFixture::Figures> ref;
    std::vector<std::vector<double>> inputs;
    for (int n : sizes) {
        inputs.push_back(SignalFixture::sine(n, n / 7.3, 1.0));
        SignalFixture::addNoise(inputs.back(), 1e-4, n);
        // The references are computed on this thread before any other starts, so they come from
        // undisturbed calls.
        ref.push_back(SignalFixture::analyse(inputs.back()));
        QCOMPARE(ref.back().paramsRc, NMATH_OK);
    }
    constexpr int threads = 6;
    // Each thread counts in its own element and the vector never grows, so no lock is needed.
    // QCOMPARE inside a thread would only return from the lambda, so the counts are checked after
    // the join.
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        pool.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                // Threads start at different sizes and step through the list: thread 2 begins with
                // 4001 and reaches 65536 at i = 5. In 30 rounds each thread uses each of the 7
                // sizes at least four times.
                const std::size_t s = static_cast<std::size_t>(t + i) % sizes.size();
                const auto r = SignalFixture::analyse(inputs[s]);
                // Exact comparison, although plans are rebuilt in between. A NaN figure counts as
                // a failure too, since it differs from everything.
                if (r.paramsRc != NMATH_OK || r.amp != ref[s].amp || r.snr != ref[s].snr || r.freq != ref[s].freq)
                    ++failures[t];
                // At i = 9, 19 and 29 each thread empties the cache, possibly in the middle of
                // another thread's transform.
                if (i % 10 == 9)
                    nmath_release_cache();
            }
        });
    }
    for (auto &th : pool)
        th.join();
    for (int t = 0; t < threads; ++t)
        QCOMPARE(failures[t], 0);
}

void tst_NmathSpectrum::errors_data()
{
    QTest::addColumn<bool>("nullX");
    QTest::addColumn<bool>("nullAmp");
    QTest::addColumn<bool>("nullDf");
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("dt");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("expected");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row spoils a single argument, so the expected code does not depend on the order in
    // which the library checks them.
    QTest::newRow("null samples") << true << false << false << 8 << 1.0 << 0 << NMATH_ERR_NULL_POINTER;
    QTest::newRow("null amplitudes") << false << true << false << 8 << 1.0 << 0 << NMATH_ERR_NULL_POINTER;
    QTest::newRow("null df") << false << false << true << 8 << 1.0 << 0 << NMATH_ERR_NULL_POINTER;
    QTest::newRow("n = 0") << false << false << false << 0 << 1.0 << 0 << NMATH_ERR_SIZE;
    QTest::newRow("n < 0") << false << false << false << -5 << 1.0 << 0 << NMATH_ERR_SIZE;
    QTest::newRow("dt = 0") << false << false << false << 8 << 0.0 << 0 << NMATH_ERR_ARGUMENT;
    QTest::newRow("dt < 0") << false << false << false << 8 << -1.0 << 0 << NMATH_ERR_ARGUMENT;
    QTest::newRow("dt inf") << false << false << false << 8 << inf << 0 << NMATH_ERR_ARGUMENT;
    QTest::newRow("dt nan") << false << false << false << 8 << nan << 0 << NMATH_ERR_ARGUMENT;
    QTest::newRow("unknown flags") << false << false << false << 8 << 1.0 << 2 << NMATH_ERR_ARGUMENT;
}

void tst_NmathSpectrum::errors()
{
    QFETCH(bool, nullX);
    QFETCH(bool, nullAmp);
    QFETCH(bool, nullDf);
    QFETCH(int, n);
    QFETCH(double, dt);
    QFETCH(int, flags);
    QFETCH(int, expected);
    // Eight samples give 5 bins. The -1 values show below that a failed call leaves its outputs
    // untouched.
    std::vector<double> x(8, 1.0), amp(5, -1.0);
    double df = -1.0;
    QCOMPARE(nmath_amp_pha_spectrum(nullX ? nullptr : x.data(), n, dt, flags,
                                    nullAmp ? nullptr : amp.data(), nullptr, nullDf ? nullptr : &df),
             expected);
    QCOMPARE(df, -1.0);
    QCOMPARE(amp, std::vector<double>(5, -1.0));
    // Each expected code must have a text other than the one for an unknown code; QByteArray
    // compares the characters, not the pointers.
    QVERIFY(QByteArray(nmath_error_string(expected)) != QByteArray(nmath_error_string(12345)));
}

void tst_NmathSpectrum::decibels_data()
{
    QTest::addColumn<double>("ref");
    QTest::newRow("ref 1") << 1.0;
    QTest::newRow("ref 13000 / sqrt 2") << 13000.0 / std::sqrt(2.0);
    QTest::newRow("ref 0.5 / sqrt 2") << 0.5 / std::sqrt(2.0);
}

// Against log10 over the whole range of doubles, subnormals and the special values included.
void tst_NmathSpectrum::decibels()
{
    QFETCH(double, ref);
    std::vector<double> a;
    SignalFixture::Gaussian g(5);
    for (int i = 0; i < 20000; ++i)
        a.push_back(std::pow(10.0, 300.0 * std::tanh(g.next())));           // 1e-300 .. 1e300
    // Values around 1 are the delicate ones: their logarithm is nearly 0, where a small absolute
    // error is a large relative one.
    for (double v : {1.0, 2.0, std::sqrt(2.0), std::sqrt(0.5), 1.0 + 1e-15, 1.0 - 1e-16, 0.7071067811865476,
                     std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::min() / 3.0, std::numeric_limits<double>::max()})
        a.push_back(v);
    std::vector<double> db = a;
    QCOMPARE(nmath_amp_to_db(db.data(), static_cast<int>(db.size()), ref), NMATH_OK);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The sample is widened before the division. The largest double divided by 0.354 would
        // overflow in double but fits where long double has the greater range.
        const long double expected = 20.0L * std::log10(static_cast<long double>(a[i]) / ref);
        // The tolerance is absolute near 0 dB and relative far from it: at -6000 dB it allows
        // about 6e-9 dB.
        QVERIFY2(std::fabs(static_cast<long double>(db[i]) - expected) <= 1e-12L * (1.0L + std::fabs(expected)),
                 qPrintable(QStringLiteral("%1: %2 vs %3").arg(a[i], 0, 'g', 17).arg(db[i], 0, 'g', 17)
                                .arg(static_cast<double>(expected), 0, 'g', 17)));
    }
    const double inf = std::numeric_limits<double>::infinity();
    // Both zeros give minus infinity, infinity stays, and a negative amplitude gives NaN for its
    // own element while the call still returns NMATH_OK.
    double special[5] = {0.0, -0.0, inf, -1.0, std::numeric_limits<double>::quiet_NaN()};
    QCOMPARE(nmath_amp_to_db(special, 5, ref), NMATH_OK);
    QVERIFY(std::isinf(special[0]) && special[0] < 0);
    QVERIFY(std::isinf(special[1]) && special[1] < 0);
    QVERIFY(std::isinf(special[2]) && special[2] > 0);
    QVERIFY(std::isnan(special[3]));
    QVERIFY(std::isnan(special[4]));
}

void tst_NmathSpectrum::decibelsErrors()
{
    double a[2] = {1.0, 2.0};
    QCOMPARE(nmath_amp_to_db(nullptr, 2, 1.0), NMATH_ERR_NULL_POINTER);
    QCOMPARE(nmath_amp_to_db(a, 0, 1.0), NMATH_ERR_SIZE);
    QCOMPARE(nmath_amp_to_db(a, 2, 0.0), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_amp_to_db(a, 2, -1.0), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_amp_to_db(a, 2, std::numeric_limits<double>::infinity()), NMATH_ERR_ARGUMENT);
    // The conversion works in place, so a rejected call must not have touched the samples.
    QCOMPARE(a[0], 1.0);
    QCOMPARE(a[1], 2.0);
}

// Supplies a main that creates no application object. The moc output is included below because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_APPLESS_MAIN(tst_NmathSpectrum)
#include "tst_NmathSpectrum.moc"
