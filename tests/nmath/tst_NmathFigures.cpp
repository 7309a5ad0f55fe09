// Peak frequency and the spectral figures (SNR, THD, SINAD, SFDR, ENOB) against closed-form theory.
//
// Recipes (IEEE Std 1241 definitions, window type 7, harmonics 2..7):
//   - ideal quantiser, step q = 1, sine of amplitude A codes: noise q^2 / 12, so
//     SNR = SINAD = 10 log10((A^2 / 2) / (1 / 12)) and ENOB = (SINAD - 1.76) / 6.02; for A = 13000
//     (13000 codes at full scale) that is 90.07 dB and 14.67 bits;
//   - sine A plus Gaussian noise of RMS s: SNR = 10 log10(A^2 / (2 s^2));
//   - sine A plus harmonic h of amplitude A * 10^(-80/20): THD = -80 dB, SFDR = 80 dB, also when
//     h f lies above Nyquist and folds back;
//   - a non-harmonic spur of amplitude A * 10^(-x/20) as the largest spur: SFDR = x dB.
// Tolerances of noisy cases come from the spread of the noise estimate: with n samples the noise
// power is known to about sqrt(ENBW / (n / 2) + 2 / n) relative (correlated bins of the window, and
// the realised noise power itself); 4 standard deviations of that, and at least 0.3 dB.
#include "SignalFixture.h"
#include "nmath.h"

#include <QtTest>

#include <cmath>
#include <vector>

using SignalFixture::analyse;

class tst_NmathFigures : public QObject
{
    Q_OBJECT

private slots:
    void idealQuantiser_data();
    void idealQuantiser();
    void whiteNoise_data();
    void whiteNoise();
    void harmonicDistortion_data();
    void harmonicDistortion();
    void nonHarmonicSpur();
    void peakFrequency_data();
    void peakFrequency();
    void peakSearchStartsAboveDcAndFmin();
    void fundamentalPosition_data();
    void fundamentalPosition();
    void argumentErrors_data();
    void argumentErrors();
    void peakErrors();
};

namespace {

double noiseTolerance(int n)
{
    const double rel = std::sqrt(2.63 / (n / 2.0) + 2.0 / n);
    return std::max(0.3, 4.0 * 10.0 * std::log10(1.0 + rel));
}

} // namespace

void tst_NmathFigures::idealQuantiser_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("cycles");
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("dc");
    // Coherent: an odd cycle count prime to n spreads the quantisation error over all bins.
    QTest::newRow("coherent 65536") << 65536 << 4099.0 << 13000.0 << 0.0;
    QTest::newRow("non-coherent 65536") << 65536 << 4099.37 << 13000.0 << 0.0;
    QTest::newRow("non-coherent 10^6") << 1000000 << 123456.789 << 13000.0 << 0.0;
    QTest::newRow("coherent odd n 100001") << 100001 << 25013.0 << 13000.0 << 0.0;
    QTest::newRow("12-bit 2047 codes") << 65536 << 1201.5 << 2047.0 << 0.0;
    // A DC offset is no noise: its main lobe (bins 0 to 7) is left out.
    QTest::newRow("offset of 3000 codes") << 65536 << 777.7 << 9000.0 << 3000.0;
    QTest::newRow("negative offset, fundamental 20 bins up") << 65536 << 20.3 << 12000.0 << -900.0;
}

void tst_NmathFigures::idealQuantiser()
{
    QFETCH(int, n);
    QFETCH(double, cycles);
    QFETCH(double, amplitude);
    QFETCH(double, dc);
    auto x = SignalFixture::sine(n, cycles, amplitude, 0.41);
    for (double &v : x)
        v += dc;
    SignalFixture::quantise(x);
    const auto r = analyse(x, 1e-7);
    QCOMPARE(r.paramsRc, NMATH_OK);
    const double expected = 10.0 * std::log10(amplitude * amplitude / 2.0 * 12.0);
    const double expectedEnob = (expected - 1.76) / 6.02;
    QVERIFY2(std::fabs(r.snr - expected) <= 0.3, qPrintable(QStringLiteral("SNR %1, theory %2").arg(r.snr).arg(expected)));
    QVERIFY2(std::fabs(r.sinad - expected) <= 0.3, qPrintable(QStringLiteral("SINAD %1, theory %2").arg(r.sinad).arg(expected)));
    QVERIFY2(std::fabs(r.enob - expectedEnob) <= 0.05, qPrintable(QStringLiteral("ENOB %1, theory %2").arg(r.enob).arg(expectedEnob)));
    QCOMPARE(r.enob, (r.sinad - 1.76) / 6.02);
    // The quantisation error of a large sine is noise-like: no harmonic stands out of it.
    QVERIFY2(r.thd < -expected - 10.0, qPrintable(QString::number(r.thd)));
    QVERIFY(r.sfdr > expected);
}

void tst_NmathFigures::whiteNoise_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("cycles");
    QTest::addColumn<double>("snr");
    QTest::newRow("65536, 60 dB") << 65536 << 3001.3 << 60.0;
    QTest::newRow("65536, 20 dB") << 65536 << 10000.5 << 20.0;
    QTest::newRow("262144, 100 dB") << 262144 << 50000.25 << 100.0;
    QTest::newRow("prime 65537, 75 dB") << 65537 << 7777.7 << 75.0;
    QTest::newRow("4096, 70 dB") << 4096 << 333.3 << 70.0;
    QTest::newRow("1024, 50 dB") << 1024 << 100.1 << 50.0;
}

void tst_NmathFigures::whiteNoise()
{
    QFETCH(int, n);
    QFETCH(double, cycles);
    QFETCH(double, snr);
    const double a = 1.0;
    const double s = a / std::sqrt(2.0) * std::pow(10.0, -snr / 20.0);
    auto x = SignalFixture::sine(n, cycles, a, 1.3);
    SignalFixture::addNoise(x, s, 42 + n);
    const auto r = analyse(x);
    QCOMPARE(r.paramsRc, NMATH_OK);
    const double tol = noiseTolerance(n);
    QVERIFY2(std::fabs(r.snr - snr) <= tol, qPrintable(QStringLiteral("SNR %1, expected %2 +- %3").arg(r.snr).arg(snr).arg(tol)));
    // Without distortion SINAD follows SNR (only noise in the harmonic bins adds to it).
    QVERIFY2(std::fabs(r.sinad - snr) <= tol, qPrintable(QStringLiteral("SINAD %1").arg(r.sinad)));
    QVERIFY(r.sinad <= r.snr + 1e-12);
    // The largest noise point is some 10 log10(n) dB above the noise per bin, well below the signal.
    QVERIFY(r.sfdr > snr);
}

void tst_NmathFigures::harmonicDistortion_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("cycles");
    QTest::addColumn<QList<int>>("harmonics");
    QTest::addColumn<double>("level");     // dBc of each harmonic
    QTest::addColumn<bool>("quantised");   // 13000 codes at full scale
    QTest::addColumn<double>("thd");
    QTest::addColumn<double>("sfdr");
    QTest::newRow("3rd at -80, coherent") << 65536 << 2011.0 << QList<int>{3} << -80.0 << false << -80.0 << 80.0;
    QTest::newRow("3rd at -80, non-coherent, quantised") << 65536 << 2011.43 << QList<int>{3} << -80.0 << true << -80.0 << 80.0;
    // About 0.37 fs: the 3rd harmonic near 1.11 fs folds back to 0.11 fs. (Exactly 0.37 fs would
    // repeat the quantisation error every 100 samples and put it on the harmonics.)
    QTest::newRow("3rd aliased from 1.11 fs") << 65536 << 24248.77 << QList<int>{3} << -80.0 << true << -80.0 << 80.0;
    QTest::newRow("7th aliased, odd n") << 99999 << 0.2381 * 99999 << QList<int>{7} << -80.0 << true << -80.0 << 80.0;
    // Two harmonics at -80 each: THD sums their powers (-76.99), SFDR sees one (80).
    QTest::newRow("2nd and 5th at -80") << 131072 << 9876.5 << QList<int>{2, 5} << -80.0 << true
                                         << -80.0 + 10.0 * std::log10(2.0) << 80.0;
    QTest::newRow("8th is not counted") << 65536 << 2011.2 << QList<int>{8} << -60.0 << false << -200.0 << 60.0;
}

void tst_NmathFigures::harmonicDistortion()
{
    QFETCH(int, n);
    QFETCH(double, cycles);
    QFETCH(QList<int>, harmonics);
    QFETCH(double, level);
    QFETCH(bool, quantised);
    QFETCH(double, thd);
    QFETCH(double, sfdr);
    const double a = 13000.0 * 0.99;
    auto x = SignalFixture::sine(n, cycles, a, 0.9);
    for (int h : harmonics)
        SignalFixture::addSine(x, h * cycles, a * std::pow(10.0, level / 20.0), 0.3 * h);
    if (quantised)
        SignalFixture::quantise(x);
    const auto r = analyse(x, 1e-7);
    QCOMPARE(r.paramsRc, NMATH_OK);
    QVERIFY2(std::fabs(r.thd - thd) <= 0.2, qPrintable(QStringLiteral("THD %1, expected %2").arg(r.thd).arg(thd)));
    QVERIFY2(std::fabs(r.sfdr - sfdr) <= 0.3, qPrintable(QStringLiteral("SFDR %1, expected %2").arg(r.sfdr).arg(sfdr)));
    // SINAD counts the distortion besides the noise.
    if (thd > -100.0)
        QVERIFY2(r.sinad <= -thd + 0.05, qPrintable(QStringLiteral("SINAD %1").arg(r.sinad)));
}

// SFDR is held against the largest spur, harmonic or not; a spur that is not a harmonic is noise
// for SNR and not distortion for THD.
void tst_NmathFigures::nonHarmonicSpur()
{
    const int n = 131072;
    const double cycles = 5001.3;
    const double a = 1.0;
    auto x = SignalFixture::sine(n, cycles, a, 0.1);
    SignalFixture::addSine(x, 2 * cycles, a * 1e-5, 0.0);            // 2nd harmonic at -100 dBc
    SignalFixture::addSine(x, 33333.7, a * std::pow(10.0, -95.0 / 20.0), 0.5); // spur at -95 dBc
    SignalFixture::addNoise(x, a / std::sqrt(2.0) * 1e-6, 7);          // noise at -120 dBc
    const auto r = analyse(x);
    QCOMPARE(r.paramsRc, NMATH_OK);
    QVERIFY2(std::fabs(r.sfdr - 95.0) <= 0.3, qPrintable(QString::number(r.sfdr)));
    QVERIFY2(std::fabs(r.thd + 100.0) <= 0.3, qPrintable(QString::number(r.thd)));
    // Noise: -120 dBc of noise plus the -95 dBc spur.
    const double expectedSnr = -10.0 * std::log10(1e-12 + std::pow(10.0, -9.5));
    QVERIFY2(std::fabs(r.snr - expectedSnr) <= 0.3, qPrintable(QStringLiteral("%1 vs %2").arg(r.snr).arg(expectedSnr)));
}

void tst_NmathFigures::peakFrequency_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("cycles");
    QTest::addColumn<double>("snr"); // 0: no noise
    QTest::newRow("on a bin") << 65536 << 1000.0 << 0.0;
    QTest::newRow("0.1 bin") << 65536 << 1000.1 << 0.0;
    QTest::newRow("0.25 bin") << 65536 << 1000.25 << 0.0;
    QTest::newRow("0.5 bin") << 65536 << 1000.5 << 0.0;
    QTest::newRow("0.77 bin") << 65536 << 1000.77 << 0.0;
    QTest::newRow("odd n, 0.33 bin") << 77777 << 20000.33 << 0.0;
    QTest::newRow("9 bins from DC") << 4096 << 9.4 << 0.0;
    QTest::newRow("near Nyquist") << 4096 << 2036.6 << 0.0;
    QTest::newRow("60 dB SNR, 0.4 bin") << 262144 << 12345.4 << 60.0;
    QTest::newRow("60 dB SNR, 0.9 bin") << 1048576 << 300000.9 << 60.0;
}

// The interpolated peak frequency is within 1e-4 bin of the tone at SNR >= 60 dB.
void tst_NmathFigures::peakFrequency()
{
    QFETCH(int, n);
    QFETCH(double, cycles);
    QFETCH(double, snr);
    const double fs = 10e6;
    auto x = SignalFixture::sine(n, cycles, 1.0, 2.0);
    if (snr > 0.0)
        SignalFixture::addNoise(x, std::pow(10.0, -snr / 20.0) / std::sqrt(2.0), 99);
    const auto r = analyse(x, 1.0 / fs);
    QCOMPARE(r.peakRc, NMATH_OK);
    const double errBins = (r.freq - cycles * fs / n) / r.df;
    QVERIFY2(std::fabs(errBins) <= 1e-4, qPrintable(QStringLiteral("error %1 bin").arg(errBins)));
    QVERIFY(std::fabs(r.peakAmp / (1.0 / std::sqrt(2.0)) - 1.0) < 1e-3);
}

void tst_NmathFigures::peakSearchStartsAboveDcAndFmin()
{
    const int n = 8192;
    // A DC part far larger than the tone must not be taken for the fundamental; nor a larger
    // tone below fmin.
    auto x = SignalFixture::sine(n, 100.0, 1.0);
    for (double &v : x)
        v += 50.0;
    SignalFixture::addSine(x, 2000.0, 0.5, 0.0);
    auto r = analyse(x);
    QCOMPARE(r.peakRc, NMATH_OK);
    QVERIFY(std::fabs(r.freq - 100.0 * r.df) < 1e-6 * r.df);
    double freq = 0, peakAmp = 0;
    QCOMPARE(nmath_find_peak_freq_spectrum(r.amp.data(), n / 2 + 1, r.df, 500.0 * r.df, r.info, &freq, &peakAmp), NMATH_OK);
    QVERIFY(std::fabs(freq - 2000.0 * r.df) < 1e-6 * r.df);
    QVERIFY(std::fabs(peakAmp - 0.5 / std::sqrt(2.0)) < 1e-9);
}

void tst_NmathFigures::fundamentalPosition_data()
{
    QTest::addColumn<double>("bin");
    QTest::addColumn<int>("expected");
    // n = 4096: Nyquist at bin 2048; the fundamental must be 8 or more bins from DC and Nyquist.
    QTest::newRow("7.9 bins from DC") << 7.9 << NMATH_ERR_FUNDAMENTAL;
    QTest::newRow("8 bins from DC") << 8.0 << NMATH_OK;
    QTest::newRow("8 bins from Nyquist") << 2040.0 << NMATH_OK;
    QTest::newRow("7.5 bins from Nyquist") << 2040.5 << NMATH_ERR_FUNDAMENTAL;
    QTest::newRow("at DC") << 0.0 << NMATH_ERR_FUNDAMENTAL;
    QTest::newRow("beyond Nyquist") << 3000.0 << NMATH_ERR_FUNDAMENTAL;
}

void tst_NmathFigures::fundamentalPosition()
{
    QFETCH(double, bin);
    QFETCH(int, expected);
    const int n = 4096;
    // The tone sits where the fundamental is claimed to be, where that is possible.
    auto x = SignalFixture::sine(n, bin > 0.0 && bin < n / 2.0 ? bin : 25.0, 1.0);
    SignalFixture::addNoise(x, 1e-4, 3);
    const auto r = analyse(x);
    QCOMPARE(r.spectrumRc, NMATH_OK);
    double snr = -1, thd = -1, sinad = -1, sfdr = -1, enob = -1;
    QCOMPARE(nmath_calc_spectrum_params(r.amp.data(), n / 2 + 1, r.df, bin * r.df, 7, r.info, &snr, &thd, &sinad, &sfdr, &enob), expected);
    if (expected != NMATH_OK) {
        for (double v : {snr, thd, sinad, sfdr, enob})
            QCOMPARE(v, 0.0);
    }
}

void tst_NmathFigures::argumentErrors_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("expected");
    QTest::newRow("null spectrum") << "amp" << NMATH_ERR_NULL_POINTER;
    QTest::newRow("null snr") << "snr" << NMATH_ERR_NULL_POINTER;
    QTest::newRow("null enob") << "enob" << NMATH_ERR_NULL_POINTER;
    QTest::newRow("no points") << "npts0" << NMATH_ERR_SIZE;
    QTest::newRow("points not n / 2 + 1") << "npts" << NMATH_ERR_WINDOW_INFO;
    QTest::newRow("description never filled") << "info" << NMATH_ERR_WINDOW_INFO;
    QTest::newRow("df 0") << "df" << NMATH_ERR_ARGUMENT;
    QTest::newRow("negative frequency") << "freq" << NMATH_ERR_ARGUMENT;
    QTest::newRow("harmonic 1") << "harm1" << NMATH_ERR_ARGUMENT;
    QTest::newRow("harmonic 101") << "harm101" << NMATH_ERR_ARGUMENT;
    QTest::newRow("all zero") << "zero" << NMATH_ERR_NO_SIGNAL;
    // 32 samples: 17 points; fundamental at 8, harmonics fill the rest: no noise bin.
    QTest::newRow("too short") << "short" << NMATH_ERR_TOO_SHORT;
}

void tst_NmathFigures::argumentErrors()
{
    QFETCH(QString, what);
    QFETCH(int, expected);
    int n = 1024;
    if (what == "short")
        n = 32;
    auto x = SignalFixture::sine(n, n == 32 ? 8.0 : 100.0, 1.0);
    SignalFixture::addNoise(x, 1e-3, 11);
    auto r = analyse(x);
    QCOMPARE(r.spectrumRc, NMATH_OK);
    double freq = what == "short" ? 8.0 * r.df : r.freq;
    if (what == "zero")
        std::fill(r.amp.begin(), r.amp.end(), 0.0);
    nmath_window_info info = r.info;
    if (what == "info")
        info = nmath_window_info{};
    double v[5] = {-1, -1, -1, -1, -1};
    const int rc = nmath_calc_spectrum_params(
        what == "amp" ? nullptr : r.amp.data(),
        what == "npts0" ? 0 : what == "npts" ? n / 2 : n / 2 + 1,
        what == "df" ? 0.0 : r.df, what == "freq" ? -1.0 : freq,
        what == "harm1" ? 1 : what == "harm101" ? 101 : 7, info,
        what == "snr" ? nullptr : &v[0], &v[1], &v[2], &v[3], what == "enob" ? nullptr : &v[4]);
    QCOMPARE(rc, expected);
    if (what != "snr" && what != "enob" && what != "amp") {
        for (double f : v)
            QCOMPARE(f, 0.0);
    }
}

void tst_NmathFigures::peakErrors()
{
    const int n = 1024;
    auto x = SignalFixture::sine(n, 100.0, 1.0);
    auto r = analyse(x);
    double freq = -1, amp = -1;
    const int pts = n / 2 + 1;
    QCOMPARE(nmath_find_peak_freq_spectrum(nullptr, pts, r.df, 0.0, r.info, &freq, &amp), NMATH_ERR_NULL_POINTER);
    QCOMPARE(nmath_find_peak_freq_spectrum(r.amp.data(), pts, r.df, 0.0, r.info, nullptr, &amp), NMATH_ERR_NULL_POINTER);
    QCOMPARE(nmath_find_peak_freq_spectrum(r.amp.data(), 0, r.df, 0.0, r.info, &freq, &amp), NMATH_ERR_SIZE);
    QCOMPARE(nmath_find_peak_freq_spectrum(r.amp.data(), pts - 1, r.df, 0.0, r.info, &freq, &amp), NMATH_ERR_WINDOW_INFO);
    QCOMPARE(nmath_find_peak_freq_spectrum(r.amp.data(), pts, -1.0, 0.0, r.info, &freq, &amp), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_find_peak_freq_spectrum(r.amp.data(), pts, r.df, -5.0, r.info, &freq, &amp), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_find_peak_freq_spectrum(r.amp.data(), pts, r.df, pts * r.df, r.info, &freq, &amp), NMATH_ERR_TOO_SHORT);
    QCOMPARE(freq, 0.0);
    QCOMPARE(amp, 0.0);
    // Nothing but DC: no peak to find.
    std::vector<double> flat(n, 3.0), work(n), spec(pts);
    nmath_window_info info{};
    double df = 0;
    QCOMPARE(nmath_scaled_window(flat.data(), n, 7, 0, &info, work.data()), NMATH_OK);
    QCOMPARE(nmath_amp_pha_spectrum(work.data(), n, 1.0, 0, spec.data(), nullptr, &df), NMATH_OK);
    std::fill(spec.begin() + 8, spec.end(), 0.0);
    QCOMPARE(nmath_find_peak_freq_spectrum(spec.data(), pts, df, 0.0, info, &freq, nullptr), NMATH_ERR_NO_SIGNAL);
    // A tiny spectrum: nothing above the DC lobe (8 points of a 15-sample signal).
    std::vector<double> tiny(8, 1.0);
    QCOMPARE(nmath_scaled_window(flat.data(), 15, 7, 0, &info, work.data()), NMATH_OK);
    QCOMPARE(nmath_find_peak_freq_spectrum(tiny.data(), 8, 1.0, 0.0, info, &freq, nullptr), NMATH_ERR_TOO_SHORT);
}

QTEST_APPLESS_MAIN(tst_NmathFigures)
#include "tst_NmathFigures.moc"
