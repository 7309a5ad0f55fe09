/*
 * An event filter on each guarded control re-sends an unfocused control's wheel to the view's
 * viewport and swallows the original.
 */
#include "TreeWheelGuard.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>

TreeWheelGuard::TreeWheelGuard(QAbstractScrollArea *view_) : QObject(view_), view(view_) {}

void TreeWheelGuard::guard(QWidget *control)
{
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(this);
}

bool TreeWheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    // view is a QPointer and reads null once the tree is destroyed; the wheel then takes the
    // default path.
    if (event->type() != QEvent::Wheel || !view)
        return QObject::eventFilter(watched, event);
    auto *control = qobject_cast<QWidget *>(watched);
    if (!control || control->hasFocus())
        return QObject::eventFilter(watched, event);
    // The same wheel, delivered to the tree's viewport at the same place.
    auto *wheel = static_cast<QWheelEvent *>(event);
    QWidget *viewport = view->viewport();
    // The wheel's own position is relative to the control, so the viewport's is derived from the
    // global one.
    const QPointF pos = viewport->mapFromGlobal(wheel->globalPosition());
    QWheelEvent forwarded(pos, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                          wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                          wheel->source());
    QCoreApplication::sendEvent(viewport, &forwarded);
    // True ends delivery here, so the control never sees the wheel.
    return true;
}
