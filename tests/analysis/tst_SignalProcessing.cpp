// SignalProcessing: the sender check, empty and short records, full scale in codes and volts, the
// spectrum in dB after the figures, error paths, arrays shared rather than copied, and frames
// crossing into the analysis thread.
#include "FrameMetaTypes.h"
#include "nmath.h"
#include "NQFigureRules.h"
#include "QKvz7.h"
#include "SignalFixture.h"
#include "SignalProcessing.h"

#include <QSignalSpy>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// A sender with the worker's signal that is not a worker: its frames must be refused.
class NotAWorker : public QObject
{
    Q_OBJECT
signals:
    void frameRecvd(NQChFrameParams ch1, NQChFrameParams ch2, TKVZ7_FRAME_STATUS status,
                    int proc_flags);
};

class tst_SignalProcessing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesFramesNotFromAWorker();
    void bothRecordsEmpty();
    void firstEmptySecondFull();
    void arraysAreSharedNotCopied();
    void unconfiguredModule();
    void framesCrossIntoTheAnalysisThread();
    void shortRecords_data();
    void shortRecords();
    void fullScale_data();
    void fullScale();
    void figuresSeeLinearAmplitudes_data();
    void figuresSeeLinearAmplitudes();
    void decibels_data();
    void decibels();
    void failures_data();
    void failures();
    void validity_data();
    void validity();
    void lobeModelMatchesOneTone();
    void shareFromTotalPower();
    void recordOnlyRoad();
    void queuedFrameKeepsItsFullScale();
};

namespace {

NQChFrameParams makeRecord(int ch, const std::vector<double> &samples)
{
    NQChFrameParams r;
    r.ch = ch;
    r.size = static_cast<qint32>(samples.size());
    if (!samples.empty()) {
        r.data = NQFrameArray(r.size);
        r.din = NQFrameBits(r.size);
        for (int i = 0; i < r.size; ++i) {
            r.data[i] = samples[static_cast<std::size_t>(i)];
            r.din[i] = i % 2;
        }
    }
    return r;
}

// What a worker stamps into a record: the ADC frequency and each channel's range.
struct Stamp
{
    double adcFreq;
    int range1 = 0;
    int range2 = 0;
};

Stamp snapshot(double adcFreq, int range1 = 0, int range2 = 0)
{
    return Stamp{adcFreq, range1, range2};
}

// Stamps ch as the worker would for a module configured as s, then analyses it from the record.
int analyseWith(const Stamp &s, NQChFrameParams *ch, int flags)
{
    if (ch) {
        ch->dt = s.adcFreq > 0.0 ? 1.0 / s.adcFreq : 0.0;
        ch->range = ch->ch == 0 ? s.range1 : s.range2;
        ch->full_scale_v = SignalProcessing::rangeFullScale(ch->range);
        ch->proc_flags = flags;
    }
    return SignalProcessing::analyseChannel(ch);
}

// Every analysed field of a record, to show that a record was left alone.
QList<double> fields(const NQChFrameParams &r)
{
    return {double(r.ch), double(r.size), double(r.spectrum_size), r.df, r.dt, r.full_scale,
            r.freq, r.avg, r.rms, r.snr, r.thd, r.sinad, r.sfdr, r.enob};
}

} // namespace

void tst_SignalProcessing::initTestCase()
{
    registerFrameMetaTypes();
}

void tst_SignalProcessing::refusesFramesNotFromAWorker()
{
    SignalProcessing sp;
    QSignalSpy spy(&sp, &SignalProcessing::frameProcessed);
    const auto ch1 = makeRecord(0, SignalFixture::sine(1000, 50, 1.0));
    const auto ch2 = makeRecord(1, SignalFixture::sine(1000, 60, 1.0));
    TKVZ7_FRAME_STATUS st{};

    // Called directly: no sender at all.
    QCOMPARE(sp.processFrame(ch1, ch2, st, ProcFlagVolts), 0);
    // From a QObject with the same signal.
    NotAWorker fake;
    connect(&fake, &NotAWorker::frameRecvd, &sp, &SignalProcessing::processFrame);
    emit fake.frameRecvd(ch1, ch2, st, ProcFlagVolts);
    QCOMPARE(spy.count(), 0);
    // Nothing analysed: the shared arrays got no spectrum, the values stayed 0.
    QVERIFY(ch1.spectrum.isNull());
    QCOMPARE(ch1.data.useCount(), 1L);

    // The same frame from a real worker is accepted.
    QKvz7 dev(0, QStringLiteral("C1"), QStringLiteral("crate"));
    connect(&dev, &QKvz7::frameRecvd, &sp, &SignalProcessing::processFrame);
    emit dev.frameRecvd(ch1, ch2, st, ProcFlagVolts);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QKvz7 *>(), &dev);
}

void tst_SignalProcessing::bothRecordsEmpty()
{
    SignalProcessing sp;
    QKvz7 dev(3, QStringLiteral("C1"), QStringLiteral("crate"));
    connect(&dev, &QKvz7::frameRecvd, &sp, &SignalProcessing::processFrame);
    QSignalSpy spy(&sp, &SignalProcessing::frameProcessed);
    NQChFrameParams ch1, ch2;
    ch2.ch = 1;
    TKVZ7_FRAME_STATUS st{};
    st.Result = 2;
    st.Flags = 0x14;
    emit dev.frameRecvd(ch1, ch2, st, ProcFlagVolts);
    QCOMPARE(spy.count(), 1);
    const auto out1 = spy.at(0).at(1).value<NQChFrameParams>();
    const auto out2 = spy.at(0).at(2).value<NQChFrameParams>();
    const auto outSt = spy.at(0).at(3).value<TKVZ7_FRAME_STATUS>();
    QCOMPARE(fields(out1), fields(ch1));
    QCOMPARE(fields(out2), fields(ch2));
    QVERIFY(out1.spectrum.isNull() && out2.spectrum.isNull());
    QCOMPARE(outSt.Result, st.Result);
    QCOMPARE(outSt.Flags, st.Flags);
}

void tst_SignalProcessing::firstEmptySecondFull()
{
    SignalProcessing sp;
    QKvz7 dev(0, QStringLiteral("C1"), QStringLiteral("crate"));
    connect(&dev, &QKvz7::frameRecvd, &sp, &SignalProcessing::processFrame);
    QSignalSpy spy(&sp, &SignalProcessing::frameProcessed);
    NQChFrameParams ch1;
    const auto ch2 = makeRecord(1, std::vector<double>(16, 2.5));
    emit dev.frameRecvd(ch1, ch2, TKVZ7_FRAME_STATUS{}, 0);
    QCOMPARE(spy.count(), 1);
    const auto out1 = spy.at(0).at(1).value<NQChFrameParams>();
    const auto out2 = spy.at(0).at(2).value<NQChFrameParams>();
    QCOMPARE(fields(out1), fields(ch1));
    QCOMPARE(out2.avg, 2.5);
    QCOMPARE(out2.rms, 0.0);
    QCOMPARE(out2.full_scale, SignalProcessing::CodesFullScale);
    QCOMPARE(out2.spectrum_size, 9);
}

void tst_SignalProcessing::arraysAreSharedNotCopied()
{
    SignalProcessing sp;
    QKvz7 dev(0, QStringLiteral("C1"), QStringLiteral("crate"));
    connect(&dev, &QKvz7::frameRecvd, &sp, &SignalProcessing::processFrame);
    QSignalSpy spy(&sp, &SignalProcessing::frameProcessed);
    auto ch1 = makeRecord(0, SignalFixture::sine(16, 3, 1.0));
    auto ch2 = makeRecord(1, SignalFixture::sine(10, 3, 1.0));
    const double *data1 = ch1.data.get();
    const quint8 *din2 = ch2.din.get();
    emit dev.frameRecvd(ch1, ch2, TKVZ7_FRAME_STATUS{}, 0);
    QCOMPARE(spy.count(), 1);
    auto out1 = spy.at(0).at(1).value<NQChFrameParams>();
    auto out2 = spy.at(0).at(2).value<NQChFrameParams>();
    QCOMPARE(out1.data.get(), data1);
    QCOMPARE(out2.din.get(), din2);
    QVERIFY(ch1.data.useCount() > 1);
    // Once every copy lets go, the array is gone: the sender's record is the last holder.
    spy.clear();
    out1.data.reset();
    out2.din.reset();
    QCOMPARE(ch1.data.useCount(), 1L);
    QCOMPARE(ch2.din.useCount(), 1L);
}

// A record without a sample interval (a worker that was never configured stamps none): the record
// gets DC and RMS and its range's full scale, no spectrum is kept and the figures say why.
void tst_SignalProcessing::unconfiguredModule()
{
    SignalProcessing sp;
    QKvz7 dev(0, QStringLiteral("C1"), QStringLiteral("crate"));
    auto ch = makeRecord(0, SignalFixture::sine(100, 10, 1.0));
    QCOMPARE(sp.processChData(&dev, &ch, ProcFlagVolts), NMATH_ERR_ARGUMENT);
    QCOMPARE(ch.dt, 0.0);
    QCOMPARE(ch.full_scale, 10.0);
    QCOMPARE(ch.spectrum_size, 51);
    QVERIFY(ch.spectrum.isNull());
    QVERIFY(std::fabs(ch.rms - std::sqrt(0.5)) < 1e-12);
    QCOMPARE(ch.validity.fault(NQFigure::Freq), NQFigureFault::LibraryError);
}

void tst_SignalProcessing::framesCrossIntoTheAnalysisThread()
{
    QThread analysis;
    auto *sp = new SignalProcessing;
    sp->moveToThread(&analysis);
    connect(&analysis, &QThread::finished, sp, &QObject::deleteLater);
    analysis.start();

    QKvz7 dev(0, QStringLiteral("C1"), QStringLiteral("crate"));
    connect(&dev, &QKvz7::frameRecvd, sp, &SignalProcessing::processFrame);
    QSignalSpy spy(sp, &SignalProcessing::frameProcessed);
    const auto ch1 = makeRecord(0, std::vector<double>{1, 2, 3, 4});
    const auto ch2 = makeRecord(1, std::vector<double>{-1, -1});
    for (int i = 0; i < 3; ++i)
        emit dev.frameRecvd(ch1, ch2, TKVZ7_FRAME_STATUS{}, 0);
    QVERIFY(QTest::qWaitFor([&] { return spy.count() == 3; }, 5000));
    for (const auto &args : spy) {
        QCOMPARE(args.at(0).value<QKvz7 *>(), &dev);
        QCOMPARE(args.at(1).value<NQChFrameParams>().avg, 2.5);
        QCOMPARE(args.at(2).value<NQChFrameParams>().avg, -1.0);
    }
    spy.clear();
    analysis.quit();
    QVERIFY(analysis.wait(5000));
}

void tst_SignalProcessing::shortRecords_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("spectrum");
    QTest::newRow("1 sample") << 1 << false;
    QTest::newRow("16 samples") << 16 << false;
    QTest::newRow("17 samples") << 17 << true;
    QTest::newRow("64 samples") << 64 << true;
}

// Up to 16 samples: DC, RMS, dt, full scale and spectrum_size, no spectrum, df, freq and figures 0.
// From 17 on: the spectrum in dB and the peak frequency.
void tst_SignalProcessing::shortRecords()
{
    QFETCH(int, n);
    QFETCH(bool, spectrum);
    const double fs = 1e6;
    const double cycles = n >= 64 ? 20.0 : n >= 17 ? 8.0 : 1.0;
    auto x = SignalFixture::sine(n, cycles, 1.0, 0.4);
    for (double &v : x)
        v += 0.25;
    auto ch = makeRecord(0, x);
    QCOMPARE(analyseWith(snapshot(fs, 1), &ch, ProcFlagVolts), 0);
    double dc = 0, ac = 0;
    QCOMPARE(nmath_acdc_estimation(x.data(), n, &dc, &ac), NMATH_OK);
    QCOMPARE(ch.avg, dc);
    QCOMPARE(ch.rms, ac);
    QCOMPARE(ch.dt, 1.0 / fs);
    QCOMPARE(ch.full_scale, 5.0);
    QCOMPARE(ch.spectrum_size, n / 2 + 1);
    QCOMPARE(ch.spectrum.isNull(), !spectrum);
    if (!spectrum) {
        for (double v : {ch.df, ch.freq, ch.snr, ch.thd, ch.sinad, ch.sfdr, ch.enob})
            QCOMPARE(v, 0.0);
        return;
    }
    QCOMPARE(ch.spectrum.count(), qsizetype(n / 2 + 1));
    QVERIFY(std::fabs(ch.df - fs / n) < 1e-9);
    // 17 samples leave a single point above the DC lobe, whose centroid the DC part pulls down.
    const double tolBins = n == 17 ? 1.0 : 1e-6;
    QVERIFY2(std::fabs(ch.freq / ch.df - cycles) < tolBins, qPrintable(QString::number(ch.freq / ch.df)));
    // The DC point in dB: 20 log10(0.25 / (5 / sqrt 2)), the window reads the mean true.
    QVERIFY2(std::fabs(ch.spectrum[0] - 20.0 * std::log10(0.25 / (5.0 / std::sqrt(2.0)))) < 0.01,
             qPrintable(QString::number(ch.spectrum[0])));
}

void tst_SignalProcessing::fullScale_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("flags");
    QTest::addColumn<double>("fullScale");
    QTest::newRow("codes, range 2") << 2 << 0 << 13000.0;
    QTest::newRow("codes with corrections, range 4") << 4 << 6 << 13000.0;
    QTest::newRow("volts, range 0") << 0 << 1 << 10.0;
    QTest::newRow("volts, range 1") << 1 << 1 << 5.0;
    QTest::newRow("volts, range 2") << 2 << 1 << 2.0;
    QTest::newRow("volts, range 3") << 3 << 7 << 1.0;
    QTest::newRow("volts, range 4") << 4 << 1 << 0.5;
    QTest::newRow("volts, corrupt range 9") << 9 << 1 << 10.0;
}

// The range is the record's own channel's; a full-scale sine on a bin reads 0 dB at that bin.
void tst_SignalProcessing::fullScale()
{
    QFETCH(int, range);
    QFETCH(int, flags);
    QFETCH(double, fullScale);
    const int n = 4096;
    const auto x = SignalFixture::sine(n, 300, fullScale, 0.7);
    auto ch1 = makeRecord(0, x);
    auto ch2 = makeRecord(1, x);
    const int other = range == 3 ? 0 : 3;
    QCOMPARE(analyseWith(snapshot(2e6, range, other), &ch1, flags), 0);
    QCOMPARE(analyseWith(snapshot(2e6, other, range), &ch2, flags), 0);
    for (const auto *ch : {&ch1, &ch2}) {
        QCOMPARE(ch->full_scale, fullScale);
        QVERIFY2(std::fabs(ch->spectrum[300]) <= 0.05, qPrintable(QString::number(ch->spectrum[300])));
        QVERIFY(std::fabs(ch->freq - 300.0 * 2e6 / n) < 1e-6);
    }
}

void tst_SignalProcessing::figuresSeeLinearAmplitudes_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<double>("amplitude");
    QTest::newRow("codes") << 0 << 13000.0;
    QTest::newRow("volts") << int(ProcFlagVolts) << 13000.0 / 1300.0; // 10 V range, 1.3 codes/mV
}

// The figures are computed before the dB conversion: they equal the math library's on the linear
// spectrum (an ideal quantiser at 13000 codes: 90.06 dB, 14.67 bits), in volts as in codes.
void tst_SignalProcessing::figuresSeeLinearAmplitudes()
{
    QFETCH(int, flags);
    QFETCH(double, amplitude);
    const int n = 65536;
    auto x = SignalFixture::sine(n, 4099.37, 13000.0, 0.41);
    SignalFixture::quantise(x);
    for (double &v : x)
        v *= amplitude / 13000.0;
    const auto ref = SignalFixture::analyse(x, 1e-7);
    QCOMPARE(ref.paramsRc, NMATH_OK);
    auto ch = makeRecord(0, x);
    QCOMPARE(analyseWith(snapshot(1e7), &ch, flags), 0);
    QCOMPARE(ch.snr, ref.snr);
    QCOMPARE(ch.thd, ref.thd);
    QCOMPARE(ch.sinad, ref.sinad);
    QCOMPARE(ch.sfdr, ref.sfdr);
    QCOMPARE(ch.enob, ref.enob);
    QCOMPARE(ch.freq, ref.freq);
    QVERIFY(std::fabs(ch.snr - 90.06) < 0.3);
    QVERIFY(std::fabs(ch.enob - 14.67) < 0.05);
    const double fs = flags ? 10.0 : 13000.0;
    for (int k : {0, 100, 4099, 20000}) {
        const double db = 20.0 * std::log10(ref.amp[static_cast<std::size_t>(k)] / (fs / std::sqrt(2.0)));
        QVERIFY2(std::fabs(ch.spectrum[k] - db) < 1e-9, qPrintable(QStringLiteral("bin %1").arg(k)));
    }
}

void tst_SignalProcessing::decibels_data()
{
    QTest::addColumn<double>("fullScale");
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("db");
    const double r2 = std::sqrt(2.0);
    const double minusInf = -std::numeric_limits<double>::infinity();
    QTest::newRow("full scale RMS") << 2.0 << 2.0 / r2 << 0.0;
    QTest::newRow("tenth") << 13000.0 << 1300.0 / r2 << -20.0;
    QTest::newRow("twice") << 0.5 << 1.0 / r2 << 20.0 * std::log10(2.0);
    QTest::newRow("exact zero") << 10.0 << 0.0 << minusInf;
}

void tst_SignalProcessing::decibels()
{
    QFETCH(double, fullScale);
    QFETCH(double, amplitude);
    QFETCH(double, db);
    double v[2] = {amplitude, amplitude};
    SignalProcessing::toDecibels(v, 2, fullScale);
    for (double got : v) {
        if (std::isinf(db))
            QVERIFY2(std::isinf(got) && got < 0, qPrintable(QString::number(got)));
        else
            QVERIFY2(std::fabs(got - db) < 1e-12, qPrintable(QString::number(got)));
    }
}

void tst_SignalProcessing::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("acdcSet");
    QTest::newRow("null record") << "nullRecord" << int(NMATH_ERR_NULL_POINTER) << false;
    QTest::newRow("null module") << "nullDev" << int(NMATH_ERR_NULL_POINTER) << false;
    QTest::newRow("size without samples") << "noData" << int(NMATH_ERR_NULL_POINTER) << false;
    QTest::newRow("fewer samples than size") << "shortData" << int(NMATH_ERR_NULL_POINTER) << false;
    QTest::newRow("negative size") << "negative" << int(NMATH_ERR_SIZE) << false;
    // A silent input has no peak: DC and RMS set, no spectrum kept, figures 0.
    QTest::newRow("all zero samples") << "zeros" << int(NMATH_ERR_NO_SIGNAL) << true;
    QTest::newRow("no ADC frequency") << "noFreq" << int(NMATH_ERR_ARGUMENT) << true;
}

void tst_SignalProcessing::failures()
{
    QFETCH(QString, kind);
    QFETCH(int, expected);
    QFETCH(bool, acdcSet);
    auto ch = makeRecord(1, kind == "zeros" ? std::vector<double>(1000, 0.0)
                                            : SignalFixture::sine(1000, 30, 1.0));
    if (kind == "noData")
        ch.data.reset();
    if (kind == "shortData")
        ch.data = NQFrameArray(999);
    if (kind == "negative")
        ch.size = -4;
    ch.avg = ch.rms = -1.0;
    const double fs = kind == "noFreq" ? 0.0 : 1e6;
    int rc = 0;
    if (kind == "nullRecord") {
        rc = analyseWith(snapshot(fs), nullptr, 0);
    } else if (kind == "nullDev") {
        SignalProcessing sp;
        rc = sp.processChData(nullptr, &ch, 0);
    } else {
        rc = analyseWith(snapshot(fs), &ch, 0);
    }
    QCOMPARE(rc, expected);
    if (kind == "nullRecord" || kind == "nullDev")
        return;
    QCOMPARE(ch.avg != -1.0, acdcSet);
    QCOMPARE(ch.rms != -1.0, acdcSet);
    QVERIFY(ch.spectrum.isNull());
    // The frequency step comes from the spectrum step, which only fails without a frequency.
    QCOMPARE(ch.df, kind == "zeros" ? fs / 1000 : 0.0);
    for (double v : {ch.freq, ch.snr, ch.thd, ch.sinad, ch.sfdr, ch.enob})
        QCOMPARE(v, 0.0);
}

Q_DECLARE_METATYPE(NQFigureValidity)

namespace {

// Validity with the frequency's fault and one fault for the five other figures.
NQFigureValidity faults(NQFigureFault freq, NQFigureFault others)
{
    NQFigureValidity v;
    v.setAll(others);
    v.set(NQFigure::Freq, freq);
    return v;
}

} // namespace

void tst_SignalProcessing::validity_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<NQFigureValidity>("expected");
    QTest::addColumn<bool>("clipped");
    using F = NQFigureFault;
    const auto all = [](F f) { return faults(f, f); };
    QTest::newRow("clean sine") << 4096 << "clean" << all(F::None) << false;
    QTest::newRow("clean sine, 1000 samples") << 1000 << "clean" << all(F::None) << false;
    QTest::newRow("sine with a far spur") << 4096 << "far spur" << all(F::None) << false;
    QTest::newRow("16 samples") << 16 << "clean" << all(F::TooFewSamples) << false;
    QTest::newRow("one period in the frame") << 1000 << "one period" << all(F::TooFewPeriods) << false;
    QTest::newRow("two periods, noise") << 4096 << "two periods" << all(F::TooFewPeriods) << false;
    QTest::newRow("five periods: inside the DC lobe") << 4096 << "five periods"
                                                      << all(F::FundamentalNearDc) << false;
    QTest::newRow("fundamental near DC") << 4096 << "near dc" << all(F::FundamentalNearDc) << false;
    QTest::newRow("fundamental near Nyquist") << 4096 << "near nyquist"
                                              << all(F::FundamentalNearNyquist) << false;
    QTest::newRow("two close tones") << 4096 << "two tones" << all(F::CloseComponents) << false;
    QTest::newRow("close spur at -20 dBc") << 4096 << "close spur" << all(F::CloseComponents) << false;
    QTest::newRow("pure noise") << 4096 << "noise" << all(F::NoClearFundamental) << false;
    QTest::newRow("silence") << 4096 << "zeros" << all(F::NoClearFundamental) << false;
    QTest::newRow("clipped sine") << 4096 << "clipped" << faults(F::None, F::Clipped) << true;
}

// Every figure of a frame holds or says why not; DC and RMS are always set.
void tst_SignalProcessing::validity()
{
    QFETCH(int, n);
    QFETCH(QString, signal);
    QFETCH(NQFigureValidity, expected);
    QFETCH(bool, clipped);
    const double cycles = n == 1000 ? 97.3 : 300.37;
    std::vector<double> x;
    if (signal == "clean" || signal == "clipped" || signal == "far spur" || signal == "close spur"
        || signal == "two tones")
        x = SignalFixture::sine(n, n == 16 ? 3.0 : cycles, signal == "clipped" ? 12.0 : 1.0);
    else if (signal == "one period")
        x = SignalFixture::sine(n, 1.0, 1.0);
    else if (signal == "two periods")
        x = SignalFixture::sine(n, 2.3, 1.0);
    else if (signal == "five periods")
        x = SignalFixture::sine(n, 5.0, 1.0);
    else if (signal == "near dc")
        x = SignalFixture::sine(n, 10.2, 1.0);
    else if (signal == "near nyquist")
        x = SignalFixture::sine(n, n / 2 - 3.3, 1.0);
    else
        x.assign(static_cast<std::size_t>(n), 0.0);
    if (signal == "far spur")
        SignalFixture::addSine(x, 1234.5, 0.01, 1.1);
    if (signal == "close spur")
        SignalFixture::addSine(x, cycles + 4.0, 0.1, 1.1);
    if (signal == "two tones")
        SignalFixture::addSine(x, cycles + 3.0, 0.7, 2.0);
    if (signal == "clipped")
        for (double &v : x)
            v = std::clamp(v, -10.0, 10.0);
    if (signal != "zeros")
        SignalFixture::addNoise(x, signal == "noise" ? 0.3 : signal == "two periods" ? 0.01 : 1e-4, 7);
    auto ch = makeRecord(0, x);
    const int rc = analyseWith(snapshot(1e6), &ch, ProcFlagVolts);
    QCOMPARE(rc, signal == "zeros" ? int(NMATH_ERR_NO_SIGNAL) : 0);
    for (int f = 0; f < NQFigureCount; ++f)
        QVERIFY2(ch.validity.faults[f] == expected.faults[f],
                 qPrintable(QStringLiteral("figure %1: fault %2, expected %3")
                                .arg(f)
                                .arg(int(ch.validity.faults[f]))
                                .arg(int(expected.faults[f]))));
    QCOMPARE(ch.clipped, clipped);
    double dc = 0, ac = 0;
    QCOMPARE(nmath_acdc_estimation(x.data(), n, &dc, &ac), NMATH_OK);
    QCOMPARE(ch.avg, dc);
    QCOMPARE(ch.rms, ac);
}

// The model of the lobe (the window's response to one tone) matches what the library computes, at
// any position of the tone between two bins, far below the mismatch that marks close components.
void tst_SignalProcessing::lobeModelMatchesOneTone()
{
    for (double offset : {0.0, 0.13, 0.25, 0.5, 0.77}) {
        const int n = 8192;
        const auto x = SignalFixture::sine(n, 1000.0 + offset, 1.0);
        const auto ref = SignalFixture::analyse(x, 1.0 / n);
        const auto fit = NQFigureRules::fitLobe(ref.amp, ref.freq / ref.df, 0.0,
                                                NQFigureRules::blackmanHarris7());
        QVERIFY2(fit.mismatch < 0.01, qPrintable(QString::number(fit.mismatch)));
        QVERIFY(fit.singleTone());
    }
}

// The share above the DC lobe from the spectrum's total power (what the analysis takes from the
// fused chain) equals the sum over the bins above the lobe, for a tone, a trend inside the DC lobe,
// DC alone and a silent input.
void tst_SignalProcessing::shareFromTotalPower()
{
    const int n = 4096;
    std::vector<std::vector<double>> inputs{SignalFixture::sine(n, 300.4, 1.0), SignalFixture::sine(n, 2.3, 1.0),
                                             std::vector<double>(n, 0.25), std::vector<double>(n, 0.0)};
    SignalFixture::addNoise(inputs[1], 0.01, 3);
    for (double &v : inputs[2])
        v += 1e-3 * std::sin(0.3 * (&v - inputs[2].data()));
    for (const auto &x : inputs) {
        const auto ref = SignalFixture::analyse(x, 1.0 / n);
        double dc = 0, ac = 0;
        QCOMPARE(nmath_acdc_estimation(x.data(), n, &dc, &ac), NMATH_OK);
        long double total = 0.0L;
        for (double a : ref.amp)
            total += static_cast<long double>(a) * a;
        const int lobe = ref.info.main_lobe_bins > 0 ? ref.info.main_lobe_bins : 7;
        const double enbw = ref.info.enbw_bins > 0 ? ref.info.enbw_bins : 2.63;
        const double walked = NQFigureRules::shareAboveDcLobe(ref.amp, lobe, enbw, ac);
        const double fromTotal = NQFigureRules::shareAboveDcLobe(ref.amp, static_cast<double>(total), lobe, enbw, ac);
        QVERIFY2(std::fabs(walked - fromTotal) <= 1e-9 * std::max(1.0, walked),
                 qPrintable(QStringLiteral("%1 vs %2").arg(walked, 0, 'g', 17).arg(fromTotal, 0, 'g', 17)));
        QCOMPARE(walked < NQFigureRules::LowFrequencyShare, fromTotal < NQFigureRules::LowFrequencyShare);
    }
}

// The record-only road: analyseFrame() completes both records and emits frameAnalysed() with them,
// whoever calls it (a replay has no worker).
void tst_SignalProcessing::recordOnlyRoad()
{
    SignalProcessing sp;
    QSignalSpy spy(&sp, &SignalProcessing::frameAnalysed);
    auto ch1 = makeRecord(0, SignalFixture::sine(4096, 300.37, 0.5));
    ch1.module = NQModuleId{QStringLiteral("KVZ7-0201"), QStringLiteral("CR1"), 3};
    ch1.frame_number = 41;
    ch1.dt = 1e-6;
    ch1.range = 3;
    ch1.full_scale_v = 1.0;
    ch1.proc_flags = ProcFlagVolts;
    NQChFrameParams ch2;
    ch2.ch = 1;
    sp.analyseFrame(ch1, ch2);
    QCOMPARE(spy.count(), 1);
    const auto out1 = spy.at(0).at(0).value<NQChFrameParams>();
    const auto out2 = spy.at(0).at(1).value<NQChFrameParams>();
    QCOMPARE(out1.module, ch1.module);
    QCOMPARE(out1.frame_number, quint64(41));
    QCOMPARE(out1.full_scale, 1.0);
    QVERIFY(!out1.spectrum.isNull());
    QVERIFY(out1.validity.holds(NQFigure::Enob));
    QVERIFY(std::fabs(out1.freq - 300.37 / 4096 * 1e6) < 0.01);
    QCOMPARE(out2.validity.fault(NQFigure::Freq), NQFigureFault::NotAnalysed);
    QCOMPARE(out2.full_scale, 0.0); // left alone
}

// A frame queued before the user changes the range is analysed with the full scale it was
// converted with: the record's, not the module's new one.
void tst_SignalProcessing::queuedFrameKeepsItsFullScale()
{
    QThread analysis;
    auto *sp = new SignalProcessing;
    sp->moveToThread(&analysis);
    connect(&analysis, &QThread::finished, sp, &QObject::deleteLater);
    QSemaphore gate;
    QObject holder;
    holder.moveToThread(&analysis);
    analysis.start();
    // Holds the analysis thread until the frames are queued behind it.
    QMetaObject::invokeMethod(&holder, [&] { gate.acquire(); }, Qt::QueuedConnection);

    QKvz7 dev(0, QStringLiteral("C1"), QStringLiteral("crate"));
    connect(&dev, &QKvz7::frameRecvd, sp, &SignalProcessing::analyseFrame);
    QSignalSpy spy(sp, &SignalProcessing::frameAnalysed);
    auto twoVolts = makeRecord(0, SignalFixture::sine(4096, 300, 1.0));
    twoVolts.dt = 1e-6;
    twoVolts.range = 2;
    twoVolts.full_scale_v = 2.0;
    twoVolts.proc_flags = ProcFlagVolts;
    emit dev.frameRecvd(twoVolts, NQChFrameParams(), TKVZ7_FRAME_STATUS{}, ProcFlagVolts);
    auto tenVolts = twoVolts;
    tenVolts.data = NQFrameArray(4096);
    std::copy(twoVolts.data.get(), twoVolts.data.get() + 4096, tenVolts.data.get());
    tenVolts.range = 0;
    tenVolts.full_scale_v = 10.0;
    emit dev.frameRecvd(tenVolts, NQChFrameParams(), TKVZ7_FRAME_STATUS{}, ProcFlagVolts);
    gate.release();
    QVERIFY(QTest::qWaitFor([&] { return spy.count() == 2; }, 5000));
    const auto first = spy.at(0).at(0).value<NQChFrameParams>();
    const auto second = spy.at(1).at(0).value<NQChFrameParams>();
    QCOMPARE(first.full_scale, 2.0);
    QCOMPARE(second.full_scale, 10.0);
    // The same 1 V sine reads 20 log10(1 / 2) and 20 log10(1 / 10) dB FS at its bin.
    QVERIFY2(std::fabs(first.spectrum[300] - 20.0 * std::log10(0.5)) < 0.05,
             qPrintable(QString::number(first.spectrum[300])));
    QVERIFY2(std::fabs(second.spectrum[300] + 20.0) < 0.05,
             qPrintable(QString::number(second.spectrum[300])));
    spy.clear();
    analysis.quit();
    QVERIFY(analysis.wait(5000));
}

QTEST_GUILESS_MAIN(tst_SignalProcessing)
#include "tst_SignalProcessing.moc"
