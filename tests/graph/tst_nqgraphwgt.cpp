// NQGraphWgt's public operations: plots, scales and their signals, linking, settings, drawing.
#include "NQEnvelopePlottable.h"
#include "NQGraphWgt.h"

#include <qcustomplot.h>

#include <QtTest>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The tests expect a graph built without an explicit count to hold this many plots: index 15 is
// the last one accepted, and 16 is used as the first one out of range.
constexpr int plotCount = 16;

// Relative luminance of an sRGB colour, from 0 for black to 1 for white. The three weights add up
// to 1 and alpha is ignored, so a translucent colour is rated as if it were opaque.
double luminance(const QColor &c)
{
    // The channels are gamma encoded and must be made linear before they are weighted. A channel
    // of 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.214; very dark values use the straight
    // segment instead.
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// Searches the widget's children for the plot it draws with, so the tests can compare the drawing
// with what the public getters say. Callers use the result without a null check, so the graph must
// own a QCustomPlot from construction on.
QCustomPlot *plotOf(NQGraphWgt &g)
{
    return g.findChild<QCustomPlot *>();
}

// Waits for the window to be exposed, because the tests that count pixel columns need the axis
// rectangle laid out at its real size.
void showGraph(NQGraphWgt &g, int width = 800, int height = 400)
{
    g.resize(width, height);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
}

// The eight connections the main window makes between its time and extra-bit graphs.
void link(NQGraphWgt &a, NQGraphWgt &b)
{
    // Connecting both ways forms a cycle. It ends because a setter emits only when its value
    // really changes: the echo that comes back finds the same range and stays silent.
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        QObject::connect(from, &NQGraphWgt::xAutoScaleChanged, to, &NQGraphWgt::setXAutoScale);
        // Direct connections run in the order they were made, so the redraw has to be connected
        // after the setter; the other way round it would draw the old state.
        QObject::connect(from, &NQGraphWgt::xAutoScaleChanged, to, &NQGraphWgt::graphUpdate);
        QObject::connect(from, &NQGraphWgt::xScaleChanged, to, &NQGraphWgt::setXScale);
        QObject::connect(from, &NQGraphWgt::xScaleChanged, to, &NQGraphWgt::graphUpdate);
    }
}

// Sample i is slope * i, so ramp(101, 0.5) runs from 0 to 50. n must not be negative, since it is
// converted to an unsigned size.
std::vector<double> ramp(int n, double slope = 1.0)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = slope * i;
    return v;
}

} // namespace

// Most tests follow one pattern: set data and state through the public methods, call
// graphUpdate(), then inspect the child QCustomPlot or a rendered image. The graphs are local to a
// test function, so no graph state passes from one test or data row to the next.
class TestNQGraphWgt : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void construction_data();
    void construction();
    void defaultColoursAreDistinctAndReadable();
    void outOfRangeIndicesAreIgnored_data();
    void outOfRangeIndicesAreIgnored();
    void plotDataCopies();
    void sharedDataDrawsAsCopied();
    void invalidDataClears_data();
    void invalidDataClears();
    void xSignalsOnlyOnRealChange();
    void linkedGraphsFollowWithoutLoops();
    void linkedAutoScaleWithDifferentDataDoesNotRecurse();
    void redrawHandsAtMostTwoPointsPerColumn();
    void resizeRebuildsTheEnvelope();
    void autoScaleFitsEnabledPlots();
    void coloursAndEnablesReachTheDrawing();
    void settingsRoundTrip();
    void malformedSettingsKeepPresentState_data();
    void malformedSettingsKeepPresentState();
    void yTickStepLabelsFixedLevels();
    void markPeaksLabelsTheMaximum();
    void denseEnvelopeIsDrawnWithoutGaps_data();
    void denseEnvelopeIsDrawnWithoutGaps();
    void darkPaletteGivesDarkBackground();
    void themesKeepContrast_data();
    void themesKeepContrast();
    void fixedThemeIgnoresPalette();
    void exportsPngAndPdf();

private:
    // One directory serves the whole run and is removed with the test object. Tests share it, so
    // each file written there needs a name of its own.
    QTemporaryDir tmp;
};

// Qt Test calls this before every test function and every data row; a failure here keeps that test
// from running without a usable directory.
void TestNQGraphWgt::init()
{
    QVERIFY(tmp.isValid());
}

void TestNQGraphWgt::construction_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    QTest::newRow("16") << 16 << 16;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("0 gives one") << 0 << 1;
    QTest::newRow("negative gives one") << -4 << 1;
}

void TestNQGraphWgt::construction()
{
    QFETCH(int, requested);
    QFETCH(int, expected);
    // Mode 0 is passed as a number to pin down that it equals StandardMode, which is compared
    // below.
    NQGraphWgt g(QStringLiteral("TimeGraph"), nullptr, NQGraphWgt::GraphMode(0), requested);
    QCOMPARE(g.name(), QStringLiteral("TimeGraph"));
    QCOMPARE(g.objectName(), QStringLiteral("TimeGraph"));
    QCOMPARE(g.mode(), NQGraphWgt::StandardMode);
    QCOMPARE(g.maxPlotCount(), expected);
    // A new graph starts with its plots enabled, coloured and empty, so a program only has to hand
    // over data to see a curve.
    for (int i = 0; i < expected; ++i) {
        QVERIFY(g.plotIsEnabled(i));
        QVERIFY(g.plotColor(i).isValid());
        QCOMPARE(g.plotSize(i), 0);
    }
    QVERIFY(!g.xAutoScale());
    QVERIFY(!g.yAutoScale());
}

void TestNQGraphWgt::defaultColoursAreDistinctAndReadable()
{
    // Twenty plots are requested so that index 16 exists and the wrap-around of the 16 default
    // colours can be checked at the end.
    NQGraphWgt g(QStringLiteral("G"), nullptr, NQGraphWgt::StandardMode, 20);
    for (int i = 0; i < plotCount; ++i) {
        const QColor c = g.plotColor(i);
        const double l = luminance(c);
        // Contrast is (lighter + 0.05) / (darker + 0.05), with white at 1 and black at 0. Asking
        // for 2.5 against both confines the luminance to about 0.075 to 0.37, so one palette
        // serves light and dark backgrounds.
        const double onWhite = 1.05 / (l + 0.05);
        const double onBlack = (l + 0.05) / 0.05;
        QVERIFY2(onWhite >= 2.5 && onBlack >= 2.5,
                 qPrintable(QStringLiteral("plot %1 %2: %3 / %4").arg(i).arg(c.name()).arg(onWhite).arg(onBlack)));
        for (int j = 0; j < i; ++j) {
            const QColor o = g.plotColor(j);
            // Sum of the channel differences, from 0 to 765. Two colours that differ by 20 in red,
            // green and blue reach the limit of 60 exactly and still pass.
            const int distance = std::abs(c.red() - o.red()) + std::abs(c.green() - o.green()) +
                                 std::abs(c.blue() - o.blue());
            QVERIFY2(distance >= 60, qPrintable(QStringLiteral("plots %1 and %2 look alike").arg(j).arg(i)));
        }
    }
    QCOMPARE(g.plotColor(16), g.plotColor(0)); // plots beyond the palette repeat it
}

void TestNQGraphWgt::outOfRangeIndicesAreIgnored_data()
{
    QTest::addColumn<int>("plot");
    // The rows take the nearest index on either side of the valid range, then the extremes of int,
    // where arithmetic on the index before the range check could overflow.
    QTest::newRow("-1") << -1;
    QTest::newRow("count") << plotCount;
    QTest::newRow("ninth module") << 17;
    QTest::newRow("int min") << std::numeric_limits<int>::min();
    QTest::newRow("int max") << std::numeric_limits<int>::max();
}

void TestNQGraphWgt::outOfRangeIndicesAreIgnored()
{
    QFETCH(int, plot);
    NQGraphWgt g(QStringLiteral("G"));
    // The colours are recorded first, so that a write landing on a wrong plot shows up in the loop
    // below.
    QList<QColor> colours;
    for (int i = 0; i < plotCount; ++i)
        colours << g.plotColor(i);
    const std::vector<double> v = ramp(100);
    g.plotData(plot, v.data(), 100, 1.0, 0.0);
    g.clearPlot(plot);
    g.setPlotColor(plot, Qt::red);
    g.plotEnable(plot, false);
    // For an index it does not have, a getter answers with a neutral value: size 0, an invalid
    // colour, not enabled.
    QCOMPARE(g.plotSize(plot), 0);
    QVERIFY(!g.plotColor(plot).isValid());
    QVERIFY(!g.plotIsEnabled(plot));
    for (int i = 0; i < plotCount; ++i) {
        QCOMPARE(g.plotSize(i), 0);
        QCOMPARE(g.plotColor(i), colours[i]);
        QVERIFY(g.plotIsEnabled(i));
    }
    g.graphUpdate(); // and drawing after all that is harmless
}

void TestNQGraphWgt::plotDataCopies()
{
    NQGraphWgt g(QStringLiteral("G"));
    showGraph(g);
    auto values = std::make_unique<double[]>(50);
    for (int i = 0; i < 50; ++i)
        values[std::size_t(i)] = std::sin(i * 0.3);
    // Sample i lies at x = 10 + 0.5 * i, so the 50 samples run from 10 to 34.5.
    g.plotData(2, values.get(), 50, 0.5, 10.0);
    std::vector<double> expected(values.get(), values.get() + 50);
    // From here on only expected holds the values on the test's side. A graph that had kept the
    // pointer would read freed memory in graphUpdate().
    values.reset(); // the caller frees its array right after the call
    QCOMPARE(g.plotSize(2), 50);
    // The range takes in every sample, and 50 samples are far fewer than the pixel columns, so the
    // raw samples are drawn and can be compared one by one. The QCPGraph index equals the plot
    // index.
    g.setXScale(0.0, 100.0);
    g.graphUpdate();
    QCPGraph *graph = plotOf(g)->graph(2);
    QVERIFY(graph->visible());
    QCOMPARE(graph->dataCount(), 50);
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(graph->data()->at(i)->key, 10.0 + 0.5 * i);
        QCOMPARE(graph->data()->at(i)->value, expected[std::size_t(i)]);
    }
}

void TestNQGraphWgt::invalidDataClears_data()
{
    QTest::addColumn<bool>("nullValues");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("x0");
    const double inf = std::numeric_limits<double>::infinity();
    // Each row spoils one argument and leaves the others valid, so a failing row points at the
    // check that is missing.
    QTest::newRow("null array") << true << 10 << 1.0 << 0.0;
    QTest::newRow("count 0") << false << 0 << 1.0 << 0.0;
    QTest::newRow("count negative") << false << -5 << 1.0 << 0.0;
    QTest::newRow("step 0") << false << 10 << 0.0 << 0.0;
    QTest::newRow("step negative") << false << 10 << -1.0 << 0.0;
    QTest::newRow("step nan") << false << 10 << double(NAN) << 0.0;
    QTest::newRow("first x infinite") << false << 10 << 1.0 << inf;
}

void TestNQGraphWgt::invalidDataClears()
{
    QFETCH(bool, nullValues);
    QFETCH(int, count);
    QFETCH(double, dx);
    QFETCH(double, x0);
    NQGraphWgt g(QStringLiteral("G"));
    const std::vector<double> v = ramp(10);
    // Both plots are filled first. Otherwise an empty plot 0 would prove nothing, and damage to
    // plot 1 would go unseen.
    g.plotData(0, v.data(), 10, 1.0, 0.0);
    g.plotData(1, v.data(), 10, 1.0, 0.0);
    QCOMPARE(g.plotSize(0), 10);
    g.plotData(0, nullValues ? nullptr : v.data(), count, dx, x0);
    QCOMPARE(g.plotSize(0), 0);
    QCOMPARE(g.plotSize(1), 10); // the neighbour keeps its data
    g.graphUpdate();
    // The graph object itself stays, hidden and emptied by the redraw, so plot indices keep
    // matching graph indices.
    QVERIFY(!plotOf(g)->graph(0)->visible());
    QCOMPARE(plotOf(g)->graph(0)->dataCount(), 0);
}

void TestNQGraphWgt::xSignalsOnlyOnRealChange()
{
    NQGraphWgt g(QStringLiteral("G"));
    QSignalSpy scale(&g, &NQGraphWgt::xScaleChanged);
    QSignalSpy autoScale(&g, &NQGraphWgt::xAutoScaleChanged);

    g.setXScale(2.0, 8.0);
    QCOMPARE(scale.count(), 1);
    QCOMPARE(scale.at(0).at(0).toDouble(), 2.0);
    QCOMPARE(scale.at(0).at(1).toDouble(), 8.0);
    g.setXScale(2.0, 8.0);
    g.setXScale(8.0, 2.0); // reversed: the same range
    QCOMPARE(scale.count(), 1);
    // An empty, NaN or infinite range is refused as a whole: nothing is emitted and 2 to 8 stays
    // in force, even where one of the two bounds was valid.
    g.setXScale(5.0, 5.0);
    g.setXScale(NAN, 3.0);
    g.setXScale(0.0, std::numeric_limits<double>::infinity());
    QCOMPARE(scale.count(), 1);
    QCOMPARE(g.xMin(), 2.0);
    QCOMPARE(g.xMax(), 8.0);
    // Reversed bounds are swapped before the comparison with the present range, so 9 and 1 become
    // 1 to 9, which is new and emits once.
    g.setXScale(9.0, 1.0);
    QCOMPARE(scale.count(), 2);
    QCOMPARE(g.xMin(), 1.0);
    QCOMPARE(g.xMax(), 9.0);

    // The mode starts switched off, so this call changes nothing and must not emit. The same holds
    // for the second of the two calls with true below.
    g.setXAutoScale(false); // already off
    QCOMPARE(autoScale.count(), 0);
    g.setXAutoScale(true);
    g.setXAutoScale(true);
    QCOMPARE(autoScale.count(), 1);
    QCOMPARE(autoScale.at(0).at(0).toBool(), true);
    g.setXAutoScale(false);
    QCOMPARE(autoScale.count(), 2);

    g.setYScale(3.0, -3.0); // Y has no signal but the same normalisation
    QCOMPARE(g.yMin(), -3.0);
    QCOMPARE(g.yMax(), 3.0);
}

void TestNQGraphWgt::linkedGraphsFollowWithoutLoops()
{
    NQGraphWgt a(QStringLiteral("TimeGraph")), b(QStringLiteral("DinGraph"));
    link(a, b);
    QSignalSpy aScale(&a, &NQGraphWgt::xScaleChanged), bScale(&b, &NQGraphWgt::xScaleChanged);
    QSignalSpy aAuto(&a, &NQGraphWgt::xAutoScaleChanged), bAuto(&b, &NQGraphWgt::xAutoScaleChanged);

    // The path of one change: a stores 0 to 1000 and emits, b takes it over and emits, and a
    // compares the echo with its own range and stops. That makes one signal from each side.
    a.setXScale(0.0, 1000.0);
    QCOMPARE(b.xMin(), 0.0);
    QCOMPARE(b.xMax(), 1000.0);
    QCOMPARE(aScale.count(), 1);
    QCOMPARE(bScale.count(), 1); // b echoed once, a did not answer again

    b.setXScale(10.0, 20.0);
    QCOMPARE(a.xMin(), 10.0);
    QCOMPARE(a.xMax(), 20.0);
    QCOMPARE(aScale.count(), 2);
    QCOMPARE(bScale.count(), 2);

    // The same path starting from the other graph and for the auto-scale mode, which must travel
    // and stop in the same way.
    b.setXAutoScale(true);
    QVERIFY(a.xAutoScale());
    QCOMPARE(aAuto.count(), 1);
    QCOMPARE(bAuto.count(), 1);
    a.setXAutoScale(false);
    QVERIFY(!b.xAutoScale());
    QCOMPARE(aAuto.count(), 2);
    QCOMPARE(bAuto.count(), 2);
}

void TestNQGraphWgt::linkedAutoScaleWithDifferentDataDoesNotRecurse()
{
    NQGraphWgt a(QStringLiteral("TimeGraph")), b(QStringLiteral("DinGraph"));
    link(a, b);
    const std::vector<double> v = ramp(1000);
    a.plotData(0, v.data(), 1000, 1.0, 0.0);   // X 0 .. 999
    b.plotData(0, v.data(), 500, 1.0, 100.0);  // X 100 .. 599
    QSignalSpy aScale(&a, &NQGraphWgt::xScaleChanged), bScale(&b, &NQGraphWgt::xScaleChanged);
    // The link switches b to auto scale as well. If a fit emitted xScaleChanged, a would push 0 to
    // 999 onto b, b's redraw would fit back to 100 to 599 and push that onto a, and the two would
    // never settle.
    a.setXAutoScale(true);
    a.graphUpdate();
    b.graphUpdate();
    // Each fits its own data; fitting is not broadcast, so neither drives the other in circles.
    QCOMPARE(a.xMin(), 0.0);
    QCOMPARE(a.xMax(), 999.0);
    QCOMPARE(b.xMin(), 100.0);
    QCOMPARE(b.xMax(), 599.0);
    QCOMPARE(aScale.count(), 0);
    QCOMPARE(bScale.count(), 0);
}

void TestNQGraphWgt::redrawHandsAtMostTwoPointsPerColumn()
{
    NQGraphWgt g(QStringLiteral("G"));
    showGraph(g, 900, 300);
    // A fixed seed gives the same samples in every run, so a failure can be repeated.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(1'000'000);
    for (double &x : v)
        x = dist(rng);
    for (int p = 0; p < 3; ++p)
        g.plotData(p, v.data(), int(v.size()), 1e-3, 0.0);
    g.plotEnable(2, false);
    g.setXScale(0.0, 1000.0);
    g.graphUpdate();
    QCustomPlot *plot = plotOf(g);
    // Columns are counted in device pixels: an axis rectangle 800 wide at a pixel ratio of 2 has
    // 1600 columns to fill.
    const int columns = int(std::lround(plot->axisRect()->width() * plot->devicePixelRatioF()));
    QVERIFY(columns > 500);
    // Whatever the widget draws with underneath (graphs of raw points, envelope columns of a
    // minimum and a maximum each), it hands over at most two points per column for each of the
    // two shown plots, and the extremes survive the reduction.
    int points = 0;
    double lo = 0, hi = 0;
    // A reduced plot arrives as a band whose columns carry a minimum and a maximum each, hence two
    // points per column. The loop after this one adds the plots drawn as raw points, so the total
    // holds whichever way a plot is drawn.
    for (NQEnvelopePlottable *bands : g.findChildren<NQEnvelopePlottable *>()) {
        for (const auto &band : bands->bands()) {
            points += 2 * int(band.columns.size());
            for (const auto &col : band.columns) {
                lo = std::min(lo, col.min);
                hi = std::max(hi, col.max);
            }
        }
    }
    for (int k = 0; k < plot->graphCount(); ++k) {
        QCPGraph *graph = plot->graph(k);
        if (!graph->visible())
            continue;
        points += graph->dataCount();
        bool found = false;
        const QCPRange yr = graph->data()->valueRange(found);
        // valueRange() reports through this flag whether there were any points, so a graph left
        // visible without data fails here.
        QVERIFY(found);
        lo = std::min(lo, yr.lower);
        hi = std::max(hi, yr.upper);
    }
    // With 800 columns, two plots at two points each may use up to 3200 points, and the lower
    // bound below asks for 1600. A million samples per plot must shrink to that.
    QVERIFY2(points <= 2 * 2 * columns, qPrintable(QStringLiteral("%1 points on %2 columns").arg(points).arg(columns)));
    QVERIFY(points >= 2 * columns); // every column drawn
    // A million uniform samples between -1 and 1 practically always reach beyond 0.99 both ways.
    // Averaging or skipping samples inside a column would lose these extremes.
    QVERIFY(lo < -0.99 && hi > 0.99);
    // Plots 0 and 1 reduced, the disabled plot 2 nowhere.
    QList<QColor> drawn;
    for (NQEnvelopePlottable *bands : g.findChildren<NQEnvelopePlottable *>())
        for (const auto &band : bands->bands())
            drawn << band.color;
    // The comparison covers order as well: the bands must follow the plot numbers.
    QCOMPARE(drawn, (QList<QColor>{g.plotColor(0), g.plotColor(1)}));
    QVERIFY(!plot->graph(2)->visible());

    // Zoomed in to 300 samples: the raw samples themselves.
    g.setXScale(100.0, 100.3);
    g.graphUpdate();
    QCPGraph *graph = plot->graph(0);
    // At a step of 0.001 the range holds samples 100000 to 100300, which is 301 points. Up to one
    // neighbour on either side is allowed as well, so that the line can run on to the edge of the
    // plot area.
    QVERIFY(graph->dataCount() >= 301 && graph->dataCount() <= 303);
    for (int i = 0; i < graph->dataCount(); ++i) {
        const auto pt = graph->data()->at(i);
        // The index is recovered from the key by rounding, since the division may land just below
        // a whole number and truncation would then pick the sample before.
        const std::size_t index = std::size_t(std::lround(pt->key / 1e-3));
        QCOMPARE(pt->value, v[index]);
    }
}

void TestNQGraphWgt::resizeRebuildsTheEnvelope()
{
    NQGraphWgt g(QStringLiteral("G"));
    showGraph(g, 900, 300);
    std::vector<double> v(500'000);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = std::sin(double(i) * 1e-3);
    g.plotData(0, v.data(), int(v.size()), 1.0, 0.0);
    // The range ends one step past the last sample, which at about 500 samples or more per column
    // still leaves the last column filled.
    g.setXScale(0.0, double(v.size()));
    g.graphUpdate();
    // Both counters read the live state on every call, so the wait below can compare the new width
    // with what has been drawn for it.
    auto columnsDrawn = [&g] {
        int n = 0;
        for (NQEnvelopePlottable *bands : g.findChildren<NQEnvelopePlottable *>())
            for (const auto &band : bands->bands())
                n += int(band.columns.size());
        return n;
    };
    auto deviceColumns = [&g] {
        QCustomPlot *plot = plotOf(g);
        return int(std::lround(plot->axisRect()->width() * plot->devicePixelRatioF()));
    };
    const int wide = deviceColumns();
    QCOMPARE(columnsDrawn(), wide);
    // No call from the program: the widget itself redraws for its new width.
    g.resize(450, 300);
    // Equality alone would hold at once, before the layout has changed. Requiring a clear shrink
    // rules that out: if the area was 840 columns wide, the limit is 560, and a widget 450 pixels
    // wide stays below it at a pixel ratio of 1.
    QVERIFY(QTest::qWaitFor([&] { return deviceColumns() < wide * 2 / 3 && columnsDrawn() == deviceColumns(); }));
}

void TestNQGraphWgt::autoScaleFitsEnabledPlots()
{
    NQGraphWgt g(QStringLiteral("G"));
    showGraph(g);
    const std::vector<double> v = ramp(101, 0.5); // Y 0 .. 50
    g.plotData(0, v.data(), 101, 2.0, -100.0);    // X -100 .. 100
    g.plotData(1, v.data(), 101, 1.0, 500.0);     // X 500 .. 600, disabled below
    g.plotEnable(1, false);
    g.setXAutoScale(true);
    g.setYAutoScale(true);
    g.graphUpdate();
    // X is fitted exactly to the first and last sample of the enabled plot, while Y gets a margin
    // that must stay below 5, a tenth of the data's height of 50.
    QCOMPARE(g.xMin(), -100.0);
    QCOMPARE(g.xMax(), 100.0);
    QVERIFY(g.yMin() < 0.0 && g.yMin() > -5.0);
    QVERIFY(g.yMax() > 50.0 && g.yMax() < 55.0);
    QCOMPARE(plotOf(g)->xAxis->range().lower, -100.0);

    // Enabling alone does not refit; the next graphUpdate() takes the union of both plots, -100 to
    // 600.
    g.plotEnable(1, true);
    g.graphUpdate();
    QCOMPARE(g.xMax(), 600.0);

    // Y follows what is visible: zoom X onto the first half of plot 0 only.
    g.setXAutoScale(false);
    g.setXScale(-100.0, -0.5);
    g.graphUpdate();
    // The last sample inside the range is number 49 at x = -2 with the value 24.5. With a margin
    // that stays below 30, whereas a fit to the whole plot would go beyond 50.
    QVERIFY(g.yMax() < 30.0);
}

void TestNQGraphWgt::coloursAndEnablesReachTheDrawing()
{
    NQGraphWgt g(QStringLiteral("G"));
    showGraph(g);
    const std::vector<double> v = ramp(10);
    g.plotData(4, v.data(), 10, 1.0, 0.0);
    g.setPlotColor(4, QColor(0x12, 0x34, 0x56));
    g.setPlotColor(4, QColor()); // invalid: ignored
    QCOMPARE(g.plotColor(4), QColor(0x12, 0x34, 0x56));
    g.graphUpdate();
    QCOMPARE(plotOf(g)->graph(4)->pen().color(), QColor(0x12, 0x34, 0x56));
    // The getter follows at once, while the drawn graph follows at the next graphUpdate(). A
    // caller that changes plots without a redraw leaves the old picture on screen.
    g.plotEnable(4, false);
    QVERIFY(!g.plotIsEnabled(4));
    QVERIFY(plotOf(g)->graph(4)->visible()); // not before the redraw
    g.graphUpdate();
    QVERIFY(!plotOf(g)->graph(4)->visible());
    QCOMPARE(g.plotSize(4), 10); // hidden, not forgotten
}

void TestNQGraphWgt::settingsRoundTrip()
{
    const QString file = tmp.filePath(QStringLiteral("roundtrip.ini"));
    {
        NQGraphWgt g(QStringLiteral("TimeGraph"));
        g.setXScale(-3.5, 1000.25);
        g.setYScale(-10.0, 10.0);
        g.setXAutoScale(true);
        g.setYAutoScale(false);
        g.setPlotColor(3, QColor(10, 20, 30));
        // The last plot, with an alpha of 128, checks both the end of the stored array and that
        // transparency survives the round trip.
        g.setPlotColor(15, QColor(200, 100, 0, 128));
        g.plotEnable(5, false);
        g.plotEnable(15, false);
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("MainWindow"));
        g.saveSettings(s, g.name());
        // saveSettings() must close every group it opens, or the caller's next keys would end up
        // under the graph's own.
        QCOMPARE(s.group(), QStringLiteral("MainWindow"));
        s.endGroup();
    }
    NQGraphWgt h(QStringLiteral("TimeGraph"));
    // The spies are attached before loading, since the signals are expected from loadSettings()
    // itself.
    QSignalSpy scale(&h, &NQGraphWgt::xScaleChanged), autoScale(&h, &NQGraphWgt::xAutoScaleChanged);
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("MainWindow"));
    h.loadSettings(s, QStringLiteral("TimeGraph"));
    QCOMPARE(s.group(), QStringLiteral("MainWindow"));
    QCOMPARE(h.xMin(), -3.5);
    QCOMPARE(h.xMax(), 1000.25);
    QCOMPARE(h.yMin(), -10.0);
    QCOMPARE(h.yMax(), 10.0);
    QVERIFY(h.xAutoScale());
    QVERIFY(!h.yAutoScale());
    QCOMPARE(h.plotColor(3), QColor(10, 20, 30));
    QCOMPARE(h.plotColor(15), QColor(200, 100, 0, 128));
    // Plots 5 and 15 were switched off before saving; any other result means the entries were
    // stored or read one place off.
    for (int i = 0; i < plotCount; ++i)
        QCOMPARE(h.plotIsEnabled(i), i != 5 && i != 15);
    QCOMPARE(scale.count(), 1); // a linked graph hears the loaded state
    QCOMPARE(autoScale.count(), 1);

    // Another key in the same group is another graph's state: nothing there.
    NQGraphWgt other(QStringLiteral("FftGraph"));
    other.loadSettings(s, QStringLiteral("FftGraph"));
    // With nothing stored under its key the graph keeps its defaults, here compared with those of
    // a freshly built one.
    QCOMPARE(other.plotColor(3), NQGraphWgt(QStringLiteral("x")).plotColor(3));
    QVERIFY(other.plotIsEnabled(5));
}

void TestNQGraphWgt::malformedSettingsKeepPresentState_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("xApplied");
    QTest::addColumn<bool>("autoApplied");
    QTest::addColumn<bool>("colourApplied");
    QTest::addColumn<bool>("enableApplied");
    // In the INI format a backslash separates group levels, and QSettings numbers array entries
    // from 1, so the entry plots\2 belongs to plot index 1. The rows below damage one piece of
    // this text; the four flags say which parts must still be loaded.
    const QString good = QStringLiteral(
        "[MainWindow]\n"
        "G\\version=1\nG\\x_min=5\nG\\x_max=50\nG\\x_auto=true\n"
        "G\\plots\\size=16\nG\\plots\\2\\color=#ff102030\nG\\plots\\2\\enabled=false\n");
    QTest::newRow("well formed") << good << true << true << true << true;
    QTest::newRow("missing") << QString() << false << false << false << false;
    // The version guards the whole block: if it is absent, unknown or unreadable, no value is
    // taken, even though the rest is well formed.
    QTest::newRow("no version") << QString(good).remove(QStringLiteral("G\\version=1\n"))
                                << false << false << false << false;
    QTest::newRow("unknown version") << QString(good).replace(QStringLiteral("version=1"), QStringLiteral("version=7"))
                                     << false << false << false << false;
    QTest::newRow("version not a number") << QString(good).replace(QStringLiteral("version=1"), QStringLiteral("version=x"))
                                          << false << false << false << false;
    QTest::newRow("x_min text") << QString(good).replace(QStringLiteral("x_min=5"), QStringLiteral("x_min=abc"))
                                << false << true << true << true;
    // The text nan converts to a double without an error, so checking the conversion is not
    // enough; the value has to be finite too.
    QTest::newRow("x_min nan") << QString(good).replace(QStringLiteral("x_min=5"), QStringLiteral("x_min=nan"))
                               << false << true << true << true;
    QTest::newRow("empty range") << QString(good).replace(QStringLiteral("x_min=5"), QStringLiteral("x_min=50"))
                                 << false << true << true << true;
    // A stored range of 60 to 50 is refused, unlike in setXScale(), which swaps reversed bounds.
    // The graph keeps the range it had.
    QTest::newRow("reversed range") << QString(good).replace(QStringLiteral("x_min=5"), QStringLiteral("x_min=60"))
                                    << false << true << true << true;
    // QVariant turns any text other than an empty one, 0 or false into true, so maybe would switch
    // auto scale on unless the text is checked strictly.
    QTest::newRow("auto not a bool") << QString(good).replace(QStringLiteral("x_auto=true"), QStringLiteral("x_auto=maybe"))
                                     << true << false << true << true;
    // The fields of one entry are judged separately: a bad colour does not stop the enabled flag
    // beside it from being applied.
    QTest::newRow("colour not a colour") << QString(good).replace(QStringLiteral("#ff102030"), QStringLiteral("#zz"))
                                         << true << true << false << true;
    QTest::newRow("enable not a bool") << QString(good).replace(QStringLiteral("enabled=false"), QStringLiteral("enabled=2"))
                                       << true << true << true << false;
    // The size comes from the file and must not drive a loop or an allocation on its own. Entry 2
    // lies within the graph's plots and is still read.
    QTest::newRow("huge array") << QString(good).replace(QStringLiteral("size=16"), QStringLiteral("size=2000000000"))
                                << true << true << true << true;
    // A negative size means no entries, so colour and enabled flag stay as they were, while the X
    // values outside the array are still applied.
    QTest::newRow("negative array") << QString(good).replace(QStringLiteral("size=16"), QStringLiteral("size=-3"))
                                    << true << true << false << false;
}

void TestNQGraphWgt::malformedSettingsKeepPresentState()
{
    QFETCH(QString, ini);
    QFETCH(bool, xApplied);
    QFETCH(bool, autoApplied);
    QFETCH(bool, colourApplied);
    QFETCH(bool, enableApplied);
    // One file per row: QSettings caches files by name and may not see a rewrite within a second.
    static int row = 0;
    const QString file = tmp.filePath(QStringLiteral("malformed%1.ini").arg(row++));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
    }
    NQGraphWgt g(QStringLiteral("G"));
    g.setXScale(0.0, 1000.0); // as the main window does before loading
    const QColor before = g.plotColor(1);
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("MainWindow"));
    g.loadSettings(s, QStringLiteral("G"));
    QCOMPARE(g.xMin(), xApplied ? 5.0 : 0.0);
    QCOMPARE(g.xMax(), xApplied ? 50.0 : 1000.0);
    QCOMPARE(g.xAutoScale(), autoApplied);
    // Qt reads eight hex digits as alpha, red, green, blue, so #ff102030 is an opaque colour with
    // the channels 0x10, 0x20 and 0x30.
    QCOMPARE(g.plotColor(1), colourApplied ? QColor(0x10, 0x20, 0x30, 0xff) : before);
    // The file stores enabled=false, so an applied entry shows as a disabled plot and a refused
    // one as a plot still enabled.
    QCOMPARE(g.plotIsEnabled(1), !enableApplied);
    for (int i = 2; i < plotCount; ++i)
        QVERIFY(g.plotIsEnabled(i));
}

void TestNQGraphWgt::yTickStepLabelsFixedLevels()
{
    NQGraphWgt g(QStringLiteral("DinGraph"));
    showGraph(g, 600, 300);
    g.setYScale(0.0, 1.0);
    g.graphUpdate();
    // Kept so that the end of the test can show that a step of 0 brings back exactly the automatic
    // ticks.
    const QVector<double> automatic = plotOf(g)->yAxis->tickVector();
    QVERIFY(automatic.size() > 2); // 0, 0.2, 0.4 ... without the property
    g.yTickStep = 1.0;
    g.graphUpdate();
    const QVector<double> ticks = plotOf(g)->yAxis->tickVector();
    QCOMPARE(ticks, (QVector<double>{0.0, 1.0}));
    // Zoomed far out the ticks stay whole multiples of the step, and few.
    g.setYScale(-1e6, 1e6);
    g.graphUpdate();
    const QVector<double> wide = plotOf(g)->yAxis->tickVector();
    // A step of 1 over this range would mean 2,000,001 ticks. The step must therefore grow, but
    // only to whole multiples, or levels such as 0.5 would be labelled.
    QVERIFY(wide.size() >= 2 && wide.size() < 50);
    for (double t : wide)
        QCOMPARE(t, std::round(t));
    g.setYScale(0.0, 1.0);
    g.yTickStep = 0.0;
    g.graphUpdate();
    QCOMPARE(plotOf(g)->yAxis->tickVector(), automatic);
}

void TestNQGraphWgt::markPeaksLabelsTheMaximum()
{
    NQGraphWgt g(QStringLiteral("FftGraph"));
    showGraph(g);
    std::vector<double> spectrum(100000, -120.0);
    // The peak of plot 0 lies at x = 31234 * 5 = 156170, the one of plot 1 at 350000. Plot 2 has
    // the same data as plot 1 but is disabled, so a third marker would give it away.
    spectrum[31234] = -3.0;
    std::vector<double> other(100000, -130.0);
    other[70000] = -20.0;
    g.plotData(0, spectrum.data(), int(spectrum.size()), 5.0, 0.0);
    g.plotData(1, other.data(), int(other.size()), 5.0, 0.0);
    g.plotData(2, other.data(), int(other.size()), 5.0, 0.0);
    g.plotEnable(2, false);
    g.setXScale(0.0, 500000.0);
    g.graphUpdate();
    QVERIFY(g.findChildren<QCPItemTracer *>().isEmpty());

    g.markPeaks = true;
    g.graphUpdate();
    const QList<QCPItemTracer *> tracers = g.findChildren<QCPItemTracer *>();
    QCOMPARE(tracers.size(), 2); // the enabled plots only
    QList<double> ys;
    for (QCPItemTracer *t : tracers) {
        ys << t->position->value();
        const double x = t->position->key();
        // The marker carries a sample's own value, so an exact comparison can tell the two plots
        // apart. Its X may be off by one pixel column, which is 500000 divided by the plot area's
        // width.
        if (t->position->value() == -3.0)
            QVERIFY(std::abs(x - 31234 * 5.0) <= (500000.0 / plotOf(g)->axisRect()->width()));
        else
            QVERIFY(std::abs(x - 70000 * 5.0) <= (500000.0 / plotOf(g)->axisRect()->width()));
    }
    // Sorted because the order in which the markers are found is not part of what is tested.
    std::sort(ys.begin(), ys.end());
    QCOMPARE(ys, (QList<double>{-20.0, -3.0}));

    // A peak outside the visible range is not marked; the highest visible point is.
    g.setXScale(200000.0, 500000.0);
    // The range now starts beyond 156170, which leaves plot 0 with its floor of -120 as the
    // highest visible value, while the peak of plot 1 stays in view.
    g.graphUpdate();
    bool sawPlot0 = false;
    for (QCPItemTracer *t : g.findChildren<QCPItemTracer *>())
        if (t->position->value() == -120.0)
            sawPlot0 = true;
    QVERIFY(sawPlot0);
    g.markPeaks = false;
    g.graphUpdate();
    // findChildren() would also find hidden markers, so switching the option off has to delete
    // them.
    QVERIFY(g.findChildren<QCPItemTracer *>().isEmpty());
}

void TestNQGraphWgt::sharedDataDrawsAsCopied()
{
    // A plot of a shared array looks exactly as a plot of a copy, reduced and zoomed in, and
    // holds the array until it gets other data.
    constexpr int n = 1'000'003;
    auto shared = std::make_shared<double[]>(std::size_t(n));
    for (int i = 0; i < n; ++i)
        shared[std::size_t(i)] = std::sin(i * 0.001) + 0.3 * std::sin(i * 0.37);
    NQGraphWgt copied(QStringLiteral("A")), sharing(QStringLiteral("B"));
    showGraph(copied);
    showGraph(sharing);
    copied.plotData(0, shared.get(), n, 0.5, 1.0);
    // The converted pointer shares ownership with the test's own. The temporary is gone after this
    // statement, so a count of 2 means that the graph holds exactly one reference and made no
    // copy.
    sharing.plotData(0, std::shared_ptr<const double[]>(shared), n, 0.5, 1.0);
    QCOMPARE(shared.use_count(), 2L);
    QCOMPARE(sharing.plotSize(0), n);
    for (NQGraphWgt *g : {&copied, &sharing}) {
        g->setYScale(-1.5, 1.5);
        g->setPlotColor(0, QColor(200, 0, 0));
    }
    // The whole frame (an envelope per column), then 300 samples (the samples themselves).
    for (auto [lo, hi] : {std::pair{1.0, 1.0 + 0.5 * (n - 1)}, std::pair{1000.0, 1150.0}}) {
        // The first range runs from 1 to 500002 and squeezes about a million samples into the
        // columns. The second spans 150 at a step of 0.5, which is 301 samples, so both ways of
        // drawing are compared.
        for (NQGraphWgt *g : {&copied, &sharing}) {
            g->setXScale(lo, hi);
            g->graphUpdate();
        }
        // Compares the rendered images pixel by pixel, which also catches differences that equal
        // sample values would not reveal.
        QCOMPARE(plotOf(sharing)->toPixmap().toImage(), plotOf(copied)->toPixmap().toImage());
    }
    QCPGraph *raw = plotOf(sharing)->graph(0);
    QVERIFY(raw->visible());
    QVERIFY(raw->dataCount() >= 300);
    for (int k = 0; k < raw->dataCount(); ++k) {
        const double x = raw->data()->at(k)->key;
        // Inverts x = 1 + 0.5 * i: the key 1000 belongs to sample 1998.
        const auto i = std::size_t(std::lround((x - 1.0) / 0.5));
        QCOMPARE(raw->data()->at(k)->value, shared[i]);
    }
    sharing.clearPlot(0);
    // The reference is dropped by clearPlot() itself, before any redraw, so a large array does not
    // live on until the next one.
    QCOMPARE(shared.use_count(), 1L);
    // An invalid step clears and lets go as well.
    sharing.plotData(0, std::shared_ptr<const double[]>(shared), n, 0.0, 1.0);
    QCOMPARE(sharing.plotSize(0), 0);
    QCOMPARE(shared.use_count(), 1L);
}

void TestNQGraphWgt::denseEnvelopeIsDrawnWithoutGaps_data()
{
    // Scale 1 draws on the raster target directly; a scaled export takes the path that vector
    // targets (PDF) use, one rectangle per column.
    QTest::addColumn<double>("scale");
    QTest::newRow("screen") << 1.0;
    QTest::newRow("scaled export") << 2.0;
}

void TestNQGraphWgt::denseEnvelopeIsDrawnWithoutGaps()
{
    QFETCH(double, scale);
    NQGraphWgt g(QStringLiteral("G"));
    showGraph(g, 700, 300);
    // The values alternate between -1 and 1. On 700 columns or fewer about 2,850 samples or more
    // share a column at a pixel ratio of 1, so every column contains both extremes and must be
    // filled between them without a gap.
    std::vector<double> v(2'000'003);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = (i % 2) ? 1.0 : -1.0;
    g.plotData(0, v.data(), int(v.size()), 1.0, 0.0);
    g.setPlotColor(0, QColor(255, 0, 0));
    g.setXScale(0.0, double(v.size() - 1));
    g.setYScale(-2.0, 2.0);
    g.graphUpdate();
    QCustomPlot *plot = plotOf(g);
    // A width and height of 0 take the widget's own size; the scale then multiplies the pixels of
    // the image.
    const QImage image = plot->toPixmap(0, 0, scale).toImage();
    // Device pixels: at a device-pixel ratio of 2 every device column must be covered as well.
    const double ratio = image.devicePixelRatio() * scale;
    // An export lays the plot out again and its tick labels may shift the plot area by a few
    // pixels: keep clear of the area's edges.
    const QRect area = plot->axisRect()->rect();
    const int left = int(std::ceil((area.left() + 8) * ratio));
    const int right = int(std::floor((area.right() - 8) * ratio));
    // Makes sure that the scan below covers a useful width and does not pass because the range is
    // empty.
    QVERIFY(right - left > 600);
    int missing = 0;
    for (int x = left; x < right; ++x) {
        // Every pixel column is covered from -1 to 1: look at the middle and near both extremes.
        for (double y : {0.0, 0.9, -0.9}) {
            // coordToPixel() answers in widget pixels and the image is in device pixels, hence the
            // factor. The heights 0.9 and -0.9 stay just inside the extremes, where rounding at
            // the edge of the band does not matter.
            const int py = int(plot->yAxis->coordToPixel(y) * ratio);
            // The match must be exact, so a pixel that is only partly blended with the background
            // counts as uncovered too.
            if (image.pixelColor(x, py) != QColor(255, 0, 0))
                ++missing;
        }
    }
    QVERIFY2(missing == 0, qPrintable(QStringLiteral("%1 uncovered pixels").arg(missing)));
    // Nothing drawn beyond the extremes.
    const int above = int(plot->yAxis->coordToPixel(1.5) * ratio);
    // The height 1.5 lies between the top of the data at 1 and the top of the axis at 2, so curve
    // colour found here would mean that a column is drawn too tall.
    for (int x = left; x < right; ++x)
        QVERIFY(image.pixelColor(x, above) != QColor(255, 0, 0));
}

void TestNQGraphWgt::darkPaletteGivesDarkBackground()
{
    NQGraphWgt g(QStringLiteral("G"));
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(20, 20, 24));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    g.setPalette(dark);
    showGraph(g, 400, 200);
    g.graphUpdate();
    const QImage image = plotOf(g)->toPixmap().toImage();
    const QPoint centre = plotOf(g)->axisRect()->rect().center() * image.devicePixelRatio();
    // No plot has data, so the centre of the plot area shows the palette's Base colour and not a
    // curve.
    QCOMPARE(image.pixelColor(centre), QColor(20, 20, 24));
    const QColor before = g.plotColor(0);
    QCOMPARE(before, NQGraphWgt(QStringLiteral("x")).plotColor(0)); // plot colours do not change
}

// Contrast of two colours in either order, from 1 for equal luminance to 21 for black on white,
// which is 1.05 / 0.05.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void TestNQGraphWgt::themesKeepContrast_data()
{
    QTest::addColumn<int>("theme");
    QTest::addColumn<QColor>("background");
    QTest::newRow("light") << int(NQGraphWgt::LightTheme) << QColor(0xff, 0xff, 0xff);
    QTest::newRow("dark") << int(NQGraphWgt::DarkTheme) << QColor(0x1e, 0x1e, 0x1e);
}

void TestNQGraphWgt::themesKeepContrast()
{
    QFETCH(int, theme);
    QFETCH(QColor, background);
    NQGraphWgt g(QStringLiteral("G"));
    showGraph(g, 400, 200);
    const std::vector<double> v = ramp(100);
    g.plotData(0, v.data(), 100, 1.0, 0.0);
    g.markPeaks = true;
    // graphUpdate() is not called in this test, so setTheme() has to bring the drawing up to date
    // by itself, including the peak label that is counted below.
    g.setTheme(NQGraphWgt::Theme(theme));
    QCOMPARE(int(g.theme()), theme);
    QCOMPARE(g.backgroundColor(), background);

    // What is drawn: the background, and axes, labels, grid, cursors and peak label in the
    // theme's colours.
    QCustomPlot *plot = plotOf(g);
    const QImage image = plot->toPixmap().toImage();
    // Three device pixels in from the corner avoid the axis lines, so the sampled pixel is
    // background.
    const QPoint corner = plot->axisRect()->rect().topLeft() * image.devicePixelRatio()
                          + QPoint(3, 3);
    QCOMPARE(image.pixelColor(corner), background);
    const QColor fg = g.foregroundColor();
    QCOMPARE(plot->xAxis->tickLabelColor(), fg);
    QCOMPARE(plot->yAxis->basePen().color(), fg);
    QCOMPARE(plot->xAxis->grid()->pen().color(), g.gridColor());
    QVERIFY(plot->itemCount() > 0);
    int lines = 0, texts = 0;
    for (int i = 0; i < plot->itemCount(); ++i) {
        // Items of other kinds, such as the peak's tracer, match neither cast and are passed over.
        if (auto *line = qobject_cast<QCPItemStraightLine *>(plot->item(i))) {
            QCOMPARE(line->pen().color(), fg);
            ++lines;
        } else if (auto *text = qobject_cast<QCPItemText *>(plot->item(i))) {
            QCOMPARE(text->color(), fg);
            ++texts;
        }
    }
    QCOMPARE(lines, 2);   // the two cursors
    QVERIFY(texts >= 3);  // read-out, cursor text, peak label

    // Text against background like body text; the grid visible but quieter than the text.
    const double text = contrastRatio(fg, background);
    QVERIFY2(text >= 7.0, qPrintable(QString::number(text)));
    const double grid = contrastRatio(g.gridColor(), background);
    QVERIFY2(grid >= 1.5 && grid < text, qPrintable(QString::number(grid)));
    // Every default curve colour stands out from the background (WCAG 3:1 for graphics).
    for (int i = 0; i < plotCount; ++i) {
        // Stricter than the check of the default colours above: 3:1 against white needs a
        // luminance of at most 0.30, and against the dark background, whose own is about 0.013, at
        // least 0.14.
        const double c = contrastRatio(g.plotColor(i), background);
        QVERIFY2(c >= 3.0, qPrintable(QStringLiteral("plot %1 %2: %3")
                                          .arg(i).arg(g.plotColor(i).name()).arg(c)));
    }
}

void TestNQGraphWgt::fixedThemeIgnoresPalette()
{
    NQGraphWgt g(QStringLiteral("G"));
    QCOMPARE(g.theme(), NQGraphWgt::PaletteTheme);
    g.setTheme(NQGraphWgt::LightTheme);
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(20, 20, 24));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    // The palette changes while a fixed theme is active. The colours must not move, but the
    // palette has to be remembered for the switch back below.
    g.setPalette(dark);
    QCOMPARE(g.backgroundColor(), QColor(Qt::white));
    QCOMPARE(g.foregroundColor(), QColor(Qt::black));
    // Back to following the palette.
    g.setTheme(NQGraphWgt::PaletteTheme);
    QCOMPARE(g.backgroundColor(), QColor(20, 20, 24));
    QCOMPARE(g.foregroundColor(), QColor(230, 230, 230));
    // A value outside the enumeration, as a stored number might be, is turned into PaletteTheme,
    // and theme() reports that and not 7.
    g.setTheme(NQGraphWgt::Theme(7)); // unknown: the palette
    QCOMPARE(g.theme(), NQGraphWgt::PaletteTheme);
}

void TestNQGraphWgt::exportsPngAndPdf()
{
    NQGraphWgt g(QStringLiteral("G"));
    showGraph(g, 640, 320);
    const std::vector<double> v = ramp(1000);
    g.plotData(0, v.data(), 1000, 1.0, 0.0);
    g.setXAutoScale(true);
    g.setYAutoScale(true);
    g.graphUpdate();
    const QString png = tmp.filePath(QStringLiteral("g.png"));
    const QString pdf = tmp.filePath(QStringLiteral("g.pdf"));
    // The requested size differs from the widget's 640 by 320, so the test notices an export that
    // ignores its arguments.
    QVERIFY(g.savePng(png, 500, 250));
    QVERIFY(g.savePdf(pdf));
    QImage image(png);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size() / image.devicePixelRatio(), QSize(500, 250));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // A PDF file begins with these five bytes, which shows that a document was written and not
    // just an empty file.
    QVERIFY(f.read(5) == "%PDF-");
    // The directory does not exist. The export must report the failure through its result and not
    // create the path.
    QVERIFY(!g.savePng(tmp.filePath(QStringLiteral("no/such/dir/g.png"))));
}

QTEST_MAIN(TestNQGraphWgt)
#include "tst_nqgraphwgt.moc"
