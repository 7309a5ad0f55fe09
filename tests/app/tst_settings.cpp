// Settings of the main window: defaults of an empty store, the whole key table written and read
// back, stored values out of range, per-module groups by position, a damaged store.
#include "AcqTestSupport.h"
#include "CaptureEngine.h"
#include "OscMainWindowTestAccess.h"

#include "NQGraphWgt.h"
#include "NQTableWidget.h"
#include "NQxtTableLoggerEngine.h"
#include "QKvz7.h"
#include "SignalParamsPanel.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

// Runs the main window on a settings store in a temporary directory: a test writes store text or
// changes controls, and then checks the controls of the next window or the stored keys. Settings
// pass from one window to the next through the store, so a window has to be closed before its
// values are read back. init() empties the store's directory before each test function and data
// row, and cleanup() closes the window while the capturing log engine is still registered. Each
// function ending in _data supplies the rows of the test it is named after.
class TstSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyStoreGivesDefaults();
    void keyTableRoundTrip();
    void storedGeneralValueOutOfRange_data();
    void storedGeneralValueOutOfRange();
    void storedModuleValueOutOfRange_data();
    void storedModuleValueOutOfRange();
    void moduleReadsGroupOfItsPosition_data();
    void moduleReadsGroupOfItsPosition();
    void fewerModulesLeaveOldGroups();
    void columnStateNeedsMatchingCount_data();
    void columnStateNeedsMatchingCount();
    void damagedStoreIsKeptAndDefaultsUsed();
    void minimisedWindowKeepsGeometry();
    void failedWriteWhileOpenIsTold();
    void placementOnScreens_data();
    void placementOnScreens();
    void storedPositionOffScreen_data();
    void storedPositionOffScreen();
    void storedLogLevel_data();
    void storedLogLevel();
    void storedFrameBudget_data();
    void storedFrameBudget();

private:
    std::unique_ptr<OscMainWindow> newWindow(int modules = 0);
    void closeWindow();
    static void writeStore(const QString &text);

    // Deleted with its contents when the test object goes. Declared first, it is destroyed last,
    // after the window and the log engine.
    QTemporaryDir storeDir;
    // The window under test; null before a test opens one and after closeWindow().
    std::unique_ptr<OscMainWindow> w;
    // Owned here, while the logger is given a plain pointer to it, so it has to be unregistered
    // before it is freed.
    std::unique_ptr<CaptureEngine> log;
};

void TstSettings::initTestCase()
{
    QVERIFY(storeDir.isValid());
    AcqTestSupport::useStoreIn(storeDir);
}

void TstSettings::init()
{
    // The whole directory goes, not just the store file, so that copies of damaged stores left by
    // an earlier test cannot affect the next one.
    QDir dir(QFileInfo(AcqTestSupport::storeFile()).absolutePath());
    dir.removeRecursively();
    // Registered before the test opens its window, so messages logged while the settings are being
    // read are captured too.
    log = std::make_unique<CaptureEngine>();
    QxtLogger::getInstance()->addLoggerEngine(QStringLiteral("capture"), log.get());
}

void TstSettings::cleanup()
{
    // The order matters: what the window logs on closing still finds the engine, and the engine
    // leaves the logger before it is freed, so the logger keeps no dangling pointer.
    closeWindow();
    QxtLogger::getInstance()->removeLoggerEngine(log.get());
    log.reset();
}

// Returns a shown window owned by the caller, with modules numbered from 0 to modules - 1. They
// share both strings and differ only in that number, so the tests can tell them apart by position
// alone.
std::unique_ptr<OscMainWindow> TstSettings::newWindow(int modules)
{
    auto win = std::make_unique<OscMainWindow>();
    OscMainWindowTestAccess a(*win);
    for (int i = 0; i < modules; ++i)
        a.addDevice(new QKvz7(i, QStringLiteral("CR0001"), QStringLiteral("KVZ-16")));
    win->show();
    // Only a warning, because QVERIFY leaves the function with a plain return, which does not
    // compile where a value has to be returned.
    if (!QTest::qWaitForWindowExposed(win.get()))
        qWarning("window not exposed");
    return win;
}

// Closes the window before destroying it, so that it receives a close event; once this returns,
// the tests expect the settings in the store. Without a window it does nothing, so cleanup() can
// call it after a test that has already closed its own.
void TstSettings::closeWindow()
{
    if (w) {
        w->close();
        w.reset();
    }
}

// Replaces the whole store with the given INI text. Call it before newWindow(), as the window
// under test has to find the text when it reads its settings.
void TstSettings::writeStore(const QString &text)
{
    const QString file = AcqTestSupport::storeFile();
    // init() has removed this directory, and QFile does not create missing directories.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Flushed and closed when it goes out of scope, so the text is on disk before a window is
    // opened.
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// init() has removed the store, so the values seen here are the program's own defaults. The tests
// with unusable stored values expect the same ones.
void TstSettings::emptyStoreGivesDefaults()
{
    w = newWindow(1);
    OscMainWindowTestAccess a(*w);
    Ui::OscMainWindow *ui = a.ui();
    QCOMPARE(ui->FrameSize->value(), 1000);
    QCOMPARE(ui->HistSize->value(), 0);
    QCOMPARE(ui->AdcFreqDiv->value(), 1);
    QCOMPARE(ui->AdcDcm->value(), 1);
    QCOMPARE(ui->FrameFreqDiv->value(), 1000000);
    QVERIFY(ui->writeAutoSusp->isChecked());
    QVERIFY(ui->keepaliveStatusSend->isChecked());
    QVERIFY(ui->afcCorrect->isChecked());
    QVERIFY(ui->actionAutoupAdcCfg->isChecked());
    QVERIFY(!ui->testMode->isChecked());
    QVERIFY(!ui->showCodes->isChecked());
    QVERIFY(!ui->zeroOffsCor->isChecked());
    QCOMPARE(ui->intfTransfRate->currentIndex(), 0);
    QVERIFY(ui->actionShowTimeSig->isChecked());
    QVERIFY(ui->actionShowFFT->isChecked());
    QVERIFY(!ui->actionShowDin->isChecked());
    QVERIFY(!ui->actionShowHist->isChecked());
    QCOMPARE(a.logEngine()->logLevel(), 4);
    // No geometry stored: the first start's size for the screen; the docks' minimum sizes may make
    // the window larger.
    const QRect first = OscMainWindowTestAccess::firstStartGeometry(
        QGuiApplication::primaryScreen()->availableGeometry());
    QCOMPARE(w->size(), first.size().expandedTo(w->minimumSizeHint()));
    // The computed frequencies follow the restored dividers.
    QCOMPARE(ui->adcFreq->value(), 10000000.0);
    // 10000000 divided by the frame divider of 1000000 would be 10, so the 1.0 shows that this
    // frequency is not simply the ADC frequency over that divider.
    QCOMPARE(ui->frameFreq->value(), 1.0);

    const DevCfgUi *d = a.devUis().at(0);
    for (const DevChCfgUi &c : d->chUi) {
        QVERIFY(c.enBox->isChecked());
        QCOMPARE(c.rangeBox->currentIndex(), 0);
        QCOMPARE(c.modeBox->currentIndex(), 0);
        // The other combo boxes checked here default to index 0, this one to 1, so a fallback to 0
        // would be wrong for it.
        QCOMPARE(c.dataBitModeBox->currentIndex(), 1);
        QCOMPARE(c.syncLevelLBox->value(), 0.0);
        QCOMPARE(c.syncLevelHBox->value(), 0.0);
    }
    QCOMPARE(d->syncModeBox->currentIndex(), 0);
    QCOMPARE(d->groupModeBox->currentIndex(), 0);
    // Checked while the window is still open: opening it and showing defaults must not create a
    // store.
    QVERIFY(!QFile::exists(AcqTestSupport::storeFile()));
}

// Works in three stages: values are set in a window with two modules, the raw keys are compared
// after closing, and a window with three modules has to show the values again. The controls are
// set to values other than their defaults, so a key that is not written or not read back makes a
// comparison fail.
void TstSettings::keyTableRoundTrip()
{
    w = newWindow(2);
    {
        // Kept in an inner block, so this helper is gone before closeWindow() destroys the window
        // it refers to.
        OscMainWindowTestAccess a(*w);
        Ui::OscMainWindow *ui = a.ui();
        ui->FrameSize->setValue(4096);
        ui->HistSize->setValue(128);
        ui->AdcFreqDiv->setValue(5);
        ui->AdcDcm->setValue(7);
        ui->FrameFreqDiv->setValue(12345);
        ui->testMode->setChecked(true);
        ui->writeAutoSusp->setChecked(false);
        ui->keepaliveStatusSend->setChecked(false);
        ui->showCodes->setChecked(true);
        ui->afcCorrect->setChecked(false);
        ui->zeroOffsCor->setChecked(true);
        ui->intfTransfRate->setCurrentIndex(4);
        ui->actionAutoupAdcCfg->setChecked(false);
        ui->actionShowTimeSig->setChecked(false);
        ui->actionShowFFT->setChecked(false);
        ui->actionShowHist->setChecked(true);
        ui->actionShowDin->setChecked(true);
        a.logEngine()->setLogLevel(QxtLogger::ErrorLevel);
        // Position 1 is stored as DevCfg1, and chUi[0] and chUi[1] as Ch1 and Ch2 inside it. The
        // module at position 0 stays as it is, so mixed-up positions would show.
        DevCfgUi *d1 = a.devUis().at(1);
        d1->chUi[0].enBox->setChecked(false);
        d1->chUi[0].rangeBox->setCurrentIndex(3);
        d1->chUi[1].modeBox->setCurrentIndex(2);
        d1->chUi[1].dataBitModeBox->setCurrentIndex(4);
        d1->chUi[1].syncLevelLBox->setValue(-2.5);
        d1->chUi[1].syncLevelHBox->setValue(7.25);
        d1->syncModeBox->setCurrentIndex(8);
        d1->groupModeBox->setCurrentIndex(1);
        w->resize(1100, 950);
    }
    closeWindow();

    {
        // The key names and types as stored.
        QSettings s;
        QCOMPARE(s.value("AdcCfg/frame_size").toInt(), 4096);
        QCOMPARE(s.value("AdcCfg/adc_dcm_cnt").toInt(), 7);
        QCOMPARE(s.value("AdcCfg/intf_transf_rate").toInt(), 4);
        QCOMPARE(s.value("AdcCfg/zero_offs_correction").toBool(), true);
        QCOMPARE(s.value("MainWindow/show_hist").toBool(), true);
        // The number of columns is stored beside the header state, because the state is taken back
        // only when that number matches, as columnStateNeedsMatchingCount() checks.
        QCOMPARE(s.value("MainWindow/sigPramColumnsCnt").toInt(), 15);
        QVERIFY(!s.value("MainWindow/state").toByteArray().isEmpty());
        QCOMPARE(s.value("MainWindow/size").toSize(), QSize(1100, 950));
        QCOMPARE(s.value("DevCfg1/Ch1/en").toBool(), false);
        QCOMPARE(s.value("DevCfg1/Ch1/range").toInt(), 3);
        QCOMPARE(s.value("DevCfg1/Ch2/sync_level_h").toDouble(), 7.25);
        QCOMPARE(s.value("DevCfg1/sync mode").toInt(), 8);
        QCOMPARE(s.value("DevCfg1/group_mode").toInt(), 1);
        // Nobody changed this module, yet its values are written as well; 1 is the default index
        // of this box.
        QCOMPARE(s.value("DevCfg0/Ch2/dataBitMode").toInt(), 1);
        // Returns the stored length of the array. endArray() has to come before the next value(),
        // or log_lvl would be looked up inside last_devs.
        QCOMPARE(s.beginReadArray("last_devs"), 2);
        s.endArray();
        // The number behind QxtLogger::ErrorLevel, which was set above.
        QCOMPARE(s.value("log_lvl").toInt(), 16);
        // Each graph keeps its own state under its name.
        s.beginGroup("MainWindow");
        // childGroups() lists only the groups directly below the current one, hence the
        // beginGroup() before the loop.
        for (const char *g : {"TimeGraph", "DinGraph", "FftGraph"})
            QVERIFY2(s.childGroups().contains(QLatin1String(g)), g);
        s.endGroup();
    }

    w = newWindow(3);
    OscMainWindowTestAccess a(*w);
    Ui::OscMainWindow *ui = a.ui();
    QCOMPARE(ui->FrameSize->value(), 4096);
    QCOMPARE(ui->HistSize->value(), 128);
    QCOMPARE(ui->AdcFreqDiv->value(), 5);
    QCOMPARE(ui->AdcDcm->value(), 7);
    QCOMPARE(ui->FrameFreqDiv->value(), 12345);
    QVERIFY(ui->testMode->isChecked());
    QVERIFY(!ui->writeAutoSusp->isChecked());
    QVERIFY(!ui->keepaliveStatusSend->isChecked());
    QVERIFY(ui->showCodes->isChecked());
    QVERIFY(!ui->afcCorrect->isChecked());
    QVERIFY(ui->zeroOffsCor->isChecked());
    QCOMPARE(ui->intfTransfRate->currentIndex(), 4);
    QVERIFY(!ui->actionAutoupAdcCfg->isChecked());
    QVERIFY(!ui->actionShowTimeSig->isChecked());
    QVERIFY(!ui->actionShowFFT->isChecked());
    QVERIFY(ui->actionShowHist->isChecked());
    QVERIFY(ui->actionShowDin->isChecked());
    // The restored actions must also take effect on the graphs, not merely look checked.
    QVERIFY(!a.timeGraph()->isVisible());
    QVERIFY(a.dinGraph()->isVisible());
    QCOMPARE(a.logEngine()->logLevel(), 16);
    QCOMPARE(w->size(), QSize(1100, 950));
    // The 35 is the divider 5 times the decimation 7; 10000000 / 35 = 285714.2857, which the box
    // shows rounded.
    QCOMPARE(ui->adcFreq->value(), 285714.29); // 10 MHz / 35, two decimals

    const DevCfgUi *d1 = a.devUis().at(1);
    QVERIFY(!d1->chUi[0].enBox->isChecked());
    QCOMPARE(d1->chUi[0].rangeBox->currentIndex(), 3);
    QCOMPARE(d1->chUi[1].modeBox->currentIndex(), 2);
    QCOMPARE(d1->chUi[1].dataBitModeBox->currentIndex(), 4);
    QCOMPARE(d1->chUi[1].syncLevelLBox->value(), -2.5);
    QCOMPARE(d1->chUi[1].syncLevelHBox->value(), 7.25);
    QCOMPARE(d1->syncModeBox->currentIndex(), 8);
    QCOMPARE(d1->groupModeBox->currentIndex(), 1);
    // The first module kept the defaults it was saved with; the third, new one reads the group of
    // position 2, which no run wrote.
    for (int i : {0, 2}) {
        const DevCfgUi *d = a.devUis().at(i);
        QVERIFY(d->chUi[0].enBox->isChecked());
        QCOMPARE(d->chUi[0].rangeBox->currentIndex(), 0);
        QCOMPARE(d->syncModeBox->currentIndex(), 0);
    }
}

// Each row stores one key and names the control that shows it. A value that is out of range or
// unreadable gives the default and is not moved to the nearest limit: 16776705 is one too many and
// gives 1000, not 16776704.
void TstSettings::storedGeneralValueOutOfRange_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("frame size 0") << "frame_size" << "0" << "FrameSize" << QVariant(1000);
    QTest::newRow("frame size above the limit") << "frame_size" << "16776705" << "FrameSize" << QVariant(1000);
    QTest::newRow("frame size at the limit") << "frame_size" << "16776704" << "FrameSize" << QVariant(16776704);
    // Too large for a 32-bit int, so this fails as a number, whereas the row with 16776705 fails
    // at the limit.
    QTest::newRow("frame size huge") << "frame_size" << "99999999999999" << "FrameSize" << QVariant(1000);
    QTest::newRow("frame size text") << "frame_size" << "many" << "FrameSize" << QVariant(1000);
    // A fraction is neither rounded nor cut off to 12; it counts as unreadable.
    QTest::newRow("frame size fraction") << "frame_size" << "12.5" << "FrameSize" << QVariant(1000);
    QTest::newRow("history negative") << "hist_size" << "-1" << "HistSize" << QVariant(0);
    QTest::newRow("history in range") << "hist_size" << "300" << "HistSize" << QVariant(300);
    // Falls back to 1 although 10, the nearest limit, would be accepted.
    QTest::newRow("ADC divider 11") << "adc_freq_div" << "11" << "AdcFreqDiv" << QVariant(1);
    QTest::newRow("ADC divider 10") << "adc_freq_div" << "10" << "AdcFreqDiv" << QVariant(10);
    QTest::newRow("decimation 257") << "adc_dcm_cnt" << "257" << "AdcDcm" << QVariant(1);
    QTest::newRow("frame divider 0") << "frame_freq_div" << "0" << "FrameFreqDiv" << QVariant(1000000);
    QTest::newRow("frame divider max") << "frame_freq_div" << "2000000000" << "FrameFreqDiv" << QVariant(2000000000);
    // Indexes up to 5 are accepted, so 6 is the first one past the end.
    QTest::newRow("rate index 6") << "intf_transf_rate" << "6" << "intfTransfRate" << QVariant(0);
    QTest::newRow("rate index -1") << "intf_transf_rate" << "-1" << "intfTransfRate" << QVariant(0);
    QTest::newRow("rate index 5") << "intf_transf_rate" << "5" << "intfTransfRate" << QVariant(5);
    // QVariant turns any text except an empty one, "0" and "false" into true, so the expected
    // false shows that "maybe" is recognised as unreadable. The next row does the same with a box
    // whose default is true.
    QTest::newRow("test mode garbage") << "test_mode" << "maybe" << "testMode" << QVariant(false);
    QTest::newRow("auto suspend garbage") << "write_autosusp" << "maybe" << "writeAutoSusp" << QVariant(true);
    QTest::newRow("auto suspend false") << "write_autosusp" << "false" << "writeAutoSusp" << QVariant(false);
    QTest::newRow("codes 1") << "adc_codes" << "1" << "showCodes" << QVariant(true);
}

void TstSettings::storedGeneralValueOutOfRange()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, control);
    QFETCH(QVariant, expected);
    // The store holds this one key, so the window also has to cope with all the others missing.
    writeStore(QStringLiteral("[AdcCfg]\n%1=%2\n").arg(key, stored));
    w = newWindow();
    // Looks through all descendants by object name, so a row can name a control wherever it sits
    // in the window.
    QObject *c = w->findChild<QObject *>(control);
    QVERIFY(c);
    // None of the three classes derives from another, so the order of the casts does not matter. A
    // control of any other type fails the test instead of passing unchecked.
    if (auto *spin = qobject_cast<QSpinBox *>(c))
        QCOMPARE(spin->value(), expected.toInt());
    else if (auto *combo = qobject_cast<QComboBox *>(c))
        QCOMPARE(combo->currentIndex(), expected.toInt());
    else if (auto *box = qobject_cast<QCheckBox *>(c))
        QCOMPARE(box->isChecked(), expected.toBool());
    else
        QFAIL("unexpected control type");
}

// One double column serves for combo box indexes, levels and check boxes, where 1 means checked.
// As with the general values, unusable text gives the default.
void TstSettings::storedModuleValueOutOfRange_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<double>("expected");
    QTest::newRow("range 5") << "Ch1/range" << "5" << 0.0;
    QTest::newRow("range 4") << "Ch1/range" << "4" << 4.0;
    QTest::newRow("mode 3") << "Ch2/mode" << "3" << 0.0;
    // The fallback is 1 for this box. The next row stores 0, a valid index that must not be taken
    // for a missing value.
    QTest::newRow("extra bit 5") << "Ch1/dataBitMode" << "5" << 1.0;
    QTest::newRow("extra bit 0") << "Ch1/dataBitMode" << "0" << 0.0;
    QTest::newRow("level 10.5") << "Ch1/sync_level_l" << "10.5" << 0.0;
    // "nan" converts to a double without an error, and comparisons with it are false, so a plain
    // test for below the minimum or above the maximum would let it through.
    QTest::newRow("level nan") << "Ch2/sync_level_h" << "nan" << 0.0;
    QTest::newRow("level -10") << "Ch2/sync_level_h" << "-10" << -10.0;
    // QSettings writes the space in the key "sync mode" as %20 in an INI file.
    QTest::newRow("sync mode 9") << "sync%20mode" << "9" << 0.0;
    QTest::newRow("sync mode 7") << "sync%20mode" << "7" << 7.0;
    QTest::newRow("group mode 3") << "group_mode" << "3" << 0.0;
    QTest::newRow("group mode -2") << "group_mode" << "-2" << 0.0;
    QTest::newRow("enabled garbage") << "Ch2/en" << "x" << 1.0;
    QTest::newRow("enabled false") << "Ch2/en" << "false" << 0.0;
}

void TstSettings::storedModuleValueOutOfRange()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(double, expected);
    // The channel keys contain a plain slash here. QSettings reads it like the backslash that it
    // writes itself and that moduleReadsGroupOfItsPosition() uses.
    writeStore(QStringLiteral("[DevCfg0]\n%1=%2\n").arg(key, stored));
    w = newWindow(1);
    OscMainWindowTestAccess a(*w);
    const DevCfgUi *d = a.devUis().at(0);
    // Keys of the module itself have no channel prefix and end up with 0; their branches below do
    // not use ch.
    const int c = key.startsWith(QLatin1String("Ch2")) ? 1 : 0;
    const DevChCfgUi &ch = d->chUi[c];
    // No row expects -99, so a key that matches none of the branches fails the comparison at the
    // end.
    double shown = -99;
    // The slash in "/mode" matters: it keeps "sync%20mode" and "group_mode" out of the channel's
    // mode branch. "dataBitMode" stays out as well, because the comparison is case-sensitive.
    if (key.endsWith(QLatin1String("/range")))
        shown = ch.rangeBox->currentIndex();
    else if (key.endsWith(QLatin1String("/mode")))
        shown = ch.modeBox->currentIndex();
    else if (key.endsWith(QLatin1String("dataBitMode")))
        shown = ch.dataBitModeBox->currentIndex();
    else if (key.endsWith(QLatin1String("sync_level_l")))
        shown = ch.syncLevelLBox->value();
    else if (key.endsWith(QLatin1String("sync_level_h")))
        shown = ch.syncLevelHBox->value();
    else if (key.endsWith(QLatin1String("/en")))
        shown = ch.enBox->isChecked() ? 1 : 0;
    else if (key.startsWith(QLatin1String("sync")))
        shown = d->syncModeBox->currentIndex();
    else if (key == QLatin1String("group_mode"))
        shown = d->groupModeBox->currentIndex();
    QCOMPARE(shown, expected);
}

// The expected group is the smaller of the module's position and the number of modules saved last
// time. Modules beyond the saved list thus share the first group after it.
void TstSettings::moduleReadsGroupOfItsPosition_data()
{
    QTest::addColumn<int>("savedCount");
    QTest::addColumn<int>("added");
    QTest::addColumn<QList<int>>("rangeOfPosition");
    // Group DevCfg<g> holds range g (and DevCfg0 range 0).
    QTest::newRow("same count") << 3 << 3 << QList<int>{0, 1, 2};
    // Positions 0 and 1 were saved and read their own groups; positions 2 and 3 both read DevCfg2.
    QTest::newRow("two saved, four found") << 2 << 4 << QList<int>{0, 1, 2, 2};
    QTest::newRow("nothing saved") << 0 << 2 << QList<int>{0, 0};
}

void TstSettings::moduleReadsGroupOfItsPosition()
{
    QFETCH(int, savedCount);
    QFETCH(int, added);
    QFETCH(QList<int>, rangeOfPosition);
    QString text;
    // All four groups are written whatever savedCount is. With two saved, a module at position 3
    // that read its own group would show 3 instead of the expected 2.
    for (int g = 0; g < 4; ++g)
        text += QStringLiteral("[DevCfg%1]\nCh1\\range=%1\n").arg(g);
    // QSettings keeps the length of an array under "size"; the entries themselves are not needed
    // here.
    text += QStringLiteral("[last_devs]\nsize=%1\n").arg(savedCount);
    writeStore(text);
    w = newWindow(added);
    OscMainWindowTestAccess a(*w);
    for (int i = 0; i < added; ++i)
        QCOMPARE(a.devUis().at(i)->chUi[0].rangeBox->currentIndex(), rangeOfPosition.at(i));
}

void TstSettings::fewerModulesLeaveOldGroups()
{
    w = newWindow(3);
    // Channel index 1 of the module at position 2, which is stored as DevCfg2/Ch2/range.
    OscMainWindowTestAccess(*w).devUis().at(2)->chUi[1].rangeBox->setCurrentIndex(4);
    closeWindow();
    w = newWindow(1);
    closeWindow();
    QSettings s;
    QCOMPARE(s.beginReadArray("last_devs"), 1);
    s.endArray();
    QCOMPARE(s.value("DevCfg2/Ch2/range").toInt(), 4);
    // Array entries count from 1 in the store, so this is the third module. The run with one
    // module shortened the list through its size and left the old entry in place.
    QVERIFY(s.contains("last_devs/3/serial"));

    // A run without any module writes an empty list.
    w = newWindow(0);
    closeWindow();
    QSettings s2;
    QCOMPARE(s2.beginReadArray("last_devs"), 0);
    s2.endArray();
    QCOMPARE(s2.value("last_devs/size").toInt(), 0);
    // A missing size would read as 0 too, so its presence is checked separately.
    QVERIFY(s2.contains("last_devs/size"));
}

void TstSettings::columnStateNeedsMatchingCount_data()
{
    QTest::addColumn<int>("storedCount");
    QTest::addColumn<bool>("restored");
    QTest::newRow("count matches") << 15 << true;
    QTest::newRow("count differs") << 14 << false;
}

// A first window produces a real header state, then the stored count is set to the row's value and
// a second window shows whether the state was used.
void TstSettings::columnStateNeedsMatchingCount()
{
    QFETCH(int, storedCount);
    QFETCH(bool, restored);
    QByteArray state;
    {
        // A header state with column 5 moved to the front.
        w = newWindow();
        QHeaderView *h = OscMainWindowTestAccess(*w).sigParamsPanel()->table()->horizontalHeader();
        // moveSection() takes positions on screen, while 5 is the column's fixed number, so its
        // present position is looked up first.
        h->moveSection(h->visualIndex(5), 0);
        closeWindow();
        QSettings s;
        state = s.value("MainWindow/sigPramColumnsState").toByteArray();
        QVERIFY(!state.isEmpty());
        // Written after the window has closed, as closing stores the real count. The QSettings
        // object ends with this block and saves the change before the next window opens.
        s.setValue("MainWindow/sigPramColumnsCnt", storedCount);
    }
    w = newWindow();
    QHeaderView *h = OscMainWindowTestAccess(*w).sigParamsPanel()->table()->horizontalHeader();
    // Compared with the flag, so one line covers both rows: the column is in front when the state
    // was used and elsewhere when it was not.
    QCOMPARE(h->visualIndex(5) == 0, restored);
}

void TstSettings::damagedStoreIsKeptAndDefaultsUsed()
{
    // The first section header lacks its closing bracket, which QSettings reports as a format
    // error. show_fft=false stands in a well-formed section, so the action still being checked
    // below shows that nothing is taken from a damaged store.
    const QString damaged = QStringLiteral("[AdcCfg\nframe_size=77\n[MainWindow]\nshow_fft=false\n");
    writeStore(damaged);
    const QString file = AcqTestSupport::storeFile();
    w = newWindow(1);
    OscMainWindowTestAccess a(*w);
    QCOMPARE(a.ui()->FrameSize->value(), 1000);
    QVERIFY(a.ui()->actionShowFFT->isChecked());
    // The damaged file is kept beside the store, unchanged.
    QFile kept(file + QStringLiteral(".corrupt"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(kept.readAll()), damaged);
    // and the user is told where it went.
    QVERIFY(QTest::qWaitFor([&] {
        // Evaluated repeatedly while events are processed, for two seconds at most, as the message
        // may come after the window is shown.
        return log->records.filter(QStringLiteral("8|")).join(QString()).contains(
            file + QStringLiteral(".corrupt"));
    }, 2000));
    closeWindow();
    // The next write starts a good store.
    QSettings s;
    QCOMPARE(s.status(), QSettings::NoError);
    // The default, not the 77 of the damaged text, is what closing the window wrote.
    QCOMPARE(s.value("AdcCfg/frame_size").toInt(), 1000);
    // A second damaged store does not overwrite the first copy.
    writeStore(damaged);
    w = newWindow();
    closeWindow();
    // The name ending in .corrupt is already taken by the first copy, so the second gets a number
    // added.
    QVERIFY(QFile::exists(file + QStringLiteral(".corrupt.1")));
}

// The first run stores a known size and state. The second changes the size and is closed while
// minimised, and must leave both as the first run wrote them.
void TstSettings::minimisedWindowKeepsGeometry()
{
    w = newWindow();
    w->resize(1150, 960);
    closeWindow();
    QSettings before;
    const QByteArray state = before.value("MainWindow/state").toByteArray();
    QCOMPARE(before.value("MainWindow/size").toSize(), QSize(1150, 960));

    w = newWindow();
    OscMainWindowTestAccess(*w).ui()->FrameSize->setValue(4321);
    // This size must not reach the store, since the window is minimised when it closes.
    w->resize(1250, 990);
    w->showMinimized();
    // The window system may minimise the window with a delay; closing earlier would test an
    // ordinary window.
    QVERIFY(QTest::qWaitFor([&] { return w->isMinimized(); }, 2000));
    closeWindow();
    QSettings after;
    QCOMPARE(after.value("MainWindow/size").toSize(), QSize(1150, 960));
    QCOMPARE(after.value("MainWindow/state").toByteArray(), state);
    // Everything else is written all the same.
    QCOMPARE(after.value("AdcCfg/frame_size").toInt(), 4321);
}

void TstSettings::failedWriteWhileOpenIsTold()
{
    w = newWindow(1);
    // A directory where the store's file should be: every write of the store fails.
    const QString file = AcqTestSupport::storeFile();
    // mkpath() cannot create a directory where a file of that name exists. The result is ignored,
    // because there may be no store yet.
    QFile::remove(file);
    QVERIFY(QDir().mkpath(file));
    const QString text = QStringLiteral("Не удалось сохранить настройки в файл ") + QSettings().fileName();
    // A modal box would hold up trigger() until someone closes it, so the closing has to be
    // running before the action is triggered.
    AcqTestSupport::startClosingBoxes();
    // The refresh stores the settings while the window stays open (no server: no module found).
    OscMainWindowTestAccess(*w).ui()->actionRefreshDevList->trigger();
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    // Each entry is the title and the text joined by a bar. Only the first box is compared, as the
    // refresh may bring up others after it.
    QVERIFY2(!boxes.isEmpty() && boxes.at(0) == QStringLiteral("Предупреждение|") + text,
             qPrintable(boxes.join(QLatin1Char('\n'))));
    QVERIFY(log->has(QxtLogger::WarningLevel, text));
    // The window is still open and is closed in cleanup(); with the directory out of the way, the
    // store can be written again by then.
    QVERIFY(QDir(file).removeRecursively());
}

// The stored position is kept while enough of the title strip lies on a screen. Otherwise the
// window is moved by the least distance that brings it into the first screen, which is passed as
// the primary one.
void TstSettings::placementOnScreens_data()
{
    // Two screens side by side: 1920 x 1050 at the origin and 1280 x 1000 to its right.
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("placed");
    const QSize s(800, 600);
    QTest::newRow("on the first screen") << QPoint(100, 50) << s << QPoint(100, 50);
    QTest::newRow("on the second screen") << QPoint(2500, 300) << s << QPoint(2500, 300);
    // The strip runs from 1500 to 2300, with 420 px on the first screen and 380 px on the second.
    QTest::newRow("title strip half on a screen") << QPoint(1500, 10) << s << QPoint(1500, 10);
    // The screens end at 3200, leaving 50 px in view, which is too little. The window goes to 1920
    // - 800 = 1120, and its height of 10 already fits.
    QTest::newRow("only 50 px of the strip showing") << QPoint(3150, 10) << s << QPoint(1120, 10);
    QTest::newRow("far right") << QPoint(100000, 100000) << s << QPoint(1120, 450);
    QTest::newRow("far left and up") << QPoint(-5000, -3000) << s << QPoint(0, 0);
    QTest::newRow("title above the screens") << QPoint(200, -20) << s << QPoint(200, 0);
    // The second screen is 1000 high, so a title at 1010 is below it although the first screen
    // reaches 1050. The new place is 1920 - 800 = 1120 and 1050 - 600 = 450.
    QTest::newRow("below the shorter screen") << QPoint(2500, 1010) << s << QPoint(1120, 450);
    // 1920 - 4000 is negative, so the top left corner wins and the title stays within reach.
    QTest::newRow("larger than the screen") << QPoint(90000, 40) << QSize(4000, 3000) << QPoint(0, 0);
}

void TstSettings::placementOnScreens()
{
    QFETCH(QPoint, stored);
    QFETCH(QSize, size);
    QFETCH(QPoint, placed);
    // The screens are passed in as plain rectangles, so the result does not depend on the display
    // the test runs on.
    const QRect primary(0, 0, 1920, 1050);
    const QList<QRect> screens{primary, QRect(1920, 0, 1280, 1000)};
    QCOMPARE(WindowPlacement::visiblePosition(stored, size, screens, primary), placed);
}

void TstSettings::storedPositionOffScreen_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::newRow("far right and down") << QPoint(100000, 100000);
    QTest::newRow("far left and up") << QPoint(-40000, -40000);
}

void TstSettings::storedPositionOffScreen()
{
    // A position saved on a screen that is no longer there opens on the screen the user has.
    QFETCH(QPoint, stored);
    // @Size and @Point are the forms in which QSettings stores a QSize and a QPoint in an INI
    // file.
    writeStore(QStringLiteral("[MainWindow]\nsize=@Size(640 480)\npos=@Point(%1 %2)\n")
                   .arg(stored.x())
                   .arg(stored.y()));
    w = newWindow(0);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Only the title strip has to be on the screen. Its width comes from the window itself, which
    // may have become wider than the stored 640.
    QVERIFY2(screen.contains(QRect(w->pos(), QSize(w->width(), WindowPlacement::TitleStripHeight))),
             qPrintable(QStringLiteral("%1,%2 on %3,%4 %5x%6")
                            .arg(w->pos().x()).arg(w->pos().y())
                            .arg(screen.x()).arg(screen.y()).arg(screen.width()).arg(screen.height())));
}

// Only the numbers of selectable levels are accepted; others and plain text give the default 4. 3
// lies between valid numbers, so a mere range check would not be enough.
void TstSettings::storedLogLevel_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("errors") << "16" << 16;
    QTest::newRow("trace") << "1" << 1;
    QTest::newRow("critical") << "32" << 32;
    QTest::newRow("not a level") << "3" << 4;
    QTest::newRow("fatal has no menu entry") << "64" << 4;
    QTest::newRow("negative") << "-8" << 4;
    QTest::newRow("text") << "debug" << 4;
}

void TstSettings::storedLogLevel()
{
    QFETCH(QString, stored);
    QFETCH(int, expected);
    // QSettings reads keys without a group from the [General] section, so this is the plain
    // log_lvl.
    writeStore(QStringLiteral("[General]\nlog_lvl=%1\n").arg(stored));
    w = newWindow();
    QCOMPARE(OscMainWindowTestAccess(*w).logEngine()->logLevel(), expected);
}

void TstSettings::storedFrameBudget_data()
{
    // Shifting by 20 turns bytes into MiB, the unit of the stored key. Taking the default from the
    // class keeps the rows right if it changes.
    const int def = static_cast<int>(FramesInFlight::defaultMaxBytes() >> 20);
    QTest::addColumn<QString>("store");
    QTest::addColumn<int>("expectedMiB");
    // An empty text means that no store is written at all, so the key is missing rather than
    // empty.
    QTest::newRow("none stored") << QString() << def;
    QTest::newRow("300 MiB") << "[AdcCfg]\nframes_in_flight_mb=300\n" << 300;
    QTest::newRow("smallest") << "[AdcCfg]\nframes_in_flight_mb=16\n" << 16;
    // One below the smallest accepted value gives the default, not 16.
    QTest::newRow("below the smallest") << "[AdcCfg]\nframes_in_flight_mb=15\n" << def;
    QTest::newRow("negative") << "[AdcCfg]\nframes_in_flight_mb=-100\n" << def;
    QTest::newRow("text") << "[AdcCfg]\nframes_in_flight_mb=lots\n" << def;
}

// The budget of the frames in flight is read from the store, shared out equally among the
// workers in use, and written back.
void TstSettings::storedFrameBudget()
{
    QFETCH(QString, store);
    QFETCH(int, expectedMiB);
    if (!store.isEmpty())
        writeStore(store);
    w = newWindow(2);
    {
        OscMainWindowTestAccess a(*w);
        // With 300 MiB and two modules each worker gets 314572800 / 2 = 157286400 bytes. The value
        // is widened to 64 bits before the shift, since 2048 MiB or more would overflow an int.
        for (DevCfgUi *d : a.devUis())
            QCOMPARE(d->dev->maxBytesInFlight(), (qint64(expectedMiB) << 20) / 2);
    }
    closeWindow();
    QSettings s;
    // Closing stores the budget in use, so an unusable stored value is replaced by the default.
    QCOMPARE(s.value(QStringLiteral("AdcCfg/frames_in_flight_mb")).toInt(), expectedMiB);
}

QTEST_MAIN(TstSettings)
#include "tst_settings.moc"
