// What the user does with the mouse on a graph: zoom, pan, rectangle, auto scale, read-out,
// cursors and the context menu.
#include "NQGraphInteractor.h"
#include "NQGraphWgt.h"

#include <qcustomplot.h>

#include <QtTest>

#include <cmath>
#include <vector>

namespace {

// Drives a real, shown graph widget with synthesized wheel, mouse and leave events, then checks
// the axis ranges, signals and overlay texts that result. A fresh graph with the same three plots
// and fixed scales is built for each test, so no zoom or cursor carries over. Tests turn fractions
// of the plot area into pixels, note the coordinate under a pixel before acting, and compare it
// afterwards. Overlay labels are found by searching the widget's children for a visible text item
// with a given prefix, and a null result means that none is showing.
QCPItemText *visibleTextStartingWith(NQGraphWgt &g, const QString &prefix)
{
    for (QCPItemText *t : g.findChildren<QCPItemText *>())
        if (t->visible() && t->text().startsWith(prefix))
            return t;
    return nullptr;
}

// Angle deltas count eighths of a degree, so 120 is one 15-degree notch, and negative steps turn
// the wheel back. The event is delivered synchronously, so the new range can be read as soon as
// this returns.
void wheel(QWidget *w, QPoint pos, int steps, Qt::KeyboardModifiers mods)
{
    QWheelEvent event(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, 120 * steps),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &event);
}

} // namespace

class TestNQGraphMouse : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, with cleanup()
    // after it.
    void init();
    void cleanup();
    void wheelZoomsXAroundTheCursor_data();
    void wheelZoomsXAroundTheCursor();
    void ctrlWheelZoomsY();
    void dragPansBothAxes();
    void shiftDragZoomsToTheRectangle();
    void doubleClickReturnsToAutoScale();
    void readoutShowsTheEnabledPlots();
    void cursorsMeasureDifferences();
    void contextMenuSwitchesAutoScale();

private:
    // Owns the widget tree. The plot pointer below refers to a child of it and dangles once the
    // graph is reset, until init() finds the new one.
    std::unique_ptr<NQGraphWgt> graph;
    QCustomPlot *plot = nullptr;
    // Plot area in the plot's pixels, captured once at the end of init(). It does not follow later
    // layout changes.
    QRect area;
};

void TestNQGraphMouse::init()
{
    graph = std::make_unique<NQGraphWgt>(QStringLiteral("TimeGraph"));
    graph->resize(800, 400);
    graph->show();
    // Pixel positions are only meaningful once the window is really laid out, so nothing is
    // measured before it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(graph.get()));
    std::vector<double> v(1001);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 2.0 * double(i); // y = 2x
    graph->plotData(0, v.data(), int(v.size()), 1.0, 0.0);
    for (double &y : v)
        y = -y;
    // The buffer was negated in place, so plot 0 still reads y = 2x only if plotData() kept its
    // own values. Plots 1 and 2 both get y = -2x.
    graph->plotData(1, v.data(), int(v.size()), 1.0, 0.0);
    graph->plotData(2, v.data(), int(v.size()), 1.0, 0.0);
    // Has data but is switched off, so a line for plot 2 in a read-out would show that the enabled
    // state was ignored.
    graph->plotEnable(2, false);
    graph->setXScale(0.0, 1000.0);
    graph->setYScale(-2000.0, 2000.0);
    graph->graphUpdate();
    plot = graph->findChild<QCustomPlot *>();
    QVERIFY(plot);
    area = plot->axisRect()->rect();
}

void TestNQGraphMouse::cleanup()
{
    graph.reset();
}

void TestNQGraphMouse::wheelZoomsXAroundTheCursor_data()
{
    // At 0.8 per step, a span of 1000 becomes 800 after one step in, 1250 after one out and 512
    // after three in. With the mouse at X 250, one step in should give about 50 to 850.
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("where"); // fraction of the plot area's width
    QTest::newRow("in, left quarter") << 1 << 0.25;
    QTest::newRow("out, right") << -1 << 0.9;
    QTest::newRow("in three steps, middle") << 3 << 0.5;
}

void TestNQGraphMouse::wheelZoomsXAroundTheCursor()
{
    QFETCH(int, steps);
    QFETCH(double, where);
    graph->setXAutoScale(true);
    graph->graphUpdate();
    const double before = graph->xMax() - graph->xMin();
    const QPoint pos(area.left() + int(area.width() * where), area.center().y());
    // Has to be read before the wheel turns, because the same pixel maps through whatever range
    // the axis has at that moment.
    const double under = plot->xAxis->pixelToCoord(pos.x());
    const double yMin = graph->yMin(), yMax = graph->yMax();
    // Created after automatic X is switched on, so that the setup's own signals are not counted.
    QSignalSpy scale(graph.get(), &NQGraphWgt::xScaleChanged);
    QSignalSpy autoScale(graph.get(), &NQGraphWgt::xAutoScaleChanged);
    wheel(plot, pos, steps, Qt::NoModifier);
    QCOMPARE(autoScale.count(), 1); // the user's zoom ends automatic X
    QCOMPARE(autoScale.at(0).at(0).toBool(), false);
    QCOMPARE(scale.count(), 1);
    QCOMPARE(scale.at(0).at(0).toDouble(), graph->xMin());
    QCOMPARE(scale.at(0).at(1).toDouble(), graph->xMax());
    QVERIFY(qFuzzyCompare(graph->xMax() - graph->xMin(), before * std::pow(NQGraphInteractor::zoomPerStep, steps)));
    QVERIFY(std::abs(plot->xAxis->pixelToCoord(pos.x()) - under) < 1e-6 * before); // the point stays put
    QCOMPARE(graph->yMin(), yMin);
    QCOMPARE(graph->yMax(), yMax);
}

void TestNQGraphMouse::ctrlWheelZoomsY()
{
    // A quarter from the top is about Y 1000, away from the centre, so zooming around the middle
    // would fail. Two steps shrink 4000 to 2560, giving roughly -920 to 1640.
    const QPoint pos(area.center().x(), area.top() + area.height() / 4);
    const double under = plot->yAxis->pixelToCoord(pos.y());
    QSignalSpy scale(graph.get(), &NQGraphWgt::xScaleChanged);
    wheel(plot, pos, 2, Qt::ControlModifier);
    QCOMPARE(scale.count(), 0);
    // QCOMPARE on doubles is a relative comparison, so against 0.0 it accepts nothing but exactly
    // zero.
    QCOMPARE(graph->xMin(), 0.0);
    QCOMPARE(graph->xMax(), 1000.0);
    QVERIFY(qFuzzyCompare(graph->yMax() - graph->yMin(), 4000.0 * 0.8 * 0.8));
    QVERIFY(std::abs(plot->yAxis->pixelToCoord(pos.y()) - under) < 1e-3);
}

void TestNQGraphMouse::dragPansBothAxes()
{
    const QPoint from = area.center();
    const QPoint to = from + QPoint(-120, 40);
    const double x = plot->xAxis->pixelToCoord(from.x());
    const double y = plot->yAxis->pixelToCoord(from.y());
    QSignalSpy scale(graph.get(), &NQGraphWgt::xScaleChanged);
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(plot, from + QPoint(-60, 20));
    QTest::mouseMove(plot, to);
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, to);
    // How many signals a drag sends is left open; only the last one has to match the final range.
    QVERIFY(scale.count() >= 1);
    // What was under the mouse moved with it.
    QVERIFY(std::abs(plot->xAxis->pixelToCoord(to.x()) - x) < 1e-6);
    QVERIFY(std::abs(plot->yAxis->pixelToCoord(to.y()) - y) < 1e-6);
    QVERIFY(qFuzzyCompare(graph->xMax() - graph->xMin(), 1000.0)); // panned, not zoomed
    QCOMPARE(scale.last().at(0).toDouble(), graph->xMin());
}

void TestNQGraphMouse::shiftDragZoomsToTheRectangle()
{
    const QPoint a(area.left() + 100, area.top() + 30);
    const QPoint b(area.left() + 300, area.top() + 130);
    const double x1 = plot->xAxis->pixelToCoord(a.x()), x2 = plot->xAxis->pixelToCoord(b.x());
    // Pixel rows grow downwards while Y grows upwards, so the lower corner b gives the minimum and
    // a the maximum.
    const double y1 = plot->yAxis->pixelToCoord(b.y()), y2 = plot->yAxis->pixelToCoord(a.y());
    QSignalSpy scale(graph.get(), &NQGraphWgt::xScaleChanged);
    QTest::mousePress(plot, Qt::LeftButton, Qt::ShiftModifier, a);
    QTest::mouseMove(plot, b);
    QCOMPARE(graph->xMin(), 0.0); // nothing changes while the rectangle is drawn
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::ShiftModifier, b);
    QCOMPARE(scale.count(), 1);
    QCOMPARE(graph->xMin(), x1);
    QCOMPARE(graph->xMax(), x2);
    QCOMPARE(graph->yMin(), y1);
    QCOMPARE(graph->yMax(), y2);

    // A click with Shift (no real rectangle) changes nothing.
    QTest::mouseClick(plot, Qt::LeftButton, Qt::ShiftModifier, b);
    QCOMPARE(scale.count(), 1);
}

void TestNQGraphMouse::doubleClickReturnsToAutoScale()
{
    QSignalSpy autoScale(graph.get(), &NQGraphWgt::xAutoScaleChanged);
    // Moves X away from the full data first, so that returning to 0 to 1000 is a visible change.
    graph->setXScale(100.0, 200.0);
    QTest::mouseDClick(plot, Qt::LeftButton, Qt::NoModifier, area.center());
    QVERIFY(graph->xAutoScale());
    QVERIFY(graph->yAutoScale());
    QCOMPARE(autoScale.count(), 1);
    QCOMPARE(graph->xMin(), 0.0);
    QCOMPARE(graph->xMax(), 1000.0);
    // The enabled plots span -2000 to 2000, so 5 % of 4000 adds up to 200 on each side. X gets no
    // margin.
    QVERIFY(graph->yMin() <= -2000.0 && graph->yMin() >= -2200.0); // 5 % margins
    QVERIFY(graph->yMax() >= 2000.0 && graph->yMax() <= 2200.0);
}

void TestNQGraphMouse::readoutShowsTheEnabledPlots()
{
    const QPoint pos(area.left() + area.width() / 4, area.center().y());
    // A plain move with no button held, as the mouse tracking delivers it.
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(plot->mapToGlobal(pos)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plot, &move);
    QCPItemText *readout = visibleTextStartingWith(*graph, QStringLiteral("X = "));
    QVERIFY(readout);
    const double x = plot->xAxis->pixelToCoord(pos.x());
    const QString text = readout->text();
    // Samples lie on whole X values, so the read-out takes the nearest one: X 250.3 would show 500
    // for plot 0 and -500 for plot 1.
    QVERIFY2(text.contains(QStringLiteral("\n0: %1").arg(2.0 * std::round(x))), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\n1: %1").arg(-2.0 * std::round(x))), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("\n2: ")), qPrintable(text)); // disabled
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(plot, &leave);
    QVERIFY(!visibleTextStartingWith(*graph, QStringLiteral("X = ")));
}

void TestNQGraphMouse::cursorsMeasureDifferences()
{
    auto *interactor = graph->findChild<NQGraphInteractor *>();
    QVERIFY(interactor);
    // The caller owns the menu, while the cursors belong to the graph. The action toggles, so a
    // second trigger hides the label again.
    std::unique_ptr<QMenu> menu(interactor->createContextMenu());
    auto *cursors = menu->findChild<QAction *>(QStringLiteral("actionCursors"));
    QVERIFY(cursors);
    QVERIFY(!visibleTextStartingWith(*graph, QStringLiteral("X1 = ")));
    cursors->trigger();
    QCPItemText *label = visibleTextStartingWith(*graph, QStringLiteral("X1 = "));
    QVERIFY(label);
    // Drag each cursor from where it was placed (a third and two thirds) onto X 100 and 300.
    const double targets[2] = {100.0, 300.0};
    // Thirds of the 0 to 1000 range set in init(). The press must land on the cursor line,
    // otherwise the drag would pan.
    const double starts[2] = {1000.0 / 3.0, 2000.0 / 3.0};
    for (int c = 0; c < 2; ++c) {
        const QPoint from(int(std::lround(plot->xAxis->coordToPixel(starts[c]))), area.center().y());
        const QPoint to(int(std::lround(plot->xAxis->coordToPixel(targets[c]))), area.center().y());
        QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(plot, to);
        QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, to);
    }
    QCOMPARE(graph->xMin(), 0.0); // dragging a cursor does not pan
    // The mouse moves in whole pixels, each more than one X unit wide here, so a cursor lands near
    // 100 rather than on it. The expected value goes through the same rounding.
    const double x1 = plot->xAxis->pixelToCoord(std::lround(plot->xAxis->coordToPixel(100.0)));
    const double x2 = plot->xAxis->pixelToCoord(std::lround(plot->xAxis->coordToPixel(300.0)));
    const double dx = x2 - x1;
    const QString text = label->text();
    QVERIFY2(text.contains(QStringLiteral("ΔX = %1").arg(QString::number(dx, 'g', 6))), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("1/ΔX = %1").arg(QString::number(1.0 / dx, 'g', 6))), qPrintable(text));
    // Both cursors' X, and for every enabled plot both Y and their difference.
    QVERIFY2(text.contains(QStringLiteral("X1 = %1").arg(QString::number(x1, 'g', 6))), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("X2 = %1").arg(QString::number(x2, 'g', 6))), qPrintable(text));
    // Y comes from the nearest sample, not from the cursor's exact X. Cursors nearest to 100 and
    // 300 give 200, 600 and a difference of 400 on plot 0, and -400 on plot 1.
    const double y1 = 2.0 * std::round(x1), y2 = 2.0 * std::round(x2);
    QVERIFY2(text.contains(QStringLiteral("0: Y1 = %1, Y2 = %2, ΔY = %3").arg(y1).arg(y2).arg(y2 - y1)),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("1: Y1 = %1, Y2 = %2, ΔY = %3").arg(-y1).arg(-y2).arg(y1 - y2)),
             qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("\n2: ")), qPrintable(text));
    cursors->trigger();
    QVERIFY(!visibleTextStartingWith(*graph, QStringLiteral("X1 = ")));
}

void TestNQGraphMouse::contextMenuSwitchesAutoScale()
{
    auto *interactor = graph->findChild<NQGraphInteractor *>();
    QVERIFY(interactor);
    std::unique_ptr<QMenu> menu(interactor->createContextMenu());
    auto *autoX = menu->findChild<QAction *>(QStringLiteral("actionAutoScaleX"));
    auto *autoY = menu->findChild<QAction *>(QStringLiteral("actionAutoScaleY"));
    QVERIFY(autoX && autoY);
    // Setting the X scale by hand in init() leaves automatic X off, so the trigger below switches
    // it on.
    QVERIFY(!autoX->isChecked());
    QSignalSpy autoScale(graph.get(), &NQGraphWgt::xAutoScaleChanged);
    autoX->trigger();
    QVERIFY(graph->xAutoScale());
    QCOMPARE(autoScale.count(), 1);
    autoY->trigger();
    QVERIFY(graph->yAutoScale());
    // The new Y range must apply at once, since the test makes no graphUpdate() call.
    QVERIFY(graph->yMax() <= 2200.0 && graph->yMax() >= 2000.0);
    autoY->trigger();
    QVERIFY(!graph->yAutoScale());
    // The save actions are only looked up, not triggered.
    QVERIFY(menu->findChild<QAction *>(QStringLiteral("actionSavePng")));
    QVERIFY(menu->findChild<QAction *>(QStringLiteral("actionSavePdf")));
}

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestNQGraphMouse)
#include "tst_nqgraphmouse.moc"
