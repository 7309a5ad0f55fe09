#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where the main window opens. A stored position is outside input: the screen it was saved on
// may be gone, or the file edited. A window whose title strip does not lie on any screen could
// not even be dragged back, so it is moved onto the primary screen instead.
class WindowPlacement
{
public:
    // Part of the title strip that must lie on a screen for a position to be kept, pixels.
    static constexpr int MinVisibleWidth = 100;
    static constexpr int TitleStripHeight = 30;

    // pos kept when at least MinVisibleWidth x TitleStripHeight of the window's top strip
    // (pos, size.width() x TitleStripHeight) lies on one of `screens` (their available areas);
    // otherwise the nearest position inside `primary` (its top-left corner when the window is
    // larger than the screen). With no screen at all, pos is kept.
    static QPoint visiblePosition(const QPoint &pos, const QSize &size, const QList<QRect> &screens,
                                  const QRect &primary);
    // The same against the screens of the running application.
    static QPoint visiblePosition(const QPoint &pos, const QSize &size);
};
