// NQGraphInteractor: mouse handling of one graph. Translates wheel, drags, double clicks and the
// context menu into calls of the graph's public operations, so that a user's zoom or pan reaches
// the same signals (xScaleChanged, xAutoScaleChanged) as the program's calls.
// GUI thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class NQGraphOverlay;
class NQGraphWgt;
class QCustomPlot;
class QMenu;
class QMouseEvent;
class QRubberBand;
class QWheelEvent;

class NQGraphInteractor : public QObject
{
    Q_OBJECT

public:
    // Wheel steps of 120 units zoom by this factor (< 1 zooms in).
    static constexpr double zoomPerStep = 0.8;

    NQGraphInteractor(NQGraphWgt *graph, QCustomPlot *plot, NQGraphOverlay *overlay);

    // Builds the context menu (parent: the plot); the caller owns the returned menu.
    QMenu *createContextMenu();

    // Zoom around a data point by factor (< 1 zooms in); vertical == true zooms Y instead of X.
    void zoom(double center, double factor, bool vertical);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Drag { None, Pan, Rectangle, Cursor };

    void onPress(QMouseEvent *event);
    void onMove(QMouseEvent *event);
    void onRelease(QMouseEvent *event);
    void onWheel(QWheelEvent *event);
    void onDoubleClick(QMouseEvent *event);
    void onContextMenu(const QPoint &pos);
    void saveAs(bool pdf);

    NQGraphWgt *graph;
    QCustomPlot *plot;
    NQGraphOverlay *overlay;
    QRubberBand *rubberBand; // child of the plot
    Drag drag = Drag::None;
    int dragCursor = -1;
    QPoint pressPos;
    double pressXMin = 0, pressXMax = 1, pressYMin = 0, pressYMax = 1;
};
