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
    // of at least 2.8 against both white and black, so curves stay readable on light and dark
    // backgrounds; neighbouring indices (the two channels of one module) differ strongly in hue.
    static QColor plotColor(int i);

    // Colours of the plot frame derived from a widget palette.
    static QColor background(const QPalette &palette) { return palette.color(QPalette::Base); }
    static QColor foreground(const QPalette &palette) { return palette.color(QPalette::Text); }
    static QColor grid(const QPalette &palette);
};
