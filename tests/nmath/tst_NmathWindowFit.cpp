// Window properties against published values, the fitness rule, every window's figures on signals
// it is fit for, flat-top level accuracy, thorough FFT planning with wisdom on disk, and the
// one-call channel analysis against the chain of separate calls.
#include "SignalFixture.h"
#include "nmath.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

class tst_NmathWindowFit : public QObject
{
    Q_OBJECT

private slots:
    void properties_data();
    void properties();
    void fitness();
    void figuresWithinFitness_data();
    void figuresWithinFitness();
    void flatTopReadsFullScale_data();
    void flatTopReadsFullScale();
    void preparedPlanAndWisdom();
    void wisdomErrors();
    void concurrentPlanningAndTransforms();
    void fusedChannelEqualsChain_data();
    void fusedChannelEqualsChain();
    void fusedChannelErrors();
    void inPlaceChannelErrors();
    void inPlaceChannelAnyAlignment_data();
    void inPlaceChannelAnyAlignment();
    void inPlaceChannelTakesPreparedPlan();
};

void tst_NmathWindowFit::properties_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("lobe");
    QTest::addColumn<double>("enbw");
    QTest::addColumn<double>("sidelobe");
    QTest::addColumn<double>("scallop");
    // Harris, "On the use of windows for harmonic analysis with the DFT", Proc. IEEE 66 (1978),
    // table 1; the flat top and the 7-term Blackman-Harris from their coefficient sets (scallop
    // and sidelobe of the flat top as published for this 5-term set, SR785 manual).
    QTest::newRow("rectangular") << 0 << 1 << 1.00 << -13.3 << 3.92;
    QTest::newRow("hann") << 1 << 2 << 1.50 << -31.5 << 1.42;
    QTest::newRow("hamming") << 2 << 2 << 1.36 << -42.7 << 1.75;
    QTest::newRow("blackman") << 3 << 3 << 1.73 << -58.1 << 1.10;
    QTest::newRow("blackman-harris 4") << 4 << 4 << 2.00 << -92.0 << 0.83;
    QTest::newRow("flat top") << 5 << 5 << 3.77 << -93.0 << 0.01;
    QTest::newRow("nuttall 4") << 6 << 4 << 1.98 << -98.1 << 0.85;
    QTest::newRow("blackman-harris 7") << 7 << 7 << 2.63 << -180.0 << 0.49;
}

void tst_NmathWindowFit::properties()
{
    QFETCH(int, type);
    QFETCH(int, lobe);
    QFETCH(double, enbw);
    QFETCH(double, sidelobe);
    QFETCH(double, scallop);
    nmath_window_props p{};
    QCOMPARE(nmath_window_properties(type, &p), NMATH_OK);
    QCOMPARE(p.type, type);
    QCOMPARE(p.main_lobe_bins, lobe);
    QVERIFY2(std::fabs(p.enbw_bins - enbw) <= 0.01, qPrintable(QString::number(p.enbw_bins)));
    QVERIFY2(std::fabs(p.highest_sidelobe_db - sidelobe) <= (type == 7 ? 1.0 : 0.15),
             qPrintable(QString::number(p.highest_sidelobe_db)));
    QVERIFY2(std::fabs(p.scallop_loss_db - scallop) <= 0.02, qPrintable(QString::number(p.scallop_loss_db)));
    // The same window's description from windowing agrees.
    std::vector<double> x(4096, 1.0), out(4096);
    nmath_window_info info{};
    QCOMPARE(nmath_scaled_window(x.data(), 4096, type, 0, &info, out.data()), NMATH_OK);
    QCOMPARE(info.main_lobe_bins, p.main_lobe_bins);
    QVERIFY(std::fabs(info.enbw_bins - p.enbw_bins) < 1e-9);
    QVERIFY(std::fabs(info.coherent_gain - p.coherent_gain) < 1e-9);
    // Leakage beyond the lobe: below the whole response, above the highest sidelobe's share.
    QVERIFY(p.leakage_dbc < 0.0);
    QVERIFY(p.peak_leakage_dbc <= p.leakage_dbc + 1e-12);

    // Independent check of the leakage: a tone half a bin off, windowed, transformed; the power
    // outside +- lobe bins of its rounded centre, against the whole.
    const int n = 8192;
    const double cycles = 1000.5;
    const auto tone = SignalFixture::sine(n, cycles, 1.0, 0.0);
    const auto r = SignalFixture::analyseWith(tone, type);
    QCOMPARE(r.spectrumRc, NMATH_OK);
    const int centre = static_cast<int>(std::lround(cycles));
    double all = 0.0, outside = 0.0;
    // Far bins hold the mirror image's leakage as well: compare within 200 bins.
    for (int k = centre - 200; k <= centre + 200; ++k) {
        const double pk = r.amp[static_cast<std::size_t>(k)] * r.amp[static_cast<std::size_t>(k)];
        all += pk;
        if (std::abs(k - centre) > lobe)
            outside += pk;
    }
    if (type <= 3) { // the far sidelobes of the better windows vanish beside the mirror's
        const double measured = 10.0 * std::log10(outside / all);
        QVERIFY2(std::fabs(measured - p.leakage_dbc) < 0.5,
                 qPrintable(QStringLiteral("%1 vs %2").arg(measured).arg(p.leakage_dbc)));
    }
}

void tst_NmathWindowFit::fitness()
{
    int fit = -1;
    // A 14-bit converter: noise some -86 dBc. Hann is not fit for its THD or SNR, type 7 is.
    QCOMPARE(nmath_window_fit(NMATH_WINDOW_HANN, NMATH_FIGURE_THD, -86.0, 0, &fit), NMATH_OK);
    QCOMPARE(fit, 0);
    QCOMPARE(nmath_window_fit(NMATH_WINDOW_HANN, NMATH_FIGURE_SNR, -86.0, 0, &fit), NMATH_OK);
    QCOMPARE(fit, 0);
    QCOMPARE(nmath_window_fit(NMATH_WINDOW_BLACKMAN_HARRIS_7, NMATH_FIGURE_THD, -86.0, 0, &fit), NMATH_OK);
    QCOMPARE(fit, 1);
    QCOMPARE(nmath_window_fit(NMATH_WINDOW_BLACKMAN_HARRIS_7, NMATH_FIGURE_SFDR, -150.0, 0, &fit), NMATH_OK);
    QCOMPARE(fit, 1);
    // A coherent tone leaks with no window.
    QCOMPARE(nmath_window_fit(NMATH_WINDOW_HANN, NMATH_FIGURE_THD, -86.0, 1, &fit), NMATH_OK);
    QCOMPARE(fit, 1);
    // Level and frequency: every window but the rectangular one.
    for (int type = 0; type < 8; ++type) {
        QCOMPARE(nmath_window_fit(type, NMATH_FIGURE_LEVEL, -1.0, 0, &fit), NMATH_OK);
        QCOMPARE(fit, type == 0 ? 0 : 1);
        QCOMPARE(nmath_window_fit(type, NMATH_FIGURE_FREQ, -1.0, 0, &fit), NMATH_OK);
        QCOMPARE(fit, type == 0 ? 0 : 1);
    }
    // The rule at its edge: leakage exactly 15 dB below the level.
    nmath_window_props p{};
    QCOMPARE(nmath_window_properties(NMATH_WINDOW_BLACKMAN, &p), NMATH_OK);
    QCOMPARE(nmath_window_fit(3, NMATH_FIGURE_SINAD, p.leakage_dbc + 15.0, 0, &fit), NMATH_OK);
    QCOMPARE(fit, 1);
    QCOMPARE(nmath_window_fit(3, NMATH_FIGURE_SINAD, p.leakage_dbc + 14.9, 0, &fit), NMATH_OK);
    QCOMPARE(fit, 0);
    QCOMPARE(nmath_window_fit(3, NMATH_FIGURE_SFDR, p.peak_leakage_dbc + 15.0, 0, &fit), NMATH_OK);
    QCOMPARE(fit, 1);
    // Errors.
    QCOMPARE(nmath_window_fit(8, NMATH_FIGURE_SNR, -80.0, 0, &fit), NMATH_ERR_WINDOW_TYPE);
    QCOMPARE(fit, 0);
    QCOMPARE(nmath_window_fit(7, NMATH_FIGURE_COUNT, -80.0, 0, &fit), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_window_fit(7, NMATH_FIGURE_SNR, std::nan(""), 0, &fit), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_window_fit(7, NMATH_FIGURE_SNR, -80.0, 0, nullptr), NMATH_ERR_NULL_POINTER);
    QCOMPARE(nmath_window_properties(-1, &p), NMATH_ERR_WINDOW_TYPE);
    QCOMPARE(nmath_window_properties(0, nullptr), NMATH_ERR_NULL_POINTER);
}

void tst_NmathWindowFit::figuresWithinFitness_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("cycles");
    for (int type = 0; type < 8; ++type) {
        // The rectangular window only for a coherent tone.
        const double cycles = type == 0 ? 3001.0 : 3001.37;
        QTest::newRow(qPrintable(QStringLiteral("type %1").arg(type))) << type << cycles;
    }
}

void tst_NmathWindowFit::figuresWithinFitness()
{
    // A sine with Gaussian noise at the highest SNR the window is fit for (at most 80 dB) and a
    // second harmonic halfway between fundamental and total noise (THD = -SNR / 2): SNR, THD, SINAD, SFDR within the tolerances of
    // the figure tests (SNR and SINAD 0.3 dB or the noise estimate's spread, THD 0.2, SFDR 0.3).
    QFETCH(int, type);
    QFETCH(double, cycles);
    nmath_window_props p{};
    QCOMPARE(nmath_window_properties(type, &p), NMATH_OK);
    const bool coherent = cycles == std::floor(cycles);
    const double snr = coherent ? 80.0 : std::min(80.0, -p.leakage_dbc - 15.0);
    const double thd = -snr / 2.0;
    int fit = 0;
    for (int figure : {NMATH_FIGURE_SNR, NMATH_FIGURE_THD, NMATH_FIGURE_SINAD}) {
        QCOMPARE(nmath_window_fit(type, figure, -snr, coherent, &fit), NMATH_OK);
        QVERIFY(fit);
    }
    QCOMPARE(nmath_window_fit(type, NMATH_FIGURE_SFDR, thd, coherent, &fit), NMATH_OK);
    QVERIFY(fit);

    const int n = 65536;
    const double a = 1.0;
    auto x = SignalFixture::sine(n, cycles, a, 0.4);
    SignalFixture::addSine(x, 2.0 * cycles, a * std::pow(10.0, thd / 20.0), 1.1);
    SignalFixture::addNoise(x, a / std::sqrt(2.0) * std::pow(10.0, -snr / 20.0), 7 + type);
    const auto r = SignalFixture::analyseWith(x, type);
    QCOMPARE(r.paramsRc, NMATH_OK);
    // Spread of the noise estimate, as the figure tests take it.
    const double spread = 4.0 * 10.0 * std::log10(1.0 + std::sqrt(p.enbw_bins / (n / 2.0) + 2.0 / n));
    const double tol = std::max(0.3, spread);
    const double sinad = -10.0 * std::log10(std::pow(10.0, -snr / 10.0) + std::pow(10.0, thd / 10.0));
    QVERIFY2(std::fabs(r.snr - snr) <= tol, qPrintable(QStringLiteral("SNR %1, expected %2").arg(r.snr).arg(snr)));
    QVERIFY2(std::fabs(r.thd - thd) <= 0.2, qPrintable(QStringLiteral("THD %1, expected %2").arg(r.thd).arg(thd)));
    QVERIFY2(std::fabs(r.sinad - sinad) <= tol, qPrintable(QStringLiteral("SINAD %1, expected %2").arg(r.sinad).arg(sinad)));
    QVERIFY2(std::fabs(r.sfdr + thd) <= 0.3, qPrintable(QStringLiteral("SFDR %1, expected %2").arg(r.sfdr).arg(-thd)));
    QVERIFY(std::fabs(r.freq / r.df - cycles) < 0.01);
}

void tst_NmathWindowFit::flatTopReadsFullScale_data()
{
    QTest::addColumn<double>("offset");
    for (double o : {0.0, 0.1, 0.2, 0.25, 0.3, 0.4, 0.5})
        QTest::newRow(qPrintable(QString::number(o))) << o;
}

void tst_NmathWindowFit::flatTopReadsFullScale()
{
    // A full-scale sine (13000 codes) reads 0 dBFS at its highest point, whatever its offset from
    // the bins: the flat top's scalloping is 0.01 dB.
    QFETCH(double, offset);
    const int n = 16384;
    const double fullScale = 13000.0;
    const auto x = SignalFixture::sine(n, 1234.0 + offset, fullScale, 0.7);
    auto r = SignalFixture::analyseWith(x, NMATH_WINDOW_FLAT_TOP);
    QCOMPARE(r.spectrumRc, NMATH_OK);
    QCOMPARE(nmath_amp_to_db(r.amp.data(), static_cast<int>(r.amp.size()), fullScale / std::numbers::sqrt2), NMATH_OK);
    const double top = *std::max_element(r.amp.begin(), r.amp.end());
    QVERIFY2(std::fabs(top) <= 0.05, qPrintable(QStringLiteral("%1 dBFS").arg(top)));
}

void tst_NmathWindowFit::preparedPlanAndWisdom()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("wisdom")));
    const int n = 4099; // prime: the size where a measured plan pays
    QCOMPARE(nmath_fft_plan_effort(n), -1);
    QCOMPARE(nmath_prepare_fft(n, NMATH_PLAN_MEASURE), NMATH_OK);
    QCOMPARE(nmath_fft_plan_effort(n), NMATH_PLAN_MEASURE);
    const long plans = nmath_plans_created();
    // Once planned, asking again (or for less) plans nothing.
    QCOMPARE(nmath_prepare_fft(n, NMATH_PLAN_MEASURE), NMATH_OK);
    QCOMPARE(nmath_prepare_fft(n, NMATH_PLAN_ESTIMATE), NMATH_OK);
    QCOMPARE(nmath_plans_created(), plans);

    // The measured plan gives the same spectrum as a fresh estimated one would (to rounding).
    auto x = SignalFixture::sine(n, 300.3, 1.0, 0.2);
    const auto r = SignalFixture::analyse(x);
    QCOMPARE(r.paramsRc, NMATH_OK);
    QCOMPARE(nmath_plans_created(), plans);
    QVERIFY(std::fabs(r.freq / r.df - 300.3) < 1e-3);

    QCOMPARE(nmath_export_wisdom(path.constData()), NMATH_OK);
    QFile file(QString::fromLocal8Bit(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("fftw_wisdom"));
    QVERIFY(!QFile::exists(QString::fromLocal8Bit(path) + QStringLiteral(".tmp")));

    // After the cache is dropped, the size is planned again from wisdom: measured, at once.
    nmath_release_cache();
    QCOMPARE(nmath_import_wisdom(path.constData()), NMATH_OK);
    QCOMPARE(nmath_fft_plan_effort(n), -1);
    const auto again = SignalFixture::analyse(x);
    QCOMPARE(again.paramsRc, NMATH_OK);
    QCOMPARE(nmath_fft_plan_effort(n), NMATH_PLAN_MEASURE);
    QCOMPARE(again.snr, r.snr);
}

void tst_NmathWindowFit::wisdomErrors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(nmath_import_wisdom(nullptr), NMATH_ERR_NULL_POINTER);
    QCOMPARE(nmath_export_wisdom(nullptr), NMATH_ERR_NULL_POINTER);
    const QByteArray missing = QFile::encodeName(dir.filePath(QStringLiteral("none")));
    QCOMPARE(nmath_import_wisdom(missing.constData()), NMATH_ERR_ARGUMENT);
    QFile junk(dir.filePath(QStringLiteral("junk")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not wisdom at all\n");
    junk.close();
    QCOMPARE(nmath_import_wisdom(QFile::encodeName(junk.fileName()).constData()), NMATH_ERR_ARGUMENT);
    const QByteArray noFolder = QFile::encodeName(dir.filePath(QStringLiteral("no/such/folder/w")));
    QCOMPARE(nmath_export_wisdom(noFolder.constData()), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_prepare_fft(0, NMATH_PLAN_MEASURE), NMATH_ERR_SIZE);
    QCOMPARE(nmath_prepare_fft(64, 3), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_prepare_fft(64, -1), NMATH_ERR_ARGUMENT);
}

void tst_NmathWindowFit::concurrentPlanningAndTransforms()
{
    // Several threads plan thoroughly and transform sizes at once, also the same size: every
    // result equals the single-threaded one (to the rounding in which two plans may differ; the
    // noise keeps the figures clear of that rounding).
    const std::vector<int> sizes{1000, 1009, 2048, 3001};
    auto signal = [](int n) {
        auto x = SignalFixture::sine(n, 100.25, 1.0, 0.1);
        SignalFixture::addNoise(x, 1e-3, 5);
        return x;
    };
    std::vector<SignalFixture::Figures> expected;
    for (int n : sizes)
        expected.push_back(SignalFixture::analyse(signal(n)));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const std::size_t i = static_cast<std::size_t>((t + round) % sizes.size());
                if (round % 5 == t % 5 && nmath_prepare_fft(sizes[i], NMATH_PLAN_MEASURE) != NMATH_OK)
                    ++failures;
                const auto r = SignalFixture::analyse(signal(sizes[i]));
                if (r.paramsRc != NMATH_OK || std::fabs(r.snr - expected[i].snr) > 1e-9 ||
                    std::fabs(r.freq - expected[i].freq) > 1e-9 * r.df)
                    ++failures;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    QCOMPARE(failures.load(), 0);
}

void tst_NmathWindowFit::fusedChannelEqualsChain_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("cycles");
    QTest::addColumn<double>("dc");
    QTest::newRow("17 samples") << 17 << 7 << 4.0 << 0.0;
    QTest::newRow("1000, Hann") << 1000 << 1 << 100.3 << 0.1;
    QTest::newRow("4097 odd, flat top") << 4097 << 5 << 1500.7 << 0.0;
    QTest::newRow("100000, type 7, spur across blocks") << 100000 << 7 << 12345.67 << 0.5;
    QTest::newRow("65536, tone near Nyquist") << 65536 << 4 << 32700.2 << 0.0;
    QTest::newRow("999983 prime") << 999983 << 7 << 123456.7 << 2.0;
    // The convolution routes: a prime by Rader's method, a composite by Bluestein's.
    QTest::newRow("4099 Rader prime, Blackman") << 4099 << 3 << 700.4 << 0.2;
    QTest::newRow("8198 = 2 * 4099 Bluestein, Nuttall") << 8198 << 6 << 1234.5 << 0.0;
    QTest::newRow("64 even, rectangular") << 64 << 0 << 9.0 << 0.0;
    QTest::newRow("1001 odd, Hamming") << 1001 << 2 << 250.25 << 0.3;
}

void tst_NmathWindowFit::fusedChannelEqualsChain()
{
    QFETCH(int, n);
    QFETCH(int, type);
    QFETCH(double, cycles);
    QFETCH(double, dc);
    auto x = SignalFixture::sine(n, cycles, 9000.0, 0.3);
    SignalFixture::addSine(x, 0.37 * n, 3.0, 0.1); // a spur far from the fundamental
    SignalFixture::addNoise(x, 2.0, 11);
    for (double &v : x)
        v += dc * 9000.0;
    SignalFixture::quantise(x);
    x[static_cast<std::size_t>(n / 3)] = -dc * 9000.0 - 11000.0; // the largest magnitude, negative
    const double dt = 1e-7, ref = 13000.0 / std::numbers::sqrt2;

    auto chain = SignalFixture::analyseWith(x, type, dt);
    double cdc = 0, cac = 0;
    QCOMPARE(nmath_acdc_estimation(x.data(), n, &cdc, &cac), NMATH_OK);
    QCOMPARE(chain.peakRc, NMATH_OK);
    const std::vector<double> linear = chain.amp;
    QCOMPARE(nmath_amp_to_db(chain.amp.data(), static_cast<int>(chain.amp.size()), ref), NMATH_OK);
    long double exactTotal = 0.0L;
    for (double a : linear)
        exactTotal += static_cast<long double>(a) * a;

    // The linear amplitudes: none wanted, into an array of their own, over the scratch array; and
    // the in-place call, the amplitudes left in its scratch (amp null or the scratch itself) or in
    // an array of their own. Every library transform runs the same in-place plan of the size on an
    // aligned array (the separate calls in the library's buffer, the in-place call in the
    // vector's), so that everything is bit for bit.
    enum { NoAmp, OwnArray, IntoWork, InPlace, InPlaceIntoWork, InPlaceOwnArray };
    for (int where : {NoAmp, OwnArray, IntoWork, InPlace, InPlaceIntoWork, InPlaceOwnArray}) {
        const bool inPlace = where >= InPlace;
        const long workSize = inPlace ? nmath_inplace_work_size(n) : n;
        QCOMPARE(nmath_inplace_work_size(n), 2L * (n / 2 + 1));
        // Filled with NaN: any point of the scratch read before it is written shows in the results.
        std::vector<double> work(static_cast<std::size_t>(workSize), std::numeric_limits<double>::quiet_NaN());
        std::vector<double> spectrum(static_cast<std::size_t>(n / 2 + 1));
        std::vector<double> own(static_cast<std::size_t>(n / 2 + 1));
        double *amp = where == OwnArray || where == InPlaceOwnArray    ? own.data()
                      : where == IntoWork || where == InPlaceIntoWork ? work.data()
                      : where == InPlace                              ? work.data() // read there afterwards
                                                                      : nullptr;
        nmath_channel_result r{};
        if (where == NoAmp)
            QCOMPARE(nmath_analyse_channel(x.data(), n, dt, type, 7, ref, work.data(), spectrum.data(), &r), NMATH_OK);
        else if (where == InPlace)
            QCOMPARE(nmath_analyse_channel_inplace(x.data(), n, dt, type, 7, ref, work.data(), workSize,
                                                   spectrum.data(), nullptr, &r),
                     NMATH_OK);
        else if (inPlace)
            QCOMPARE(nmath_analyse_channel_inplace(x.data(), n, dt, type, 7, ref, work.data(), workSize,
                                                   spectrum.data(), amp, &r),
                     NMATH_OK);
        else
            QCOMPARE(nmath_analyse_channel_amp(x.data(), n, dt, type, 7, ref, work.data(), spectrum.data(), amp, &r),
                     NMATH_OK);
        // Bit for bit: the same amplitudes, summed in the same order.
        QCOMPARE(r.figures_rc, chain.paramsRc);
        QCOMPARE(r.dc, cdc);
        QCOMPARE(r.ac, cac);
        QCOMPARE(r.df, chain.df);
        QCOMPARE(r.freq, chain.freq);
        QCOMPARE(r.peak_amp, chain.peakAmp);
        QVERIFY2(r.snr == chain.snr, qPrintable(QStringLiteral("%1 vs %2").arg(r.snr, 0, 'g', 17).arg(chain.snr, 0, 'g', 17)));
        QVERIFY(r.thd == chain.thd);
        QVERIFY(r.sinad == chain.sinad);
        QVERIFY(r.sfdr == chain.sfdr);
        QVERIFY(r.enob == chain.enob);
        QCOMPARE(r.info.n, chain.info.n);
        QCOMPARE(r.info.enbw_bins, chain.info.enbw_bins);
        QCOMPARE(r.abs_max, dc * 9000.0 + 11000.0);
        QVERIFY2(std::fabs(r.total_power - static_cast<double>(exactTotal)) <= 1e-14 * r.total_power,
                 qPrintable(QString::number(r.total_power, 'g', 17)));
        if (amp) {
            for (std::size_t k = 0; k < linear.size(); ++k) {
                if (amp[k] != linear[k])
                    QFAIL(qPrintable(QStringLiteral("amplitude %1: %2 vs %3").arg(k).arg(amp[k], 0, 'g', 17).arg(linear[k], 0, 'g', 17)));
            }
        }
        // The spectrum in dB: within the display logarithm's documented 1e-10 dB of 20 log10.
        QCOMPARE(spectrum.size(), chain.amp.size());
        for (std::size_t k = 0; k < spectrum.size(); ++k) {
            if (!(std::fabs(spectrum[k] - chain.amp[k]) <= 1e-10))
                QFAIL(qPrintable(QStringLiteral("point %1: %2 dB vs %3 dB").arg(k).arg(spectrum[k], 0, 'g', 17).arg(chain.amp[k], 0, 'g', 17)));
        }
    }
}

void tst_NmathWindowFit::fusedChannelErrors()
{
    std::vector<double> x(64, 1.0), work(64), spectrum(33);
    nmath_channel_result r{};
    QCOMPARE(nmath_analyse_channel(nullptr, 64, 1.0, 7, 7, 1.0, work.data(), spectrum.data(), &r), NMATH_ERR_NULL_POINTER);
    QCOMPARE(nmath_analyse_channel(x.data(), 64, 1.0, 7, 7, 1.0, nullptr, spectrum.data(), &r), NMATH_ERR_NULL_POINTER);
    QCOMPARE(nmath_analyse_channel(x.data(), 0, 1.0, 7, 7, 1.0, work.data(), spectrum.data(), &r), NMATH_ERR_SIZE);
    QCOMPARE(nmath_analyse_channel(x.data(), 64, 0.0, 7, 7, 1.0, work.data(), spectrum.data(), &r), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_analyse_channel(x.data(), 64, 1.0, 7, 7, 0.0, work.data(), spectrum.data(), &r), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_analyse_channel(x.data(), 64, 1.0, 7, 1, 1.0, work.data(), spectrum.data(), &r), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_analyse_channel(x.data(), 64, 1.0, 9, 7, 1.0, work.data(), spectrum.data(), &r), NMATH_ERR_WINDOW_TYPE);
    QCOMPARE(r.dc, 1.0); // the estimation comes before the window
    QCOMPARE(r.abs_max, 1.0);
    // The amplitudes cannot go where the dB go.
    QCOMPARE(nmath_analyse_channel_amp(x.data(), 64, 1.0, 7, 7, 1.0, work.data(), spectrum.data(), spectrum.data(), &r),
             NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_analyse_channel_amp(x.data(), 64, 1.0, 7, 7, 1.0, nullptr, spectrum.data(), work.data(), &r),
             NMATH_ERR_NULL_POINTER);
    // A bad sample period fails the transform's step: DC, AC and the largest sample are there.
    x[5] = -3.0;
    for (double dt : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        QCOMPARE(nmath_analyse_channel_amp(x.data(), 64, dt, 7, 7, 1.0, work.data(), spectrum.data(), work.data(), &r),
                 NMATH_ERR_ARGUMENT);
        QCOMPARE(r.dc, (63.0 - 3.0) / 64.0);
        QVERIFY(r.ac > 0.0);
        QCOMPARE(r.abs_max, 3.0);
        QCOMPARE(r.df, 0.0);
        QCOMPARE(r.figures_rc, NMATH_ERR_ARGUMENT);
    }
    x[5] = 1.0;
    // A constant: DC and AC are there, the peak search finds no signal and the chain stops; the
    // spectrum is in dB already (zero amplitudes: minus infinity), the amplitudes are there.
    std::fill(x.begin(), x.end(), 0.0);
    std::vector<double> amp(33, 5.0);
    QCOMPARE(nmath_analyse_channel_amp(x.data(), 64, 1.0, 7, 7, 1.0, work.data(), spectrum.data(), amp.data(), &r),
             NMATH_ERR_NO_SIGNAL);
    QCOMPARE(r.dc, 0.0);
    QCOMPARE(r.freq, 0.0);
    QCOMPARE(r.total_power, 0.0);
    QCOMPARE(r.abs_max, 0.0);
    QVERIFY(r.figures_rc != NMATH_OK);
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        QCOMPARE(amp[k], 0.0);
        QVERIFY(std::isinf(spectrum[k]) && spectrum[k] < 0.0);
    }
    // Large amplitudes, amplitudes beyond the range of doubles (the power overflows: +infinity) and
    // a block holding NaN: converted as nmath_amp_to_db converts them.
    for (double level : {1e150, 1e200}) {
        const int n = 4096;
        auto big = SignalFixture::sine(n, 100.3, level, 0.2);
        std::vector<double> w(n), db(n / 2 + 1), lin(n / 2 + 1);
        nmath_analyse_channel_amp(big.data(), n, 1.0, 7, 7, 1.0, w.data(), db.data(), lin.data(), &r);
        std::vector<double> expected = lin;
        QCOMPARE(nmath_amp_to_db(expected.data(), n / 2 + 1, 1.0), NMATH_OK);
        QCOMPARE(std::isinf(db[100]), level > 1e154);
        for (int k = 0; k <= n / 2; ++k)
            QVERIFY2(db[k] == expected[k] || std::fabs(db[k] - expected[k]) <= 1e-10, qPrintable(QString::number(k)));
        big[7] = std::numeric_limits<double>::quiet_NaN();
        nmath_analyse_channel_amp(big.data(), n, 1.0, 7, 7, 1.0, w.data(), db.data(), lin.data(), &r);
        QVERIFY(std::isnan(db[0]) && std::isnan(db[n / 2]));
    }
    // A tone too close to DC for the figures: their error is reported apart, the spectrum in dB.
    const auto tone = SignalFixture::sine(64, 2.0, 1.0, 0.0);
    QCOMPARE(nmath_analyse_channel(tone.data(), 64, 1.0, 7, 7, 1.0, work.data(), spectrum.data(), &r), NMATH_OK);
    QCOMPARE(r.figures_rc, NMATH_ERR_FUNDAMENTAL);
    QCOMPARE(r.snr, 0.0);
    QVERIFY(spectrum[2] < 0.0 && spectrum[2] > -10.0); // dB, not linear
}

void tst_NmathWindowFit::inPlaceChannelErrors()
{
    QCOMPARE(nmath_inplace_work_size(0), 0L);
    QCOMPARE(nmath_inplace_work_size(-3), 0L);
    QCOMPARE(nmath_inplace_work_size(1), 2L);
    QCOMPARE(nmath_inplace_work_size(63), 64L);
    QCOMPARE(nmath_inplace_work_size(64), 66L);
    const auto tone = SignalFixture::sine(64, 9.3, 1.0, 0.2);
    std::vector<double> work(66), spectrum(33, 7.0), amp(33);
    nmath_channel_result r{};
    auto call = [&](const double *x, int n, double dt, double *w, long size, double *s, double *a,
                    nmath_channel_result *res) {
        return nmath_analyse_channel_inplace(x, n, dt, 7, 7, 1.0, w, size, s, a, res);
    };
    QCOMPARE(call(nullptr, 64, 1.0, work.data(), 66, spectrum.data(), nullptr, &r), NMATH_ERR_NULL_POINTER);
    QCOMPARE(call(tone.data(), 64, 1.0, nullptr, 66, spectrum.data(), nullptr, &r), NMATH_ERR_NULL_POINTER);
    QCOMPARE(call(tone.data(), 64, 1.0, work.data(), 66, nullptr, nullptr, &r), NMATH_ERR_NULL_POINTER);
    QCOMPARE(call(tone.data(), 64, 1.0, work.data(), 66, spectrum.data(), nullptr, nullptr), NMATH_ERR_NULL_POINTER);
    QCOMPARE(call(tone.data(), 0, 1.0, work.data(), 66, spectrum.data(), nullptr, &r), NMATH_ERR_SIZE);
    // A scratch of n doubles, as the other calls take, is too small: nothing is computed.
    for (long size : {0L, 64L, 65L}) {
        r.dc = 5.0;
        QCOMPARE(call(tone.data(), 64, 1.0, work.data(), size, spectrum.data(), nullptr, &r), NMATH_ERR_SIZE);
        QCOMPARE(r.dc, 0.0);
        QCOMPARE(r.abs_max, 0.0);
        QCOMPARE(spectrum[0], 7.0);
    }
    const auto odd = SignalFixture::sine(63, 9.3, 1.0, 0.2);
    QCOMPARE(call(odd.data(), 63, 1.0, work.data(), 63, spectrum.data(), nullptr, &r), NMATH_ERR_SIZE);
    QCOMPARE(call(odd.data(), 63, 1.0, work.data(), 64, spectrum.data(), nullptr, &r), NMATH_OK);
    QCOMPARE(call(tone.data(), 64, 1.0, work.data(), 66, spectrum.data(), spectrum.data(), &r), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_analyse_channel_inplace(tone.data(), 64, 1.0, 7, 101, 1.0, work.data(), 66, spectrum.data(),
                                           nullptr, &r),
             NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_analyse_channel_inplace(tone.data(), 64, 1.0, 8, 7, 1.0, work.data(), 66, spectrum.data(),
                                           nullptr, &r),
             NMATH_ERR_WINDOW_TYPE);
    QVERIFY(r.ac > 0.0); // the estimation comes before the window
    // A bad sample period fails the transform's step: DC, AC and the largest sample are there.
    QCOMPARE(call(tone.data(), 64, -1.0, work.data(), 66, spectrum.data(), amp.data(), &r), NMATH_ERR_ARGUMENT);
    QVERIFY(r.ac > 0.0);
    QVERIFY(r.abs_max > 0.9 && r.abs_max <= 1.0);
    QCOMPARE(r.df, 0.0);
    // A constant: no signal, the amplitudes all 0 where they were asked for.
    const std::vector<double> flat(64, 0.0);
    std::fill(amp.begin(), amp.end(), 5.0);
    QCOMPARE(call(flat.data(), 64, 1.0, work.data(), 66, spectrum.data(), amp.data(), &r), NMATH_ERR_NO_SIGNAL);
    for (std::size_t k = 0; k < amp.size(); ++k) {
        QCOMPARE(amp[k], 0.0);
        QVERIFY(std::isinf(spectrum[k]) && spectrum[k] < 0.0);
    }
}

void tst_NmathWindowFit::inPlaceChannelAnyAlignment_data()
{
    QTest::addColumn<int>("n");
    QTest::newRow("1000") << 1000;
    QTest::newRow("777 odd") << 777;
    QTest::newRow("65536") << 65536;
    QTest::newRow("4099 Rader prime") << 4099;
    QTest::newRow("8198 Bluestein") << 8198;
}

// A scratch array at any offset of an allocation takes a plan of its own alignment for an FFTW size:
// another algorithm, the same transform to rounding (1e-12 of the largest point, as for any plan);
// a convolution size reads the samples in its own loop, whatever their alignment: bit for bit.
void tst_NmathWindowFit::inPlaceChannelAnyAlignment()
{
    QFETCH(int, n);
    auto x = SignalFixture::sine(n, 0.1234567 * n, 9000.0, 0.3);
    SignalFixture::addNoise(x, 2.0, 3);
    const long size = nmath_inplace_work_size(n);
    std::vector<double> aligned(static_cast<std::size_t>(size)), spectrum(static_cast<std::size_t>(n / 2 + 1));
    nmath_channel_result ref{};
    QCOMPARE(nmath_analyse_channel_inplace(x.data(), n, 1e-7, 7, 7, 1.0, aligned.data(), size, spectrum.data(),
                                           nullptr, &ref),
             NMATH_OK);
    const bool convolution = n == 4099 || n == 8198;
    double largest = 0.0;
    for (int k = 0; k <= n / 2; ++k)
        largest = std::max(largest, aligned[static_cast<std::size_t>(k)]);
    for (int offset = 1; offset <= 3; ++offset) {
        std::vector<double> storage(static_cast<std::size_t>(size + offset));
        std::vector<double> db(spectrum.size());
        double *work = storage.data() + offset;
        nmath_channel_result r{};
        QCOMPARE(nmath_analyse_channel_inplace(x.data(), n, 1e-7, 7, 7, 1.0, work, size, db.data(), nullptr, &r),
                 NMATH_OK);
        QCOMPARE(r.figures_rc, NMATH_OK);
        const double tolerance = convolution ? 0.0 : 1e-12 * largest;
        for (int k = 0; k <= n / 2; ++k) {
            if (!(std::fabs(work[k] - aligned[static_cast<std::size_t>(k)]) <= tolerance))
                QFAIL(qPrintable(QStringLiteral("offset %1, point %2: %3 vs %4").arg(offset).arg(k)
                                     .arg(work[k], 0, 'g', 17).arg(aligned[static_cast<std::size_t>(k)], 0, 'g', 17)));
        }
        QVERIFY(std::fabs(r.freq - ref.freq) <= 1e-9 * ref.freq);
        // The noise points lie some 90 dB below the tone: an error of 1e-12 of the tone is some 3e-8 of
        // a noise point, about 1e-7 dB of SNR.
        QVERIFY2(std::fabs(r.snr - ref.snr) <= 1e-6, qPrintable(QString::number(r.snr - ref.snr)));
        QVERIFY(std::fabs(r.total_power - ref.total_power) <= 1e-11 * ref.total_power);
        if (convolution) {
            QCOMPARE(r.snr, ref.snr);
            QCOMPARE(db, spectrum);
        }
    }
}

// The size planned with FFTW_MEASURE (or read from wisdom) is the plan the in-place call runs,
// whichever kind (in place or out of place) was found faster: the calls create no plan of their
// own, and every call gives the same amplitudes.
void tst_NmathWindowFit::inPlaceChannelTakesPreparedPlan()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("wisdom")));
    const int n = 6006; // a size no other test plans
    QCOMPARE(nmath_fft_plan_effort(n), -1);
    QCOMPARE(nmath_prepare_fft(n, NMATH_PLAN_MEASURE), NMATH_OK);
    const long plans = nmath_plans_created();
    auto x = SignalFixture::sine(n, 1000.3, 1.0, 0.2);
    SignalFixture::addNoise(x, 1e-3, 4);
    const long size = nmath_inplace_work_size(n);
    std::vector<double> work(static_cast<std::size_t>(size)), spectrum(static_cast<std::size_t>(n / 2 + 1));
    std::vector<double> amp(spectrum.size()), viaOld(spectrum.size());
    nmath_channel_result r{}, old{};
    QCOMPARE(nmath_analyse_channel_inplace(x.data(), n, 1.0, 7, 7, 1.0, work.data(), size, spectrum.data(),
                                           amp.data(), &r),
             NMATH_OK);
    QCOMPARE(nmath_analyse_channel_amp(x.data(), n, 1.0, 7, 7, 1.0, work.data(), spectrum.data(), viaOld.data(),
                                       &old),
             NMATH_OK);
    QCOMPARE(nmath_plans_created(), plans); // no plan of another kind made for either call
    QCOMPARE(viaOld, amp);
    QCOMPARE(nmath_export_wisdom(path.constData()), NMATH_OK);

    // From wisdom after the cache is dropped: the in-place call's plan is the measured one.
    nmath_release_cache();
    QCOMPARE(nmath_import_wisdom(path.constData()), NMATH_OK);
    QCOMPARE(nmath_fft_plan_effort(n), -1);
    std::vector<double> again(spectrum.size());
    QCOMPARE(nmath_analyse_channel_inplace(x.data(), n, 1.0, 7, 7, 1.0, work.data(), size, spectrum.data(),
                                           again.data(), &r),
             NMATH_OK);
    QCOMPARE(nmath_fft_plan_effort(n), NMATH_PLAN_MEASURE);
    // The wisdom holds both kinds, and they are timed again: on a busy machine the other kind may
    // win this time, which changes the last bits of the amplitudes but nothing more.
    QCOMPARE(again.size(), amp.size());
    const double peak = *std::max_element(amp.begin(), amp.end());
    QVERIFY(peak > 0.1);
    for (std::size_t k = 0; k < amp.size(); ++k) {
        if (std::abs(again[k] - amp[k]) > 1e-12 * peak)
            QFAIL(qPrintable(QStringLiteral("bin %1: %2 against %3").arg(k).arg(again[k], 0, 'g', 17).arg(amp[k], 0, 'g', 17)));
    }
}

QTEST_APPLESS_MAIN(tst_NmathWindowFit)
#include "tst_NmathWindowFit.moc"
