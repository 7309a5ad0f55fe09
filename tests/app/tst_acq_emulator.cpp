// The whole road of a frame against the crate emulator: discovery, configuration, start, frames
// with the figures of the emulated signal, counters and indicators, automatic update, module
// errors, a failed start, close during acquisition and the restart that restores everything.
#include "AcqTestSupport.h"
#include "EmulatorProcess.h"
#include "Kvz7Constants.h"
#include "OscMainWindowTestAccess.h"

#include "NQGraphWgt.h"
#include "QKvz7.h"
#include "QLedIndicator.h"
#include "SignalParamsPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {
const QString Crate = QStringLiteral("CRE2E001");
// Module 1: a 1 kHz sine of 1 V amplitude and a 0.5 V level; module 2: a 5 kHz sine of 0.5 V and a
// square wave.
const QString Config = QStringLiteral(R"({"crates": [{"serial": "CRE2E001", "type": 21, "modules": [
  {"slot": 1, "serial": "E2E-01", "channels": [
     {"signal": "sine", "frequency": 1000, "amplitude": 1.0},
     {"signal": "dc", "offset": 0.5, "amplitude": 0}]},
  {"slot": 2, "serial": "E2E-02", "channels": [
     {"signal": "sine", "frequency": 5000, "amplitude": 0.5},
     {"signal": "square", "frequency": 2000, "amplitude": 1.0}]}]}]})");
} // namespace

class TstAcqEmulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startShowsEmulatedSignal();
    void configurationMapping_data();
    void configurationMapping();
    void refusedConfigurationKeepsIdle();
    void automaticUpdateWhileRunning();
    void badFrameAndModuleErrors();
    void failedZeroMeasurementReturnsToIdle();
    void closeWhileRunningStopsThenSavesAndRestartRestores();
    void modulesReleasedRightAfterStop();
    void connectionLostMidFrame();
    void failedModuleStartStopsStartedModules();
    void softwareFrameStart_data();
    void softwareFrameStart();

private:
    void openWindow();
    void setTiming(int frameSize, int frameFreqDiv, int syncMode);
    bool start();
    qlonglong frames(int module);
    double figure(int row, int column);
    bool anyWorkerRuns();
    Ui::OscMainWindow *ui() { return OscMainWindowTestAccess(*w).ui(); }
    QList<DevCfgUi *> devs() { return OscMainWindowTestAccess(*w).devUis(); }

    QTemporaryDir storeDir;
    std::unique_ptr<EmulatorProcess> emu;
    std::unique_ptr<OscMainWindow> w;
};

void TstAcqEmulator::initTestCase()
{
    QVERIFY(storeDir.isValid());
    AcqTestSupport::useStoreIn(storeDir);
}

void TstAcqEmulator::init()
{
    QFile::remove(AcqTestSupport::storeFile());
    emu = std::make_unique<EmulatorProcess>(QStringList{}, Config);
    QVERIFY2(emu->start(), qPrintable(emu->errorString()));
    // Both modules chosen last time, so the selection dialog offers both checked.
    AcqTestSupport::rememberModules({QStringLiteral("E2E-01"), QStringLiteral("E2E-02")});
    openWindow();
    QCOMPARE(devs().size(), 2);
}

void TstAcqEmulator::cleanup()
{
    AcqTestSupport::stopClosingBoxes();
    if (w) {
        w->close();
        w.reset();
    }
    emu.reset();
}

void TstAcqEmulator::openWindow()
{
    w = std::make_unique<OscMainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QStringList seen = AcqTestSupport::chooseModules(*w);
    QVERIFY2(seen.size() == 1 && seen.at(0).startsWith(QLatin1String("dialog|")),
             qPrintable(seen.join(QLatin1Char('\n'))));
}

void TstAcqEmulator::setTiming(int frameSize, int frameFreqDiv, int syncMode)
{
    // 10 MHz / (10 x 10) = 100 kHz sampling.
    ui()->AdcFreqDiv->setValue(10);
    ui()->AdcDcm->setValue(10);
    ui()->FrameSize->setValue(frameSize);
    ui()->FrameFreqDiv->setValue(frameFreqDiv);
    for (DevCfgUi *d : devs())
        d->syncModeBox->setCurrentIndex(syncMode);
}

bool TstAcqEmulator::start()
{
    ui()->actionStart->trigger();
    return OscMainWindowTestAccess(*w).acqRunning();
}

qlonglong TstAcqEmulator::frames(int module)
{
    return QLocale().toLongLong(AcqTestSupport::cell(*w, 2 * module, SignalParamsPanel::ColFrames));
}

double TstAcqEmulator::figure(int row, int column)
{
    // A frequency carries its unit with an SI prefix ("999,9999 Гц", "5,000001 кГц").
    QString text = AcqTestSupport::cell(*w, row, column);
    double scale = 1.0;
    for (const auto &[unit, factor] : {std::pair{QStringLiteral(" МГц"), 1e6},
                                       std::pair{QStringLiteral(" кГц"), 1e3},
                                       std::pair{QStringLiteral(" Гц"), 1.0}}) {
        if (text.endsWith(unit)) {
            text.chop(unit.size());
            scale = factor;
            break;
        }
    }
    bool ok = false;
    const double v = QLocale().toDouble(text, &ok);
    return ok ? v * scale : std::nan("");
}

bool TstAcqEmulator::anyWorkerRuns()
{
    for (DevCfgUi *d : devs()) {
        if (d->dev->isRunning())
            return true;
    }
    return false;
}

void TstAcqEmulator::startShowsEmulatedSignal()
{
    setTiming(10000, 100000, 7); // periodic frames at 10 Hz, 0.1 s each
    QVERIFY(start());
    QVERIFY(!ui()->actionStart->isEnabled());
    QVERIFY(ui()->actionStop->isEnabled());
    QVERIFY(!ui()->actionRefreshDevList->isEnabled());
    QVERIFY(!ui()->actionFrameStart->isEnabled()); // periodic start: no software frames
    const QList<QLedIndicator *> leds = AcqTestSupport::moduleLeds(*w, 0);
    QVERIFY(leds.at(0)->isChecked());
    QCOMPARE(leds.at(0)->onColor1(), QColor(0, 255, 0));

    bool frameLedBlinked = false, barLedBlinked = false;
    QVERIFY(QTest::qWaitFor([&] {
        frameLedBlinked = frameLedBlinked || leds.at(1)->isBlinking();
        barLedBlinked = barLedBlinked || AcqTestSupport::toolBarLed(*w)->isBlinking();
        return frames(0) >= 4 && frames(1) >= 4 && !AcqTestSupport::cell(*w, 0, SignalParamsPanel::ColFreq).isEmpty();
    }, 10000));
    QVERIFY(frameLedBlinked);
    QVERIFY(barLedBlinked);
    QVERIFY(!leds.at(2)->isBlinking());

    // 1 kHz sine of 1 V amplitude at 100 kHz sampling.
    QVERIFY2(std::abs(figure(0, SignalParamsPanel::ColFreq) - 1000.0) <= 1.0,
             qPrintable(AcqTestSupport::cell(*w, 0, SignalParamsPanel::ColFreq)));
    QVERIFY2(std::abs(figure(0, SignalParamsPanel::ColAcRms) - 0.7071) <= 0.005,
             qPrintable(AcqTestSupport::cell(*w, 0, SignalParamsPanel::ColAcRms)));
    QVERIFY2(std::abs(figure(0, SignalParamsPanel::ColDc)) <= 0.01,
             qPrintable(AcqTestSupport::cell(*w, 0, SignalParamsPanel::ColDc)));
    QVERIFY2(std::abs(figure(1, SignalParamsPanel::ColDc) - 0.5) <= 0.01,
             qPrintable(AcqTestSupport::cell(*w, 1, SignalParamsPanel::ColDc)));
    QVERIFY2(std::abs(figure(2, SignalParamsPanel::ColFreq) - 5000.0) <= 5.0,
             qPrintable(AcqTestSupport::cell(*w, 2, SignalParamsPanel::ColFreq)));
    QVERIFY2(std::abs(figure(2, SignalParamsPanel::ColAcRms) - 0.3536) <= 0.005,
             qPrintable(AcqTestSupport::cell(*w, 2, SignalParamsPanel::ColAcRms)));
    QVERIFY(figure(0, SignalParamsPanel::ColSnr) > 40.0);

    OscMainWindowTestAccess a(*w);
    QCOMPARE(a.timeGraph()->plotSize(0), 10000);
    QCOMPARE(a.timeGraph()->plotSize(3), 10000);
    QCOMPARE(a.fftGraph()->plotSize(0), 5001);
    QCOMPARE(a.dinGraph()->plotSize(1), 10000);

    ui()->actionStop->trigger();
    QVERIFY(!a.acqRunning());
    QVERIFY(!anyWorkerRuns());
    QVERIFY(!leds.at(0)->isChecked());
    QVERIFY(ui()->actionStart->isEnabled());
    QVERIFY(ui()->actionLoadFPGA->isEnabled());
    QVERIFY(!ui()->actionStop->isEnabled());
    QVERIFY(ui()->FrameSize->isEnabled());
    // No frame comes after the stop.
    QTest::qWait(300);
    const qlonglong n = frames(0);
    QTest::qWait(400);
    QCOMPARE(frames(0), n);
}

void TstAcqEmulator::configurationMapping_data()
{
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<bool>("options");  // keepalive status and write auto-suspension
    QTest::addColumn<bool>("ch2Enabled");
    QTest::addColumn<int>("rate");
    QTest::newRow("normal") << false << true << true << 2;
    QTest::newRow("channel 2 off, options off") << false << false << false << 5;
    QTest::newRow("test mode") << true << true << true << 0;
}

void TstAcqEmulator::configurationMapping()
{
    QFETCH(bool, testMode);
    QFETCH(bool, options);
    QFETCH(bool, ch2Enabled);
    QFETCH(int, rate);
    ui()->FrameSize->setValue(2000);
    ui()->HistSize->setValue(100);
    ui()->AdcFreqDiv->setValue(4);
    ui()->AdcDcm->setValue(3);
    ui()->FrameFreqDiv->setValue(5000);
    ui()->intfTransfRate->setCurrentIndex(rate);
    ui()->testMode->setChecked(testMode);
    ui()->keepaliveStatusSend->setChecked(options);
    ui()->writeAutoSusp->setChecked(options);
    ui()->showCodes->setChecked(true);
    ui()->afcCorrect->setChecked(false);
    ui()->zeroOffsCor->setChecked(true);
    DevCfgUi *d = devs().at(1);
    d->chUi[0].rangeBox->setCurrentIndex(2);
    d->chUi[0].modeBox->setCurrentIndex(1);
    d->chUi[0].dataBitModeBox->setCurrentIndex(3);
    d->chUi[0].syncLevelLBox->setValue(-1.5);
    d->chUi[0].syncLevelHBox->setValue(2.25);
    d->chUi[1].enBox->setChecked(ch2Enabled);
    d->chUi[1].rangeBox->setCurrentIndex(4);
    d->syncModeBox->setCurrentIndex(3);
    d->groupModeBox->setCurrentIndex(0);

    AcqTestSupport::startClosingBoxes();
    ui()->actionSetADC->trigger();
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));

    const TKVZ7_CONFIG &c = d->dev->handle().Config;
    QCOMPARE(c.FrameSize, 2000u);
    QCOMPARE(c.HistSize, 100u);
    QCOMPARE(c.AdcFreqDiv, testMode ? 0 : 3);
    QCOMPARE(c.AdcDcmCnt, testMode ? 0u : 2u);
    QCOMPARE(c.FrameFreqDiv, 4999u);
    QCOMPARE(int(c.IntfTransfRate), rate);
    const quint32 flags = (testMode ? Kvz7::FlagTestMode : 0u)
                         | (options ? Kvz7::FlagStatusWords | Kvz7::FlagAutoSuspend : 0u);
    QCOMPARE(c.Flags, flags);
    QCOMPARE(int(c.Channels[0].Enabled), 1);
    QCOMPARE(int(c.Channels[1].Enabled), (!testMode && ch2Enabled) ? 1 : 0);
    QCOMPARE(int(c.Channels[0].Range), 2);
    QCOMPARE(int(c.Channels[0].Mode), 1);
    QCOMPARE(int(c.Channels[0].DataBitMode), 3);
    QCOMPARE(double(c.Channels[0].SyncLevelL), -1.5); // a copy: the record is packed, the field unaligned
    QCOMPARE(double(c.Channels[0].SyncLevelH), 2.25);
    QCOMPARE(int(c.Channels[1].Range), 4);
    QCOMPARE(int(c.SyncMode), 3);
    QCOMPARE(int(c.GroupMode), 0);
    // The computed frequency shows the spin boxes, also in test mode.
    QCOMPARE(ui()->adcFreq->value(), 833333.33);
    // The option flags go with the configuration.
    QVERIFY(d->dev->adcCodes);
    QVERIFY(!d->dev->afcCorrection);
    QVERIFY(d->dev->zeroOffsCorrection);
    // The first module has its own channel settings, the common ones of the second.
    const TKVZ7_CONFIG &c0 = devs().at(0)->dev->handle().Config;
    QCOMPARE(int(c0.Channels[0].Range), 0);
    QCOMPARE(int(c0.SyncMode), 0);
    QCOMPARE(c0.FrameFreqDiv, 4999u);
}

void TstAcqEmulator::refusedConfigurationKeepsIdle()
{
    QVERIFY(emu->setFault(Crate, 1, QStringLiteral("refuse_config"), QStringLiteral("-20")));
    setTiming(1000, 100000, 7);
    AcqTestSupport::startClosingBoxes();
    QVERIFY(!start());
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    QVERIFY2(boxes.size() == 1, qPrintable(boxes.join(QLatin1Char('\n'))));
    QVERIFY2(boxes.at(0).startsWith(devs().at(0)->dev->description() + QLatin1Char('|')),
             qPrintable(boxes.at(0)));
    QVERIFY(boxes.at(0).contains(QStringLiteral("Ошибка установки настроек АЦП")));
    // The second module was configured all the same.
    QVERIFY(devs().at(1)->dev->handle().FrameWordCount > 0);
    QVERIFY(ui()->actionStart->isEnabled());
    QVERIFY(!ui()->actionStop->isEnabled());
    QVERIFY(ui()->FrameSize->isEnabled());
    QVERIFY(!anyWorkerRuns());
    QCOMPARE(AcqTestSupport::moduleLeds(*w, 0).at(0)->onColor1(), QColor(255, 0, 0));
}

void TstAcqEmulator::automaticUpdateWhileRunning()
{
    setTiming(1000, 100000, 7);
    QVERIFY(ui()->actionAutoupAdcCfg->isChecked());
    QVERIFY(start());
    DevCfgUi *d = devs().at(0);
    // A channel's box snaps back to the state the module runs with.
    d->chUi[1].enBox->setChecked(false);
    QVERIFY(d->chUi[1].enBox->isChecked());
    QCOMPARE(int(d->dev->handle().Config.Channels[1].Enabled), 1);
    // Range, levels and the frame divider are applied at once.
    d->chUi[0].rangeBox->setCurrentIndex(1);
    QCOMPARE(int(d->dev->handle().Config.Channels[0].Range), 1);
    d->chUi[0].syncLevelHBox->setValue(3.5);
    QCOMPARE(double(d->dev->handle().Config.Channels[0].SyncLevelH), 3.5);
    ui()->FrameFreqDiv->setValue(50000);
    QCOMPARE(d->dev->handle().Config.FrameFreqDiv, 49999u);
    QCOMPARE(devs().at(1)->dev->handle().Config.FrameFreqDiv, 49999u);

    // Without automatic update nothing is applied until asked for.
    ui()->actionAutoupAdcCfg->setChecked(false);
    d->chUi[0].rangeBox->setCurrentIndex(2);
    d->chUi[1].enBox->setChecked(false);
    QCOMPARE(int(d->dev->handle().Config.Channels[0].Range), 1);
    QVERIFY(!d->chUi[1].enBox->isChecked());
    d->chUi[1].enBox->setChecked(true);
    ui()->actionSetADC->trigger();
    QCOMPARE(int(d->dev->handle().Config.Channels[0].Range), 2);
    QVERIFY(OscMainWindowTestAccess(*w).acqRunning());
    // Frames keep coming with the new settings.
    const qlonglong n = frames(0);
    QVERIFY(QTest::qWaitFor([&] { return frames(0) >= n + 3; }, 5000));
    ui()->actionStop->trigger();
}

void TstAcqEmulator::badFrameAndModuleErrors()
{
    setTiming(1000, 1000000, 7); // one frame per second: a cleared plot stays visible
    QVERIFY(start());
    OscMainWindowTestAccess a(*w);
    QVERIFY(QTest::qWaitFor([&] { return a.timeGraph()->plotSize(0) == 1000; }, 5000));
    const qlonglong before = frames(0);
    const QString rms = AcqTestSupport::cell(*w, 0, SignalParamsPanel::ColAcRms);
    QVERIFY(emu->setFault(Crate, 1, QStringLiteral("bad_status"), QStringLiteral("2")));
    QLedIndicator *errLed = AcqTestSupport::moduleLeds(*w, 0).at(2);
    QVERIFY(QTest::qWaitFor([&] { return errLed->isBlinking(); }, 5000));
    QCOMPARE(frames(0), before + 1);
    QVERIFY(QTest::qWaitFor([&] { return a.timeGraph()->plotSize(0) == 0; }, 1000));
    QCOMPARE(a.fftGraph()->plotSize(1), 0);
    QCOMPARE(AcqTestSupport::cell(*w, 0, SignalParamsPanel::ColAcRms), rms);
    QVERIFY(a.acqRunning());

    // An error of one module ends its loop only; the other keeps running.
    AcqTestSupport::startClosingBoxes();
    QVERIFY(emu->setFault(Crate, 1, QStringLiteral("wrong_size"), QStringLiteral("5")));
    QVERIFY(QTest::qWaitFor([&] { return !devs().at(0)->dev->isRunning(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return AcqTestSupport::moduleLeds(*w, 0).at(0)->onColor1() == QColor(255, 0, 0); }, 2000));
    QVERIFY(a.acqRunning());
    QVERIFY(devs().at(1)->dev->isRunning());
    // The last one's error stops the acquisition.
    QVERIFY(emu->setFault(Crate, 2, QStringLiteral("wrong_size"), QStringLiteral("-3")));
    QVERIFY(QTest::qWaitFor([&] { return !a.acqRunning(); }, 5000));
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0), devs().at(0)->dev->description() + QStringLiteral("|Ошибка обработки данных: ")
                              + QKvz7::errorText(QKvz7::ErrFrameSize));
    QVERIFY(boxes.at(1).startsWith(devs().at(1)->dev->description()));
    QVERIFY(ui()->actionStart->isEnabled());
    QVERIFY(!ui()->actionStop->isEnabled());
    QVERIFY(!anyWorkerRuns());
}

void TstAcqEmulator::failedZeroMeasurementReturnsToIdle()
{
    setTiming(1000, 100000, 7);
    ui()->zeroOffsCor->setChecked(true);
    ui()->actionSetADC->trigger();
    // The second module is left acquiring (by another program, say): it cannot measure its zero.
    QCOMPARE(devs().at(1)->dev->startModule(), 0);
    AcqTestSupport::startClosingBoxes();
    QVERIFY(!start());
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.at(0).contains(QStringLiteral("Ошибка измерения собственного нуля")),
             qPrintable(boxes.at(0)));
    QVERIFY(ui()->actionStart->isEnabled());
    QVERIFY(!ui()->actionStop->isEnabled());
    QVERIFY(ui()->actionRefreshDevList->isEnabled());
    QVERIFY(ui()->FrameSize->isEnabled());
    QVERIFY(!anyWorkerRuns());
    // No frame is counted: nothing was started.
    QTest::qWait(300);
    QCOMPARE(frames(0), 0);

    // Once the module is free again, a start goes through.
    devs().at(1)->dev->requestStop();
    devs().at(1)->dev->moveToThread(devs().at(1)->dev);
    devs().at(1)->dev->start();
    QVERIFY(devs().at(1)->dev->wait(5000));
    QVERIFY(start());
    QVERIFY(QTest::qWaitFor([&] { return frames(0) >= 2 && frames(1) >= 2; }, 5000));
    ui()->actionStop->trigger();
}

void TstAcqEmulator::closeWhileRunningStopsThenSavesAndRestartRestores()
{
    setTiming(1000, 100000, 7);
    devs().at(1)->chUi[0].rangeBox->setCurrentIndex(3);
    devs().at(1)->groupModeBox->setCurrentIndex(0);
    QVERIFY(start());
    QVERIFY(QTest::qWaitFor([&] { return frames(1) >= 2; }, 5000));
    ui()->FrameFreqDiv->setValue(77777); // allowed while running, shown at close
    QList<QKvz7 *> workers;
    for (DevCfgUi *d : devs())
        workers.append(d->dev);
    int finished = 0;
    for (QKvz7 *dev : workers)
        connect(dev, &QThread::finished, this, [&finished] { ++finished; }, Qt::DirectConnection);
    w->close();
    QCOMPARE(finished, 2); // both loops ended before the window went
    w.reset();
    {
        QSettings s;
        QCOMPARE(s.value("AdcCfg/frame_freq_div").toInt(), 77777);
        QCOMPARE(s.value("AdcCfg/frame_size").toInt(), 1000);
        QCOMPARE(s.value("DevCfg1/Ch1/range").toInt(), 3);
        QCOMPARE(s.beginReadArray("last_devs"), 2);
        s.setArrayIndex(0);
        QCOMPARE(s.value("serial").toString(), QStringLiteral("E2E-01"));
        s.setArrayIndex(1);
        QCOMPARE(s.value("serial").toString(), QStringLiteral("E2E-02"));
        s.endArray();
    }

    openWindow();
    QCOMPARE(devs().size(), 2);
    QCOMPARE(ui()->FrameFreqDiv->value(), 77777);
    QCOMPARE(devs().at(1)->chUi[0].rangeBox->currentIndex(), 3);
    QCOMPARE(devs().at(1)->syncModeBox->currentIndex(), 7);
    QCOMPARE(devs().at(1)->dev->serial(), QStringLiteral("E2E-02"));
}

void TstAcqEmulator::modulesReleasedRightAfterStop()
{
    // What the close event does: stop, then release the workers before any event is handled. The
    // ends of the worker threads are reported afterwards and must find nothing of the workers.
    setTiming(1000, 100000, 7);
    QVERIFY(start());
    QVERIFY(QTest::qWaitFor([&] { return frames(0) >= 2; }, 5000));
    ui()->actionStop->trigger();
    OscMainWindowTestAccess(*w).closeDevices();
    QTest::qWait(200);
    QVERIFY(devs().isEmpty());
    QVERIFY(!OscMainWindowTestAccess(*w).acqRunning());
    QVERIFY(ui()->actionStart->isEnabled());
}

void TstAcqEmulator::connectionLostMidFrame()
{
    // 1000 samples of two channels are 2000 words a frame: the link goes in the middle of frame 3.
    setTiming(1000, 100000, 7);
    for (int slot : {1, 2})
        QVERIFY(emu->setFault(Crate, slot, QStringLiteral("drop_after_words"), QStringLiteral("5000")));
    AcqTestSupport::startClosingBoxes();
    QVERIFY(start());
    OscMainWindowTestAccess a(*w);
    QVERIFY(QTest::qWaitFor([&] { return !a.acqRunning(); }, 10000));
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    QCOMPARE(boxes.size(), 2);
    // One report per module, in whichever order the links went.
    for (int i = 0; i < 2; ++i) {
        const QStringList mine =
            boxes.filter(QRegularExpression(QLatin1Char('^')
                                            + QRegularExpression::escape(devs().at(i)->dev->description())
                                            + QStringLiteral("\\|Ошибка приема данных: ")));
        QVERIFY2(mine.size() == 1, qPrintable(boxes.join(QLatin1Char('\n'))));
    }
    // The whole frames before the break were counted, the broken one was not.
    QCOMPARE(frames(0), 2);
    QCOMPARE(frames(1), 2);
    QVERIFY(!anyWorkerRuns());
    QVERIFY(ui()->actionStart->isEnabled());
    QVERIFY(ui()->FrameSize->isEnabled());
}

void TstAcqEmulator::failedModuleStartStopsStartedModules()
{
    // The first module is the master, so the second is started first. While the second loads its
    // firmware (the first start of the run), the first is closed behind the window's back: its
    // configuration has gone through, its start then fails.
    setTiming(1000, 100000, 7);
    devs().at(0)->groupModeBox->setCurrentIndex(1);
    QKvz7 *master = devs().at(0)->dev;
    QKvz7 *other = devs().at(1)->dev;
    bool closed = false;
    connect(other, &QKvz7::loadFpgaStart, this, [&] { closed = master->close() == 0; },
            Qt::DirectConnection);
    AcqTestSupport::startClosingBoxes();
    QVERIFY(!start());
    QVERIFY(closed);
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    QVERIFY2(boxes.size() == 1 && boxes.at(0).contains(QStringLiteral("Ошибка запуска модуля")),
             qPrintable(boxes.join(QLatin1Char('\n'))));
    QVERIFY(ui()->actionStart->isEnabled());
    QVERIFY(!ui()->actionStop->isEnabled());
    QVERIFY(ui()->FrameSize->isEnabled());
    QVERIFY(!anyWorkerRuns());
    // The module that had been started was stopped again: it can measure its zero, which a running
    // module refuses, and it sends no frames.
    QCOMPARE(other->measZeroOffset(), 0);
    QTest::qWait(300);
    QCOMPARE(frames(1), 0);
    QVERIFY(!AcqTestSupport::moduleLeds(*w, 1).at(0)->isChecked());

    // A new start opens the first module again and runs.
    QVERIFY(start());
    QVERIFY(QTest::qWaitFor([&] { return frames(0) >= 2 && frames(1) >= 2; }, 5000));
    ui()->actionStop->trigger();
}

void TstAcqEmulator::softwareFrameStart_data()
{
    QTest::addColumn<QList<int>>("syncModes");
    QTest::addColumn<QList<int>>("groupModes");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QList<int>>("framesPerStart"); // frames each module delivers per start
    QTest::newRow("both software") << QList<int>{0, 0} << QList<int>{0, 0} << true << QList<int>{1, 1};
    QTest::newRow("one software, one periodic") << QList<int>{0, 7} << QList<int>{0, 0} << true
                                                << QList<int>{1, -1};
    QTest::newRow("master and slave") << QList<int>{0, 0} << QList<int>{1, 2} << true
                                      << QList<int>{1, 1};
    QTest::newRow("slave with software start, other on channel edge")
        << QList<int>{0, 1} << QList<int>{2, 0} << false << QList<int>{0, -1};
}

void TstAcqEmulator::softwareFrameStart()
{
    QFETCH(QList<int>, syncModes);
    QFETCH(QList<int>, groupModes);
    QFETCH(bool, enabled);
    QFETCH(QList<int>, framesPerStart);
    setTiming(1000, 100000, 0);
    for (int i = 0; i < 2; ++i) {
        devs().at(i)->syncModeBox->setCurrentIndex(syncModes.at(i));
        devs().at(i)->groupModeBox->setCurrentIndex(groupModes.at(i));
    }
    AcqTestSupport::startClosingBoxes();
    QVERIFY(start());
    QCOMPARE(ui()->actionFrameStart->isEnabled(), enabled);
    if (enabled) {
        QTest::qWait(300);
        const qlonglong before[2] = {frames(0), frames(1)};
        for (int k = 0; k < 3; ++k) {
            ui()->actionFrameStart->trigger();
            QTest::qWait(150);
        }
        for (int i = 0; i < 2; ++i) {
            if (framesPerStart.at(i) < 0)
                continue; // runs on its own
            QVERIFY(QTest::qWaitFor([&] { return frames(i) >= before[i] + 3 * framesPerStart.at(i); }, 3000));
            QTest::qWait(200);
            QCOMPARE(frames(i), before[i] + 3 * framesPerStart.at(i));
        }
    }
    ui()->actionStop->trigger();
    QVERIFY2(AcqTestSupport::stopClosingBoxes().isEmpty(), "a module reported an error");
}

QTEST_MAIN(TstAcqEmulator)
#include "tst_acq_emulator.moc"
