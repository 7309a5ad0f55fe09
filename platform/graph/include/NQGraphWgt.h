// NQGraphWgt: a widget drawing a fixed number of numbered plots against common X and Y axes.
//
// Threads: every call, slot and signal belongs to the GUI thread (the thread owning the widget).
// Cost: plotData() copies the values (or shares them) and builds a min/max pyramid in one pass;
// graphUpdate() hands the renderer at most about two points per pixel column of the visible X
// range, re-read from the samples and the pyramid, so a redraw costs about the same for 10^3 and
// 10^7 samples per plot and a zoom in shows the samples themselves.
//
// Mouse and keys (on the plot area):
//   wheel                 zoom X around the cursor (Ctrl + wheel: zoom Y around the cursor)
//   left drag             pan both axes; drag near a cursor line moves that cursor
//   Shift + left drag     zoom to the dragged rectangle
//   double click          automatic scale on both axes
//   right click           context menu: automatic scale per axis, cursors, save as PNG or PDF
// Zoom and pan by the user switch automatic scale off on the axes they change and emit
// xAutoScaleChanged / xScaleChanged exactly as setXAutoScale / setXScale do.
// Moving the mouse shows X and the value of every enabled plot there.
#pragma once

#include "NQAxisUnit.h"

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QSettings;


class NQGraphWgt : public QWidget
{
    Q_OBJECT

public:
    // Drawing mode. Only one mode exists: plots are curves of evenly spaced points against linear
    // axes. An unknown value is treated as StandardMode.
    enum GraphMode { StandardMode = 0 };
    Q_ENUM(GraphMode)

    // Colours of the frame: background, axes, ticks, tick labels, grid, the read-out and cursor
    // texts, the cursor lines and the peak labels (peak markers take the colour of their plot).
    //   PaletteTheme  from the widget's palette (Base for the background, Text for the rest),
    //                 following every palette change; the default.
    //   LightTheme    white background, black text, whatever the palette.
    //   DarkTheme     near-black background (#1e1e1e), light grey text (#e6e6e6).
    // The grid lies a quarter of the way from the background to the text colour. Plot colours
    // are not changed by a theme: the default ones have a contrast ratio of at least 3 against both
    // the light and the dark background.
    enum Theme { PaletteTheme = 0, LightTheme = 1, DarkTheme = 2 };
    Q_ENUM(Theme)

    // name: returned by name() and used as the widget's object name.
    // parent: Qt parent (may be null; a layout adopts the widget later).
    // mode: see GraphMode.
    // plotCount: number of plots, indices 0 .. plotCount - 1; values below 1 give 1 plot.
    // Every plot starts enabled, empty and with its own default colour (16 distinct colours that
    // read well on light and dark backgrounds, repeating after 16). The theme is PaletteTheme. Both axes start at 0 .. 1 with
    // automatic scale off.
    explicit NQGraphWgt(const QString &name, QWidget *parent = nullptr, GraphMode mode = StandardMode,
                        int plotCount = 16);
    ~NQGraphWgt() override;

    // ---- Display properties, read at every graphUpdate() --------------------------------------

    // Fixed distance between Y ticks in Y units; 0 or less (default) picks ticks automatically.
    // 1.0 on a graph of 0/1 values labels exactly the two levels and draws grid lines through them.
    // On a range far wider than a few steps the ticks are whole multiples of the step.
    double yTickStep = 0.0;

    // When true, the highest point of every enabled plot within the visible X range is marked and
    // labelled with its X and Y (the peak of a spectrum, for example). Default false.
    bool markPeaks = false;

    // ---- Identity -------------------------------------------------------------------------------

    QString name() const;                 // the name given at construction
    GraphMode mode() const;               // the mode given at construction
    int maxPlotCount() const;             // number of plots

    // ---- Theme ----------------------------------------------------------------------------------

    // Sets the colours of the frame (see Theme) and redraws at once; an unknown value is taken as
    // PaletteTheme. The theme is not part of saveSettings(): the owner keeps the choice.
    void setTheme(Theme theme);
    Theme theme() const;
    // The colours in use now (for PaletteTheme those of the present palette).
    QColor backgroundColor() const;
    QColor foregroundColor() const;
    QColor gridColor() const;

    // ---- Scales ---------------------------------------------------------------------------------

    // Set the visible Y range. min and max are swapped when given in reverse order; equal or
    // non-finite values are ignored. Takes effect at the next graphUpdate().
    void setYScale(double min, double max);
    double yMin() const;
    double yMax() const;

    // Y auto scale: at every graphUpdate() the Y range follows the extremes of the enabled plots
    // within the visible X range (plus a small margin). Default off.
    void setYAutoScale(bool on);
    bool yAutoScale() const;

    double xMin() const;
    double xMax() const;
    bool xAutoScale() const;

    // ---- Plots ----------------------------------------------------------------------------------
    // Plot indices outside 0 .. maxPlotCount() - 1 are ignored by every call; the getters then
    // return an invalid colour, false or 0.

    // Copy count values into the plot: point i is at X = x0 + i * dx, Y = values[i]. The caller may
    // free values right after the call. count <= 0 or values == nullptr clears the plot; dx must be
    // finite and positive and x0 finite, otherwise the plot is cleared. Non-finite values are gaps.
    // When the copy cannot be allocated the plot is cleared and a warning is logged.
    // Does not redraw.
    void plotData(int plot, const double *values, int count, double dx, double x0);

    // As above, but the plot keeps a share of the values instead of a copy (no copy of the
    // samples, only their min/max pyramid of about 1 byte per sample): the share is held until
    // the plot gets other data or is cleared, and the values must not change meanwhile. Same
    // rules for count, dx and x0; values must hold at least count doubles.
    void plotData(int plot, std::shared_ptr<const double[]> values, int count, double dx, double x0);
    // The same for values of one byte each (levels such as 0 and 1), drawn as their numbers.
    void plotData(int plot, std::shared_ptr<const quint8[]> values, int count, double dx, double x0);

    // The plot holds no data afterwards. Does not redraw.
    void clearPlot(int plot);

    // Number of points the plot holds (0 when empty or when plot is out of range).
    int plotSize(int plot) const;

    // Colour of one plot; an invalid colour is ignored. Does not redraw.
    void setPlotColor(int plot, QColor color);
    QColor plotColor(int plot) const;

    // Name of one plot in the read-out and the cursor box (e.g. the module and channel); empty
    // (default) shows the plot number. Does not redraw.
    void setPlotName(int plot, const QString &name);
    QString plotName(int plot) const;

    // Whether one plot is drawn (and counted for auto scale, read-outs and cursors). Does not redraw.
    void plotEnable(int plot, bool en);
    bool plotIsEnabled(int plot) const;

    // Whether markPeaks labels this plot's peak (default true): a curve drawn alongside another
    // (a hold beside its spectrum) can be left unlabelled so that the labels do not repeat.
    // Does not redraw.
    void setPlotPeakMarked(int plot, bool marked);
    bool plotPeakMarked(int plot) const;

    // ---- Axis titles and units ------------------------------------------------------------------
    // Title and unit of each axis. At every graphUpdate() the axis title gets the SI prefix that
    // fits the visible range ("Время, мкс", "Частота, МГц") and the tick labels are scaled to match;
    // read-outs and cursors write their values with units. Default: no title, plain numbers.
    void setXAxisUnit(const NQAxisUnit &unit);
    void setYAxisUnit(const NQAxisUnit &unit);
    NQAxisUnit xAxisUnit() const;
    NQAxisUnit yAxisUnit() const;
    QString xAxisTitle() const; // as drawn at the last graphUpdate()
    QString yAxisTitle() const;
    // The text the X axis would write for a tick at data value x with the present range.
    QString xTickLabel(double x) const;

    // ---- Following the data -----------------------------------------------------------------------
    // Set the X range to the extent of the data the program now shows and forget any zoom or pan by
    // the user. Same rules and signal as setXScale().
    void fitXTo(double min, double max);
    // True once the user zoomed or panned X (wheel, drag, rectangle) since the last fitXTo().
    bool xZoomedByUser() const;
    // Called by the mouse handling when the user changes X.
    void markXZoomedByUser();

    // Two vertical cursors, as the context menu's "Курсоры" switches them (placed at a third and two
    // thirds of the visible X range). Repaints the cursor layer only.
    void setCursorsVisible(bool on);
    bool cursorsVisible() const;

    // ---- What is shown (for tests and tools) ------------------------------------------------------
    QString readoutText() const;            // the hover box, empty when hidden
    QString cursorText() const;             // the cursor box, empty when the cursors are off
    std::vector<QRectF> peakLabelRects() const; // the shown peak labels, plot pixels
    QStringList peakLabelTexts() const;     // the texts of every peak label, shown or not
    QRect plotArea() const;                 // the axis rectangle, plot pixels

    // ---- Settings -------------------------------------------------------------------------------

    // Write the graph's state (plot colours and enables, both ranges, both auto-scale states)
    // under the group `key` inside the store's current group. The store's current group is the
    // same after the call.
    void saveSettings(QSettings &settings, const QString &key) const;

    // Read the state written by saveSettings under `key`. Items that are missing or malformed
    // (wrong type, unknown version, non-finite or empty range, invalid colour) keep their present
    // values. Emits xScaleChanged / xAutoScaleChanged when the X state changes. Does not redraw.
    void loadSettings(QSettings &settings, const QString &key);

    // ---- Context menu ---------------------------------------------------------------------------

    // Actions appended (after a separator) to the context menu of the plot area, in this order;
    // the caller owns them (an action deleted since is left out). Replaces the list given before.
    void setExtraMenuActions(const QList<QAction *> &actions);
    QList<QAction *> extraMenuActions() const;

    // ---- Export ---------------------------------------------------------------------------------

    // Save the picture as it is now drawn. width/height 0 mean the widget's size. true on success.
    bool savePng(const QString &fileName, int width = 0, int height = 0);
    bool savePdf(const QString &fileName, int width = 0, int height = 0);

public slots:
    // Set the visible X range. min and max are swapped when given in reverse order; equal or
    // non-finite values are ignored. Emits xScaleChanged(min, max) only when the stored range
    // changes. While X auto scale is on the range is still stored (and emitted), but the next
    // graphUpdate() fits X to the data again. Takes effect at the next graphUpdate().
    void setXScale(double min, double max);

    // X auto scale: at every graphUpdate() the X range covers all points of the enabled plots.
    // The fitted range is this graph's own and is not emitted, so two linked graphs fit their own
    // data without echoing each other. Emits xAutoScaleChanged(on) only when the state changes.
    void setXAutoScale(bool on);

    // Redraw with the data, colours, enables, scales and display properties set so far.
    void graphUpdate();

signals:
    void xScaleChanged(double min, double max);
    void xAutoScaleChanged(bool on);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTheme();

    class Private;
    std::unique_ptr<Private> d;
};
