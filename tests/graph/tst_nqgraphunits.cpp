// What a graph tells about its axes and curves: titles with units and SI prefixes, tick labels
// scaled to match, curves named in read-outs and cursors, peak labels clear of each other and of
// the axes, the hover box leaving with the mouse, and fitting X to the data after a user's zoom.
#include "NQGraphInteractor.h"
#include "NQGraphWgt.h"

#include <qcustomplot.h>

#include <QtTest>

#include <cmath>
#include <vector>

class TestNQGraphUnits : public QObject
{
    Q_OBJECT

private slots:
    void axisTitleCarriesThePrefixOfTheRange_data();
    void axisTitleCarriesThePrefixOfTheRange();
    void valuesAreWrittenWithUnits_data();
    void valuesAreWrittenWithUnits();
    void readoutAndCursorsNameTheCurves();
    void peakLabelReadsTheSampleOfTheMaximum();
    void peakLabelsKeepClearOfEachOtherAndTheAxes_data();
    void peakLabelsKeepClearOfEachOtherAndTheAxes();
    void hoverBoxLeavesWithTheMouseAfterADrag();
    void fitFollowsTheDataUntilTheUserZooms();

private:
    static NQAxisUnit timeUnit()
    {
        NQAxisUnit u;
        u.title = QStringLiteral("Время");
        u.unit = QStringLiteral("с");
        u.inverseUnit = QStringLiteral("Гц");
        u.unitPerData = 1e-3; // data in milliseconds
        return u;
    }
};

void TestNQGraphUnits::axisTitleCarriesThePrefixOfTheRange_data()
{
    QTest::addColumn<double>("xMax");       // data units (ms)
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("tickAtMax"); // label of a tick at xMax
    QTest::newRow("100 µs") << 0.1 << QStringLiteral("Время, мкс") << QStringLiteral("100");
    QTest::newRow("6.5 ms") << 6.5536 << QStringLiteral("Время, мс") << QStringLiteral("6.5536");
    QTest::newRow("2 s") << 2000.0 << QStringLiteral("Время, с") << QStringLiteral("2");
    QTest::newRow("exactly 1 ms") << 1.0 << QStringLiteral("Время, мс") << QStringLiteral("1");
}

void TestNQGraphUnits::axisTitleCarriesThePrefixOfTheRange()
{
    QFETCH(double, xMax);
    QFETCH(QString, title);
    QFETCH(QString, tickAtMax);
    NQGraphWgt g(QStringLiteral("TimeGraph"));
    g.resize(600, 300);
    g.setXAxisUnit(timeUnit());
    NQAxisUnit volts;
    volts.title = QStringLiteral("Напряжение");
    volts.unit = QStringLiteral("В");
    g.setYAxisUnit(volts);
    g.setYScale(-10, 10);
    g.setXScale(0.0, xMax);
    g.graphUpdate();
    QCOMPARE(g.xAxisTitle(), title);
    QCOMPARE(g.yAxisTitle(), QStringLiteral("Напряжение, В"));
    QCOMPARE(g.xTickLabel(xMax), tickAtMax);
    // The drawn tick labels are the scaled ones: no power of ten appears on the axis.
    auto *plot = g.findChild<QCustomPlot *>();
    QVERIFY(plot);
    const QVector<QString> labels = plot->xAxis->tickVectorLabels();
    QVERIFY(!labels.isEmpty());
    for (const QString &l : labels)
        QVERIFY2(!l.contains(QChar(0x00B7)), qPrintable(l)); // no "·10ⁿ"
    // Every drawn label is the tick's value in the prefixed unit.
    const double f = std::pow(10.0, -NQAxisUnit::prefixExponent(xMax * 1e-3)) * 1e-3;
    const QVector<double> ticks = plot->xAxis->tickVector();
    for (int i = 0; i < ticks.size(); ++i)
        QVERIFY2(std::abs(labels[i].toDouble() - ticks[i] * f) <= 1e-6 * std::max(1.0, std::abs(ticks[i] * f)),
                 qPrintable(labels[i]));
}

void TestNQGraphUnits::valuesAreWrittenWithUnits_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("si");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("kHz") << QStringLiteral("Гц") << true << 12500.0 << QStringLiteral("12.5 кГц");
    QTest::newRow("MHz") << QStringLiteral("Гц") << true << 5e6 << QStringLiteral("5 МГц");
    QTest::newRow("mV") << QStringLiteral("В") << true << -0.0025 << QStringLiteral("-2.5 мВ");
    QTest::newRow("zero") << QStringLiteral("В") << true << 0.0 << QStringLiteral("0 В");
    QTest::newRow("dB no prefix") << QStringLiteral("дБ") << false << -1200.0 << QStringLiteral("-1200 дБ");
    QTest::newRow("not a number") << QStringLiteral("В") << true << double(NAN) << QStringLiteral("—");
}

void TestNQGraphUnits::valuesAreWrittenWithUnits()
{
    QFETCH(QString, unit);
    QFETCH(bool, si);
    QFETCH(double, value);
    QFETCH(QString, text);
    NQAxisUnit u;
    u.unit = unit;
    u.siPrefix = si;
    QCOMPARE(u.format(value), text);
    // 1/ΔX of a time difference is a frequency.
    QCOMPARE(timeUnit().formatInverse(0.5), QStringLiteral("2 кГц")); // 0.5 ms
    QCOMPARE(timeUnit().formatInverse(0.0), QStringLiteral("—"));
}

void TestNQGraphUnits::readoutAndCursorsNameTheCurves()
{
    NQGraphWgt g(QStringLiteral("TimeGraph"));
    g.resize(800, 400);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.setXAxisUnit(timeUnit());
    NQAxisUnit volts;
    volts.unit = QStringLiteral("В");
    g.setYAxisUnit(volts);
    std::vector<double> v(1000, 0.5);
    g.plotData(0, v.data(), int(v.size()), 0.001, 0.0); // 1 µs steps, 1 ms
    g.plotData(3, v.data(), int(v.size()), 0.001, 0.0);
    g.setPlotName(0, QStringLiteral("KVZ7-0201 к1"));
    g.setXScale(0.0, 1.0);
    g.setYScale(-1, 1);
    g.graphUpdate();
    auto *plot = g.findChild<QCustomPlot *>();
    const QRect area = plot->axisRect()->rect();
    QTest::mouseMove(plot, QPoint(area.left() + area.width() / 2, area.center().y()));
    const QString readout = g.readoutText();
    QVERIFY2(readout.contains(QStringLiteral("KVZ7-0201 к1: 500 мВ")), qPrintable(readout));
    QVERIFY2(readout.contains(QStringLiteral("\n3: 500 мВ")), qPrintable(readout)); // unnamed: number
    QVERIFY2(readout.startsWith(QStringLiteral("X = ")) && readout.contains(QStringLiteral("мкс")),
             qPrintable(readout));

    auto *interactor = g.findChild<NQGraphInteractor *>();
    std::unique_ptr<QMenu> menu(interactor->createContextMenu());
    menu->findChild<QAction *>(QStringLiteral("actionCursors"))->trigger();
    const QString cursors = g.cursorText();
    for (const QString &part : {QStringLiteral("X1 = "), QStringLiteral("X2 = "), QStringLiteral("ΔX = "),
                                QStringLiteral("1/ΔX = "),
                                QStringLiteral("KVZ7-0201 к1: Y1 = 500 мВ, Y2 = 500 мВ, ΔY = 0 В")})
        QVERIFY2(cursors.contains(part), qPrintable(cursors));
    // The cursors sit at a third and two thirds of 1 ms: ΔX 333 µs, 1/ΔX 3 kHz.
    QVERIFY2(cursors.contains(QStringLiteral("ΔX = 333.333 мкс")), qPrintable(cursors));
    QVERIFY2(cursors.contains(QStringLiteral("1/ΔX = 3 кГц")), qPrintable(cursors));
}

// A spectrum graph as the window has it: peaks marked, X in Hz with SI prefixes, Y in dB. Returns
// the X unit, so that a test formats frequencies as the labels do.
static NQAxisUnit markSpectrumPeaks(NQGraphWgt &g)
{
    g.markPeaks = true;
    NQAxisUnit hz;
    hz.unit = QStringLiteral("Гц");
    g.setXAxisUnit(hz);
    NQAxisUnit db;
    db.unit = QStringLiteral("дБ");
    db.siPrefix = false;
    g.setYAxisUnit(db);
    return hz;
}

// A dense spectrum (many samples per pixel column): the label names the frequency of the sample
// that holds the maximum, not the centre of the pixel column it falls in.
void TestNQGraphUnits::peakLabelReadsTheSampleOfTheMaximum()
{
    NQGraphWgt g(QStringLiteral("FftGraph"));
    g.resize(700, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    const NQAxisUnit hz = markSpectrumPeaks(g);
    const int n = 32769; // 5 MHz in steps of 152.6 Hz: about 50 samples per pixel column
    const double df = 5e6 / (n - 1);
    std::vector<double> v(std::size_t(n), -140.0);
    const int at = 245; // 37.39 kHz
    v[std::size_t(at)] = -16.0;
    g.plotData(0, v.data(), n, df, 0.0);
    g.setXScale(0, 5e6);
    g.setYScale(-140, 0);
    g.graphUpdate();
    const QStringList texts = g.peakLabelTexts();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.at(0).startsWith(hz.format(at * df)),
             qPrintable(texts.at(0) + QStringLiteral(" does not start with ") + hz.format(at * df)));

    // A second curve beside it gets a label of its own unless it is left unmarked.
    std::vector<double> beside(v);
    beside[std::size_t(at)] = -12.0;
    g.plotData(1, beside.data(), n, df, 0.0);
    g.graphUpdate();
    QCOMPARE(g.peakLabelTexts().size(), 2);
    QVERIFY(g.plotPeakMarked(1));
    g.setPlotPeakMarked(1, false);
    QVERIFY(!g.plotPeakMarked(1));
    g.graphUpdate();
    QCOMPARE(g.peakLabelTexts(), texts);
}

void TestNQGraphUnits::peakLabelsKeepClearOfEachOtherAndTheAxes_data()
{
    QTest::addColumn<int>("plots");
    QTest::addColumn<double>("peakX");  // where every plot peaks, as a ratio of the X range
    QTest::addColumn<double>("peakY");  // the peak's height, as a ratio of the Y range
    QTest::newRow("four peaks at one place, mid height") << 4 << 0.5 << 0.5;
    QTest::newRow("peaks at the top right corner") << 3 << 1.0 << 1.0;
    QTest::newRow("peaks at the left edge, at the bottom") << 2 << 0.0 << 0.02;
    QTest::newRow("sixteen peaks") << 16 << 0.3 << 0.9;
}

void TestNQGraphUnits::peakLabelsKeepClearOfEachOtherAndTheAxes()
{
    QFETCH(int, plots);
    QFETCH(double, peakX);
    QFETCH(double, peakY);
    NQGraphWgt g(QStringLiteral("FftGraph"));
    g.resize(700, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    markSpectrumPeaks(g);
    const int n = 501;
    for (int p = 0; p < plots; ++p) {
        std::vector<double> v(n, -140.0);
        const int at = std::clamp(int(std::lround(peakX * (n - 1))) + p % 2, 0, n - 1);
        v[std::size_t(at)] = -140.0 + 140.0 * peakY - p * 0.1;
        g.plotData(p, v.data(), n, 10000.0, 0.0);
    }
    g.setXScale(0, 5e6);
    g.setYScale(-140, 0);
    g.graphUpdate();
    const std::vector<QRectF> rects = g.peakLabelRects();
    QVERIFY(!rects.empty());
    const QRectF area = g.plotArea();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        QVERIFY2(area.contains(rects[i]), qPrintable(QStringLiteral("label %1 leaves the plot area").arg(i)));
        for (std::size_t k = i + 1; k < rects.size(); ++k)
            QVERIFY2(!rects[i].intersects(rects[k]), qPrintable(QStringLiteral("labels %1 and %2").arg(i).arg(k)));
    }
    if (plots <= 4)
        QCOMPARE(int(rects.size()), plots); // room for all of a few
}

void TestNQGraphUnits::hoverBoxLeavesWithTheMouseAfterADrag()
{
    NQGraphWgt g(QStringLiteral("TimeGraph"));
    g.resize(600, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    std::vector<double> v(100, 1.0);
    g.plotData(0, v.data(), 100, 1.0, 0.0);
    g.setXScale(0, 99);
    g.graphUpdate();
    auto *plot = g.findChild<QCustomPlot *>();
    const QRect area = plot->axisRect()->rect();
    const QPoint inside = area.center();
    QTest::mouseMove(plot, inside);
    QVERIFY(!g.readoutText().isEmpty());
    // A pan that ends outside the plot area: the box goes with the release.
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseMove(plot, QPoint(area.right() + 20, inside.y()));
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, QPoint(area.right() + 20, inside.y()));
    QVERIFY2(g.readoutText().isEmpty(), qPrintable(g.readoutText()));
    // Leaving while a drag is still going on hides it too.
    QTest::mouseMove(plot, inside + QPoint(5, 5));
    QVERIFY(!g.readoutText().isEmpty());
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, inside);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(plot, &leave);
    QVERIFY(g.readoutText().isEmpty());
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, inside);
}

void TestNQGraphUnits::fitFollowsTheDataUntilTheUserZooms()
{
    NQGraphWgt g(QStringLiteral("TimeGraph"));
    g.resize(600, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QVERIFY(!g.xZoomedByUser());
    QSignalSpy spy(&g, &NQGraphWgt::xScaleChanged);
    g.fitXTo(0, 6.5536);
    QCOMPARE(g.xMax(), 6.5536);
    QCOMPARE(spy.count(), 1);
    // A program's setXScale is not a user's zoom.
    g.setXScale(0, 3);
    QVERIFY(!g.xZoomedByUser());
    auto *interactor = g.findChild<NQGraphInteractor *>();
    interactor->zoom(1.0, 0.5, false);
    QVERIFY(g.xZoomedByUser());
    // Y zoom does not count as an X zoom.
    g.fitXTo(0, 1);
    QVERIFY(!g.xZoomedByUser());
    interactor->zoom(0.0, 0.5, true);
    QVERIFY(!g.xZoomedByUser());
    // A rectangle zoom counts.
    auto *plot = g.findChild<QCustomPlot *>();
    const QRect area = plot->axisRect()->rect();
    QTest::mousePress(plot, Qt::LeftButton, Qt::ShiftModifier, area.center());
    QTest::mouseMove(plot, area.center() + QPoint(60, 30));
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::ShiftModifier, area.center() + QPoint(60, 30));
    QVERIFY(g.xZoomedByUser());
}

QTEST_MAIN(TestNQGraphUnits)
#include "tst_nqgraphunits.moc"
