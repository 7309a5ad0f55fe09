#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QWidget;

// Keeps the mouse wheel for scrolling a tree full of combo boxes and spin boxes: a wheel turned
// over a control that does not have the keyboard focus scrolls the tree instead of changing the
// control's value (a range changed by accident while scrolling is a wrong measurement). A control
// the user clicked into (focus) takes the wheel as usual. GUI thread only.
class TreeWheelGuard : public QObject
{
    Q_OBJECT

public:
    // view: the tree (or any scroll area) that gets the wheel; the guard is its child.
    explicit TreeWheelGuard(QAbstractScrollArea *view);

    // Guards control: its focus policy becomes Qt::StrongFocus (the wheel no longer gives focus)
    // and its wheel events are filtered.
    void guard(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QAbstractScrollArea> view;
};
