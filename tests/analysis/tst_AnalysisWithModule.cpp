// The analysis of frames that a real module worker receives from the crate emulator: the range and
// ADC frequency come from the worker's configuration, the figures match the emulated signal, and
// switching the worker to ADC codes changes the unit from the next frame on.
//
// Emulated signal of channel 1: a 0.9 V sine at 1 kHz with its 2nd harmonic at -60 dBc; on the
// +-2 V range (13000 codes at 2 V, step q = 2 / 13000 V) the converter adds its own noise of
// 0.5 q RMS to the quantisation noise q^2 / 12:
// SNR = 10 log10((0.9^2 / 2) / (q^2 / 12 + q^2 / 4)) = 77.10 dB; THD -60 dB, SFDR 60 dB.
// Channel 2: 0.5 V DC on the +-10 V range.
#include "EmulatorProcess.h"
#include "FrameMetaTypes.h"
#include "QKvz7.h"
#include "SignalProcessing.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

const QString Crate = QStringLiteral("CR0042");

const QString EmulatorConfig = QStringLiteral(R"({"crates": [{"serial": "CR0042", "type": 21, "modules": [
  {"slot": 1, "serial": "KVZ7-M1", "fpga_loaded": true, "adc_noise_codes": 0.5,
   "channels": [{"signal": "sine", "frequency": 1000, "amplitude": 0.9, "harmonics": [-60]},
                {"signal": "dc", "offset": 0.5}]}
]}]})");

// 100 kHz sampling (10 MHz / 10 / 10), frames of 8192 samples ten times a second.
TKVZ7_CONFIG config()
{
    TKVZ7_CONFIG c;
    std::memset(&c, 0, sizeof c);
    for (TKVZ7_CHANNEL_CONFIG &ch : c.Channels) {
        ch.Enabled = 1;
        ch.Mode = KVZ7_MODE_DC;
        ch.DataBitMode = KVZ7_DATABIT_ZERO;
    }
    c.Channels[0].Range = KVZ7_RANGE_2V;
    c.Channels[1].Range = KVZ7_RANGE_10V;
    c.FrameSize = 8192;
    c.SyncMode = KVZ7_SYNC_PERIODIC;
    c.GroupMode = KVZ7_GROUP_OFF;
    c.AdcFreqDiv = 9;
    c.AdcDcmCnt = 9;
    c.FrameFreqDiv = 99999;
    return c;
}

} // namespace

class tst_AnalysisWithModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerFrameMetaTypes();
    }

    void framesOfARun()
    {
        EmulatorProcess emu({}, EmulatorConfig);
        QVERIFY2(emu.start(), qPrintable(emu.errorString()));

        QThread analysis;
        auto *sp = new SignalProcessing;
        sp->moveToThread(&analysis);
        connect(&analysis, &QThread::finished, sp, &QObject::deleteLater);
        analysis.start();

        auto dev = std::make_unique<QKvz7>(0, Crate, QStringLiteral("KVZ-CB"));
        // Whatever fails below, the run and the analysis thread end before they are destroyed.
        auto cleanup = qScopeGuard([&] {
            if (dev->isRunning()) {
                dev->requestStop();
                dev->wait();
            }
            dev->close();
            analysis.quit();
            analysis.wait();
        });
        connect(dev.get(), &QKvz7::frameRecvd, sp, &SignalProcessing::processFrame);
        QSignalSpy spy(sp, &SignalProcessing::frameProcessed);
        // The spy keeps every record and with it every frame's arrays: with the default bound of
        // frames in flight all frames after the first few would come without samples.
        dev->setMaxFramesInFlight(1000);
        dev->setMaxTotalFramesInFlight(1000);
        dev->afcCorrection = true; // flat frequency response: the harmonic keeps its level
        QCOMPARE(dev->setADC(config()), 0);
        QCOMPARE(dev->adcSnapshot().adcFreq, 100000.0);
        QCOMPARE(dev->startModule(), 0);
        dev->moveToThread(dev.get());
        dev->start();

        auto goodFrames = [&] {
            int good = 0;
            for (const auto &args : spy)
                good += args.at(3).value<TKVZ7_FRAME_STATUS>().Result == 0 && args.at(1).value<NQChFrameParams>().size > 0;
            return good;
        };
        QVERIFY(QTest::qWaitFor([&] { return goodFrames() >= 2; }, 20000));
        dev->adcCodes = true;
        // Frames in ADC codes with samples: a slow build thins many frames, so counting frames of
        // any kind after the switch may see none with samples.
        auto goodCodeFrames = [&] {
            int good = 0;
            for (const auto &args : spy) {
                const auto ch1 = args.at(1).value<NQChFrameParams>();
                good += args.at(3).value<TKVZ7_FRAME_STATUS>().Result == 0 && ch1.size > 0
                        && ch1.full_scale == SignalProcessing::CodesFullScale;
            }
            return good;
        };
        QVERIFY(QTest::qWaitFor([&] { return goodCodeFrames() >= 2; }, 20000));
        dev->requestStop();
        QVERIFY(dev->wait(10000));

        bool sawVolts = false, sawCodes = false;
        const NQModuleId id{QStringLiteral("KVZ7-M1"), Crate, 1};
        quint64 expectedNumber = 0;
        qint64 lastMono = 0;
        const qint64 wallNow = QDateTime::currentMSecsSinceEpoch() * 1000000;
        for (const auto &args : spy) {
            QCOMPARE(args.at(0).value<QKvz7 *>(), dev.get());
            const auto ch1 = args.at(1).value<NQChFrameParams>();
            const auto ch2 = args.at(2).value<NQChFrameParams>();
            // What the worker stamped survives the queued hops, for every frame, thinned or not.
            for (const NQChFrameParams *r : {&ch1, &ch2}) {
                QCOMPARE(r->module, id);
                QCOMPARE(r->frame_number, expectedNumber);
                QCOMPARE(r->dt, 1e-5);
                QCOMPARE(r->mode, int(KVZ7_MODE_DC));
                QCOMPARE(r->frame_result, int(args.at(3).value<TKVZ7_FRAME_STATUS>().Result));
                QVERIFY(r->proc_flags & ProcFlagAfcCorrection);
                QVERIFY(std::llabs(r->time_ns - wallNow) < 120'000'000'000LL);
            }
            QCOMPARE(ch1.range, int(KVZ7_RANGE_2V));
            QCOMPARE(ch1.full_scale_v, 2.0);
            QCOMPARE(ch2.range, int(KVZ7_RANGE_10V));
            QCOMPARE(ch2.full_scale_v, 10.0);
            QCOMPARE(ch1.time_ns, ch2.time_ns);
            QVERIFY(ch1.mono_ns > lastMono);
            lastMono = ch1.mono_ns;
            ++expectedNumber;
            if (args.at(3).value<TKVZ7_FRAME_STATUS>().Result != 0 || ch1.size == 0)
                continue;
            QCOMPARE(ch1.size, 8192);
            QCOMPARE(ch1.spectrum_size, 4097);
            QCOMPARE(ch1.dt, 1e-5);
            QVERIFY(!ch1.spectrum.isNull() && !ch2.spectrum.isNull());
            QVERIFY2(std::fabs(ch1.freq - 1000.0) < 0.01, qPrintable(QString::number(ch1.freq, 'f', 6)));
            // A clean 1 kHz tone of 82 periods: every figure holds; the DC channel has no tone.
            QCOMPARE(ch1.validity, NQFigureValidity{});
            QVERIFY(!ch1.clipped);
            QVERIFY(!ch2.validity.holds(NQFigure::Snr));
            QVERIFY2(std::fabs(ch1.snr - 77.10) < 0.3, qPrintable(QString::number(ch1.snr)));
            QVERIFY2(std::fabs(ch1.thd + 60.0) < 0.3, qPrintable(QString::number(ch1.thd)));
            QVERIFY2(std::fabs(ch1.sfdr - 60.0) < 0.3, qPrintable(QString::number(ch1.sfdr)));
            // The tone's point in dB relative to full scale: 20 log10(0.9 / 2), scalloping aside.
            double peak = -1e9;
            for (int k = 0; k < ch1.spectrum_size; ++k)
                peak = std::max(peak, ch1.spectrum[k]);
            QVERIFY2(std::fabs(peak - 20.0 * std::log10(0.9 / 2.0)) < 0.1, qPrintable(QString::number(peak)));
            const bool codes = ch1.full_scale == SignalProcessing::CodesFullScale;
            if (codes) {
                sawCodes = true;
                QCOMPARE(ch2.full_scale, SignalProcessing::CodesFullScale);
                QVERIFY2(std::fabs(ch1.rms - 0.9 / std::sqrt(2.0) * 6500.0) < 20.0, qPrintable(QString::number(ch1.rms)));
                QVERIFY2(std::fabs(ch2.avg - 0.5 * 1300.0) < 15.0, qPrintable(QString::number(ch2.avg)));
            } else {
                sawVolts = true;
                QCOMPARE(ch1.full_scale, 2.0);
                QCOMPARE(ch2.full_scale, 10.0);
                QVERIFY2(std::fabs(ch1.rms - 0.9 / std::sqrt(2.0)) < 3e-3, qPrintable(QString::number(ch1.rms)));
                QVERIFY2(std::fabs(ch2.avg - 0.5) < 0.01, qPrintable(QString::number(ch2.avg)));
            }
        }
        QVERIFY(sawVolts);
        QVERIFY(sawCodes);
        spy.clear();

        // The next run numbers its frames from 0 again.
        QCOMPARE(dev->startModule(), 0);
        dev->moveToThread(dev.get());
        dev->start();
        QVERIFY(QTest::qWaitFor([&] { return spy.count() >= 2; }, 20000));
        dev->requestStop();
        QVERIFY(dev->wait(10000));
        QCOMPARE(spy.at(0).at(1).value<NQChFrameParams>().frame_number, quint64(0));
        QCOMPARE(spy.at(1).at(1).value<NQChFrameParams>().frame_number, quint64(1));
        spy.clear();
    }
};

QTEST_GUILESS_MAIN(tst_AnalysisWithModule)
#include "tst_AnalysisWithModule.moc"
