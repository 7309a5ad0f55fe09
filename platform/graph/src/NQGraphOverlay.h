// NQGraphOverlay: the items drawn over the curves of one graph: the read-out under the mouse, two
// vertical cursors with their differences, and peak markers. The read-out and the cursors live on
// their own buffered layer, so moving the mouse or a cursor repaints only that layer, never the
// curves; the peak markers change only with the curves and are drawn with them, below the texts.
// GUI thread only.
#pragma once

#include "NQAxisUnit.h"
#include "NQPlotData.h"

#include <QColor>
#include <QCoreApplication>
#include <QList>
#include <QRectF>
#include <QString>

#include <array>
#include <vector>

class QCustomPlot;
class QCPItemStraightLine;
class QCPItemText;
class QCPItemTracer;
class QCPLayer;

class NQGraphOverlay
{
    Q_DECLARE_TR_FUNCTIONS(NQGraphOverlay)

public:
    // One enabled, non-empty plot as the overlay sees it. data stays owned by the graph and must
    // outlive the next setTraces() call.
    struct Trace
    {
        int plot;
        QString name; // how the read-out and the cursor box call the plot
        QColor color;
        const NQPlotData *data;
    };

    struct Peak
    {
        double x;
        double y;
        QColor color;
    };

    explicit NQGraphOverlay(QCustomPlot *plot);

    // The plots read by the read-out and the cursors; refreshes the cursor text.
    void setTraces(std::vector<Trace> traces);
    // Units in which the read-out and the cursor box write X and Y.
    void setUnits(const NQAxisUnit &x, const NQAxisUnit &y);

    // Read-out of X and the value of every trace at x; hideReadout() removes it.
    void showReadout(double x);
    void hideReadout();
    QString readoutText() const;

    // Two vertical cursors. Switching them on places them at a third and two thirds of the visible
    // X range. Their text gives X1, X2, ΔX = X2 − X1 and 1/ΔX, and for every trace Y1, Y2 and
    // ΔY = Y2 − Y1.
    void setCursorsVisible(bool on);
    bool cursorsVisible() const;
    double cursorX(int cursor) const;          // cursor 0 or 1
    void setCursorX(int cursor, double x);
    // The cursor whose line lies within `tolerance` pixels of pixelX, or -1.
    int cursorAt(double pixelX, double tolerance = 5.0) const;
    QString cursorText() const;

    // Markers with labels at the given points (an empty list removes them). The axes must be laid
    // out: the labels are placed in pixels, inside the plot area and clear of each other; a label
    // that finds no free place is hidden (its marker stays).
    void setPeaks(const std::vector<Peak> &peaks);
    int peakCount() const;
    std::vector<QRectF> peakLabelRects() const; // the shown labels, plot pixels
    QStringList peakLabelTexts() const;         // every label's text, shown or not

    // Colours of the texts' frames, from the graph's theme.
    void setThemeColors(const QColor &background, const QColor &foreground);

    // Repaint the overlay layer only.
    void repaint();

    static QString formatNumber(double v);

private:
    void updateCursorText();
    void placePeakLabels(const std::vector<Peak> &peaks);

    QCustomPlot *plot;
    QCPLayer *layer;
    QCPItemText *readout;
    std::array<QCPItemStraightLine *, 2> cursors{};
    QCPItemText *cursorLabel;
    std::vector<QCPItemTracer *> peakTracers;
    std::vector<QCPItemText *> peakLabels;
    std::vector<Trace> traces;
    NQAxisUnit xUnit, yUnit;
    QColor background;
    QColor foreground;
};
