/*
 * Keeps the items drawn over the curves: a hover read-out, two vertical cursors with a label, and
 * peak markers with labels. Texts are built from the stored traces and units, so setUnits, which
 * only stores, belongs before the calls that produce text. Changing an item does not redraw it:
 * read-out and cursors appear after repaint(), which redraws their own layer, while peaks sit on
 * the curves' layer and need a replot of the plot.
 */
#include "NQGraphOverlay.h"

#include <qcustomplot.h>

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

QCPItemText *makeText(QCustomPlot *plot, QCPLayer *layer, double rx, Qt::Alignment align)
{
    auto *text = new QCPItemText(plot); // owned by the plot
    text->setLayer(layer);
    // The position is a fraction of the axis rectangle, so the box keeps its corner when the axes
    // are zoomed or the plot is resized.
    text->position->setType(QCPItemPosition::ptAxisRectRatio);
    text->position->setCoords(rx, 0.02);
    text->setPositionAlignment(align | Qt::AlignTop);
    text->setTextAlignment(Qt::AlignLeft);
    text->setPadding(QMargins(5, 3, 5, 3));
    text->setClipToAxisRect(true);
    text->setSelectable(false);
    text->setVisible(false);
    return text;
}

} // namespace

NQGraphOverlay::NQGraphOverlay(QCustomPlot *plot_)
    : plot(plot_), layer(plot_->layer(QStringLiteral("overlay")))
{
    if (!layer) {
        plot->addLayer(QStringLiteral("overlay"), nullptr, QCustomPlot::limAbove);
        layer = plot->layer(QStringLiteral("overlay"));
    }
    // A buffered layer has its own paint buffer, which lets repaint() redraw the read-out and
    // cursors without drawing the curves again.
    layer->setMode(QCPLayer::lmBuffered);
    readout = makeText(plot, layer, 0.01, Qt::AlignLeft);
    cursorLabel = makeText(plot, layer, 0.99, Qt::AlignRight);
    for (auto &line : cursors) {
        line = new QCPItemStraightLine(plot); // owned by the plot
        line->setLayer(layer);
        // X stays in data coordinates while Y runs from 0 to 1 of the axis rectangle, so the line
        // is vertical and spans the full height for any Y range.
        line->point1->setTypeY(QCPItemPosition::ptAxisRectRatio);
        line->point2->setTypeY(QCPItemPosition::ptAxisRectRatio);
        line->point1->setCoords(0.0, 0.0);
        line->point2->setCoords(0.0, 1.0);
        line->setSelectable(false);
        line->setVisible(false);
    }
    // This must follow the creation of the items, because it writes to their pens and brushes.
    setThemeColors(Qt::white, Qt::black);
}

QString NQGraphOverlay::formatNumber(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("—");
    return QString::number(v, 'g', 6);
}

void NQGraphOverlay::setThemeColors(const QColor &bg, const QColor &fg)
{
    background = bg;
    foreground = fg;
    QColor box = bg;
    box.setAlpha(220);
    for (QCPItemText *text : {readout, cursorLabel}) {
        text->setBrush(box);
        text->setPen(QPen(fg));
        text->setColor(fg);
    }
    // Peak labels take the theme's text colour; their markers keep the colour given with each
    // peak.
    for (QCPItemText *text : peakLabels)
        text->setColor(fg);
    QPen pen(fg, 1.0, Qt::DashLine);
    for (auto *line : cursors)
        line->setPen(pen);
}

void NQGraphOverlay::setTraces(std::vector<Trace> list)
{
    traces = std::move(list);
    updateCursorText();
}

void NQGraphOverlay::setUnits(const NQAxisUnit &x, const NQAxisUnit &y)
{
    xUnit = x;
    yUnit = y;
}

void NQGraphOverlay::showReadout(double x)
{
    QStringList lines{tr("X = %1").arg(xUnit.format(x))};
    // A trace that has no value at this X is left out of the read-out. The data pointer of each
    // trace must be valid whenever a text is built.
    for (const Trace &t : traces) {
        double y;
        if (t.data->valueAt(x, y))
            lines << tr("%1: %2").arg(t.name, yUnit.format(y));
    }
    readout->setText(lines.join(QLatin1Char('\n')));
    readout->setVisible(true);
}

void NQGraphOverlay::hideReadout()
{
    readout->setVisible(false);
}

QString NQGraphOverlay::readoutText() const
{
    return readout->visible() ? readout->text() : QString();
}

void NQGraphOverlay::setCursorsVisible(bool on)
{
    if (on == cursorsVisible())
        return;
    if (on) {
        // Switching on places the cursors afresh at one and two thirds of the visible range: 10
        // and 20 for a range of 0 to 30. Earlier positions are not restored.
        const QCPRange r = plot->xAxis->range();
        setCursorX(0, r.lower + r.size() / 3.0);
        setCursorX(1, r.lower + r.size() * 2.0 / 3.0);
    }
    for (auto *line : cursors)
        line->setVisible(on);
    cursorLabel->setVisible(on);
    // The text is built once more here because the setCursorX calls above ran while the cursors
    // were still hidden, when updateCursorText only clears the label.
    updateCursorText();
}

bool NQGraphOverlay::cursorsVisible() const
{
    // The first line stands for the whole pair; setCursorsVisible keeps both lines and the label
    // in step.
    return cursors[0]->visible();
}

double NQGraphOverlay::cursorX(int cursor) const
{
    if (cursor < 0 || cursor > 1)
        return 0.0;
    return cursors[std::size_t(cursor)]->point1->coords().x();
}

void NQGraphOverlay::setCursorX(int cursor, double x)
{
    // A non-finite position is ignored and the cursor stays where it was.
    if (cursor < 0 || cursor > 1 || !std::isfinite(x))
        return;
    auto *line = cursors[std::size_t(cursor)];
    line->point1->setCoords(x, 0.0);
    line->point2->setCoords(x, 1.0);
    updateCursorText();
}

int NQGraphOverlay::cursorAt(double pixelX, double tolerance) const
{
    if (!cursorsVisible())
        return -1;
    int best = -1;
    double bestDistance = tolerance;
    for (int i = 0; i < 2; ++i) {
        const double distance = std::abs(plot->xAxis->coordToPixel(cursorX(i)) - pixelX);
        // The tolerance itself still counts as a hit. On equal distances the later cursor wins, so
        // when both lie on the same spot, index 1 is picked up.
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void NQGraphOverlay::updateCursorText()
{
    if (!cursorsVisible()) {
        cursorLabel->setText(QString());
        return;
    }
    const double x1 = cursorX(0);
    const double x2 = cursorX(1);
    // The difference is signed: it turns negative once the second cursor is left of the first.
    // Cursors at 2 and 2.5 give 0.5 and an inverse of 2; at equal positions the inverse shows a
    // dash.
    const double dx = x2 - x1;
    QStringList lines;
    lines << tr("X1 = %1").arg(xUnit.format(x1));
    lines << tr("X2 = %1").arg(xUnit.format(x2));
    lines << tr("ΔX = %1").arg(xUnit.format(dx));
    lines << tr("1/ΔX = %1").arg(xUnit.formatInverse(dx));
    for (const Trace &t : traces) {
        double y1 = NAN, y2 = NAN;
        // After a failed lookup the value is set to NaN again, so that nothing the call may have
        // written shows up as a reading.
        if (!t.data->valueAt(x1, y1))
            y1 = NAN;
        if (!t.data->valueAt(x2, y2))
            y2 = NAN;
        // A difference with a missing end is not a number: "—".
        lines << tr("%1: Y1 = %2, Y2 = %3, ΔY = %4")
                     .arg(t.name, yUnit.format(y1), yUnit.format(y2), yUnit.format(y2 - y1));
    }
    cursorLabel->setText(lines.join(QLatin1Char('\n')));
}

QString NQGraphOverlay::cursorText() const
{
    return cursorsVisible() ? cursorLabel->text() : QString();
}

void NQGraphOverlay::setPeaks(const std::vector<Peak> &peaks)
{
    // Markers and labels form a pool that grows or shrinks to the number of peaks. Both lists must
    // keep the same length, since index i pairs a marker with its label. removeItem deletes the
    // item, so its pointer is dropped right after.
    while (peakTracers.size() > peaks.size()) {
        plot->removeItem(peakLabels.back());
        plot->removeItem(peakTracers.back());
        peakLabels.pop_back();
        peakTracers.pop_back();
    }
    while (peakTracers.size() < peaks.size()) {
        // With the curves, under the read-out and the cursor texts, which must stay legible.
        QCPLayer *curves = plot->layer(QStringLiteral("main"));
        auto *tracer = new QCPItemTracer(plot); // owned by the plot
        tracer->setLayer(curves);
        tracer->setStyle(QCPItemTracer::tsCircle);
        tracer->setSize(8);
        tracer->setSelectable(false);
        auto *label = new QCPItemText(plot);
        label->setLayer(curves);
        // Absolute means pixels: unlike the markers, labels do not follow the axes and have to be
        // placed again after a change of range or size.
        label->position->setType(QCPItemPosition::ptAbsolute); // placed by placePeakLabels
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setClipToAxisRect(true);
        label->setColor(foreground);
        label->setSelectable(false);
        peakTracers.push_back(tracer);
        peakLabels.push_back(label);
    }
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        peakTracers[i]->position->setCoords(peaks[i].x, peaks[i].y);
        peakTracers[i]->setPen(QPen(peaks[i].color, 1.5));
        peakLabels[i]->setText(tr("%1; %2").arg(xUnit.format(peaks[i].x), yUnit.format(peaks[i].y)));
    }
    // Placement comes last because it measures the label texts set in the loop above.
    placePeakLabels(peaks);
}

void NQGraphOverlay::placePeakLabels(const std::vector<Peak> &peaks)
{
    // Highest peak first: it gets the place right above its marker; lower ones move out of the way.
    std::vector<std::size_t> order(peaks.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // The comparison needs a consistent order, so the peaks' y values must not be NaN.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return peaks[a].y > peaks[b].y; });
    const QRectF area = QRectF(plot->axisRect()->rect()).adjusted(2, 2, -2, -2);
    constexpr double gap = 6.0; // between a marker and its label, and between labels
    std::vector<QRectF> placed;
    for (std::size_t i : order) {
        QCPItemText *label = peakLabels[i];
        const QFontMetricsF fm(label->font());
        // The small margin around the text must match the one in peakLabelRects, or the reported
        // rectangles differ from those used for placement.
        const QSizeF size = fm.size(0, label->text()) + QSizeF(4, 2);
        const double px = plot->xAxis->coordToPixel(peaks[i].x);
        const double py = plot->yAxis->coordToPixel(peaks[i].y);
        const double left = std::clamp(px - size.width() / 2, area.left(), area.right() - size.width());
        // Candidates: above the marker, below it, then further up and down in turn, a label's
        // height at a time, until both ways leave the plot area.
        const double step = size.height() + 2;
        // For a marker at row 100 and a label 14 high, the first tops are 80 and 106; with a step
        // of 16, the next pair is 64 and 122.
        std::vector<double> tops{py - gap - size.height(), py + gap};
        for (int k = 1;; ++k) {
            const double up = py - gap - size.height() - k * step;
            const double down = py + gap + k * step;
            if (up < area.top() && down > area.bottom())
                break;
            tops.push_back(up);
            tops.push_back(down);
        }
        bool found = false;
        for (double top : tops) {
            QRectF r(QPointF(left, top), size);
            if (r.top() < area.top())
                r.moveTop(area.top()); // a peak at the very top: its label goes just below the edge
            if (r.bottom() > area.bottom() || r.width() > area.width())
                continue;
            // Placed rectangles are widened by a pixel on each side, so that neighbouring labels
            // do not touch.
            const bool free = std::none_of(placed.begin(), placed.end(), [&](const QRectF &o) {
                return o.adjusted(-1, -1, 1, 1).intersects(r);
            });
            if (free) {
                label->position->setCoords(r.topLeft());
                placed.push_back(r);
                found = true;
                break;
            }
        }
        // If no candidate fits, the label is hidden but the marker stays. Setting the flag both
        // ways also brings back a label hidden by an earlier placement.
        label->setVisible(found);
    }
}

std::vector<QRectF> NQGraphOverlay::peakLabelRects() const
{
    std::vector<QRectF> rects;
    for (const QCPItemText *label : peakLabels) {
        // Hidden labels are skipped here but not in peakLabelTexts, so the two lists cannot be
        // matched by index when a label found no place.
        if (!label->visible())
            continue;
        const QFontMetricsF fm(label->font());
        rects.emplace_back(label->position->coords(), fm.size(0, label->text()) + QSizeF(4, 2));
    }
    return rects;
}

QStringList NQGraphOverlay::peakLabelTexts() const
{
    QStringList texts;
    for (const QCPItemText *label : peakLabels)
        texts.append(label->text());
    return texts;
}

int NQGraphOverlay::peakCount() const
{
    return int(peakTracers.size());
}

void NQGraphOverlay::repaint()
{
    layer->replot();
}
