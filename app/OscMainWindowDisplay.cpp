// Graph display: the three graphs, frames reaching them, throttled redraws, colours and enables
// kept in step with the parameters panel.
#include "OscMainWindow.h"
#include "ui_OscMainWindow.h"

#include "FrameHandOver.h"
#include "NQGraphWgt.h"
#include "QLedIndicator.h"
#include "SignalParamsPanel.h"
#include "SpectrumControl.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <QVBoxLayout>

namespace {
// Redraws are limited to one per this interval, however fast frames come.
constexpr int GraphUpdateDelayMs = 200;
// The time and spectrum graphs share the height equally; the extra-bit graph (0 or 1 only) gets
// half their share, so it is never the tallest.
constexpr int MainGraphStretch = 2;
constexpr int DinGraphStretch = 1;
constexpr int MinGraphHeight = 180;
constexpr int MinDinGraphHeight = 100;

NQAxisUnit axisUnit(const QString &title, const QString &unit, double unitPerData = 1.0,
                    const QString &inverseUnit = QString(), bool siPrefix = true)
{
    NQAxisUnit u;
    u.title = title;
    u.unit = unit;
    u.unitPerData = unitPerData;
    u.inverseUnit = inverseUnit;
    u.siPrefix = siPrefix;
    return u;
}

// X of the time and extra-bit graphs is plotted in milliseconds.
NQAxisUnit timeAxis()
{
    return axisUnit(OscMainWindow::tr("Время"), OscMainWindow::tr("с"), 1e-3, OscMainWindow::tr("Гц"));
}

NQAxisUnit voltsAxis()
{
    return axisUnit(OscMainWindow::tr("Напряжение"), OscMainWindow::tr("В"));
}

NQAxisUnit codesAxis()
{
    return axisUnit(OscMainWindow::tr("Код АЦП"), QString());
}

NQGraphWgt *makeGraph(const QString &name, double yMin, double yMax, int plots = 16)
{
    auto *g = new NQGraphWgt(name, nullptr, NQGraphWgt::StandardMode, plots);
    g->setYScale(yMin, yMax);
    g->setXScale(0, 1000);
    return g;
}

// The time and extra-bit graphs share their X axis: a change on one is applied to the other and
// redrawn there at once. The graphs emit only for a real change, so the two directions do not echo.
void linkXAxis(NQGraphWgt *a, NQGraphWgt *b)
{
    QObject::connect(a, &NQGraphWgt::xAutoScaleChanged, b, &NQGraphWgt::setXAutoScale);
    QObject::connect(a, &NQGraphWgt::xAutoScaleChanged, b, &NQGraphWgt::graphUpdate);
    QObject::connect(a, &NQGraphWgt::xScaleChanged, b, &NQGraphWgt::setXScale);
    QObject::connect(a, &NQGraphWgt::xScaleChanged, b, &NQGraphWgt::graphUpdate);
}
} // namespace

void OscMainWindow::setupGraphs()
{
    auto *layout = new QVBoxLayout;

    timeGraph = makeGraph(QStringLiteral("TimeGraph"), -10, 10);
    timeGraph->setMinimumHeight(MinGraphHeight);
    layout->addWidget(timeGraph, MainGraphStretch);
    graphs.append(timeGraph);

    dinGraph = makeGraph(QStringLiteral("DinGraph"), 0, 1);
    dinGraph->yTickStep = 1.0; // the extra bit is 0 or 1: label exactly these two levels
    dinGraph->setMinimumHeight(MinDinGraphHeight);
    layout->addWidget(dinGraph, DinGraphStretch);
    graphs.append(dinGraph);
    linkXAxis(timeGraph, dinGraph);
    linkXAxis(dinGraph, timeGraph);

    // Besides the channels' 16 plots, their peak and minimum holds (SpectrumControl).
    fftGraph = makeGraph(QStringLiteral("FftGraph"), -140, 0, SpectrumControl::GraphPlots);
    fftGraph->setMinimumHeight(MinGraphHeight);
    fftGraph->markPeaks = true; // label the spectral peak
    layout->addWidget(fftGraph, MainGraphStretch);
    graphs.append(fftGraph);

    setAxisUnits(!ui->showCodes->isChecked());

    ui->centralwidget->setLayout(layout);
}

void OscMainWindow::setAxisUnits(bool volts)
{
    timeGraph->setXAxisUnit(timeAxis());
    timeGraph->setYAxisUnit(volts ? voltsAxis() : codesAxis());
    dinGraph->setXAxisUnit(timeAxis());
    dinGraph->setYAxisUnit(axisUnit(tr("Спец. бит"), QString()));
    fftGraph->setXAxisUnit(axisUnit(tr("Частота"), tr("Гц"), 1.0, tr("с")));
    // The spectrum's Y axis is in the unit chosen there (before that exists: plain dB).
    if (spectrumControl)
        spectrumControl->applyAxisUnit();
    else
        fftGraph->setYAxisUnit(axisUnit(tr("Амплитуда"), tr("дБ"), 1.0, QString(), false));
}

void OscMainWindow::clearPlots(int plot)
{
    // Whatever is still queued for the plot would otherwise reappear at the next redraw.
    pendingPlots.drop(plot);
    for (NQGraphWgt *g : std::as_const(graphs))
        g->clearPlot(plot);
    if (spectrumControl)
        spectrumControl->clearHolds(plot);
}

void OscMainWindow::onFrameRecv(QKvz7 *dev, NQChFrameParams ch1, NQChFrameParams ch2,
                                TKVZ7_FRAME_STATUS status)
{
    handleFrame(devIndex(dev), ch1, ch2, status, status.Result == 0 && ch1.data.isNull());
}

void OscMainWindow::onFramesReady(FrameHandOver *handOver)
{
    // A part of the batch at a time, so that timers and input get their turn in between.
    constexpr std::size_t FramesPerTurn = 256;
    bool more = false;
    std::vector<FrameHandOver::Frame> batch = handOver->take(FramesPerTurn, &more);
    if (more) {
        QMetaObject::invokeMethod(this, [this, handOver] { onFramesReady(handOver); },
                                  Qt::QueuedConnection);
    }
    for (FrameHandOver::Frame &f : batch) {
        if (replayActive()) {
            showReplayFrame(f.ch1, f.ch2);
            continue;
        }
        TKVZ7_FRAME_STATUS status{};
        status.Result = static_cast<quint8>(f.ch1.frame_result);
        status.Flags = static_cast<quint16>(f.ch1.frame_flags);
        handleFrame(devIndex(f.ch1.module), f.ch1, f.ch2, status, f.thinned);
    }
}

void OscMainWindow::showFigures(const NQModuleId &module, int ch, const NQChFrameParams &rec)
{
    // The rows are those of the module's channel ch, whatever a record built by hand carries.
    NQChFrameParams figures = rec;
    figures.module = module;
    figures.ch = ch;
    sigParamsPanel->showFigures(figures);
}

void OscMainWindow::handleFrame(int i, NQChFrameParams &ch1, NQChFrameParams &ch2,
                                TKVZ7_FRAME_STATUS status, bool thinned)
{
    if (i >= 0) {
        DevCfgUi *d = devUis.at(i);
        QKvz7 *dev = d->dev;
        // A thinned frame is counted, but leaves the plots and figures as they are.
        if (!thinned) {
            pendingPlots.add(dev->moduleId(), 2 * i, 0, ch1);
            pendingPlots.add(dev->moduleId(), 2 * i + 1, 1, ch2);
            // Statistics count every frame, drawn or not.
            for (NQChFrameParams *rec : {&ch1, &ch2}) {
                NQChFrameParams figures = *rec;
                figures.module = dev->moduleId();
                figures.ch = rec == &ch1 ? 0 : 1;
                spectrumControl->addStatistics(figures);
            }
            scheduleGraphUpdate();
        }
        if (status.Result == 0) {
            toolBarLed->blink();
            d->frameLed->blink();
        } else {
            d->frameErrLed->blink();
        }
        sigParamsPanel->countFrame(dev->moduleId(), status);
    }
    // This copy lets go of the arrays; the queued display data (if any) keeps its own share until
    // the redraw.
    for (NQChFrameParams *rec : {&ch1, &ch2}) {
        rec->data.reset();
        rec->spectrum.reset();
        rec->din.reset();
        rec->spectrum_avg.reset();
        rec->spectrum_peak.reset();
        rec->spectrum_min.reset();
    }
}

void OscMainWindow::plotChannel(const NQModuleId &module, int plot, int ch,
                                const NQChFrameParams &rec)
{
    if (rec.size == 0) {
        clearPlots(plot);
        return;
    }
    // The record names its module once the worker stamps it; until then the worker's own serial.
    const QString name = curveName(rec.module.serial.isEmpty() ? module.serial : rec.module.serial, ch);
    for (NQGraphWgt *g : std::as_const(graphs))
        g->setPlotName(plot, name);
    // The first frame of a run (its running number is 0) may refit the axes.
    const bool runStart = rec.frame_number == 0;
    if (rec.data) {
        // Records stamped with their conversions say whether they hold volts; older ones follow
        // the check box they were made with.
        const bool volts = rec.full_scale_v > 0.0 ? (rec.proc_flags & ProcFlagVolts) != 0
                                                  : !ui->showCodes->isChecked();
        timeGraph->setYAxisUnit(volts ? voltsAxis() : codesAxis());
        // The graphs share the frame's arrays (never copy them) and keep them until the next frame.
        timeGraph->plotData(plot, rec.data.storage(), int(std::min<qsizetype>(rec.size, rec.data.count())),
                            rec.dt * 1000.0, 0.0);
        followFrame(timeGraph, dinGraph, timeExtent, (rec.size - 1) * rec.dt * 1000.0, runStart);
    }
    if (rec.din)
        dinGraph->plotData(plot, rec.din.storage(), int(std::min<qsizetype>(rec.size, rec.din.count())),
                           rec.dt * 1000.0, 0.0);
    if (rec.spectrum) {
        spectrumControl->plotSpectrum(plot, rec);
        followFrame(fftGraph, nullptr, fftExtent, (rec.spectrum_size - 1) * rec.df, runStart);
    }
    showFigures(module, ch, rec);
}

QString OscMainWindow::curveName(const QString &serial, int ch)
{
    return tr("%1 кан. %2").arg(serial).arg(ch + 1);
}

void OscMainWindow::followFrame(NQGraphWgt *g, NQGraphWgt *linked, FrameExtent &last, double hi,
                                bool runStart)
{
    if (!std::isfinite(hi) || !(hi > 0.0) || g->xAutoScale())
        return;
    const bool changed = !last.valid || last.hi != hi;
    const bool zoomed = g->xZoomedByUser() || (linked && linked->xZoomedByUser());
    // A zoom into a frame that has changed its length or time base shows nothing meaningful: the
    // new frame wins. Otherwise a run's start refits only what the user has not zoomed.
    if (!changed && !(runStart && !zoomed))
        return;
    last.hi = hi;
    last.valid = true;
    g->fitXTo(0.0, hi); // the linked graph follows through xScaleChanged
    if (linked)
        linked->fitXTo(0.0, hi);
}

void OscMainWindow::showPendingPlots()
{
    const QMap<int, PendingPlots::Entry> due = pendingPlots.take();
    for (auto it = due.cbegin(); it != due.cend(); ++it) {
        const int plot = it.key();
        const PendingPlots::Entry &e = it.value();
        if (e.hasFiguresBeforeClear) {
            showFigures(e.module, e.ch, e.figuresBeforeClear);
        }
        if (e.clearFirst)
            clearPlots(plot);
        if (e.olderSpectrum.spectrum)
            spectrumControl->plotSpectrum(plot, e.olderSpectrum);
        if (e.hasLatest)
            plotChannel(e.module, plot, e.ch, e.latest);
    }
    if (!due.isEmpty())
        fitFirstStartColumns();
}

void OscMainWindow::scheduleGraphUpdate()
{
    if (graphUpdatePending)
        return; // coalesces with the redraw already due
    graphUpdatePending = true;
    // Leading edge: a frame after a quiet spell is drawn at once (from the event loop, so that
    // the frames already queued with it are drawn together); frames within the interval after a
    // redraw wait for its end. So there is at most one redraw per interval either way.
    const qint64 since = sinceRedraw.isValid() ? sinceRedraw.elapsed() : GraphUpdateDelayMs;
    const int delay = since >= GraphUpdateDelayMs ? 0 : static_cast<int>(GraphUpdateDelayMs - since);
    QTimer::singleShot(delay, this, &OscMainWindow::graphUpdate);
}

void OscMainWindow::graphUpdate()
{
    graphUpdatePending = false;
    sinceRedraw.start();
    showPendingPlots();
    spectrumControl->refreshViews();
    for (NQGraphWgt *g : std::as_const(graphs)) {
        if (g->isVisible())
            g->graphUpdate();
    }
}

void OscMainWindow::onColorChanged(int row, QColor color)
{
    for (NQGraphWgt *g : std::as_const(graphs))
        g->setPlotColor(row, color);
    for (NQGraphWgt *g : std::as_const(graphs))
        g->graphUpdate();
}

void OscMainWindow::onPlotEnChanged(int row, bool en)
{
    for (NQGraphWgt *g : std::as_const(graphs))
        g->plotEnable(row, en);
    for (NQGraphWgt *g : std::as_const(graphs))
        g->graphUpdate();
}
