/*
 * Turns power values into the unit of a displayed spectrum. The range version checks the lengths
 * and the scale once, then hands each point to the single-point version, which does the arithmetic
 * and checks nothing itself. No state is kept between calls.
 */
#include "SpectrumUnits.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace {

bool validScale(const SpectrumScale &s)
{
    // Infinity would pass a plain v > 0 test, so finiteness is tested as well; NaN fails both.
    auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    return positive(s.fullScale) && positive(s.voltsPerUnit) && positive(s.df) && positive(s.enbwBins) &&
           s.samples >= 0;
}

double powerDb(double p)
{
    // A negative or NaN power comes out as NaN, apart from the -infinity of a true zero.
    return p > 0.0 ? 10.0 * std::log10(p) : (p == 0.0 ? -std::numeric_limits<double>::infinity()
                                                       : std::numeric_limits<double>::quiet_NaN());
}

} // namespace

double SpectrumUnits::pointFromPower(double power, int k, SpectrumUnit unit, const SpectrumScale &scale)
{
    const double v2 = scale.voltsPerUnit * scale.voltsPerUnit;
    switch (unit) {
    case SpectrumUnit::Dbfs:
        // The reference is the mean square of a full-scale sine, A^2 / 2: with fullScale 1 a power
        // of 0.5 gives 0 dB.
        return powerDb(power / (scale.fullScale * scale.fullScale / 2.0));
    case SpectrumUnit::Dbv:
        return powerDb(power * v2);
    case SpectrumUnit::Dbm50:
        return powerDb(power * v2) + Dbm50Offset;
    case SpectrumUnit::VoltsPerRootHz: {
        // With samples = 8 the points 0 and 4 are doubled; with samples = 7 only point 0 is, since
        // 2 * k is never odd.
        const bool edge = k == 0 || (scale.samples % 2 == 0 && 2 * k == scale.samples);
        const double p = (edge ? 2.0 : 1.0) * power * v2;
        return std::sqrt(p / (scale.enbwBins * scale.df));
    }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

bool SpectrumUnits::fromPower(std::span<const double> power, SpectrumUnit unit, const SpectrumScale &scale,
                              std::span<double> out)
{
    if (power.size() != out.size() || !validScale(scale))
        return false;
    // Each result depends on its own input point alone, which is what makes converting in place
    // possible.
    for (std::size_t k = 0; k < power.size(); ++k)
        out[k] = pointFromPower(power[k], static_cast<int>(k), unit, scale);
    return true;
}

QString SpectrumUnits::axisTitle(SpectrumUnit unit)
{
    // The literals are only marked for translation here; the lookup below runs on every call, so
    // the title follows the translator installed at that moment.
    const char *source = "";
    switch (unit) {
    case SpectrumUnit::Dbfs:
        source = QT_TRANSLATE_NOOP("SpectrumUnits", "дБFS");
        break;
    case SpectrumUnit::Dbv:
        source = QT_TRANSLATE_NOOP("SpectrumUnits", "дБВ");
        break;
    case SpectrumUnit::Dbm50:
        source = QT_TRANSLATE_NOOP("SpectrumUnits", "дБм (50 Ом)");
        break;
    case SpectrumUnit::VoltsPerRootHz:
        source = QT_TRANSLATE_NOOP("SpectrumUnits", "В/√Гц");
        break;
    }
    return QCoreApplication::translate("SpectrumUnits", source);
}
