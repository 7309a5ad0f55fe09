/*
 * Turns mouse input on the plot into range changes of the graph and updates of the overlay. A
 * press decides the kind of drag and records the starting ranges, moves act on that decision, and
 * the release finishes it and returns to the idle state. Wheel, double click and context menu work
 * outside this cycle. Changes to the axes end in graphUpdate(), while read-out and cursor changes
 * need only the cheaper overlay->repaint().
 */
#include "NQGraphInteractor.h"

#include "NQGraphOverlay.h"
#include "NQGraphWgt.h"

#include <qcustomplot.h>

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QRubberBand>

#include <cmath>
#include <memory>

namespace {
// A rectangle smaller than this (pixels) on an axis is a click, not a zoom on that axis.
constexpr int minRectangle = 5;
} // namespace

NQGraphInteractor::NQGraphInteractor(NQGraphWgt *graph_, QCustomPlot *plot_, NQGraphOverlay *overlay_)
    : QObject(graph_), graph(graph_), plot(plot_), overlay(overlay_),
      rubberBand(new QRubberBand(QRubberBand::Rectangle, plot_))
{
    // Without mouse tracking, moves arrive only while a button is down, and the hover read-out
    // would not follow the mouse.
    plot->setMouseTracking(true);
    // This policy makes the widget emit customContextMenuRequested, which onContextMenu depends
    // on.
    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    plot->installEventFilter(this);
    connect(plot, &QCustomPlot::mousePress, this, &NQGraphInteractor::onPress);
    connect(plot, &QCustomPlot::mouseMove, this, &NQGraphInteractor::onMove);
    connect(plot, &QCustomPlot::mouseRelease, this, &NQGraphInteractor::onRelease);
    connect(plot, &QCustomPlot::mouseWheel, this, &NQGraphInteractor::onWheel);
    connect(plot, &QCustomPlot::mouseDoubleClick, this, &NQGraphInteractor::onDoubleClick);
    connect(plot, &QWidget::customContextMenuRequested, this, &NQGraphInteractor::onContextMenu);
}

bool NQGraphInteractor::eventFilter(QObject *watched, QEvent *event)
{
    // The hover box belongs to the mouse: it goes when the mouse leaves, even in the middle of a
    // drag (which ends outside the plot as well).
    if (watched == plot && event->type() == QEvent::Leave) {
        overlay->hideReadout();
        overlay->repaint();
    }
    return QObject::eventFilter(watched, event);
}

void NQGraphInteractor::onPress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressPos = event->pos();
    // The ranges at the press are kept so that a pan is computed from the start of the drag on
    // every move. Adding up small steps instead would accumulate rounding errors.
    pressXMin = graph->xMin();
    pressXMax = graph->xMax();
    pressYMin = graph->yMin();
    pressYMax = graph->yMax();
    // A cursor line near the press wins over Shift and panning. cursorAt gives -1 when the cursors
    // are hidden or too far away.
    dragCursor = overlay->cursorAt(event->pos().x());
    if (dragCursor >= 0) {
        drag = Drag::Cursor;
    } else if (event->modifiers() & Qt::ShiftModifier) {
        drag = Drag::Rectangle;
        rubberBand->setGeometry(QRect(pressPos, QSize()));
        rubberBand->show();
    } else {
        drag = Drag::Pan;
    }
}

void NQGraphInteractor::onMove(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    switch (drag) {
    case Drag::None:
        if (plot->axisRect()->rect().contains(pos))
            overlay->showReadout(plot->xAxis->pixelToCoord(pos.x()));
        else
            overlay->hideReadout();
        overlay->repaint();
        break;
    case Drag::Cursor:
        overlay->setCursorX(dragCursor, plot->xAxis->pixelToCoord(pos.x()));
        overlay->showReadout(plot->xAxis->pixelToCoord(pos.x()));
        overlay->repaint();
        break;
    case Drag::Rectangle:
        rubberBand->setGeometry(QRect(pressPos, pos).normalized());
        break;
    case Drag::Pan: {
        const QRect area = plot->axisRect()->rect();
        // A plot area without size would make the divisions below fail.
        if (area.width() <= 0 || area.height() <= 0)
            break;
        const double sx = (pressXMax - pressXMin) / area.width();
        const double sy = (pressYMax - pressYMin) / area.height();
        // The content follows the mouse. With a range of 0 to 10 over 500 pixels, dragging 50
        // pixels to the right gives a shift of -1 and a range of -1 to 9. Y has the opposite sign
        // because pixel rows grow downwards.
        const double shiftX = -(pos.x() - pressPos.x()) * sx;
        const double shiftY = (pos.y() - pressPos.y()) * sy;
        graph->setXAutoScale(false);
        graph->setYAutoScale(false);
        // A purely vertical drag does not count as a zoom of X by the user, although auto-scaling
        // is switched off for both axes.
        if (shiftX != 0.0)
            graph->markXZoomedByUser();
        graph->setXScale(pressXMin + shiftX, pressXMax + shiftX);
        graph->setYScale(pressYMin + shiftY, pressYMax + shiftY);
        graph->graphUpdate();
        break;
    }
    }
}

void NQGraphInteractor::onRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (drag == Drag::Rectangle) {
        rubberBand->hide();
        const QRect r = QRect(pressPos, event->pos()).normalized();
        bool changed = false;
        // Each axis is judged on its own: a rectangle 200 pixels wide and 3 high zooms X and
        // leaves Y alone.
        if (r.width() >= minRectangle) {
            graph->setXAutoScale(false);
            graph->markXZoomedByUser();
            graph->setXScale(plot->xAxis->pixelToCoord(r.left()), plot->xAxis->pixelToCoord(r.right()));
            changed = true;
        }
        if (r.height() >= minRectangle) {
            graph->setYAutoScale(false);
            // The bottom pixel row has the lower Y value, so it goes in as the minimum.
            graph->setYScale(plot->yAxis->pixelToCoord(r.bottom()), plot->yAxis->pixelToCoord(r.top()));
            changed = true;
        }
        if (changed)
            graph->graphUpdate();
    }
    // The state is reset for each kind of drag, since onMove chooses its action by it and would
    // otherwise go on dragging after the button is up.
    drag = Drag::None;
    dragCursor = -1;
    // A cursor drag shows the read-out wherever the mouse is, so it has to be hidden here if the
    // drag ended outside the axes.
    if (!plot->axisRect()->rect().contains(event->pos())) {
        overlay->hideReadout();
        overlay->repaint();
    }
}

void NQGraphInteractor::zoom(double center, double factor, bool vertical)
{
    // Written as !(factor > 0.0) so that NaN is refused along with zero and negative factors,
    // which would collapse or flip the range.
    if (!std::isfinite(center) || !(factor > 0.0))
        return;
    if (vertical) {
        graph->setYAutoScale(false);
        // Both ends move towards the centre by the same proportion, so the point under the mouse
        // stays put. A range of 0 to 10 with centre 2 and factor 0.8 becomes 0.4 to 8.4.
        graph->setYScale(center + (graph->yMin() - center) * factor, center + (graph->yMax() - center) * factor);
    } else {
        graph->setXAutoScale(false);
        graph->markXZoomedByUser();
        graph->setXScale(center + (graph->xMin() - center) * factor, center + (graph->xMax() - center) * factor);
    }
    graph->graphUpdate();
}

void NQGraphInteractor::onWheel(QWheelEvent *event)
{
    // Steps may be fractional or negative: a delta of 240 gives 2 steps and factor 0.64, while
    // -120 gives 1 / 0.8 = 1.25 and zooms out. A purely horizontal scroll gives 0 and is left
    // unhandled.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0.0)
        return;
    const double factor = std::pow(zoomPerStep, steps);
    const QPointF pos = event->position();
    if (event->modifiers() & Qt::ControlModifier)
        zoom(plot->yAxis->pixelToCoord(pos.y()), factor, true);
    else
        zoom(plot->xAxis->pixelToCoord(pos.x()), factor, false);
    event->accept();
}

void NQGraphInteractor::onDoubleClick(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The second press of a double click may come with the button still held; with no drag active,
    // moving then only updates the read-out instead of panning away from the restored auto-scale.
    drag = Drag::None;
    graph->setXAutoScale(true);
    graph->setYAutoScale(true);
    graph->graphUpdate();
}

QMenu *NQGraphInteractor::createContextMenu()
{
    auto *menu = new QMenu(plot);
    QAction *autoX = menu->addAction(tr("Автомасштаб по X"));
    autoX->setObjectName(QStringLiteral("actionAutoScaleX"));
    autoX->setCheckable(true);
    // The check state is set before the toggled signal is connected, here and for the actions
    // below. The other way round, merely building the menu could run the handler and redraw the
    // graph.
    autoX->setChecked(graph->xAutoScale());
    connect(autoX, &QAction::toggled, graph, [this](bool on) {
        graph->setXAutoScale(on);
        graph->graphUpdate();
    });
    QAction *autoY = menu->addAction(tr("Автомасштаб по Y"));
    autoY->setObjectName(QStringLiteral("actionAutoScaleY"));
    autoY->setCheckable(true);
    autoY->setChecked(graph->yAutoScale());
    connect(autoY, &QAction::toggled, graph, [this](bool on) {
        graph->setYAutoScale(on);
        graph->graphUpdate();
    });
    QAction *cursors = menu->addAction(tr("Курсоры"));
    cursors->setObjectName(QStringLiteral("actionCursors"));
    cursors->setCheckable(true);
    cursors->setChecked(overlay->cursorsVisible());
    connect(cursors, &QAction::toggled, graph, [this](bool on) {
        overlay->setCursorsVisible(on);
        overlay->repaint();
    });
    menu->addSeparator();
    QAction *png = menu->addAction(tr("Сохранить как PNG…"));
    png->setObjectName(QStringLiteral("actionSavePng"));
    connect(png, &QAction::triggered, this, [this] { saveAs(false); });
    QAction *pdf = menu->addAction(tr("Сохранить как PDF…"));
    pdf->setObjectName(QStringLiteral("actionSavePdf"));
    connect(pdf, &QAction::triggered, this, [this] { saveAs(true); });
    // What the application adds for this graph (its own actions, shared with its menus).
    const QList<QAction *> extra = graph->extraMenuActions();
    if (!extra.isEmpty()) {
        menu->addSeparator();
        // A submenu's menuAction() shows as that submenu.
        for (QAction *a : extra)
            menu->addAction(a);
    }
    return menu;
}

void NQGraphInteractor::onContextMenu(const QPoint &pos)
{
    // The menu is a child of the plot and would pile up there with each right click; exec() blocks
    // until a choice is made, after which the pointer deletes it.
    std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(plot->mapToGlobal(pos));
}

void NQGraphInteractor::saveAs(bool pdf)
{
    const QString suffix = pdf ? QStringLiteral(".pdf") : QStringLiteral(".png");
    const QString filter = pdf ? tr("Документ PDF (*.pdf)") : tr("Изображение PNG (*.png)");
    QString fileName = QFileDialog::getSaveFileName(plot, tr("Сохранить график"), graph->name() + suffix, filter);
    if (fileName.isEmpty())
        return;
    // The comparison ignores case, so "a.PNG" is kept, while "a.v2" becomes "a.v2.png".
    if (!fileName.endsWith(suffix, Qt::CaseInsensitive))
        fileName += suffix;
    const bool ok = pdf ? graph->savePdf(fileName) : graph->savePng(fileName);
    if (!ok)
        QMessageBox::critical(plot, tr("Сохранить график"), tr("Не удалось записать файл %1").arg(fileName));
}
