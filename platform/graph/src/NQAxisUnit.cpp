/*
 * Turns data values into text and axis labels with SI prefixes. A data value is first multiplied
 * by unitPerData to reach the base unit, then prefixExponent picks a power of ten in steps of
 * three. An axis takes one exponent from axisExponent and must hand the same number to axisTitle
 * and tickFactor, or ticks and title disagree.
 */
#include "NQAxisUnit.h"

#include <algorithm>
#include <cmath>

int NQAxisUnit::prefixExponent(double magnitude)
{
    magnitude = std::abs(magnitude);
    if (!std::isfinite(magnitude) || magnitude == 0.0)
        return 0;
    // A hair of tolerance so that 999.9999999 (a rounding of 1000) reads 1 k, not 1000.
    const int e = int(std::floor(std::log10(magnitude * (1.0 + 1e-9)) / 3.0)) * 3;
    // Magnitudes past the prefix table keep its end entry: 1e15 gives 15, is held at 12 and reads
    // as 1000 of the largest prefix.
    return std::clamp(e, -12, 12);
}

QString NQAxisUnit::prefix(int exponent)
{
    switch (exponent) {
    case -12: return tr("п");
    case -9: return tr("н");
    case -6: return tr("мк");
    case -3: return tr("м");
    case 3: return tr("к");
    case 6: return tr("М");
    case 9: return tr("Г");
    case 12: return tr("Т");
    default: return QString();
    }
}

int NQAxisUnit::axisExponent(double lo, double hi) const
{
    if (!siPrefix || unit.isEmpty())
        return 0;
    return prefixExponent(std::max(std::abs(lo), std::abs(hi)) * unitPerData);
}

QString NQAxisUnit::axisTitle(int exponent) const
{
    if (unit.isEmpty())
        return title;
    const QString u = prefix(exponent) + unit;
    return title.isEmpty() ? u : tr("%1, %2").arg(title, u);
}

double NQAxisUnit::tickFactor(int exponent) const
{
    // With unitPerData 1 and exponent 3, a data value of 5000 is scaled by 0.001 and reads 5.
    return unitPerData / std::pow(10.0, exponent);
}

QString NQAxisUnit::formatBase(double v, const QString &u, bool si)
{
    if (!std::isfinite(v))
        return QStringLiteral("—");
    int e = 0;
    if (si && !u.isEmpty())
        e = prefixExponent(v);
    const QString number = QString::number(v / std::pow(10.0, e), 'g', 6);
    if (u.isEmpty())
        return number;
    return tr("%1 %2").arg(number, prefix(e) + u);
}

QString NQAxisUnit::format(double dataValue) const
{
    return formatBase(dataValue * unitPerData, unit, siPrefix);
}

QString NQAxisUnit::formatInverse(double dataDelta) const
{
    const double base = dataDelta * unitPerData;
    if (!std::isfinite(base) || base == 0.0)
        return QStringLiteral("—");
    if (unit.isEmpty())
        return formatBase(1.0 / base, QString(), false);
    // The built "1/" form takes no SI prefix, since the prefix would land in front of the "1".
    const QString inv = inverseUnit.isEmpty() ? QStringLiteral("1/") + unit : inverseUnit;
    return formatBase(1.0 / base, inv, siPrefix && !inverseUnit.isEmpty());
}
