// NQEnvelopePlottable: draws the reduced plots of one graph as filled pixel columns, each from the
// column's minimum to its maximum and stretched to reach the previous column so that steep edges
// stay joined; a column thinner than a device pixel still covers one device pixel.
//
// On a raster target the columns are written straight into one image of the plot area, which is
// then blended once: the raster engine's own fill handles a one-pixel-wide rectangle row by row
// and costs several times more than the whole image, whatever the height of the envelope. Vector
// targets (PDF) get one rectangle per column.
// GUI thread only; owned by its QCustomPlot.
#pragma once

#include "NQPlotData.h"

#include <qcustomplot.h>

#include <QImage>

#include <span>
#include <vector>

class NQEnvelopePlottable : public QCPAbstractPlottable
{
    Q_OBJECT

public:
    struct Band
    {
        QColor color;
        std::vector<NQPlotData::Column> columns; // sorted by X, each `columnWidth` wide in X
        double columnWidth = 1.0;
    };

    NQEnvelopePlottable(QCPAxis *keyAxis, QCPAxis *valueAxis);

    // Bands are drawn in the order they are added (later ones on top).
    void clearBands();
    void addBand(const QColor &color, const std::vector<NQPlotData::Column> &columns, double columnWidth);
    // The bands added since the last clearBands().
    std::span<const Band> bands() const { return {bandList.data(), used}; }

    double selectTest(const QPointF &pos, bool onlySelectable, QVariant *details = nullptr) const override;
    QCPRange getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange &inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *painter, const QRectF &rect) const override;

private:
    // One column's device-pixel rectangle; false for a gap.
    struct Span
    {
        int left, right, top, bottom; // right and bottom inclusive
    };
    template <typename Visit>
    void forEachSpan(const Band &band, double ratio, double originX, double originY, Visit visit) const;
    void drawIntoImage(QCPPainter *painter, double ratio);
    void drawAsRects(QCPPainter *painter);

    std::vector<Band> bandList;
    std::size_t used = 0; // bands in use; the rest keep their storage for the next redraw
    QImage image;         // reused between redraws
};
