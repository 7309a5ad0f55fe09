// The graph display of the main window: frames reaching the graphs and the panel, coalesced and
// throttled redraws, colours and enables from the panel, linked X axes, bad and thinned frames.
#include "AcqTestSupport.h"

#include "NQGraphWgt.h"
#include "NQTableWidget.h"
#include "OscMainWindow.h"
#include "QKvz7.h"
#include "QLedIndicator.h"
#include "SignalParamsPanel.h"
#include "SpectrumControl.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// One frame of a sequence: channel 1 with `size` samples (0: empty), with or without a spectrum,
// its samples and DC figure equal to `tag`.
struct FrameShape
{
    int size;
    bool spectrum;
    double tag;
};

// What plot 0 and the panel's channel row show after the frames, drawn one after the other.
struct Shown
{
    int timePoints = 0;
    int dinPoints = 0;
    int fftPoints = 0;
    QString dc; // text of the DC cell
};
} // namespace
// addColumn() and QFETCH need the list type to be known to the meta-type system. The macro must
// stand at global scope, outside the unnamed namespace, and before the first use.
Q_DECLARE_METATYPE(QList<FrameShape>)

class TstDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void graphSetUp_data();
    void graphSetUp();
    void coalescedFramesShowLikeSequential_data();
    void coalescedFramesShowLikeSequential();
    void redrawIsThrottled();
    void badFrameClearsPlotsAndCounts();
    void thinnedFrameCountsButKeepsPlots();
    void frameOfUnknownModuleIsIgnored();
    void arraysAreReleased();
    void hiddenGraphStillReceivesData();
    void colourAndEnableReachEveryGraph();
    void panelCheckBoxHidesPlots();
    void ninthModuleShownInPanelOnly();
    void xAxesAreLinked();

private:
    Shown shown(int row = 0);
    QKvz7 *addModule(int slotIndex);

    // Holds the settings file for the whole run; the directory is removed together with the test
    // object.
    QTemporaryDir storeDir;
    std::unique_ptr<OscMainWindow> w;
};

void TstDisplay::initTestCase()
{
    QVERIFY(storeDir.isValid());
    AcqTestSupport::useStoreIn(storeDir);
}

// Starts without the settings a previous window may have saved. remove() fails harmlessly when no
// file exists yet. The window is shown because graphSetUp() and hiddenGraphStillReceivesData()
// check isVisible(), which is false while the top-level window is hidden.
void TstDisplay::init()
{
    QFile::remove(AcqTestSupport::storeFile());
    w = std::make_unique<OscMainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
}

void TstDisplay::cleanup()
{
    w->close();
    w.reset();
}

// The window numbers modules in the order they are added: module m owns the panel rows and plots
// 2m and 2m + 1, whatever its slot. The tests use the returned pointer to send frames and never
// delete it.
QKvz7 *TstDisplay::addModule(int slotIndex)
{
    auto *dev = new QKvz7(slotIndex, QStringLiteral("CR0001"), QStringLiteral("KVZ-16"));
    AcqTestSupport::addModule(*w, dev);
    return dev;
}

// One number serves as plot index in the three graphs and as row of the panel, so shown(1) is the
// second channel of the first module.
Shown TstDisplay::shown(int row)
{
    Shown s;
    s.timePoints = AcqTestSupport::graph(*w, QStringLiteral("TimeGraph"))->plotSize(row);
    s.dinPoints = AcqTestSupport::graph(*w, QStringLiteral("DinGraph"))->plotSize(row);
    s.fftPoints = AcqTestSupport::graph(*w, QStringLiteral("FftGraph"))->plotSize(row);
    s.dc = AcqTestSupport::cell(*w, row, SignalParamsPanel::ColDc);
    return s;
}

// The state of a fresh window before any frame. The graph of the extra bit starts hidden.
void TstDisplay::graphSetUp_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");
    QTest::addColumn<double>("yTickStep");
    QTest::addColumn<bool>("markPeaks");
    QTest::addColumn<bool>("visible");
    QTest::newRow("time") << "TimeGraph" << -10.0 << 10.0 << 0.0 << false << true;
    QTest::newRow("extra bit") << "DinGraph" << 0.0 << 1.0 << 1.0 << false << false;
    QTest::newRow("spectrum") << "FftGraph" << -140.0 << 0.0 << 0.0 << true << true;
}

void TstDisplay::graphSetUp()
{
    QFETCH(QString, name);
    QFETCH(double, yMin);
    QFETCH(double, yMax);
    QFETCH(double, yTickStep);
    QFETCH(bool, markPeaks);
    QFETCH(bool, visible);
    NQGraphWgt *g = AcqTestSupport::graph(*w, name);
    QVERIFY(g);
    // The spectrum graph also holds the channels' peak and minimum holds.
    QCOMPARE(g->maxPlotCount(), name == QStringLiteral("FftGraph") ? SpectrumControl::GraphPlots : 16);
    QCOMPARE(g->yMin(), yMin);
    QCOMPARE(g->yMax(), yMax);
    QCOMPARE(g->xMin(), 0.0);
    QCOMPARE(g->xMax(), 1000.0);
    QCOMPARE(g->yTickStep, yTickStep);
    QCOMPARE(g->markPeaks, markPeaks);
    QCOMPARE(g->isVisible(), visible);
}

// The names say what must remain visible. Empty frames clear the plots but keep the figures, and a
// frame without a spectrum leaves the older spectrum in place.
void TstDisplay::coalescedFramesShowLikeSequential_data()
{
    QTest::addColumn<QList<FrameShape>>("frames");
    QTest::newRow("one frame") << QList<FrameShape>{{100, true, 1}};
    QTest::newRow("two frames: the second") << QList<FrameShape>{{100, true, 1}, {60, true, 2}};
    QTest::newRow("frame, then empty: cleared, figures stay")
        << QList<FrameShape>{{100, true, 1}, {0, false, 0}};
    QTest::newRow("empty, then frame") << QList<FrameShape>{{0, false, 0}, {80, true, 3}};
    QTest::newRow("long, then short: older spectrum stays")
        << QList<FrameShape>{{100, true, 1}, {10, false, 2}};
    // The empty frame in the middle clears the spectrum, and the short one brings no new one: 10
    // time points remain and 0 spectrum points.
    QTest::newRow("long, empty, short: no spectrum")
        << QList<FrameShape>{{100, true, 1}, {0, false, 0}, {10, false, 2}};
    // Expected at the end: 14 time points and the DC figure 4 from the last frame, but 40 / 2 + 1
    // = 21 spectrum points from the third.
    QTest::newRow("short, short, long, short")
        << QList<FrameShape>{{10, false, 1}, {12, false, 2}, {40, true, 3}, {14, false, 4}};
    QTest::newRow("long, empty, empty") << QList<FrameShape>{{100, true, 5}, {0, false, 0}, {0, false, 0}};
}

void TstDisplay::coalescedFramesShowLikeSequential()
{
    QFETCH(QList<FrameShape>, frames);
    QKvz7 *dev = addModule(0);

    // Reference: what drawing every frame at once would leave on plot 0 and in the panel.
    Shown expected;
    // Applies the frames in order to a plain record. For {100, with spectrum, 1} followed by {10,
    // without, 2} it ends with 10 time points, 100 / 2 + 1 = 51 spectrum points and a DC figure of
    // 2.
    for (const FrameShape &f : frames) {
        if (f.size == 0) {
            // The DC text is left alone on purpose: an empty frame does not erase the figure.
            expected.timePoints = expected.dinPoints = expected.fftPoints = 0;
            continue;
        }
        expected.timePoints = expected.dinPoints = f.size;
        if (f.spectrum)
            expected.fftPoints = f.size / 2 + 1;
        // Formatted with the locale and two decimals, as the panel does, so the texts can be
        // compared directly.
        expected.dc = QLocale().toString(f.tag, 'f', 2);
    }

    // All frames are sent without a turn of the event loop in between, so they wait for one common
    // redraw. Channel 2 stays empty throughout.
    for (const FrameShape &f : frames) {
        AcqTestSupport::sendFrame(*w, dev,
                                  f.size ? AcqTestSupport::record(0, f.size, f.spectrum, f.tag)
                                         : AcqTestSupport::emptyChannel(0),
                                  AcqTestSupport::record(1, 0, false, 0),
                                  AcqTestSupport::status(0));
    }
    // Nothing is drawn before the redraw.
    QCOMPARE(shown().timePoints, 0);
    QCOMPARE(shown().dc, QString());

    // The number of time points alone is not enough to wait for: in rows ending with an empty
    // frame it is 0 before the redraw too. There the DC figure shows that the redraw has happened.
    QVERIFY(QTest::qWaitFor([&] { return shown().timePoints == expected.timePoints
                                         && shown().dc == expected.dc
                                         && shown().fftPoints == expected.fftPoints; },
                            2000));
    QCOMPARE(shown().dinPoints, expected.dinPoints);
    // The counter includes the empty frames and those that were replaced before they could be
    // drawn.
    QCOMPARE(AcqTestSupport::cell(*w, 0, SignalParamsPanel::ColFrames),
             QLocale().toString(frames.size()));
}

void TstDisplay::redrawIsThrottled()
{
    QKvz7 *dev = addModule(0);
    // The first frame after a quiet spell is drawn at once: by the next turn of the event loop.
    AcqTestSupport::sendFrame(*w, dev, AcqTestSupport::record(0, 50, true, 1),
                              AcqTestSupport::record(1, 50, true, 1), AcqTestSupport::status(0));
    // Sending alone draws nothing, even when the display has been quiet.
    QCOMPARE(shown().timePoints, 0);
    // The interval counts from the redraw, which happens in the next turn of the event loop.
    QElapsedTimer t;
    // Started just before the redraw, so the measured time cannot come out shorter than the real
    // distance between the two redraws.
    t.start();
    QCoreApplication::processEvents();
    QCOMPARE(shown().timePoints, 50);

    // Frames within the interval after a redraw coalesce: the newest is drawn when it is over.
    QTest::qWait(50);
    AcqTestSupport::sendFrame(*w, dev, AcqTestSupport::record(0, 70, true, 2),
                              AcqTestSupport::record(1, 70, true, 2), AcqTestSupport::status(0));
    // The sizes 70 and 80 differ, so it can be told which of the two waiting frames was drawn.
    AcqTestSupport::sendFrame(*w, dev, AcqTestSupport::record(0, 80, true, 3),
                              AcqTestSupport::record(1, 80, true, 3), AcqTestSupport::status(0));
    QCoreApplication::processEvents();
    QCOMPARE(shown().timePoints, 50);
    // Waits for any change and not for 80 itself; a redraw showing the skipped frame of 70 samples
    // would then fail the comparison below.
    QVERIFY(QTest::qWaitFor([&] { return shown().timePoints != 50; }, 2000));
    // The redraw came about 200 ms after the first one and shows the newest frame.
    QVERIFY2(t.elapsed() >= 180, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(shown().timePoints, 80);
    QCOMPARE(shown(1).timePoints, 80);

    // Quiet again for longer than the interval: the next frame is drawn at once again.
    QTest::qWait(250);
    AcqTestSupport::sendFrame(*w, dev, AcqTestSupport::record(0, 90, true, 4),
                              AcqTestSupport::record(1, 90, true, 4), AcqTestSupport::status(0));
    QCoreApplication::processEvents();
    QCOMPARE(shown().timePoints, 90);
}

// Sends a good frame and then a bad one, and follows both through the indicators, the counters,
// the plots and the figures.
void TstDisplay::badFrameClearsPlotsAndCounts()
{
    QKvz7 *dev = addModule(0);
    const QList<QLedIndicator *> leds = AcqTestSupport::moduleLeds(*w, 0);
    QCOMPARE(leds.size(), 3);
    QLedIndicator *barLed = AcqTestSupport::toolBarLed(*w);
    QVERIFY(barLed);

    // Different tags for the two channels show at the end that each row kept its own figure.
    AcqTestSupport::sendFrame(*w, dev, AcqTestSupport::record(0, 100, true, 1.5),
                              AcqTestSupport::record(1, 100, true, 2.5), AcqTestSupport::status(0));
    // Index 1 is the module's frame indicator and index 2 its frame error indicator. The blinking
    // starts while the frame is handled, before any redraw.
    QVERIFY(barLed->isBlinking());
    QVERIFY(leds[1]->isBlinking());
    QVERIFY(!leds[2]->isBlinking());
    QVERIFY(QTest::qWaitFor([&] { return shown().timePoints == 100; }, 2000));
    // The blinking has to end first. Otherwise the checks after the bad frame could not tell
    // whether that frame had started it again.
    QVERIFY(QTest::qWaitFor([&] { return !barLed->isBlinking() && !leds[1]->isBlinking(); }, 2000));

    // A bad frame carries two empty records.
    AcqTestSupport::sendFrame(*w, dev, AcqTestSupport::record(0, 0, false, 0),
                              AcqTestSupport::record(1, 0, false, 0),
                              AcqTestSupport::status(KVZ7_RESULT_TRUNCATED, KVZ7_FRAME_OVERLAP));
    QVERIFY(leds[2]->isBlinking());
    QVERIFY(!barLed->isBlinking());
    QVERIFY(!leds[1]->isBlinking());
    // The good and the bad frame both count, which makes 2; the overlap flag of the bad frame adds
    // the one overlap.
    QCOMPARE(AcqTestSupport::cell(*w, 0, SignalParamsPanel::ColFrames), QStringLiteral("2"));
    QCOMPARE(AcqTestSupport::cell(*w, 0, SignalParamsPanel::ColOverlaps), QStringLiteral("1"));
    QVERIFY(QTest::qWaitFor([&] { return shown().timePoints == 0 && shown(1).timePoints == 0; },
                            2000));
    QCOMPARE(shown().fftPoints, 0);
    QCOMPARE(shown(1).dinPoints, 0);
    // The figures stay as they were.
    QCOMPARE(shown().dc, QLocale().toString(1.5, 'f', 2));
    QCOMPARE(shown(1).dc, QLocale().toString(2.5, 'f', 2));
}

// Default-constructed records with a good status leave the plots untouched, whereas the
// emptyChannel() records in coalescedFramesShowLikeSequential() clear them.
void TstDisplay::thinnedFrameCountsButKeepsPlots()
{
    QKvz7 *dev = addModule(0);
    AcqTestSupport::sendFrame(*w, dev, AcqTestSupport::record(0, 100, true, 1),
                              AcqTestSupport::record(1, 100, true, 1), AcqTestSupport::status(0));
    QVERIFY(QTest::qWaitFor([&] { return shown().timePoints == 100; }, 2000));
    // A good frame the worker sent without arrays because the display lagged.
    NQChFrameParams empty1, empty2;
    empty2.ch = 1;
    for (int i = 0; i < 5; ++i)
        AcqTestSupport::sendFrame(*w, dev, empty1, empty2, AcqTestSupport::status(0));
    // One full frame and five without arrays.
    QCOMPARE(AcqTestSupport::cell(*w, 0, SignalParamsPanel::ColFrames), QStringLiteral("6"));
    // Longer than the redraw interval of about 200 ms, so a redraw caused by these frames would
    // have taken place by now.
    QTest::qWait(300);
    QCOMPARE(shown().timePoints, 100);
    // 100 / 2 + 1 points, the spectrum of the first frame.
    QCOMPARE(shown(1).fftPoints, 51);
}

void TstDisplay::frameOfUnknownModuleIsIgnored()
{
    QKvz7 *dev = addModule(0);
    // Never added to the window, which therefore has no record for it. It lives on the stack of
    // this test.
    QKvz7 stranger(5, QStringLiteral("CR0001"), QStringLiteral("KVZ-16"));
    NQChFrameParams r = AcqTestSupport::record(0, 100, true, 7);
    const QLedIndicator *barLed = AcqTestSupport::toolBarLed(*w);
    AcqTestSupport::sendFrame(*w, &stranger, r, AcqTestSupport::record(1, 100, true, 7),
                              AcqTestSupport::status(0));
    // The count includes `r` itself, so 1 means that the window kept no reference to the samples.
    QCOMPARE(r.data.useCount(), 1L); // nothing kept
    QVERIFY(!barLed->isBlinking());
    QCOMPARE(AcqTestSupport::cell(*w, 0, SignalParamsPanel::ColFrames), QStringLiteral("0"));
    // Waits past the redraw interval, so that a wrongly accepted frame would have become visible.
    QTest::qWait(300);
    QCOMPARE(shown().timePoints, 0);
    QCOMPARE(shown().dc, QString());
    Q_UNUSED(dev);
}

// Follows the reference counts of the shared arrays from arrival to replacement. The test's own
// record always accounts for one. The counts before each wait hold because no event loop runs
// between sending and checking, so no redraw can intervene.
void TstDisplay::arraysAreReleased()
{
    QKvz7 *dev = addModule(0);
    NQChFrameParams a = AcqTestSupport::record(0, 100, true, 1);
    NQChFrameParams b = AcqTestSupport::record(0, 100, true, 2);
    AcqTestSupport::sendFrame(*w, dev, a, AcqTestSupport::record(1, 0, false, 0),
                              AcqTestSupport::status(0));
    QCOMPARE(a.data.useCount(), 2L); // waits for the redraw
    AcqTestSupport::sendFrame(*w, dev, b, AcqTestSupport::record(1, 0, false, 0),
                              AcqTestSupport::status(0));
    // The newer frame replaces the older one: at most one frame per plot is held.
    QCOMPARE(a.data.useCount(), 1L);
    QCOMPARE(a.spectrum.useCount(), 1L);
    QCOMPARE(b.data.useCount(), 2L);
    // Drawn: the window lets go of the record, the graphs share the arrays they show (no copies)
    // until the next frame of the plot is drawn.
    QVERIFY(QTest::qWaitFor([&] { return shown().timePoints == 100; }, 2000));
    QCOMPARE(b.data.useCount(), 2L);
    QCOMPARE(b.din.useCount(), 2L);
    // dBFS: the record's own spectrum, shared by the graph and the spectrum control's record of
    // what it drew.
    QCOMPARE(b.spectrum.useCount(), 3L);
    // Drawing a third frame must make the graphs and the spectrum control drop the arrays of the
    // second one, which leaves the test's own references as the last.
    NQChFrameParams c = AcqTestSupport::record(0, 50, true, 3);
    AcqTestSupport::sendFrame(*w, dev, c, AcqTestSupport::record(1, 0, false, 0),
                              AcqTestSupport::status(0));
    QVERIFY(QTest::qWaitFor([&] { return shown().timePoints == 50; }, 2000));
    QCOMPARE(b.data.useCount(), 1L);
    QCOMPARE(b.din.useCount(), 1L);
    QCOMPARE(b.spectrum.useCount(), 1L);
    QCOMPARE(c.data.useCount(), 2L);
}

// Data must reach a graph while it is hidden, so that showing it again displays the current frame
// without waiting for a new one.
void TstDisplay::hiddenGraphStillReceivesData()
{
    QKvz7 *dev = addModule(0);
    auto *showFft = w->findChild<QAction *>(QStringLiteral("actionShowFFT"));
    QVERIFY(showFft->isChecked());
    // Triggering the checked action unchecks it, which hides the graph.
    showFft->trigger();
    NQGraphWgt *fft = AcqTestSupport::graph(*w, QStringLiteral("FftGraph"));
    QVERIFY(!fft->isVisible());
    AcqTestSupport::sendFrame(*w, dev, AcqTestSupport::record(0, 100, true, 1),
                              AcqTestSupport::record(1, 0, false, 0), AcqTestSupport::status(0));
    QVERIFY(QTest::qWaitFor([&] { return shown().timePoints == 100; }, 2000));
    // The redraw filled the hidden graph: 100 samples give 51 spectrum points.
    QCOMPARE(fft->plotSize(0), 51);
    showFft->trigger();
    QVERIFY(fft->isVisible());
}

// Calls the two slots directly with plot numbers. Plots 2 and 3 are the channels of the second
// module; one is disabled and the other recoloured, and each is checked to be unaffected by the
// change to its neighbour.
void TstDisplay::colourAndEnableReachEveryGraph()
{
    addModule(0);
    addModule(1);
    QVERIFY(QMetaObject::invokeMethod(w.get(), "onColorChanged", Qt::DirectConnection,
                                      Q_ARG(int, 3), Q_ARG(QColor, QColor(12, 34, 56))));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "onPlotEnChanged", Qt::DirectConnection,
                                      Q_ARG(int, 2), Q_ARG(bool, false)));
    for (const char *name : {"TimeGraph", "DinGraph", "FftGraph"}) {
        NQGraphWgt *g = AcqTestSupport::graph(*w, QString::fromLatin1(name));
        QCOMPARE(g->plotColor(3), QColor(12, 34, 56));
        QVERIFY(g->plotColor(2) != QColor(12, 34, 56));
        QVERIFY(!g->plotIsEnabled(2));
        QVERIFY(g->plotIsEnabled(3));
    }
}

// Takes the user's way through the check box in the panel instead of calling the slot. Row 3 is
// the second channel of the second module, and its plot number is the same.
void TstDisplay::panelCheckBoxHidesPlots()
{
    addModule(0);
    addModule(1);
    auto *panel = w->findChild<SignalParamsPanel *>();
    QTableWidgetItem *ch2 = panel->table()->item(3, SignalParamsPanel::ColChannel);
    QVERIFY(ch2);
    ch2->setCheckState(Qt::Unchecked);
    for (const char *name : {"TimeGraph", "DinGraph", "FftGraph"})
        QVERIFY(!AcqTestSupport::graph(*w, QString::fromLatin1(name))->plotIsEnabled(3));
    ch2->setCheckState(Qt::Checked);
    for (const char *name : {"TimeGraph", "DinGraph", "FftGraph"})
        QVERIFY(AcqTestSupport::graph(*w, QString::fromLatin1(name))->plotIsEnabled(3));
}

// The time graph has 16 plots, enough for eight modules with two channels. The ninth owns rows 16
// and 17, which exist in the panel but have no plot there.
void TstDisplay::ninthModuleShownInPanelOnly()
{
    QList<QKvz7 *> devs;
    for (int i = 0; i < 9; ++i)
        devs.append(addModule(i));
    for (int i = 0; i < 9; ++i) {
        // The size is 20 + i on channel 1 and 40 + i on channel 2, different for all sixteen
        // plots, so a frame drawn on the wrong plot is noticed.
        AcqTestSupport::sendFrame(*w, devs[i], AcqTestSupport::record(0, 20 + i, true, i),
                                  AcqTestSupport::record(1, 40 + i, true, i),
                                  AcqTestSupport::status(0));
    }
    // The tag of the ninth module is 8, so its DC text tells when the redraw has reached the last
    // module.
    QVERIFY(QTest::qWaitFor([&] { return shown(16).dc == QLocale().toString(8.0, 'f', 2); },
                            2000));
    QCOMPARE(shown(17).dc, QLocale().toString(8.0, 'f', 2));
    QCOMPARE(AcqTestSupport::cell(*w, 16, SignalParamsPanel::ColFrames), QStringLiteral("1"));
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(shown(2 * i).timePoints, 20 + i);
        QCOMPARE(shown(2 * i + 1).timePoints, 40 + i);
    }
    QCOMPARE(shown(16).timePoints, 0);
}

// The link between the time and extra bit graphs works in both directions, for the limits and for
// auto scaling, and takes effect within the call. The spectrum graph stays out of it and keeps its
// initial range of 0 to 1000.
void TstDisplay::xAxesAreLinked()
{
    NQGraphWgt *time = AcqTestSupport::graph(*w, QStringLiteral("TimeGraph"));
    NQGraphWgt *din = AcqTestSupport::graph(*w, QStringLiteral("DinGraph"));
    NQGraphWgt *fft = AcqTestSupport::graph(*w, QStringLiteral("FftGraph"));
    time->setXScale(2, 7);
    QCOMPARE(din->xMin(), 2.0);
    QCOMPARE(din->xMax(), 7.0);
    din->setXScale(-1, 3);
    QCOMPARE(time->xMin(), -1.0);
    QCOMPARE(time->xMax(), 3.0);
    din->setXAutoScale(true);
    QVERIFY(time->xAutoScale());
    time->setXAutoScale(false);
    QVERIFY(!din->xAutoScale());
    QCOMPARE(fft->xMin(), 0.0);
    QCOMPARE(fft->xMax(), 1000.0);
    QVERIFY(!fft->xAutoScale());
}

QTEST_MAIN(TstDisplay)
#include "tst_display.moc"
