/*
 * Keeps a window position when one screen shows enough of its top strip, otherwise clamps it into
 * the primary area.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

QPoint WindowPlacement::visiblePosition(const QPoint &pos, const QSize &size,
                                        const QList<QRect> &screens, const QRect &primary)
{
    if (screens.isEmpty() || !primary.isValid())
        return pos;
    const QRect strip(pos, QSize(std::max(size.width(), 1), TitleStripHeight));
    for (const QRect &screen : screens) {
        const QRect seen = strip.intersected(screen);
        if (seen.width() >= std::min(MinVisibleWidth, strip.width())
            && seen.height() >= TitleStripHeight)
            return pos;
    }
    // right() is left + width - 1, hence the + 1: width 800 on 0..1919 allows x up to 1120. For a
    // wider window the outer max keeps clamp's bounds ordered.
    const int x = std::clamp(pos.x(), primary.left(),
                             std::max(primary.left(), primary.right() + 1 - size.width()));
    const int y = std::clamp(pos.y(), primary.top(),
                             std::max(primary.top(), primary.bottom() + 1 - size.height()));
    return {x, y};
}

QPoint WindowPlacement::visiblePosition(const QPoint &pos, const QSize &size)
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    const QScreen *primary = QGuiApplication::primaryScreen();
    // With no primary screen, the invalid QRect makes the other overload return pos.
    return visiblePosition(pos, size, areas, primary ? primary->availableGeometry() : QRect());
}
