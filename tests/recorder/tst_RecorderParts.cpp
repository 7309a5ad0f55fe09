// The parts of kvz7-record apart from a run: the dividers behind --adc-freq and --frame-freq, the
// progress texts, and the reading of the window's settings store with bad values in it.
#include "RecorderOptions.h"
#include "RecorderProgress.h"
#include "RecorderSettings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Checks that frequencies split into whole dividers, that progress figures become the expected
// text, and that bad stored settings either fall back to defaults or fail the load. The divider
// tests take their rows from the matching _data slots, which Qt Test runs first. The two store
// tests share one ini file inside a temporary directory, so each deletes it before building its
// own case. That works only because initTestCase, which Qt Test calls before the other slots, has
// pointed the user configuration there.
class tst_RecorderParts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void adcDividers_data();
    void adcDividers();
    void frameDivider_data();
    void frameDivider();
    void progressTexts();
    void settingsOutOfRangeGiveDefaults();
    void settingsCorruptStoreRefused();

private:
    // Has to match the path RecorderSettings works out for itself; the test of out-of-range values
    // compares the two through fileName().
    QString storePath() const { return config.filePath(QStringLiteral("Nevalt/kvz7-osc.ini")); }
    // Removed with its contents when the test object is destroyed, so the user's own settings stay
    // untouched.
    QTemporaryDir config;
};

void tst_RecorderParts::initTestCase()
{
    QVERIFY(config.isValid());
    // Before any QSettings: the user scope follows XDG_CONFIG_HOME.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
}

void tst_RecorderParts::adcDividers_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("div");
    QTest::addColumn<int>("dcm");
    QTest::newRow("10 MHz") << 10e6 << true << 1 << 1;
    QTest::newRow("5 MHz") << 5e6 << true << 2 << 1;
    QTest::newRow("1 MHz") << 1e6 << true << 10 << 1;
    QTest::newRow("3.333 MHz") << 10e6 / 3 << true << 3 << 1;
    // The total division is 10 MHz / 625 kHz = 16, which several pairs would give; the row pins
    // the one with the largest first divider, 8 * 2, rather than 4 * 4 or 1 * 16.
    QTest::newRow("625 kHz") << 625e3 << true << 8 << 2;
    // Both dividers at their upper ends: 10 * 256 = 2560.
    QTest::newRow("lowest") << 10e6 / 2560 << true << 10 << 256;
    QTest::newRow("prime 11") << 10e6 / 11 << true << 1 << 11;
    // 257 is prime, so the only split is 1 * 257, and that is beyond the 256 limit; 11 above still
    // fits as 1 * 11.
    QTest::newRow("prime 257") << 10e6 / 257 << false << 0 << 0;
    QTest::newRow("below") << 1000.0 << false << 0 << 0;
    QTest::newRow("above") << 20e6 << false << 0 << 0;
    QTest::newRow("not a divisor") << 3e6 << false << 0 << 0;
    QTest::newRow("zero") << 0.0 << false << 0 << 0;
    QTest::newRow("negative") << -1e6 << false << 0 << 0;
    QTest::newRow("inf") << qInf() << false << 0 << 0;
    // NaN makes every ordered comparison false, so a check that only looks for too low or too high
    // would let it pass.
    QTest::newRow("nan") << qQNaN() << false << 0 << 0;
}

void tst_RecorderParts::adcDividers()
{
    QFETCH(double, hz);
    QFETCH(bool, ok);
    int div = 0, dcm = 0;
    QCOMPARE(RecorderCommandLine::adcDividers(hz, &div, &dcm), ok);
    if (!ok)
        return;
    // QTEST compares the variable with the current row's column of that name; refused rows have
    // returned before this, so their zeros are only placeholders.
    QTEST(div, "div");
    QTEST(dcm, "dcm");
}

void tst_RecorderParts::frameDivider_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("div"); // 0: refused
    QTest::newRow("1 MHz") << 1e6 << 1;
    QTest::newRow("100 Hz") << 100.0 << 10000;
    QTest::newRow("0.5 Hz") << 0.5 << 2000000;
    QTest::newRow("slowest") << 1e6 / 2e9 << 2000000000;
    // The ratio of 3e9 doesn't fit a 32-bit int, so it has to be refused before any conversion;
    // 2e9 in the row above still fits.
    QTest::newRow("slower") << 1e6 / 3e9 << 0;
    // 1 MHz / 3 kHz is 333.33, not a whole divider.
    QTest::newRow("3 kHz") << 3000.0 << 0;
    QTest::newRow("above") << 2e6 << 0;
}

void tst_RecorderParts::frameDivider()
{
    QFETCH(double, hz);
    QFETCH(int, div);
    int got = 0;
    QCOMPARE(RecorderCommandLine::frameDivider(hz, &got), div != 0);
    if (div != 0)
        QCOMPARE(got, div);
}

void tst_RecorderParts::progressTexts()
{
    QCOMPARE(RecorderProgress::timeText(0.0), QStringLiteral("0:00"));
    // Part seconds round up: 61.2 s counts as 62 s, hence 1:02.
    QCOMPARE(RecorderProgress::timeText(61.2), QStringLiteral("1:02"));
    QCOMPARE(RecorderProgress::timeText(3723.0), QStringLiteral("1:02:03"));
    QCOMPARE(RecorderProgress::timeText(-1.0), QStringLiteral("--"));
    QCOMPARE(RecorderProgress::timeText(qQNaN()), QStringLiteral("--"));

    // Before the first second nothing but the frames is known.
    RecorderProgress::Figures f;
    f.frames = 3;
    f.targetFrames = 100;
    // With nothing dropped the bar line leaves the loss out, while the plain line below prints it
    // even as 0.
    QCOMPARE(RecorderProgress::barLine(f, 10),
             QStringLiteral("[..........] 3/100 кадров  -- МБ/с  осталось --"));
    QCOMPARE(RecorderProgress::plainLine(f),
             QStringLiteral("3/100 кадров, -- МБ/с, осталось --, потеряно 0"));
    f.frames = 50;
    f.fraction = 0.5;
    f.bytesPerSecond = 2.5e6;
    f.secondsLeft = 10.0;
    f.dropped = 2;
    QCOMPARE(RecorderProgress::barLine(f, 10),
             QStringLiteral("[#####.....] 50/100 кадров  2.50 МБ/с  осталось 0:10  потеряно 2"));
    f.fraction = 7.0; // never beyond the bar
    QVERIFY(RecorderProgress::barLine(f, 10).startsWith(QStringLiteral("[##########] ")));
}

void tst_RecorderParts::settingsOutOfRangeGiveDefaults()
{
    QFile::remove(storePath());
    {
        QSettings s(storePath(), QSettings::IniFormat);
        // Too large for a 32-bit int, so frameSize is expected to come back as the default 1000.
        s.setValue(QStringLiteral("AdcCfg/frame_size"), QStringLiteral("99999999999"));
        s.setValue(QStringLiteral("AdcCfg/adc_freq_div"), 11);
        s.setValue(QStringLiteral("AdcCfg/adc_dcm_cnt"), 4);
        s.setValue(QStringLiteral("AdcCfg/intf_transf_rate"), 6);
        s.setValue(QStringLiteral("AdcCfg/afc_correction"), QStringLiteral("maybe"));
        s.setValue(QStringLiteral("AdcCfg/zero_offs_correction"), QStringLiteral("TRUE"));
        s.setValue(QStringLiteral("DevCfg0/Ch1/range"), 5);
        // Text that parses as a double but isn't finite; the level falls back to 0.0, while the
        // ordinary negative level below is kept.
        s.setValue(QStringLiteral("DevCfg0/Ch1/sync_level_h"), QStringLiteral("inf"));
        s.setValue(QStringLiteral("DevCfg0/Ch2/sync_level_l"), -2.5);
        s.setValue(QStringLiteral("DevCfg0/Ch2/en"), false);
        s.setValue(QStringLiteral("DevCfg0/sync mode"), 9);
        s.setValue(QStringLiteral("DevCfg0/group_mode"), 2);
        s.setValue(QStringLiteral("DevCfg1/sync mode"), 8);
        s.setValue(QStringLiteral("last_devs/size"), 100000);
        // QSettings arrays number their entries from 1 in the file, so this is position 0 and
        // pairs with DevCfg0.
        s.setValue(QStringLiteral("last_devs/1/serial"), QStringLiteral("M-1"));
        s.sync();
    }
    RecorderSettings rs;
    // Bad values don't fail the load; each one is replaced on its own and its valid neighbours,
    // such as adc_dcm_cnt = 4, survive.
    QVERIFY2(rs.load(), qPrintable(rs.errorText()));
    QCOMPARE(rs.fileName(), storePath());
    const AcqCommonConfig c = rs.commonConfig();
    QCOMPARE(c.frameSize, 1000);
    QCOMPARE(c.adcFreqDiv, 1);
    QCOMPARE(c.adcDcm, 4);
    QCOMPARE(c.intfTransfRate, 0);
    QCOMPARE(c.afcCorrection, true);
    QCOMPARE(c.zeroOffsCorrection, true);
    // M-1 is listed first: DevCfg0.
    const AcqModuleConfig m = rs.moduleConfig(QStringLiteral("M-1"), 7);
    QCOMPARE(m.channels[0].range, 0);
    QCOMPARE(m.channels[0].syncLevelH, 0.0);
    QCOMPARE(m.channels[1].syncLevelL, -2.5);
    QCOMPARE(m.channels[1].enabled, false);
    QCOMPARE(m.syncMode, 0);
    QCOMPARE(m.groupMode, 2);
    // Not listed: the window's group for its position (the huge count is taken as the most
    // modules that can exist).
    QCOMPARE(rs.moduleConfig(QStringLiteral("M-2"), 0).groupMode, 2);
    QCOMPARE(rs.moduleConfig(QStringLiteral("M-2"), 1).syncMode, 8);
    // Position 5 has no stored group either, which leaves the default sync mode.
    QCOMPARE(rs.moduleConfig(QStringLiteral("M-2"), 5).syncMode, 0);
}

void tst_RecorderParts::settingsCorruptStoreRefused()
{
    QFile::remove(storePath());
    RecorderSettings none;
    // A missing store is a failure too, not a silent run on defaults, and the error text has to
    // name the path.
    QVERIFY(!none.load());
    QVERIFY2(none.errorText().contains(storePath()), qPrintable(none.errorText()));

    QFile f(storePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The section header is never closed, which QSettings reports as a format error, unlike the
    // readable but out-of-range values of the previous test.
    f.write("[AdcCfg\nframe_size=1\n\x01\x02[[[\n");
    f.close();
    RecorderSettings bad;
    QVERIFY(!bad.load());
    QVERIFY2(bad.errorText().contains(storePath()), qPrintable(bad.errorText()));
    QVERIFY(QFile::exists(storePath())); // left where it is for the window to deal with
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_RecorderParts)
#include "tst_RecorderParts.moc"
