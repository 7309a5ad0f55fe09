// The analysis with a chosen window, and with averages and holds of the spectra: which figures
// hold for which window, levels read with the flat-top window, the averaged floor's spread, the
// holds against the frames, the restart on a change of window.
#include "SignalFixture.h"
#include "SignalProcessing.h"
#include "nmath.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

class tst_SpectrumChoices : public QObject
{
    Q_OBJECT

private slots:
    void windowDecidesFitness_data();
    void windowDecidesFitness();
    void flatTopReadsLevel_data();
    void flatTopReadsLevel();
    void averagingCutsFloorSpread();
    void holdsAreFrameExtremes();
    void windowChangeRestartsAverages();
    void figuresFromAverageSteadierSnr();
};

namespace {

constexpr int N = 4096;
const NQModuleId Module{QStringLiteral("KVZ7-0201"), QStringLiteral("CR1"), 3};

// One channel in ADC codes (full scale 13000), 1 us sampling.
NQChFrameParams codesRecord(const std::vector<double> &samples)
{
    NQChFrameParams r;
    r.module = Module;
    r.size = static_cast<qint32>(samples.size());
    r.data = NQFrameArray(r.size);
    std::copy(samples.begin(), samples.end(), r.data.get());
    r.dt = 1e-6;
    return r;
}

// A 14-bit converter's tone: amplitude in codes, one code of noise, quantised.
std::vector<double> adcTone(double cycles, double amplitude, std::uint64_t seed)
{
    auto x = SignalFixture::sine(N, cycles, amplitude);
    SignalFixture::addNoise(x, 1.0, seed);
    SignalFixture::quantise(x);
    return x;
}

NQChFrameParams analyse(SignalProcessing &sp, const std::vector<double> &x)
{
    QSignalSpy spy(&sp, &SignalProcessing::frameAnalysed);
    NQChFrameParams empty;
    empty.ch = 1;
    sp.analyseFrame(codesRecord(x), empty);
    return spy.at(0).at(0).value<NQChFrameParams>();
}

double toPower(double db)
{
    return std::pow(10.0, db / 10.0);
}

// The power per point of a dB spectrum of the record (relative to full scale / sqrt 2)...
std::vector<double> powerOfDb(const NQChFrameParams &r)
{
    std::vector<double> p;
    const double ref = r.full_scale * r.full_scale / 2.0;
    for (int k = 0; k < r.spectrum_size; ++k)
        p.push_back(ref * toPower(r.spectrum[k]));
    return p;
}

// ... and of one of its power arrays (average, holds).
std::vector<double> powerOf(const NQChFrameParams &r, const NQFrameArray &a)
{
    return std::vector<double>(a.get(), a.get() + r.spectrum_size);
}

// Relative spread (std / mean) of the floor points 50 .. 1500 of a power spectrum.
double floorSpread(const std::vector<double> &power)
{
    const std::vector<double> p(power.begin() + 50, power.begin() + 1500);
    const double mean = std::accumulate(p.begin(), p.end(), 0.0) / p.size();
    double ss = 0.0;
    for (double v : p)
        ss += (v - mean) * (v - mean);
    return std::sqrt(ss / (p.size() - 1)) / mean;
}

} // namespace

void tst_SpectrumChoices::windowDecidesFitness_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<double>("cycles");
    QTest::addColumn<bool>("thdHolds");
    QTest::addColumn<bool>("snrHolds");
    QTest::addColumn<int>("fault"); // why THD and SNR do not hold
    // Hann leaks at -33 dBc, far above a 14-bit floor: unfit off the bin grid, fit on it.
    const int unfit = int(NQFigureFault::WindowUnfit);
    QTest::newRow("Hann, non-coherent") << 1 << 301.37 << false << false << unfit;
    QTest::newRow("Hann, coherent") << 1 << 301.0 << true << true << 0;
    QTest::newRow("Hamming, non-coherent") << 2 << 301.37 << false << false << unfit;
    QTest::newRow("Blackman, non-coherent") << 3 << 301.37 << false << false << unfit;
    // Fit for about 71 dB of SNR: a 14-bit tone of -7 dBFS just fits; its harmonics, resolved
    // in their few bins below the whole noise, do not.
    QTest::newRow("Blackman-Harris 4, non-coherent") << 4 << 301.37 << false << true << unfit;
    QTest::newRow("Blackman-Harris 7, non-coherent") << 7 << 301.37 << true << true << 0;
    QTest::newRow("rectangular, coherent") << 0 << 301.0 << true << true << 0;
    // The rectangular window's leakage bends the main lobe itself: taken for a second component.
    QTest::newRow("rectangular, non-coherent")
        << 0 << 301.37 << false << false << int(NQFigureFault::CloseComponents);
}

void tst_SpectrumChoices::windowDecidesFitness()
{
    QFETCH(int, window);
    QFETCH(double, cycles);
    QFETCH(bool, thdHolds);
    QFETCH(bool, snrHolds);
    QFETCH(int, fault);
    SignalProcessing sp;
    sp.setWindowType(window);
    const NQChFrameParams r = analyse(sp, adcTone(cycles, 6000.0, 11));
    QCOMPARE(r.window_type, window);
    nmath_window_props props{};
    QCOMPARE(nmath_window_properties(window, &props), NMATH_OK);
    QCOMPARE(r.enbw_bins, props.enbw_bins);
    QCOMPARE(r.validity.holds(NQFigure::Thd), thdHolds);
    QCOMPARE(r.validity.holds(NQFigure::Snr), snrHolds);
    if (!thdHolds)
        QCOMPARE(int(r.validity.fault(NQFigure::Thd)), fault);
    if (!snrHolds) {
        QCOMPARE(int(r.validity.fault(NQFigure::Snr)), fault);
        QCOMPARE(int(r.validity.fault(NQFigure::Enob)), fault);
    }
    // The frequency holds with every window but the rectangular one off the grid.
    QCOMPARE(r.validity.holds(NQFigure::Freq), !(window == 0 && cycles != std::floor(cycles)));
    if (snrHolds)
        QVERIFY2(r.snr > 70.0 && r.snr < 80.0, qPrintable(QString::number(r.snr)));
}

void tst_SpectrumChoices::flatTopReadsLevel_data()
{
    QTest::addColumn<double>("offset");
    for (double d : {0.0, 0.1, 0.25, 0.4, 0.5})
        QTest::newRow(qPrintable(QStringLiteral("offset %1").arg(d))) << d;
}

void tst_SpectrumChoices::flatTopReadsLevel()
{
    // A full-scale sine reads 0 dBFS at its peak bin within 0.05 dB wherever it falls between bins.
    QFETCH(double, offset);
    SignalProcessing sp;
    sp.setWindowType(NMATH_WINDOW_FLAT_TOP);
    const NQChFrameParams r =
        analyse(sp, SignalFixture::sine(N, 400.0 + offset, SignalProcessing::CodesFullScale));
    const double *s = r.spectrum.get();
    const double peak = *std::max_element(s + 390, s + 412);
    QVERIFY2(std::fabs(peak) < 0.05, qPrintable(QString::number(peak)));
    // Type 7 loses up to half a dB there.
    SignalProcessing bh7;
    const NQChFrameParams r7 =
        analyse(bh7, SignalFixture::sine(N, 400.0 + offset, SignalProcessing::CodesFullScale));
    const double peak7 = *std::max_element(r7.spectrum.get() + 390, r7.spectrum.get() + 412);
    if (offset == 0.5)
        QVERIFY2(peak7 < -0.4, qPrintable(QString::number(peak7)));
}

void tst_SpectrumChoices::averagingCutsFloorSpread()
{
    // White noise: each bin's power is exponentially distributed (spread 1); the mean of 16 frames
    // has spread 1 / 4.
    SignalProcessing sp;
    AveragingConfig c;
    c.mode = AveragingMode::Linear;
    c.length = 16;
    sp.setAveraging(c);
    NQChFrameParams last;
    for (int f = 0; f < 16; ++f) {
        std::vector<double> x(N, 0.0);
        SignalFixture::addNoise(x, 100.0, 1000 + f);
        last = analyse(sp, x);
    }
    QCOMPARE(last.averaged_frames, 16);
    QVERIFY(!last.spectrum_avg.isNull());
    const std::vector<double> singleP = powerOfDb(last);
    const std::vector<double> averageP = powerOf(last, last.spectrum_avg);
    const double single = floorSpread(singleP);
    const double averaged = floorSpread(averageP);
    QVERIFY2(std::fabs(single - 1.0) < 0.1, qPrintable(QString::number(single)));
    QVERIFY2(std::fabs(averaged / single - 0.25) < 0.025,
             qPrintable(QString::number(averaged / single)));
    // The level of the floor is not biased by averaging on power.
    double meanSingle = 0.0, meanAvg = 0.0;
    for (int k = 50; k < 1500; ++k) {
        meanAvg += averageP[k];
        meanSingle += singleP[k];
    }
    QVERIFY(std::fabs(10.0 * std::log10(meanAvg / meanSingle)) < 0.5);
}

void tst_SpectrumChoices::holdsAreFrameExtremes()
{
    SignalProcessing sp;
    AveragingConfig c;
    c.peakHold = true;
    c.minHold = true;
    sp.setAveraging(c);
    std::vector<double> maxP, minP;
    NQChFrameParams last;
    for (int f = 0; f < 6; ++f) {
        std::vector<double> x = adcTone(300.2 + 3 * f, 3000.0, 50 + f);
        last = analyse(sp, x);
        QVERIFY(last.spectrum_avg.isNull()); // averaging itself is off
        const std::vector<double> p = powerOfDb(last);
        if (maxP.empty()) {
            maxP = p;
            minP = p;
        }
        for (std::size_t k = 0; k < p.size(); ++k) {
            maxP[k] = std::max(maxP[k], p[k]);
            minP[k] = std::min(minP[k], p[k]);
        }
    }
    // Elementwise extremes of the frames, to the rounding of the dB round trip.
    for (int k = 0; k < last.spectrum_size; ++k) {
        QVERIFY2(std::fabs(last.spectrum_peak[k] - maxP[k]) <= 1e-9 * maxP[k], qPrintable(QString::number(k)));
        QVERIFY2(std::fabs(last.spectrum_min[k] - minP[k]) <= 1e-9 * minP[k], qPrintable(QString::number(k)));
    }
    // A reset starts the hold again from the next frame.
    sp.resetPeakHolds();
    const NQChFrameParams next = analyse(sp, adcTone(290.0, 3000.0, 99));
    const std::vector<double> p = powerOfDb(next);
    for (int k = 0; k < next.spectrum_size; ++k)
        QVERIFY(std::fabs(next.spectrum_peak[k] - p[k]) <= 1e-9 * p[k]);
}

void tst_SpectrumChoices::windowChangeRestartsAverages()
{
    SignalProcessing sp;
    AveragingConfig c;
    c.mode = AveragingMode::Exponential;
    c.weight = 0.1;
    sp.setAveraging(c);
    for (int f = 0; f < 5; ++f)
        analyse(sp, adcTone(301.37, 3000.0, f));
    QCOMPARE(analyse(sp, adcTone(301.37, 3000.0, 7)).averaged_frames, 6);
    sp.setWindowType(NMATH_WINDOW_BLACKMAN_HARRIS_4);
    const NQChFrameParams r = analyse(sp, adcTone(301.37, 3000.0, 8));
    QCOMPARE(r.averaged_frames, 1);
    QCOMPARE(r.window_type, NMATH_WINDOW_BLACKMAN_HARRIS_4);
    // And so does a change of frame size.
    analyse(sp, adcTone(301.37, 3000.0, 9));
    NQChFrameParams shorter = codesRecord(SignalFixture::sine(2048, 150.3, 3000.0));
    QSignalSpy spy(&sp, &SignalProcessing::frameAnalysed);
    sp.analyseFrame(shorter, NQChFrameParams{});
    QCOMPARE(spy.at(0).at(0).value<NQChFrameParams>().averaged_frames, 1);
}

void tst_SpectrumChoices::figuresFromAverageSteadierSnr()
{
    // A weak tone in noise: the SNR of single frames scatters; that of the averaged spectrum
    // (the noise floor averaged, the tone the same in each frame) scatters less.
    auto spread = [](bool fromAverage) {
        SignalProcessing sp;
        AveragingConfig c;
        c.mode = AveragingMode::Linear;
        c.length = 16;
        c.figuresFromAverage = fromAverage;
        sp.setAveraging(c);
        std::vector<double> snr;
        for (int f = 0; f < 48; ++f) {
            auto x = SignalFixture::sine(N, 301.0, 40.0);
            SignalFixture::addNoise(x, 30.0, 500 + f);
            const NQChFrameParams r = analyse(sp, x);
            if (f >= 16) {
                if (!r.validity.holds(NQFigure::Snr) || r.figures_from_average != fromAverage)
                    return -1.0;
                snr.push_back(r.snr);
            }
        }
        const double mean = std::accumulate(snr.begin(), snr.end(), 0.0) / snr.size();
        double ss = 0.0;
        for (double v : snr)
            ss += (v - mean) * (v - mean);
        return std::sqrt(ss / (snr.size() - 1));
    };
    const double single = spread(false);
    const double averaged = spread(true);
    QVERIFY2(single > 0.0 && averaged > 0.0,
             qPrintable(QStringLiteral("%1 %2").arg(single).arg(averaged)));
    QVERIFY2(averaged < single / 2.0, qPrintable(QStringLiteral("%1 %2").arg(single).arg(averaged)));
}

QTEST_GUILESS_MAIN(tst_SpectrumChoices)
#include "tst_SpectrumChoices.moc"
