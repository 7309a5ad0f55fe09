#include "ChannelEnableBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

ChannelEnableBox::ChannelEnableBox(const QString &title, QWidget *parent) : QGroupBox(title, parent)
{
    setCheckable(true);
}

void ChannelEnableBox::setCheckLocked(bool on)
{
    if (on == locked)
        return;
    locked = on;
    setToolTip(locked ? tr("Каналы включаются и выключаются только при остановленном сборе")
                      : QString());
    update();
}

void ChannelEnableBox::paintEvent(QPaintEvent *event)
{
    if (!locked) {
        QGroupBox::paintEvent(event);
        return;
    }
    // As QGroupBox draws itself, with the title and check mark in the disabled state.
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    option.state &= ~(QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Sunken);
    option.activeSubControls = QStyle::SC_None;
    option.palette.setCurrentColorGroup(QPalette::Disabled); // styles take the colours from here
    option.textColor = option.palette.color(QPalette::Disabled, QPalette::WindowText);
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}

// Clicks on the title or check mark are swallowed while locked; clicks elsewhere in the box reach
// the base (which does nothing with them but focus handling).
void ChannelEnableBox::mousePressEvent(QMouseEvent *event)
{
    if (locked)
        event->accept();
    else
        QGroupBox::mousePressEvent(event);
}

void ChannelEnableBox::mouseMoveEvent(QMouseEvent *event)
{
    if (locked)
        event->accept();
    else
        QGroupBox::mouseMoveEvent(event);
}

void ChannelEnableBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (locked)
        event->accept();
    else
        QGroupBox::mouseReleaseEvent(event);
}

bool ChannelEnableBox::event(QEvent *event)
{
    if (locked && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Select) {
            event->accept();
            return true;
        }
    }
    return QGroupBox::event(event);
}
