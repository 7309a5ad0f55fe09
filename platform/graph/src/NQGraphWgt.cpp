/*
 * Draws a fixed number of plots of evenly spaced samples in one QCustomPlot, reduced to a minimum
 * and maximum per pixel column where samples are dense. The setters for data, scales, colours,
 * names and units only store into the private state; graphUpdate() turns that state into a
 * picture. It settles the ranges and the axis layout, asks each plot's data for its envelope,
 * routes the result to a line graph or to the shared band plottable, and passes traces and peaks
 * to the overlay. A theme change or a resize runs graphUpdate() by itself. Plot numbers out of
 * range are ignored by the setters and give empty results from the getters.
 */
#include "NQGraphWgt.h"

#include "NQEnvelopePlottable.h"
#include "NQGraphInteractor.h"
#include "NQGraphOverlay.h"
#include "NQGraphPalette.h"
#include "NQPlotData.h"
#include "NQScaledTicker.h"

#include <qcustomplot.h>

#include <QAction>
#include <QEvent>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {

// Written by saveSettings and compared by loadSettings, which ignores a group with any other
// version as a whole.
constexpr int settingsVersion = 1;

// State of one plot. The overlay keeps pointers to data between updates, so a slot must stay at
// its address; the vector of slots is sized once, in the constructor.
struct PlotSlot
{
    NQPlotData data;
    QColor color;
    QString name; // shown in read-outs; empty: the plot number
    bool enabled = true;
    bool peakMarked = true; // labelled by markPeaks
    QCPGraph *graph = nullptr; // owned by the QCustomPlot: the plot when drawn as raw samples
};

// A reversed pair passes, since the scale setters swap it. Equal ends are refused because an axis
// of zero width cannot be drawn or divided into columns.
bool validRange(double lo, double hi)
{
    return std::isfinite(lo) && std::isfinite(hi) && lo != hi;
}

// A plot showing an array it shares with its owner (samples of any kind): only the pyramid is built.
template<typename T>
void sharePlot(PlotSlot *slot, const QString &graph, int plot, std::shared_ptr<const T[]> values,
               int count, double dx, double x0)
{
    if (!slot)
        return;
    // Bad arguments empty the plot instead of leaving the previous curve standing. The step must
    // be positive because the lookup of samples by X divides by it and relies on X growing with
    // the index.
    if (!values || count <= 0 || !std::isfinite(dx) || !(dx > 0.0) || !std::isfinite(x0)) {
        slot->data.clear();
        return;
    }
    try {
        slot->data.share(std::move(values), std::size_t(count), dx, x0);
    } catch (const std::bad_alloc &) {
        // share() takes the array before it allocates the pyramid, so a failure can leave the
        // levels half sized; clearing makes the slot a consistent empty plot again.
        slot->data.clear();
        qWarning("NQGraphWgt %s: no memory for the pyramid of %d points of plot %d", qPrintable(graph),
                 count, plot);
    }
}

// Strict reading of stored values: a text that is not a number or a boolean is malformed, where
// QVariant's own conversions would quietly give 0 or true.
bool readDouble(const QVariant &v, double &out)
{
    // A missing key arrives as an invalid QVariant. On every failure `out` keeps its old value, so
    // callers must test the result before using it.
    if (!v.isValid())
        return false;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // The texts "nan" and "inf" can convert successfully, so the finite test is needed besides
    // `ok`.
    if (!ok || !std::isfinite(d))
        return false;
    out = d;
    return true;
}

bool readBool(const QVariant &v, bool &out)
{
    // Depending on the storage a boolean comes back typed or as text, so both are read; text is
    // matched without regard to case or surrounding spaces.
    if (v.typeId() == QMetaType::Bool) {
        out = v.toBool();
        return true;
    }
    const QString s = v.toString().trimmed().toLower();
    if (s == QLatin1String("true") || s == QLatin1String("1")) {
        out = true;
        return true;
    }
    if (s == QLatin1String("false") || s == QLatin1String("0")) {
        out = false;
        return true;
    }
    return false;
}

} // namespace

class NQGraphWgt::Private
{
public:
    QString name;
    GraphMode mode = StandardMode;
    QCustomPlot *plot = nullptr; // child widget
    NQEnvelopePlottable *bands = nullptr; // owned by the plot: every plot drawn reduced
    std::vector<PlotSlot> plots;
    // Visible ranges, kept with lo < hi by the setters and the fits. These are the reference; the
    // axes of the QCustomPlot are overwritten from them at each graphUpdate().
    double xLo = 0.0, xHi = 1.0, yLo = 0.0, yHi = 1.0;
    bool xAuto = false, yAuto = false;
    std::unique_ptr<NQGraphOverlay> overlay;
    NQGraphInteractor *interactor = nullptr; // child object
    QSharedPointer<NQScaledTicker<QCPAxisTicker>> xTicker;
    QSharedPointer<NQScaledTicker<QCPAxisTicker>> autoTicker;
    QSharedPointer<NQScaledTicker<QCPAxisTickerFixed>> fixedTicker;
    NQAxisUnit xUnit, yUnit;
    // Only stored here: set by markXZoomedByUser() and cleared by a successful fitXTo(); drawing
    // does not read it.
    bool xZoomedByUser = false;
    // Scratch buffers of buildCurves, kept as members so that their memory is reused from plot to
    // plot and from one update to the next.
    std::vector<NQPlotData::Column> columnData;
    QVector<QCPGraphData> graphData;
    // Guards graphUpdate() against being entered again while it runs.
    bool updating = false;
    // True from the first resize event until the deferred update runs, so a burst of resizes leads
    // to one rebuild.
    bool resizeUpdatePending = false;
    Theme theme = PaletteTheme;
    QColor bg, fg, grid; // the frame colours in use
    QList<QPointer<QAction>> extraActions;

    PlotSlot *slotAt(int plot)
    {
        // The sign is tested before the cast, because a negative number cast to std::size_t would
        // become a huge index. Callers must test for nullptr.
        return plot >= 0 && std::size_t(plot) < plots.size() ? &plots[std::size_t(plot)] : nullptr;
    }
    const PlotSlot *slotAt(int plot) const
    {
        return plot >= 0 && std::size_t(plot) < plots.size() ? &plots[std::size_t(plot)] : nullptr;
    }
    // Result of one buildCurves pass. The limits start inverted, so yLo <= yHi holds only once a
    // finite value has been seen; with no data or only NaN it stays false.
    struct Curves
    {
        double yLo = std::numeric_limits<double>::infinity();
        double yHi = -std::numeric_limits<double>::infinity();
        std::vector<NQGraphOverlay::Trace> traces;
        std::vector<NQGraphOverlay::Peak> peaks;
    };

    int columns() const;
    void fitX();
    // Axis titles with the prefix that fits the visible ranges, tick labels scaled to match.
    void applyUnits();
    void layoutNow();
    // Hand every enabled plot, reduced for `columns` pixel columns, to its raw graph or to the band
    // plottable, and gather the extremes, traces and peaks.
    void buildCurves(int columns, bool withPeaks, Curves &curves);
};

int NQGraphWgt::Private::columns() const
{
    // Before the first layout the axis rectangle may have no usable width; the widget's width, or
    // at least 100, then stands in so that the column count stays reasonable.
    int width = plot->axisRect()->width();
    if (width < 2)
        width = std::max(plot->width(), 100);
    // Columns are counted in device pixels: an area 600 wide at a pixel ratio of 1.5 gives 900
    // columns, so the curves use the full resolution of the screen.
    return std::max(1, int(std::lround(width * plot->devicePixelRatioF())));
}

NQGraphWgt::NQGraphWgt(const QString &name, QWidget *parent, GraphMode mode, int plotCount)
    : QWidget(parent), d(std::make_unique<Private>())
{
    d->name = name;
    Q_UNUSED(mode); // the only mode there is; anything else means the same
    d->mode = StandardMode;
    setObjectName(name);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d->plot = new QCustomPlot(this);
    layout->addWidget(d->plot);
    d->plot->setPlottingHint(QCP::phFastPolylines, true);
    d->plot->setPlottingHint(QCP::phCacheLabels, true);
    d->plot->xAxis->grid()->setSubGridVisible(false);
    d->plot->yAxis->grid()->setSubGridVisible(false);
    d->plot->xAxis->setRange(d->xLo, d->xHi);
    d->plot->yAxis->setRange(d->yLo, d->yHi);
    d->xTicker = QSharedPointer<NQScaledTicker<QCPAxisTicker>>::create();
    d->plot->xAxis->setTicker(d->xTicker);
    d->autoTicker = QSharedPointer<NQScaledTicker<QCPAxisTicker>>::create();
    d->plot->yAxis->setTicker(d->autoTicker);
    d->fixedTicker = QSharedPointer<NQScaledTicker<QCPAxisTickerFixed>>::create();
    // Multiples of the step when zoomed far out: a step of 1 on a range of millions must not ask
    // for millions of labels.
    d->fixedTicker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);

    // Created before the graphs: plots zoomed in to raw samples are drawn over the dense ones.
    d->bands = new NQEnvelopePlottable(d->plot->xAxis, d->plot->yAxis);
    // At least one plot exists even when plotCount is zero or negative.
    d->plots.resize(std::size_t(std::max(1, plotCount)));
    for (std::size_t i = 0; i < d->plots.size(); ++i) {
        PlotSlot &slot = d->plots[i];
        slot.color = NQGraphPalette::plotColor(int(i));
        slot.graph = d->plot->addGraph();
        slot.graph->setAdaptiveSampling(false); // the data handed over are already reduced
        slot.graph->setLineStyle(QCPGraph::lsLine);
        // Hidden until buildCurves finds the plot zoomed in far enough to be drawn as raw samples.
        slot.graph->setVisible(false);
    }

    // The order matters: the interactor is given the overlay's pointer, and applyTheme() colours
    // both the plot and the overlay, so they must exist by then.
    d->overlay = std::make_unique<NQGraphOverlay>(d->plot);
    d->interactor = new NQGraphInteractor(this, d->plot, d->overlay.get());
    applyTheme();
}

NQGraphWgt::~NQGraphWgt()
{
    // The mouse handling and the plot go before the private state they call into.
    delete d->interactor;
    // Deleting a child detaches it from its parent, so QWidget's destructor, which runs after the
    // private state is gone, does not delete it a second time.
    delete d->plot;
}

QString NQGraphWgt::name() const { return d->name; }
NQGraphWgt::GraphMode NQGraphWgt::mode() const { return d->mode; }
int NQGraphWgt::maxPlotCount() const { return int(d->plots.size()); }

double NQGraphWgt::xMin() const { return d->xLo; }
double NQGraphWgt::xMax() const { return d->xHi; }
double NQGraphWgt::yMin() const { return d->yLo; }
double NQGraphWgt::yMax() const { return d->yHi; }
bool NQGraphWgt::xAutoScale() const { return d->xAuto; }
bool NQGraphWgt::yAutoScale() const { return d->yAuto; }

void NQGraphWgt::setXScale(double min, double max)
{
    if (!validRange(min, max))
        return;
    // setXScale(10, 2) stores 2 .. 10 and emits the signal with the ordered values.
    if (min > max)
        std::swap(min, max);
    // An unchanged range emits nothing, which ends the ping-pong between graphs that pass their X
    // scale to each other. The new range is stored before the signal for the same reason: a call
    // coming back finds it already set.
    if (min == d->xLo && max == d->xHi)
        return;
    d->xLo = min;
    d->xHi = max;
    emit xScaleChanged(min, max);
}

void NQGraphWgt::setYScale(double min, double max)
{
    if (!validRange(min, max))
        return;
    if (min > max)
        std::swap(min, max);
    // Unlike X, the Y range has no signal, so there is no need to test for a change.
    d->yLo = min;
    d->yHi = max;
}

void NQGraphWgt::setXAutoScale(bool on)
{
    if (on == d->xAuto)
        return;
    // Stored before the signal, so a slot that calls back with the same value returns at once. The
    // fit itself happens in the next graphUpdate().
    d->xAuto = on;
    emit xAutoScaleChanged(on);
}

void NQGraphWgt::setYAutoScale(bool on)
{
    d->yAuto = on;
}

void NQGraphWgt::plotData(int plot, const double *values, int count, double dx, double x0)
{
    PlotSlot *slot = d->slotAt(plot);
    if (!slot)
        return;
    if (!values || count <= 0 || !std::isfinite(dx) || !(dx > 0.0) || !std::isfinite(x0)) {
        slot->data.clear();
        return;
    }
    try {
        // Copies the samples, so the caller may reuse or free its array as soon as this returns.
        // The curve changes on screen only with the next graphUpdate().
        slot->data.assign(values, std::size_t(count), dx, x0);
    } catch (const std::bad_alloc &) {
        // Frames of millions of samples on every plot of every graph can exhaust memory: lose
        // this plot's picture, not the program.
        slot->data.clear();
        qWarning("NQGraphWgt %s: no memory for %d points of plot %d", qPrintable(d->name), count, plot);
    }
}

void NQGraphWgt::plotData(int plot, std::shared_ptr<const double[]> values, int count, double dx, double x0)
{
    // The array is kept by reference count, not copied, and its extremes are computed once during
    // this call. Samples changed afterwards would no longer match them, so new data need a new
    // array or a new call.
    sharePlot(d->slotAt(plot), d->name, plot, std::move(values), count, dx, x0);
}

void NQGraphWgt::plotData(int plot, std::shared_ptr<const quint8[]> values, int count, double dx, double x0)
{
    sharePlot(d->slotAt(plot), d->name, plot, std::move(values), count, dx, x0);
}

void NQGraphWgt::clearPlot(int plot)
{
    if (PlotSlot *slot = d->slotAt(plot))
        slot->data.clear();
}

int NQGraphWgt::plotSize(int plot) const
{
    const PlotSlot *slot = d->slotAt(plot);
    return slot ? int(slot->data.size()) : 0;
}

void NQGraphWgt::setPlotColor(int plot, QColor color)
{
    PlotSlot *slot = d->slotAt(plot);
    // An invalid colour is ignored, so the slot keeps the one it has.
    if (slot && color.isValid())
        slot->color = color;
}

QColor NQGraphWgt::plotColor(int plot) const
{
    const PlotSlot *slot = d->slotAt(plot);
    return slot ? slot->color : QColor();
}

void NQGraphWgt::setPlotName(int plot, const QString &name)
{
    if (PlotSlot *slot = d->slotAt(plot))
        slot->name = name;
}

QString NQGraphWgt::plotName(int plot) const
{
    const PlotSlot *slot = d->slotAt(plot);
    return slot ? slot->name : QString();
}

void NQGraphWgt::setXAxisUnit(const NQAxisUnit &unit) { d->xUnit = unit; }
void NQGraphWgt::setYAxisUnit(const NQAxisUnit &unit) { d->yUnit = unit; }
NQAxisUnit NQGraphWgt::xAxisUnit() const { return d->xUnit; }
NQAxisUnit NQGraphWgt::yAxisUnit() const { return d->yUnit; }
QString NQGraphWgt::xAxisTitle() const { return d->plot->xAxis->label(); }
QString NQGraphWgt::yAxisTitle() const { return d->plot->yAxis->label(); }
QString NQGraphWgt::xTickLabel(double x) const
{
    // Uses the same exponent and factor as applyUnits(), so the text agrees with the axis labels.
    // It reads the stored range, which runs ahead of the drawn axis between a setXScale() and the
    // next graphUpdate().
    return QString::number(x * d->xUnit.tickFactor(d->xUnit.axisExponent(d->xLo, d->xHi)), 'g', 6);
}

bool NQGraphWgt::xZoomedByUser() const { return d->xZoomedByUser; }
void NQGraphWgt::markXZoomedByUser() { d->xZoomedByUser = true; }

void NQGraphWgt::fitXTo(double min, double max)
{
    if (!validRange(min, max))
        return;
    // Cleared even when the range is already the current one, where setXScale() returns early; an
    // invalid range leaves the mark as it was.
    d->xZoomedByUser = false;
    setXScale(min, max);
}

void NQGraphWgt::setCursorsVisible(bool on)
{
    d->overlay->setCursorsVisible(on);
    // The cursors have their own layer, so switching them needs no graphUpdate().
    d->overlay->repaint();
}

bool NQGraphWgt::cursorsVisible() const { return d->overlay->cursorsVisible(); }

QString NQGraphWgt::readoutText() const { return d->overlay->readoutText(); }
QString NQGraphWgt::cursorText() const { return d->overlay->cursorText(); }
std::vector<QRectF> NQGraphWgt::peakLabelRects() const { return d->overlay->peakLabelRects(); }
QStringList NQGraphWgt::peakLabelTexts() const { return d->overlay->peakLabelTexts(); }
QRect NQGraphWgt::plotArea() const { return d->plot->axisRect()->rect(); }

void NQGraphWgt::plotEnable(int plot, bool en)
{
    // A disabled plot keeps its data, so enabling it again needs no new plotData() call, only a
    // graphUpdate().
    if (PlotSlot *slot = d->slotAt(plot))
        slot->enabled = en;
}

bool NQGraphWgt::plotIsEnabled(int plot) const
{
    const PlotSlot *slot = d->slotAt(plot);
    return slot && slot->enabled;
}

void NQGraphWgt::setPlotPeakMarked(int plot, bool marked)
{
    if (PlotSlot *slot = d->slotAt(plot))
        slot->peakMarked = marked;
}

bool NQGraphWgt::plotPeakMarked(int plot) const
{
    const PlotSlot *slot = d->slotAt(plot);
    return slot && slot->peakMarked;
}

void NQGraphWgt::Private::fitX()
{
    // Inverted limits let the first plot set both. Plots covering 0 .. 10 and 5 .. 20 give 0 ..
    // 20; with no enabled plot holding data, neither test below passes and the old range stays.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    double step = 1.0;
    for (const PlotSlot &slot : plots) {
        if (!slot.enabled || slot.data.isEmpty())
            continue;
        lo = std::min(lo, slot.data.firstX());
        hi = std::max(hi, slot.data.lastX());
        step = slot.data.step();
    }
    // One sample at X 5 with a step of 0.5 gives 4.5 .. 5.5, since a range of zero width could not
    // be shown.
    if (lo == hi) { // a single point: show a step around it
        lo -= step;
        hi += step;
    }
    if (lo < hi) { // fitted silently: see setXAutoScale
        xLo = lo;
        xHi = hi;
    }
}

void NQGraphWgt::Private::applyUnits()
{
    const int ex = xUnit.axisExponent(xLo, xHi);
    xTicker->factor = xUnit.tickFactor(ex);
    plot->xAxis->setLabel(xUnit.axisTitle(ex));
    const int ey = yUnit.axisExponent(yLo, yHi);
    // Both Y tickers get the factor, so it is right whichever of them graphUpdate() has installed.
    autoTicker->factor = fixedTicker->factor = yUnit.tickFactor(ey);
    plot->yAxis->setLabel(yUnit.axisTitle(ey));
    overlay->setUnits(xUnit, yUnit);
}

void NQGraphWgt::Private::layoutNow()
{
    // Tick labels decide the margins and so the width of the plot area in pixels; settle them now
    // so that the curves are reduced for the columns they will really be drawn on.
    plot->plotLayout()->update(QCPLayoutElement::upPreparation);
    // The phases build on each other: preparation makes the tick labels, margins measures them,
    // layout assigns the rectangles. Ranges, tickers and titles must therefore be set before this
    // is called.
    plot->plotLayout()->update(QCPLayoutElement::upMargins);
    plot->plotLayout()->update(QCPLayoutElement::upLayout);
}

namespace {
// X of the first sample holding the maximum of envelope column c; fallback when it has none.
double sampleXOfMax(const NQPlotData &data, double xLo, double xHi, int columns, int c, double fallback)
{
    // columnStart() applies the same snapping and clamping as envelope(), so these are exactly the
    // samples from which column c was reduced. The end of a column is the start of the next.
    const std::size_t first = data.columnStart(xLo, xHi, columns, c);
    const std::size_t last = data.columnStart(xLo, xHi, columns, c + 1);
    // An index equal to `last` means that nothing finite has been found yet; no sample in the
    // range can have it.
    std::size_t best = last;
    double top = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        const double v = data.sample(i);
        // The strict comparison keeps the first of equal maxima: for 1, NaN, 4, 4 starting at
        // index 100, best ends at 102 and the result is firstX + 102 steps.
        if (std::isfinite(v) && (best == last || v > top)) {
            best = i;
            top = v;
        }
    }
    return best == last ? fallback : data.firstX() + data.step() * double(best);
}
} // namespace

void NQGraphWgt::Private::buildCurves(int columns, bool withPeaks, Curves &curves)
{
    // Results and bands are emptied first, because graphUpdate() may call this twice in one pass
    // and the second run must replace the first, not add to it.
    curves = Curves();
    bands->clearBands();
    for (std::size_t i = 0; i < plots.size(); ++i) {
        PlotSlot &slot = plots[i];
        const bool shown = slot.enabled && !slot.data.isEmpty();
        if (!shown) {
            slot.graph->setVisible(false);
            // The slot keeps its samples; only the copy inside the graph is dropped, so a hidden
            // plot holds no stale points.
            slot.graph->data()->clear();
            continue;
        }
        // True means the columns are single samples: with 1000 columns, up to 2000 samples in
        // range are drawn raw and 2001 are reduced. It is also true, with no columns, when no
        // sample falls in the range.
        const bool raw = slot.data.envelope(xLo, xHi, columns, columnData);
        NQGraphOverlay::Peak peak{0.0, -std::numeric_limits<double>::infinity(), slot.color};
        int peakColumn = -1;
        for (std::size_t k = 0; k < columnData.size(); ++k) {
            const NQPlotData::Column &col = columnData[k];
            // A column made only of NaN has NaN extremes and marks a gap; it must not touch the
            // limits.
            if (std::isfinite(col.min))
                curves.yLo = std::min(curves.yLo, col.min);
            if (std::isfinite(col.max)) {
                curves.yHi = std::max(curves.yHi, col.max);
                // Raw output includes one neighbouring sample beyond each edge, so that the line
                // runs to the border. Such a sample counts for the Y limits but cannot be the
                // peak, because its marker would lie outside the plot area.
                if (col.max > peak.y && col.x >= xLo && col.x <= xHi) {
                    peak = {col.x, col.max, slot.color};
                    peakColumn = int(k);
                }
            }
        }
        // An envelope column stands at its centre X; the peak is labelled at the X of the sample
        // that holds the maximum, so the label reads the same frequency as the sample itself.
        if (!raw && peakColumn >= 0)
            peak.x = sampleXOfMax(slot.data, xLo, xHi, columns, peakColumn, peak.x);
        slot.graph->setVisible(raw);
        if (raw) {
            graphData.resize(qsizetype(columnData.size()));
            // For raw samples min and max are the same value, so either one gives the curve.
            for (std::size_t k = 0; k < columnData.size(); ++k)
                graphData[qsizetype(k)] = QCPGraphData(columnData[k].x, columnData[k].max);
            slot.graph->setPen(QPen(slot.color, 1.0));
            slot.graph->setAntialiased(true);
            // The flag tells QCustomPlot that the points are already sorted and spares it the
            // sort; X rises with the index because the step is positive.
            slot.graph->data()->set(graphData, true);
        } else {
            // The last argument is the width of one column in X units: a range of 0 .. 10 on 1000
            // columns gives 0.01.
            bands->addBand(slot.color, columnData, (xHi - xLo) / columns);
            slot.graph->data()->clear();
        }
        const QString name = slot.name.isEmpty() ? QString::number(i) : slot.name;
        // The overlay reads values through this pointer until the next setTraces(), so the
        // read-out can follow the mouse without another pass over the curves.
        curves.traces.push_back({int(i), name, slot.color, &slot.data});
        // A plot without a finite sample in view still has its peak at minus infinity and gets no
        // marker.
        if (withPeaks && slot.peakMarked && std::isfinite(peak.y))
            curves.peaks.push_back(peak);
    }
}

void NQGraphWgt::graphUpdate()
{
    if (d->updating) // a linked graph's signal arriving while this one draws
        return;
    d->updating = true;
    QCustomPlot *plot = d->plot;

    if (d->xAuto)
        d->fitX();
    // Both axes take the stored ranges before units and layout, since the tick labels, and with
    // them the margins, follow from the ranges.
    plot->xAxis->setRange(d->xLo, d->xHi);
    plot->yAxis->setRange(d->yLo, d->yHi);
    // A positive step asks for labels at fixed distances; zero, a negative value, NaN or infinity
    // selects automatic ticks.
    if (std::isfinite(yTickStep) && yTickStep > 0.0) {
        d->fixedTicker->setTickStep(yTickStep);
        if (plot->yAxis->ticker() != d->fixedTicker)
            plot->yAxis->setTicker(d->fixedTicker);
    } else if (plot->yAxis->ticker() != d->autoTicker) {
        plot->yAxis->setTicker(d->autoTicker);
    }
    d->applyUnits();
    d->layoutNow();
    int columns = d->columns();
    Private::Curves curves;
    d->buildCurves(columns, markPeaks, curves);

    // Without any finite sample the test fails and the last Y range stays.
    if (d->yAuto && curves.yLo <= curves.yHi) {
        double margin = (curves.yHi - curves.yLo) * 0.05;
        // Extremes 2 and 12 get a margin of 0.5, giving 1.5 .. 12.5. A flat curve has no height to
        // take it from: at 5 it is shown on 4.5 .. 5.5, at 0 on -1 .. 1.
        if (margin == 0.0)
            margin = curves.yLo != 0.0 ? std::abs(curves.yLo) * 0.1 : 1.0;
        d->yLo = curves.yLo - margin;
        d->yHi = curves.yHi + margin;
        plot->yAxis->setRange(d->yLo, d->yHi);
        d->applyUnits();
        // New Y labels may change the plot area's width; the extremes stay those of the same samples.
        d->layoutNow();
        // The curves are rebuilt only when the width really changed, as this is the costly part.
        // The Y range is not fitted again, so the layout cannot go round in circles.
        if (d->columns() != columns) {
            columns = d->columns();
            d->buildCurves(columns, markPeaks, curves);
        }
    }

    // The overlay comes after the last layout, because peak labels are placed in pixels, and after
    // applyUnits(), because setTraces() writes the cursor text in the current units.
    d->overlay->setTraces(std::move(curves.traces));
    d->overlay->setPeaks(curves.peaks);
    // The buffers are drawn now, while the painting on screen waits for the event loop, so several
    // updates in a row share one repaint.
    plot->replot(QCustomPlot::rpQueuedRefresh);
    d->updating = false;
}

void NQGraphWgt::saveSettings(QSettings &settings, const QString &key) const
{
    settings.beginGroup(key);
    settings.setValue(QStringLiteral("version"), settingsVersion);
    settings.setValue(QStringLiteral("x_min"), d->xLo);
    settings.setValue(QStringLiteral("x_max"), d->xHi);
    settings.setValue(QStringLiteral("x_auto"), d->xAuto);
    settings.setValue(QStringLiteral("y_min"), d->yLo);
    settings.setValue(QStringLiteral("y_max"), d->yHi);
    settings.setValue(QStringLiteral("y_auto"), d->yAuto);
    settings.beginWriteArray(QStringLiteral("plots"), int(d->plots.size()));
    for (std::size_t i = 0; i < d->plots.size(); ++i) {
        settings.setArrayIndex(int(i));
        // Written as #AARRGGBB text, which keeps the transparency and can be read back by
        // loadSettings().
        settings.setValue(QStringLiteral("color"), d->plots[i].color.name(QColor::HexArgb));
        settings.setValue(QStringLiteral("enabled"), d->plots[i].enabled);
    }
    settings.endArray();
    settings.endGroup();
}

void NQGraphWgt::loadSettings(QSettings &settings, const QString &key)
{
    settings.beginGroup(key);
    bool versionOk = false;
    const int version = settings.value(QStringLiteral("version")).toInt(&versionOk);
    if (!versionOk || version != settingsVersion) {
        // Each exit must close the group, or the caller's later keys would land inside it.
        settings.endGroup();
        return;
    }
    double lo, hi;
    bool on;
    // A range is taken only as a whole: if one end is missing, malformed or not below the other,
    // the present range stays. Going through the setters keeps their checks and signals; drawing
    // is left to the caller's graphUpdate().
    if (readDouble(settings.value(QStringLiteral("x_min")), lo) &&
        readDouble(settings.value(QStringLiteral("x_max")), hi) && lo < hi)
        setXScale(lo, hi);
    if (readBool(settings.value(QStringLiteral("x_auto")), on))
        setXAutoScale(on);
    if (readDouble(settings.value(QStringLiteral("y_min")), lo) &&
        readDouble(settings.value(QStringLiteral("y_max")), hi) && lo < hi)
        setYScale(lo, hi);
    if (readBool(settings.value(QStringLiteral("y_auto")), on))
        setYAutoScale(on);
    const int stored = settings.beginReadArray(QStringLiteral("plots"));
    // Entries beyond this graph's plots are skipped, and plots beyond the stored entries keep
    // their colour and state.
    for (int i = 0; i < std::min(stored, maxPlotCount()); ++i) {
        settings.setArrayIndex(i);
        const QVariant color = settings.value(QStringLiteral("color"));
        if (color.typeId() == QMetaType::QString && QColor::isValidColorName(color.toString()))
            setPlotColor(i, QColor::fromString(color.toString()));
        if (readBool(settings.value(QStringLiteral("enabled")), on))
            plotEnable(i, on);
    }
    settings.endArray();
    settings.endGroup();
}

void NQGraphWgt::setExtraMenuActions(const QList<QAction *> &actions)
{
    // The actions stay owned by the caller. Guarded pointers are stored, so an action deleted
    // later turns null and extraMenuActions() leaves it out.
    d->extraActions.clear();
    for (QAction *a : actions)
        d->extraActions.append(a);
}

QList<QAction *> NQGraphWgt::extraMenuActions() const
{
    QList<QAction *> out;
    for (const QPointer<QAction> &a : d->extraActions)
        if (a)
            out.append(a.data());
    return out;
}

bool NQGraphWgt::savePng(const QString &fileName, int width, int height)
{
    // Draws the curves as the last graphUpdate() reduced them, for the columns of the widget and
    // not for the given width.
    return d->plot->savePng(fileName, width, height);
}

bool NQGraphWgt::savePdf(const QString &fileName, int width, int height)
{
    return d->plot->savePdf(fileName, width, height);
}

void NQGraphWgt::setTheme(Theme theme)
{
    switch (theme) {
    case LightTheme:
    case DarkTheme:
        d->theme = theme;
        break;
    // Any value other than the two fixed themes falls back to following the widget palette.
    default:
        d->theme = PaletteTheme;
        break;
    }
    applyTheme();
    graphUpdate();
}

NQGraphWgt::Theme NQGraphWgt::theme() const
{
    return d->theme;
}

QColor NQGraphWgt::backgroundColor() const
{
    return d->bg;
}

QColor NQGraphWgt::foregroundColor() const
{
    return d->fg;
}

QColor NQGraphWgt::gridColor() const
{
    return d->grid;
}

void NQGraphWgt::applyTheme()
{
    switch (d->theme) {
    case LightTheme:
        d->bg = NQGraphPalette::lightBackground;
        d->fg = NQGraphPalette::lightForeground;
        break;
    case DarkTheme:
        d->bg = NQGraphPalette::darkBackground;
        d->fg = NQGraphPalette::darkForeground;
        break;
    default:
        d->bg = NQGraphPalette::background(palette());
        d->fg = NQGraphPalette::foreground(palette());
        break;
    }
    // White and black give a grid level of (255 * 3 + 0) / 4 = 191; the dark theme's 30 and 230
    // give 80.
    d->grid = NQGraphPalette::grid(d->bg, d->fg);
    const QColor bg = d->bg;
    const QColor fg = d->fg;
    const QColor grid = d->grid;
    QCustomPlot *plot = d->plot;
    plot->setBackground(bg);
    // The secondary axes are coloured too, so they match the theme if they are shown.
    for (QCPAxis *axis : {plot->xAxis, plot->yAxis, plot->xAxis2, plot->yAxis2}) {
        axis->setBasePen(QPen(fg));
        axis->setTickPen(QPen(fg));
        axis->setSubTickPen(QPen(fg));
        axis->setTickLabelColor(fg);
        axis->setLabelColor(fg);
        axis->grid()->setPen(QPen(grid, 1.0, Qt::DotLine));
        axis->grid()->setZeroLinePen(QPen(grid, 1.0, Qt::SolidLine));
    }
    d->overlay->setThemeColors(bg, fg);
}

void NQGraphWgt::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The envelope depends on the number of pixel columns: rebuild it once the new size settles.
    if (d->resizeUpdatePending)
        return;
    d->resizeUpdatePending = true;
    // The zero delay lets pending resize events pass first. Having `this` as context cancels the
    // call if the widget is destroyed before it fires, and the flag is cleared before the update
    // so that a resize during it is not lost.
    QTimer::singleShot(0, this, [this] {
        d->resizeUpdatePending = false;
        graphUpdate();
    });
}

void NQGraphWgt::changeEvent(QEvent *event)
{
    // With a fixed theme this sets the same colours again; only the palette theme picks up new
    // ones.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyTheme();
    QWidget::changeEvent(event);
}
