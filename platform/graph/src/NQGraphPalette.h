// NQGraphPalette: default plot colours and the colours of the plot frame for the current theme.
#pragma once

#include <QColor>
#include <QPalette>

class NQGraphPalette
{
public:
    // Number of distinct default plot colours; plot i gets plotColor(i % count).
    static constexpr int count = 16;

    // Default colour of plot i (i < 0 gives an invalid colour). Every colour has a contrast ratio
    // of at least 3 against both lightBackground and darkBackground, so curves stay readable on light and dark
    // backgrounds; neighbouring indices (the two channels of one module) differ strongly in hue.
    static QColor plotColor(int i);

    // Colours of the plot frame derived from a widget palette.
    static QColor background(const QPalette &palette) { return palette.color(QPalette::Base); }
    static QColor foreground(const QPalette &palette) { return palette.color(QPalette::Text); }
    // A quarter of the way from background to foreground: visible, quieter than the curves.
    static QColor grid(const QColor &background, const QColor &foreground);

    // The fixed frame colours of the light and the dark theme.
    static inline const QColor lightBackground{0xff, 0xff, 0xff};
    static inline const QColor lightForeground{0x00, 0x00, 0x00};
    static inline const QColor darkBackground{0x1e, 0x1e, 0x1e};
    static inline const QColor darkForeground{0xe6, 0xe6, 0xe6};
};
