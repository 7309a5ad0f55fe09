/*
 * Stores coloured bands of min/max columns and paints them as pixel columns. A redraw cycle calls
 * clearBands, then addBand for each band; the plot later calls draw, which picks the image or the
 * rectangle route. Both routes get their geometry from forEachSpan, which turns columns into
 * integer pixel spans and hands them to a callback, so a change there affects screen and vector
 * output alike. The range queries read the same bands, limited to the first `used` entries.
 */
#include "NQEnvelopePlottable.h"

#include <QPaintEngine>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

NQEnvelopePlottable::NQEnvelopePlottable(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPAbstractPlottable(keyAxis, valueAxis)
{
    setSelectable(QCP::stNone);
    setAntialiased(false);
    setAntialiasedFill(false);
}

void NQEnvelopePlottable::clearBands()
{
    // Only the counter is reset. Entries past it hold old data, so loops must stop at `used`, not
    // at bandList.size().
    used = 0;
}

void NQEnvelopePlottable::addBand(const QColor &color, const std::vector<NQPlotData::Column> &columns,
                                  double columnWidth)
{
    // The list grows only when no spare entry is left, and assign() below reuses the capacity of a
    // spare entry's vector, so repeated redraws of similar size need few allocations.
    if (used == bandList.size())
        bandList.emplace_back();
    Band &band = bandList[used++];
    band.color = color;
    band.columns.assign(columns.begin(), columns.end());
    band.columnWidth = columnWidth;
}

double NQEnvelopePlottable::selectTest(const QPointF &, bool, QVariant *) const
{
    return -1.0; // never selected
}

QCPRange NQEnvelopePlottable::getKeyRange(bool &foundRange, QCP::SignDomain) const
{
    // The range starts inverted (+inf to -inf), so if no column is met, lo <= hi fails and
    // foundRange becomes false.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t b = 0; b < used; ++b) {
        if (bandList[b].columns.empty())
            continue;
        // Columns are sorted by X, so the first and last are enough. The x values are column
        // centres; half a column width at either end is not counted.
        lo = std::min(lo, bandList[b].columns.front().x);
        hi = std::max(hi, bandList[b].columns.back().x);
    }
    foundRange = lo <= hi;
    return foundRange ? QCPRange(lo, hi) : QCPRange();
}

QCPRange NQEnvelopePlottable::getValueRange(bool &foundRange, QCP::SignDomain, const QCPRange &) const
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t b = 0; b < used; ++b) {
        for (const auto &c : bandList[b].columns) {
            // Gap columns carry non-finite limits and must not reach the range, where an infinity
            // would spoil the axis scale.
            if (std::isfinite(c.min))
                lo = std::min(lo, c.min);
            if (std::isfinite(c.max))
                hi = std::max(hi, c.max);
        }
    }
    foundRange = lo <= hi;
    return foundRange ? QCPRange(lo, hi) : QCPRange();
}

template <typename Visit>
void NQEnvelopePlottable::forEachSpan(const Band &band, double ratio, double originX, double originY,
                                      Visit visit) const
{
    // Both axes are linear: map with one multiply-add instead of an axis call per value.
    QCPAxis *keyAxis = mKeyAxis.data();
    QCPAxis *valueAxis = mValueAxis.data();
    // The pixel of 0 is the offset and the distance from 0 to 1 is the slope. On a logarithmic
    // axis this mapping would be wrong. The slope may be negative: v1 is below zero on an upright
    // Y axis, because pixels grow downwards.
    const double k0 = keyAxis->coordToPixel(0.0), k1 = keyAxis->coordToPixel(1.0) - k0;
    const double v0 = valueAxis->coordToPixel(0.0), v1 = valueAxis->coordToPixel(1.0) - v0;
    const double half = std::abs(k1 * band.columnWidth) * ratio / 2.0;
    bool havePrevious = false;
    int prevTop = 0, prevBottom = 0;
    for (const NQPlotData::Column &c : band.columns) {
        if (!std::isfinite(c.min) || !std::isfinite(c.max)) {
            havePrevious = false; // a gap: do not join across it
            continue;
        }
        const double yMax = (v0 + v1 * c.max - originY) * ratio;
        const double yMin = (v0 + v1 * c.min - originY) * ratio;
        // Clamp before converting: a far-off value must not overflow the integer.
        const double limit = 1e6;
        int top = int(std::floor(std::clamp(std::min(yMax, yMin), -limit, limit)));
        int bottom = int(std::floor(std::clamp(std::max(yMax, yMin), -limit, limit)));
        const int ownTop = top, ownBottom = bottom;
        // With the previous column at rows 10 to 20 and this one at 30 to 40, top becomes min(30,
        // 20) = 20, which closes the hole. Columns that already overlap are left unchanged.
        if (havePrevious) { // reach the previous column so that steep edges stay joined
            top = std::min(top, prevBottom);
            bottom = std::max(bottom, prevTop);
        }
        // The column's own limits are remembered, not the stretched ones; otherwise each stretch
        // would carry over into the next column and the envelope would swell.
        prevTop = ownTop;
        prevBottom = ownBottom;
        havePrevious = true;
        const double centre = (k0 + k1 * c.x - originX) * ratio;
        const int left = int(std::lround(std::clamp(centre - half, -limit, limit)));
        // The right edge is inclusive, hence the -1. Centre 10 with half width 2 gives 8 to 11,
        // and the next column starts at 12 without overlap. Centre 10.2 with half width 0.1 would
        // give 10 to 9, so max() keeps one pixel.
        const int right = std::max(left, int(std::lround(std::clamp(centre + half, -limit, limit))) - 1);
        visit(Span{left, right, top, bottom});
    }
}

void NQEnvelopePlottable::draw(QCPPainter *painter)
{
    if (!mKeyAxis || !mValueAxis || used == 0)
        return;
    QPaintEngine *engine = painter->paintEngine();
    // The image path addresses device pixels directly: only for an untransformed raster painter.
    if (engine && engine->type() == QPaintEngine::Raster && painter->worldTransform().type() == QTransform::TxNone &&
        painter->device())
        drawIntoImage(painter, painter->device()->devicePixelRatioF());
    else
        drawAsRects(painter);
}

void NQEnvelopePlottable::drawIntoImage(QCPPainter *painter, double ratio)
{
    const QRect area = clipRect();
    const QSize size(int(std::lround(area.width() * ratio)), int(std::lround(area.height() * ratio)));
    if (size.isEmpty())
        return;
    // The image is measured in device pixels and reallocated only when that size changes; it must
    // be cleared each time because it still holds the previous redraw.
    if (image.size() != size)
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int width = image.width(), height = image.height();
    // Rows may be padded, so stepping down one row uses the stride in pixels rather than the
    // width.
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(quint32));
    quint32 *pixels = reinterpret_cast<quint32 *>(image.bits());
    for (std::size_t b = 0; b < used; ++b) {
        // The image format stores premultiplied colour, so a translucent band colour has to be
        // converted before it is written raw.
        const quint32 colour = qPremultiply(bandList[b].color.rgba());
        forEachSpan(bandList[b], ratio, area.left(), area.top(), [&](const Span &s) {
            // Spans may reach far outside the plot area; cutting them to the image bounds is what
            // keeps the raw writes below inside the buffer. A span wholly outside gives an empty
            // loop.
            const int x0 = std::max(0, s.left), x1 = std::min(width - 1, s.right);
            const int y0 = std::max(0, s.top), y1 = std::min(height - 1, s.bottom);
            for (int x = x0; x <= x1; ++x) {
                quint32 *p = pixels + qsizetype(y0) * stride + x;
                for (int y = y0; y <= y1; ++y, p += stride)
                    *p = colour; // adjacent columns share cache lines, so this stays in L1
            }
        });
    }
    // With the ratio set, an 800 pixel wide image at ratio 2 covers 400 logical pixels, matching
    // the clip rectangle it is drawn at.
    image.setDevicePixelRatio(ratio);
    painter->drawImage(QPointF(area.topLeft()), image);
}

void NQEnvelopePlottable::drawAsRects(QCPPainter *painter)
{
    applyDefaultAntialiasingHint(painter);
    painter->setAntialiasing(false);
    painter->setPen(Qt::NoPen);
    QVector<QRectF> rects;
    for (std::size_t b = 0; b < used; ++b) {
        rects.clear();
        // Ratio 1 and origin 0 leave the spans in the painter's own coordinates. Since right and
        // bottom are inclusive, the rectangle sizes add 1.
        forEachSpan(bandList[b], 1.0, 0.0, 0.0, [&](const Span &s) {
            rects.append(QRectF(s.left, s.top, s.right - s.left + 1, s.bottom - s.top + 1));
        });
        painter->setBrush(bandList[b].color);
        painter->drawRects(rects.constData(), int(rects.size()));
    }
}

void NQEnvelopePlottable::drawLegendIcon(QCPPainter *painter, const QRectF &rect) const
{
    painter->setPen(Qt::NoPen);
    // The icon is a bar in the middle third of the rectangle, in the first band's colour; grey
    // stands in while there are no bands.
    painter->setBrush(used ? bandList.front().color : QColor(Qt::gray));
    painter->drawRect(rect.adjusted(0, rect.height() / 3, 0, -rect.height() / 3));
}
