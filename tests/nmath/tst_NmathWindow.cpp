// Windows: unit coherent gain, periodic form, noise bandwidth, sidelobes and nulls of type 7,
// the window description, and DC/AC estimation including 16 million samples.
#include "SignalFixture.h"
#include "nmath.h"

#include <QtTest>

#include <cmath>
#include <numbers>
#include <vector>

class tst_NmathWindow : public QObject
{
    Q_OBJECT

private slots:
    void unitGainAndPeriodic_data();
    void unitGainAndPeriodic();
    void blackmanHarris7Sidelobes_data();
    void blackmanHarris7Sidelobes();
    void inPlaceAndCached();
    void windowErrors_data();
    void windowErrors();
    void acdcSmall_data();
    void acdcSmall();
    void acdcSixteenMillion();
    void acdcErrors();
};

void tst_NmathWindow::unitGainAndPeriodic_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("lobe");
    // Noise bandwidths as published for these windows (Harris 1978; the 7-term Blackman-Harris
    // and the flat top from their coefficient sets): 1 + (sum_{k>=1} a_k^2) / (2 a0^2).
    QTest::addColumn<double>("enbw");
    QTest::newRow("rectangular") << NMATH_WINDOW_RECTANGULAR << 1000 << 1 << 1.0;
    QTest::newRow("hann") << NMATH_WINDOW_HANN << 1000 << 2 << 1.5;
    QTest::newRow("hamming") << NMATH_WINDOW_HAMMING << 999 << 2 << 1.3628;
    QTest::newRow("blackman") << NMATH_WINDOW_BLACKMAN << 1024 << 3 << 1.7268;
    QTest::newRow("blackman-harris 4") << NMATH_WINDOW_BLACKMAN_HARRIS_4 << 4097 << 4 << 2.0044;
    QTest::newRow("flat top") << NMATH_WINDOW_FLAT_TOP << 2000 << 5 << 3.7702;
    QTest::newRow("nuttall 4") << NMATH_WINDOW_NUTTALL_4 << 2000 << 4 << 1.9761;
    QTest::newRow("blackman-harris 7") << NMATH_WINDOW_BLACKMAN_HARRIS_7 << 65536 << 7 << 2.6321;
    QTest::newRow("blackman-harris 7, odd n") << NMATH_WINDOW_BLACKMAN_HARRIS_7 << 10001 << 7 << 2.6321;
}

void tst_NmathWindow::unitGainAndPeriodic()
{
    QFETCH(int, type);
    QFETCH(int, n);
    QFETCH(int, lobe);
    QFETCH(double, enbw);
    std::vector<double> ones(static_cast<std::size_t>(n), 1.0), w(static_cast<std::size_t>(n), -1.0);
    nmath_window_info info{};
    QCOMPARE(nmath_scaled_window(ones.data(), n, type, 0, &info, w.data()), NMATH_OK);

    double sum = 0, sumSq = 0;
    for (double v : w) {
        sum += v;
        sumSq += v * v;
    }
    QVERIFY2(std::fabs(sum / n - 1.0) < 1e-12, "the scaled window's mean (coherent gain) is 1");
    // Periodic (DFT-even) form: w[i] == w[n - i]; a symmetric window would have w[0] == w[n - 1].
    for (int i = 1; i < n; ++i)
        QVERIFY(std::fabs(w[static_cast<std::size_t>(i)] - w[static_cast<std::size_t>(n - i)]) < 1e-12);
    const double measuredEnbw = n * sumSq / (sum * sum);
    QVERIFY2(std::fabs(measuredEnbw - enbw) < 2e-4, qPrintable(QString::number(measuredEnbw, 'f', 6)));

    QCOMPARE(info.magic, NMATH_WINDOW_INFO_MAGIC);
    QCOMPARE(info.type, type);
    QCOMPARE(info.n, n);
    QCOMPARE(info.main_lobe_bins, lobe);
    QVERIFY(std::fabs(info.enbw_bins - measuredEnbw) < 1e-9);
    QVERIFY(std::fabs(info.scale * info.coherent_gain - 1.0) < 1e-12);
}

void tst_NmathWindow::blackmanHarris7Sidelobes_data()
{
    QTest::addColumn<double>("cycles");
    QTest::newRow("on a bin") << 1000.0;
    QTest::newRow("quarter bin off") << 1000.25;
    QTest::newRow("half bin off") << 1000.5;
    QTest::newRow("0.37 bin off") << 1000.37;
}

// Everything 8 or more bins away from a tone lies below -170 dB (the window's sidelobes are at
// -180 dB), and the main lobe holds the tone's whole power: sum of amp^2 / ENBW = A^2 / 2.
void tst_NmathWindow::blackmanHarris7Sidelobes()
{
    QFETCH(double, cycles);
    const int n = 8192;
    const double a = 1.0;
    const auto x = SignalFixture::sine(n, cycles, a, 0.2);
    const auto r = SignalFixture::analyse(x);
    QCOMPARE(r.spectrumRc, NMATH_OK);
    const int centre = static_cast<int>(std::lround(cycles));
    double worst = 0.0, lobePower = 0.0;
    for (int k = 0; k <= n / 2; ++k) {
        const double v = r.amp[static_cast<std::size_t>(k)];
        if (std::abs(k - centre) >= 8)
            worst = std::max(worst, v);
        else
            lobePower += v * v;
    }
    const double worstDb = 20.0 * std::log10(worst / (a / std::sqrt(2.0)));
    QVERIFY2(worstDb < -170.0, qPrintable(QString::number(worstDb)));
    QVERIFY(std::fabs(lobePower / r.info.enbw_bins / (a * a / 2) - 1.0) < 1e-9);
    if (cycles == std::floor(cycles)) {
        // Coherent: the first nulls are exactly at +-7 bins.
        QVERIFY(r.amp[static_cast<std::size_t>(centre + 7)] < 1e-12);
        QVERIFY(r.amp[static_cast<std::size_t>(centre + 6)] > 1e-6);
    }
}

void tst_NmathWindow::inPlaceAndCached()
{
    const int n = 3000;
    auto x = SignalFixture::sine(n, 10, 1.0);
    std::vector<double> out(n);
    nmath_window_info info{}, again{};
    QCOMPARE(nmath_scaled_window(x.data(), n, NMATH_WINDOW_BLACKMAN_HARRIS_7, 0, &info, out.data()), NMATH_OK);
    QCOMPARE(nmath_scaled_window(x.data(), n, NMATH_WINDOW_BLACKMAN_HARRIS_7, 0, &again, x.data()), NMATH_OK);
    QCOMPARE(x, out);
    QCOMPARE(std::memcmp(&info, &again, sizeof info), 0);
}

void tst_NmathWindow::windowErrors_data()
{
    QTest::addColumn<int>("which"); // 0 x, 1 info, 2 out, -1 none null
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("expected");
    QTest::newRow("null samples") << 0 << 16 << 7 << 0 << NMATH_ERR_NULL_POINTER;
    QTest::newRow("null info") << 1 << 16 << 7 << 0 << NMATH_ERR_NULL_POINTER;
    QTest::newRow("null output") << 2 << 16 << 7 << 0 << NMATH_ERR_NULL_POINTER;
    QTest::newRow("n = 0") << -1 << 0 << 7 << 0 << NMATH_ERR_SIZE;
    QTest::newRow("n < 0") << -1 << -3 << 7 << 0 << NMATH_ERR_SIZE;
    QTest::newRow("type -1") << -1 << 16 << -1 << 0 << NMATH_ERR_WINDOW_TYPE;
    QTest::newRow("type 8") << -1 << 16 << 8 << 0 << NMATH_ERR_WINDOW_TYPE;
    QTest::newRow("flags") << -1 << 16 << 7 << 1 << NMATH_ERR_ARGUMENT;
    // One sample of a Hann window is 0: no mean to scale by.
    QTest::newRow("hann of one sample") << -1 << 1 << NMATH_WINDOW_HANN << 0 << NMATH_ERR_SIZE;
}

void tst_NmathWindow::windowErrors()
{
    QFETCH(int, which);
    QFETCH(int, n);
    QFETCH(int, type);
    QFETCH(int, flags);
    QFETCH(int, expected);
    std::vector<double> x(16, 1.0), out(16, -1.0);
    nmath_window_info info{};
    QCOMPARE(nmath_scaled_window(which == 0 ? nullptr : x.data(), n, type, flags,
                                 which == 1 ? nullptr : &info, which == 2 ? nullptr : out.data()),
             expected);
    QCOMPARE(info.magic, 0u);
    QCOMPARE(out, std::vector<double>(16, -1.0));
}

void tst_NmathWindow::acdcSmall_data()
{
    QTest::addColumn<QList<double>>("samples");
    QTest::addColumn<double>("dc");
    QTest::addColumn<double>("ac");
    QTest::newRow("one sample") << QList<double>{3.5} << 3.5 << 0.0;
    QTest::newRow("constant") << QList<double>{-2, -2, -2, -2} << -2.0 << 0.0;
    QTest::newRow("square wave") << QList<double>{1, -1, 1, -1} << 0.0 << 1.0;
    // mean 2.5, deviations +-1.5 and +-0.5: sqrt((2.25 + 0.25) * 2 / 4) = sqrt(1.25)
    QTest::newRow("ramp") << QList<double>{1, 2, 3, 4} << 2.5 << std::sqrt(1.25);
    QTest::newRow("offset square") << QList<double>{1e9 + 1, 1e9 - 1, 1e9 + 1, 1e9 - 1, 1e9 + 1}
                                   << 1e9 + 0.2 << std::sqrt(0.96);
    // A step: the first samples say nothing about the mean. 1024 zeros, then 3072 samples of
    // 1e6 +- 0.5: mean 750000, variance (1024 * 750000^2 + 3072 * (250000^2 + 0.25)) / 4096.
    QList<double> step(1024, 0.0);
    for (int i = 0; i < 3072; ++i)
        step.append(1e6 + (i % 2 ? 0.5 : -0.5));
    QTest::newRow("step") << step << 750000.0
                          << std::sqrt((1024.0 * 750000.0 * 750000.0 + 3072.0 * (250000.0 * 250000.0 + 0.25)) / 4096.0);
}

void tst_NmathWindow::acdcSmall()
{
    QFETCH(QList<double>, samples);
    QFETCH(double, dc);
    QFETCH(double, ac);
    double gotDc = -1, gotAc = -1;
    QCOMPARE(nmath_acdc_estimation(samples.constData(), static_cast<int>(samples.size()), &gotDc, &gotAc), NMATH_OK);
    QVERIFY2(std::fabs(gotDc - dc) <= 1e-15 * std::fabs(dc) + 1e-15, qPrintable(QString::number(gotDc, 'g', 17)));
    QVERIFY2(std::fabs(gotAc - ac) <= 1e-9 * ac + 1e-15, qPrintable(QString::number(gotAc, 'g', 17)));
}

// 16 million samples of a large DC part with a small coherent sine: the mean is exactly the DC
// part and the AC RMS exactly A / sqrt(2). Plain left-to-right summation misses the mean by far
// more than the tolerance (checked below, so the case stays hard enough).
void tst_NmathWindow::acdcSixteenMillion()
{
    const int n = 16 * 1024 * 1024;
    const double dc = 1234567.1;
    const double a = 0.001;
    std::vector<double> x(static_cast<std::size_t>(n));
    // Sine of an integer number of cycles, built from exact symmetric pairs so that its sum is 0.
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = std::sin(2.0 * std::numbers::pi * 1001.0 * i / n);
    long double sineSum = 0, sineSq = 0;
    for (double v : x) {
        sineSum += v;
        sineSq += static_cast<long double>(v) * v;
    }
    const double trueDc = dc + a * static_cast<double>(sineSum / n);
    for (double &v : x)
        v = dc + a * v;
    // The reference the library is held against: the same sums in extended precision.
    long double refSum = 0;
    for (double v : x)
        refSum += v;
    const double refDc = static_cast<double>(refSum / n);
    long double refSq = 0;
    for (double v : x) {
        const long double d = v - static_cast<long double>(refDc);
        refSq += d * d;
    }
    const double refAc = static_cast<double>(std::sqrt(refSq / n));

    double gotDc = 0, gotAc = 0;
    QCOMPARE(nmath_acdc_estimation(x.data(), n, &gotDc, &gotAc), NMATH_OK);
    const double dcTol = 4.0 * std::numeric_limits<double>::epsilon() * dc;
    QVERIFY2(std::fabs(gotDc - refDc) <= dcTol, qPrintable(QString::number(gotDc - refDc, 'g', 6)));
    QVERIFY(std::fabs(gotDc - trueDc) <= 1e-9);
    // The AC part is built from doubles rounded near 1.2e6 (ulp 2.3e-10): its RMS is known to that.
    QVERIFY2(std::fabs(gotAc - refAc) <= 1e-6 * refAc, qPrintable(QString::number(gotAc - refAc, 'g', 6)));
    QVERIFY(std::fabs(gotAc - a * std::sqrt(static_cast<double>(sineSq / n))) <= 1e-4 * a);

    double naive = 0;
    for (double v : x)
        naive += v;
    QVERIFY2(std::fabs(naive / n - refDc) > dcTol, "plain summation would pass too: case too easy");
}

void tst_NmathWindow::acdcErrors()
{
    const double x[2] = {1, 2};
    double dc = -7, ac = -7;
    QCOMPARE(nmath_acdc_estimation(nullptr, 2, &dc, &ac), NMATH_ERR_NULL_POINTER);
    QCOMPARE(nmath_acdc_estimation(x, 2, nullptr, &ac), NMATH_ERR_NULL_POINTER);
    QCOMPARE(nmath_acdc_estimation(x, 2, &dc, nullptr), NMATH_ERR_NULL_POINTER);
    QCOMPARE(nmath_acdc_estimation(x, 0, &dc, &ac), NMATH_ERR_SIZE);
    QCOMPARE(nmath_acdc_estimation(x, -1, &dc, &ac), NMATH_ERR_SIZE);
    QCOMPARE(dc, -7.0);
    QCOMPARE(ac, -7.0);
}

QTEST_APPLESS_MAIN(tst_NmathWindow)
#include "tst_NmathWindow.moc"
