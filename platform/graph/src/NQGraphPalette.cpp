#include "NQGraphPalette.h"

#include <array>

QColor NQGraphPalette::plotColor(int i)
{
    // Mid-luminance colours (relative luminance 0.17 .. 0.30, at least 65 apart in summed RGB distance).
    static constexpr std::array<QRgb, count> colors = {
        0x4a72e8, // blue
        0xe0403a, // red
        0x2e9e3e, // green
        0xd87400, // orange
        0xa550d0, // violet
        0x00a08c, // teal
        0xd0409e, // magenta
        0x9a8c00, // olive
        0x1897c8, // cyan
        0xb0703a, // brown
        0x7a5ce0, // indigo
        0x64981c, // lime
        0xe8607e, // pink
        0x6b88a8, // steel
        0xb05a8a, // plum
        0x8c8c8c, // grey
    };
    if (i < 0)
        return QColor();
    return QColor::fromRgb(colors[std::size_t(i % count)]);
}

QColor NQGraphPalette::grid(const QColor &bg, const QColor &fg)
{
    return QColor((bg.red() * 3 + fg.red()) / 4, (bg.green() * 3 + fg.green()) / 4,
                  (bg.blue() * 3 + fg.blue()) / 4);
}
