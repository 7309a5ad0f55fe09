// Transforms of sizes with large prime factors (the convolution routes of the library: Rader's for
// primes, Bluestein's for composites) and of their neighbours that FFTW plans well, against FFTW's
// own transform of the same samples.
#include "SignalFixture.h"
#include "nmath.h"

#include <fftw3.h>

#include <QtTest>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

class tst_NmathAwkwardSizes : public QObject
{
    Q_OBJECT

private slots:
    void matchesFftw_data();
    void matchesFftw();
    void concurrentTransformsAgree();
    void fusedChannelAtPrime();
    void outOfPlaceWisdomIsTaken();
};

namespace {

std::vector<double> testSignal(int n)
{
    // A tone off the bins, a small one, noise and DC: every bin carries something.
    auto x = SignalFixture::sine(n, 0.1234567 * n, 1000.0, 0.3);
    SignalFixture::addSine(x, 0.377 * n, 0.01, 1.1);
    SignalFixture::addNoise(x, 0.5, static_cast<std::uint64_t>(n));
    for (double &v : x)
        v += 40.0;
    return x;
}

// FFTW's r2c transform of x, the points k = 0 .. n / 2.
std::vector<std::complex<double>> fftwTransform(const std::vector<double> &x)
{
    const int n = static_cast<int>(x.size());
    double *in = fftw_alloc_real(x.size());
    fftw_complex *out = fftw_alloc_complex(x.size() / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::copy(x.begin(), x.end(), in);
    fftw_execute(plan);
    std::vector<std::complex<double>> X(x.size() / 2 + 1);
    for (std::size_t k = 0; k < X.size(); ++k)
        X[k] = {out[k][0], out[k][1]};
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return X;
}

// Largest |a e^(i p) - 2 X / n| over the points (the edge points scaled by 1 / n), relative to the
// largest reference amplitude.
double relativeError(const std::vector<double> &amp, const std::vector<double> &pha,
                     const std::vector<std::complex<double>> &X, int n)
{
    double peak = 0.0, worst = 0.0;
    for (std::size_t k = 0; k < X.size(); ++k) {
        const bool edge = k == 0 || (n % 2 == 0 && k == X.size() - 1);
        const std::complex<double> ref = X[k] * ((edge ? 1.0 : 2.0) / n);
        peak = std::max(peak, std::abs(ref));
        worst = std::max(worst, std::abs(std::polar(amp[k], pha[k]) - ref));
    }
    return worst / peak;
}

} // namespace

void tst_NmathAwkwardSizes::matchesFftw_data()
{
    QTest::addColumn<int>("n");
    // Primes whose p - 1 has a large factor (slow in FFTW, Rader's route), composites with such a
    // factor, even and odd (Bluestein's route), and primes FFTW transforms fast (p - 1 smooth: its
    // own route). Rader's zero-padded convolution needs a length of at least p - 2: 6563 and 46877
    // have exactly that (3^8, 3 5^6), with no point to spare; 3089 an odd length (3125) with no
    // middle point, 4099 an even one (4320).
    for (int n : {2053, 3089, 4099, 6563, 10007, 12297, 20014, 46877, 65537, 100003, 131071, 999983, 1000003,
                  1999966})
        QTest::addRow("n=%d", n) << n;
}

void tst_NmathAwkwardSizes::matchesFftw()
{
    QFETCH(int, n);
    const auto x = testSignal(n);
    std::vector<double> amp(static_cast<std::size_t>(n / 2 + 1)), pha(amp.size());
    double df = 0.0;
    QCOMPARE(nmath_amp_pha_spectrum(x.data(), n, 1e-7, NMATH_SPECTRUM_PEAK, amp.data(), pha.data(), &df), NMATH_OK);
    const double err = relativeError(amp, pha, fftwTransform(x), n);
    QVERIFY2(err <= 1e-12, qPrintable(QStringLiteral("relative error %1").arg(err)));
    // The size is now cached: the same call again creates no plan and gives the same points.
    const long plans = nmath_plans_created();
    std::vector<double> again(amp.size());
    QCOMPARE(nmath_amp_pha_spectrum(x.data(), n, 1e-7, NMATH_SPECTRUM_PEAK, again.data(), nullptr, &df), NMATH_OK);
    QCOMPARE(nmath_plans_created(), plans);
    QCOMPARE(again, amp);
}

void tst_NmathAwkwardSizes::concurrentTransformsAgree()
{
    // Threads sharing two Rader sizes, a Bluestein size and an FFTW size, with input at an odd
    // offset; each must get the result of the single call.
    const std::vector<int> sizes{10007, 100003, 20014, 65536};
    std::vector<std::vector<double>> inputs, expected;
    for (int n : sizes) {
        inputs.push_back(testSignal(n));
        std::vector<double> amp(static_cast<std::size_t>(n / 2 + 1));
        double df = 0.0;
        QCOMPARE(nmath_amp_pha_spectrum(inputs.back().data(), n, 1.0, 0, amp.data(), nullptr, &df), NMATH_OK);
        expected.push_back(amp);
    }
    nmath_release_cache(); // the threads plan the sizes afresh, concurrently
    constexpr int threads = 6;
    std::vector<int> mismatches(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                const std::size_t s = static_cast<std::size_t>(t + round) % sizes.size();
                const int n = sizes[s];
                std::vector<double> shifted(inputs[s].size() + 1);
                std::copy(inputs[s].begin(), inputs[s].end(), shifted.begin() + 1);
                std::vector<double> amp(expected[s].size());
                double df = 0.0;
                if (nmath_amp_pha_spectrum(shifted.data() + 1, n, 1.0, 0, amp.data(), nullptr, &df) != NMATH_OK ||
                    amp != expected[s])
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto &th : pool)
        th.join();
    for (int m : mismatches)
        QCOMPARE(m, 0);
}

void tst_NmathAwkwardSizes::fusedChannelAtPrime()
{
    // The whole chain at a prime near 10^6 reads the tone's level and frequency as at 10^6.
    for (int n : {999983, 1000000}) {
        auto x = SignalFixture::sine(n, 0.1234567 * n, 9000.0, 0.3);
        SignalFixture::addNoise(x, 2.0, 5);
        std::vector<double> work(static_cast<std::size_t>(n)), spectrum(static_cast<std::size_t>(n / 2 + 1));
        nmath_channel_result r{};
        const double dt = 1e-7;
        QCOMPARE(nmath_analyse_channel(x.data(), n, dt, NMATH_WINDOW_BLACKMAN_HARRIS_7, 7, 1.0, work.data(),
                                       spectrum.data(), &r), NMATH_OK);
        QCOMPARE(r.figures_rc, NMATH_OK);
        QVERIFY(std::fabs(r.freq - 0.1234567 / dt) <= 0.01 * r.df);
        QVERIFY(std::fabs(r.peak_amp - 9000.0 / std::sqrt(2.0)) <= 1e-3 * 9000.0);
        // White noise of RMS 2 under a tone of RMS 9000 / sqrt 2: SNR = 20 log10(6364 / 2) = 70.05 dB.
        QVERIFY2(std::fabs(r.snr - 70.05) <= 0.1, qPrintable(QString::number(r.snr)));
    }
}

// Wisdom that holds only an out-of-place plan of a size (as files written before the library
// planned in place do) still gives the size its measured plan, and the transform is right.
void tst_NmathAwkwardSizes::outOfPlaceWisdomIsTaken()
{
    const int n = 7000; // a size no other test plans
    QCOMPARE(nmath_fft_plan_effort(n), -1);
    {
        // FFTW's own planner, as an earlier version of the library called it; no call of the
        // library runs meanwhile.
        double *in = fftw_alloc_real(static_cast<std::size_t>(n));
        fftw_complex *out = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
        fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
        QVERIFY(plan);
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
    const auto x = testSignal(n);
    std::vector<double> amp(static_cast<std::size_t>(n / 2 + 1)), pha(amp.size());
    double df = 0.0;
    QCOMPARE(nmath_amp_pha_spectrum(x.data(), n, 1e-7, NMATH_SPECTRUM_PEAK, amp.data(), pha.data(), &df), NMATH_OK);
    QCOMPARE(nmath_fft_plan_effort(n), NMATH_PLAN_MEASURE);
    QVERIFY(relativeError(amp, pha, fftwTransform(x), n) <= 1e-12);
    // The in-place call runs that plan too, and agrees bit for bit with the separate calls.
    std::vector<double> windowed(x.size()), chainAmp(amp.size());
    nmath_window_info info{};
    QCOMPARE(nmath_scaled_window(x.data(), n, NMATH_WINDOW_BLACKMAN_HARRIS_7, 0, &info, windowed.data()), NMATH_OK);
    QCOMPARE(nmath_amp_pha_spectrum(windowed.data(), n, 1e-7, NMATH_SPECTRUM_RMS, chainAmp.data(), nullptr, &df),
             NMATH_OK);
    const long plans = nmath_plans_created();
    std::vector<double> work(static_cast<std::size_t>(nmath_inplace_work_size(n))), db(amp.size());
    nmath_channel_result r{};
    QCOMPARE(nmath_analyse_channel_inplace(x.data(), n, 1e-7, NMATH_WINDOW_BLACKMAN_HARRIS_7, 7, 1.0, work.data(),
                                           static_cast<long>(work.size()), db.data(), nullptr, &r),
             NMATH_OK);
    QCOMPARE(nmath_plans_created(), plans);
    for (std::size_t k = 0; k < chainAmp.size(); ++k)
        QCOMPARE(work[k], chainAmp[k]);
}

QTEST_APPLESS_MAIN(tst_NmathAwkwardSizes)
#include "tst_NmathAwkwardSizes.moc"
