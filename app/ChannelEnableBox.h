#pragma once

#include <QGroupBox>

// The checkable "Канал N" box of the module tree. While acquisition runs the enabled channels fix
// the frame layout, so the check mark is locked: the box is drawn disabled and ignores clicks and
// keys on its check mark, while the controls inside stay usable (range, levels). GUI thread only.
class ChannelEnableBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit ChannelEnableBox(const QString &title, QWidget *parent = nullptr);

    // Locks (true) or frees (false) the check mark; the checked state itself does not change.
    void setCheckLocked(bool locked);
    bool isCheckLocked() const { return locked; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // QGroupBox toggles on Space and Select in event() itself, not in the key handlers.
    bool event(QEvent *event) override;

private:
    bool locked = false;
};
