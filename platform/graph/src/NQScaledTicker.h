// NQScaledTicker: a QCustomPlot ticker whose labels show the tick value times a factor, so that an
// axis in seconds can be labelled in microseconds ("12.5" under the title "Время, мкс") instead of
// 1.25·10⁻⁵. Tick positions stay those of the base ticker: a whole power of ten keeps them round.
#pragma once

#include <qcustomplot.h>

template <class Base>
class NQScaledTicker : public Base
{
public:
    double factor = 1.0;

protected:
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override
    {
        double v = tick * factor;
        // The product of a round tick and a power of ten may miss zero by a rounding error.
        if (std::abs(v) < 1e-12 * std::abs(factor))
            v = 0.0;
        return Base::getTickLabel(v, locale, formatChar, precision);
    }
};
