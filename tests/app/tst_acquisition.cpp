// Acquisition control of the main window without a crate server: computed frequencies and the two
// set buttons, which controls stay usable during acquisition, option flags, stop when idle, error
// reports, a start whose configuration fails.
#include "AcqTestSupport.h"
#include "OscMainWindowTestAccess.h"

#include "QKvz7.h"
#include "QLedIndicator.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Drives a real main window through its widgets, actions and slots, then reads the outcome back
// from the same widgets, the workers' flags, the LEDs and the texts of closed message boxes. One
// settings directory and one server endpoint are set up once, before any window exists. After that
// every test row gets a fresh window from init() and loses it in cleanup(), so rows share no
// modules or widget state. Tests that expect message boxes start the box closer before the
// triggering step and collect the texts afterwards.
class TstAcquisition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void computedFrequencies_data();
    void computedFrequencies();
    void setAdcFreqPicksDividers_data();
    void setAdcFreqPicksDividers();
    void setFrameFreqPicksDivider_data();
    void setFrameFreqPicksDivider();
    void configUiEnable_data();
    void configUiEnable();
    void optionFlagsReachEveryWorker();
    void stopWhenIdleOnlyTogglesState();
    void errorReportShowsBoxAndLightsRed();
    void errorOfUnknownSenderIsIgnored();
    void startRefusedWhenModuleCannotBeOpened();

private:
    // Dereferences w, so it may be used only between init() and cleanup().
    Ui::OscMainWindow *ui() { return OscMainWindowTestAccess(*w).ui(); }
    QKvz7 *addModule(int slotIndex);

    QTemporaryDir storeDir;
    // Declared after storeDir, so it is destroyed first: a window still alive at the end goes
    // before its settings directory is removed.
    std::unique_ptr<OscMainWindow> w;
};

void TstAcquisition::initTestCase()
{
    QVERIFY(storeDir.isValid());
    AcqTestSupport::useStoreIn(storeDir);
    // No crate server answers here: every open fails.
    qputenv("KVZ_SERVER_ENDPOINT", "127.0.0.1:1");
}

// Qt Test calls this before every data row, not just once per test function. The store file is
// removed before the window is constructed, so nothing saved by the previous row's window is there
// to be found. The result of the removal is ignored because the file need not exist yet.
void TstAcquisition::init()
{
    QFile::remove(AcqTestSupport::storeFile());
    w = std::make_unique<OscMainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
}

void TstAcquisition::cleanup()
{
    // A failed QVERIFY or QCOMPARE returns from the test at once, possibly before its own stop
    // call. Stopping here too keeps the box closer from running on into the next test.
    AcqTestSupport::stopClosingBoxes();
    w->close();
    w.reset();
}

// The modules differ only in slot index; crate and type are the same for all. The returned pointer
// is for reading flags and emitting signals, and no test deletes it.
QKvz7 *TstAcquisition::addModule(int slotIndex)
{
    auto *dev = new QKvz7(slotIndex, QStringLiteral("CR0001"), QStringLiteral("KVZ-16"));
    AcqTestSupport::addModule(*w, dev);
    return dev;
}

// The expected ADC rate is 10 MHz / (adcDiv x dcm), the frame rate 1 MHz / frameDiv. At the limit,
// 10 x 256 = 2560 gives 3906.25 Hz, and 1000000 / 2000000000 gives 0.0005 Hz, still visible with
// four decimals. Decimation does not enter the frame rate.
void TstAcquisition::computedFrequencies_data()
{
    QTest::addColumn<int>("adcDiv");
    QTest::addColumn<int>("dcm");
    QTest::addColumn<int>("frameDiv");
    QTest::addColumn<double>("adcHz");
    QTest::addColumn<double>("frameHz");
    QTest::newRow("all 1") << 1 << 1 << 1 << 10000000.0 << 1000000.0;
    QTest::newRow("divider doubled") << 2 << 1 << 2 << 5000000.0 << 500000.0;
    QTest::newRow("decimation doubled") << 1 << 2 << 1000000 << 5000000.0 << 1.0;
    QTest::newRow("both at the limit") << 10 << 256 << 2000000000 << 3906.25 << 0.0005;
    QTest::newRow("odd") << 3 << 7 << 3 << 10000000.0 / 21 << 1000000.0 / 3;
}

void TstAcquisition::computedFrequencies()
{
    QFETCH(int, adcDiv);
    QFETCH(int, dcm);
    QFETCH(int, frameDiv);
    ui()->AdcFreqDiv->setValue(adcDiv);
    ui()->AdcDcm->setValue(dcm);
    ui()->FrameFreqDiv->setValue(frameDiv);
    // The spin boxes show two and four decimals.
    QFETCH(double, adcHz);
    QFETCH(double, frameHz);
    // The expected value is rounded the way the box rounds it, otherwise the odd row would fail:
    // 10000000 / 21 is 476190.476..., while the box holds 476190.48.
    QCOMPARE(ui()->adcFreq->value(), QString::number(adcHz, 'f', 2).toDouble());
    QCOMPARE(ui()->frameFreq->value(), QString::number(frameHz, 'f', 4).toDouble());
}

void TstAcquisition::setAdcFreqPicksDividers_data()
{
    QTest::addColumn<double>("typed");
    QTest::addColumn<int>("product"); // AdcFreqDiv x AdcDcm chosen
    QTest::addColumn<double>("shown");
    QTest::newRow("10 MHz") << 10000000.0 << 1 << 10000000.0;
    QTest::newRow("2.5 MHz") << 2500000.0 << 4 << 2500000.0;
    QTest::newRow("100 kHz") << 100000.0 << 100 << 100000.0;
    // The largest product is 10 x 256 = 2560, so 1000 Hz is out of reach and the request ends at
    // the slowest rate, 3906.25 Hz.
    QTest::newRow("below the slowest") << 1000.0 << 2560 << 3906.25;
}

void TstAcquisition::setAdcFreqPicksDividers()
{
    QFETCH(double, typed);
    QFETCH(int, product);
    QFETCH(double, shown);
    ui()->adcFreq->setValue(typed);
    ui()->setAdcFreq->click();
    // Only the product is compared, since several pairs can give the same rate: 4 is 1 x 4, 2 x 2
    // or 4 x 1.
    QCOMPARE(ui()->AdcFreqDiv->value() * ui()->AdcDcm->value(), product);
    QCOMPARE(ui()->adcFreq->value(), shown);

    // A frequency no divider pair gives exactly is replaced by the one the dividers give.
    ui()->adcFreq->setValue(3333333.0);
    ui()->setAdcFreq->click();
    // The expected rate is computed from the dividers actually chosen, so the test does not
    // prescribe which pair is picked. A product of 3, for instance, would show 3333333.33, which
    // already differs from the typed value.
    const double got = 10000000.0 / (ui()->AdcFreqDiv->value() * ui()->AdcDcm->value());
    QCOMPARE(ui()->adcFreq->value(), QString::number(got, 'f', 2).toDouble());
    QVERIFY(ui()->adcFreq->value() != 3333333.0);
}

// Each typed rate divides 1 MHz exactly, for example 1000000 / 250 = 4000, so the box must still
// show the typed value after the click.
void TstAcquisition::setFrameFreqPicksDivider_data()
{
    QTest::addColumn<double>("typed");
    QTest::addColumn<int>("divider");
    QTest::newRow("1 MHz") << 1000000.0 << 1;
    QTest::newRow("250 Hz") << 250.0 << 4000;
    QTest::newRow("1 Hz") << 1.0 << 1000000;
}

void TstAcquisition::setFrameFreqPicksDivider()
{
    QFETCH(double, typed);
    QFETCH(int, divider);
    ui()->frameFreq->setValue(typed);
    ui()->setFrameFreq->click();
    QCOMPARE(ui()->FrameFreqDiv->value(), divider);
    QCOMPARE(ui()->frameFreq->value(), typed);
}

void TstAcquisition::configUiEnable_data()
{
    QTest::addColumn<bool>("en");
    QTest::addColumn<bool>("zeroOffs");
    QTest::newRow("running, no zero correction") << false << false;
    QTest::newRow("running, zero correction") << false << true;
    QTest::newRow("idle, zero correction") << true << true;
}

void TstAcquisition::configUiEnable()
{
    QFETCH(bool, en);
    QFETCH(bool, zeroOffs);
    addModule(0);
    addModule(1);
    ui()->zeroOffsCor->setChecked(zeroOffs);
    // The opposite state is applied first, so that the second call has to change the controls.
    // Without it, the idle row could pass merely because widgets start out enabled. The slot is
    // called by name, and invokeMethod returns false if no slot matches.
    QVERIFY(QMetaObject::invokeMethod(w.get(), "configUiEnable", Qt::DirectConnection,
                                      Q_ARG(bool, !en)));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "configUiEnable", Qt::DirectConnection,
                                      Q_ARG(bool, en)));
    const QList<QWidget *> fixed{ui()->FrameSize, ui()->HistSize, ui()->AdcDcm, ui()->AdcFreqDiv,
                                 ui()->writeAutoSusp, ui()->testMode, ui()->keepaliveStatusSend,
                                 ui()->intfTransfRate, ui()->adcFreq, ui()->setAdcFreq,
                                 ui()->zeroOffsCor};
    for (QWidget *x : fixed)
        QVERIFY2(x->isEnabled() == en, qPrintable(x->objectName()));
    // These must stay enabled in both states, so they are checked without regard to en.
    const QList<QWidget *> free{ui()->FrameFreqDiv, ui()->frameFreq, ui()->setFrameFreq,
                                ui()->showCodes, ui()->afcCorrect};
    for (QWidget *x : free)
        QVERIFY2(x->isEnabled(), qPrintable(x->objectName()));
    QVERIFY(ui()->actionSetADC->isEnabled());
    QVERIFY(ui()->actionAutoupAdcCfg->isEnabled());
    for (const DevCfgUi *d : OscMainWindowTestAccess(*w).devUis()) {
        QCOMPARE(d->syncModeBox->isEnabled(), en);
        QCOMPARE(d->groupModeBox->isEnabled(), en);
        for (const DevChCfgUi &c : d->chUi) {
            QCOMPARE(c.dataBitModeBox->isEnabled(), en);
            // The range is locked only while running with zero correction on. Of the three rows,
            // only en = false with zeroOffs = true expects a disabled box.
            QCOMPARE(c.rangeBox->isEnabled(), en || !zeroOffs);
            QVERIFY(c.enBox->isEnabled());
            QVERIFY(c.modeBox->isEnabled());
            QVERIFY(c.syncLevelLBox->isEnabled());
            QVERIFY(c.syncLevelHBox->isEnabled());
        }
    }
}

void TstAcquisition::optionFlagsReachEveryWorker()
{
    QKvz7 *a = addModule(0);
    QKvz7 *b = addModule(1);
    ui()->showCodes->setChecked(true);
    QVERIFY(a->adcCodes && b->adcCodes);
    QVERIFY(!a->afcCorrection && !b->afcCorrection);
    // A check box signals only when its state changes. Clearing it first guarantees that the next
    // line is a real change, whatever state the window started with.
    ui()->afcCorrect->setChecked(false);
    ui()->afcCorrect->setChecked(true);
    QVERIFY(a->afcCorrection && b->afcCorrection);
    ui()->showCodes->setChecked(false);
    QVERIFY(!a->adcCodes && !b->adcCodes);
    // Zero-offset correction is only handed over with the configuration.
    ui()->zeroOffsCor->setChecked(true);
    QVERIFY(!a->zeroOffsCorrection && !b->zeroOffsCorrection);
}

void TstAcquisition::stopWhenIdleOnlyTogglesState()
{
    addModule(0);
    // Sets up the look of a running acquisition by hand although none runs. Stop has to be enabled
    // because triggering a disabled action does nothing, and Start is disabled so that its return
    // can be seen.
    ui()->actionStop->setEnabled(true);
    ui()->actionFrameStart->setEnabled(true);
    ui()->actionStart->setEnabled(false);
    QVERIFY(QMetaObject::invokeMethod(w.get(), "configUiEnable", Qt::DirectConnection,
                                      Q_ARG(bool, false)));
    ui()->actionStop->trigger();
    QVERIFY(!ui()->actionStop->isEnabled());
    QVERIFY(!ui()->actionFrameStart->isEnabled());
    QVERIFY(ui()->actionStart->isEnabled());
    QVERIFY(ui()->actionLoadFPGA->isEnabled());
    QVERIFY(ui()->actionRefreshDevList->isEnabled());
    QVERIFY(ui()->FrameSize->isEnabled());
    QVERIFY(!OscMainWindowTestAccess(*w).acqRunning());
    QVERIFY(!AcqTestSupport::moduleLeds(*w, 0).at(0)->isChecked());
}

void TstAcquisition::errorReportShowsBoxAndLightsRed()
{
    addModule(0);
    QKvz7 *b = addModule(1);
    // The second module reports, so the checks below also show that the error is matched to its
    // sender: the box carries that module's description and the first module's LED stays off.
    AcqTestSupport::startClosingBoxes();
    emit b->error(QStringLiteral("Ошибка приема данных"), QKvz7::ErrStatusTimeout);
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0), b->description() + QStringLiteral("|Ошибка приема данных: ")
                              + QKvz7::errorText(QKvz7::ErrStatusTimeout));
    const QList<QLedIndicator *> leds = AcqTestSupport::moduleLeds(*w, 1);
    QVERIFY(leds.at(0)->isChecked());
    QCOMPARE(leds.at(0)->onColor1(), QColor(255, 0, 0));
    QVERIFY(!AcqTestSupport::moduleLeds(*w, 0).at(0)->isChecked());
    // Idle: nothing to stop, the window stays as it was.
    QVERIFY(!OscMainWindowTestAccess(*w).acqRunning());
}

void TstAcquisition::errorOfUnknownSenderIsIgnored()
{
    addModule(0);
    // Shares crate and type with the added module but sits in slot 3 and was never given to the
    // window. Being a local, it is destroyed, and thereby disconnected, before cleanup() deletes
    // the window.
    QKvz7 stranger(3, QStringLiteral("CR0001"), QStringLiteral("KVZ-16"));
    QVERIFY(connect(&stranger, SIGNAL(error(QString,int)), w.get(), SLOT(onError(QString,int))));
    AcqTestSupport::startClosingBoxes();
    // A worker the window does not hold, and a call without any sender.
    emit stranger.error(QStringLiteral("x"), -1);
    QVERIFY(QMetaObject::invokeMethod(w.get(), "onError", Qt::DirectConnection,
                                      Q_ARG(QString, QStringLiteral("x")), Q_ARG(int, -1)));
    // Lets the event loop run briefly, so that a box opened with a delay would still be caught.
    QTest::qWait(50);
    QVERIFY(AcqTestSupport::stopClosingBoxes().isEmpty());
    QVERIFY(!AcqTestSupport::moduleLeds(*w, 0).at(0)->isChecked());
}

void TstAcquisition::startRefusedWhenModuleCannotBeOpened()
{
    addModule(0);
    addModule(1);
    ui()->actionStart->setEnabled(true);
    AcqTestSupport::startClosingBoxes();
    // Every open fails because of the endpoint set in initTestCase(), so the start is abandoned
    // during configuration. Two boxes for two modules prove that the first failure does not end
    // the loop over the modules.
    ui()->actionStart->trigger();
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    // Both modules were tried, each reported its own failure, and the window stayed idle.
    QCOMPARE(boxes.size(), 2);
    for (const QString &b : boxes)
        QVERIFY2(b.contains(QStringLiteral("Ошибка открытия модуля")), qPrintable(b));
    QVERIFY(!OscMainWindowTestAccess(*w).acqRunning());
    QVERIFY(ui()->actionStart->isEnabled());
    QVERIFY(!ui()->actionStop->isEnabled());
    QVERIFY(ui()->FrameSize->isEnabled());
    for (int i = 0; i < 2; ++i)
        QCOMPARE(AcqTestSupport::moduleLeds(*w, i).at(0)->onColor1(), QColor(255, 0, 0));
}

// Supplies a main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TstAcquisition)
#include "tst_acquisition.moc"
