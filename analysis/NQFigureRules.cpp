#include "NQFigureRules.h"

#include "nmath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// The published 7-term Blackman-Harris coefficients (the math library's window type 7).
constexpr std::array<double, 7> bh7{0.27105140069342, 0.43329793923448, 0.21812299954311,
                                    0.06592544638803, 0.01081174209837, 0.00077658482522,
                                    0.00001388721735};

constexpr NQFigure spectralFigures[] = {NQFigure::Snr, NQFigure::Thd, NQFigure::Sinad,
                                        NQFigure::Sfdr, NQFigure::Enob};

} // namespace

const NQFigureRules::WindowShape &NQFigureRules::blackmanHarris7()
{
    static const WindowShape shape{NMATH_WINDOW_BLACKMAN_HARRIS_7, bh7};
    return shape;
}

double NQFigureRules::WindowShape::response(double x) const
{
    // Transform of a cosine-sum window for a long frame: sin(pi x) / pi times
    // a0 / x + sum_k (-1)^k a_k / 2 (1 / (x - k) + 1 / (x + k)); at the integers its limit a_|x| / 2
    // (a0 at 0). Relative to a0 and squared.
    const double a0 = a[0];
    const double r = std::nearbyint(x);
    if (std::fabs(x - r) < 1e-9) {
        const auto k = static_cast<std::size_t>(std::fabs(r));
        if (k == 0)
            return 1.0;
        const double v = k < a.size() ? a[k] / 2.0 / a0 : 0.0;
        return v * v;
    }
    double sum = a0 / x;
    for (std::size_t k = 1; k < a.size(); ++k) {
        const double sign = k % 2 ? -1.0 : 1.0;
        const double kd = static_cast<double>(k);
        sum += sign * a[k] / 2.0 * (1.0 / (x - kd) + 1.0 / (x + kd));
    }
    const double w = std::sin(std::numbers::pi * x) / std::numbers::pi * sum / a0;
    return w * w;
}

bool NQFigureRules::isClipped(std::span<const double> samples, double fullScale)
{
    if (!(fullScale > 0.0))
        return false;
    const double limit = fullScale * (1.0 - ClipMargin);
    return std::any_of(samples.begin(), samples.end(),
                       [limit](double v) { return std::fabs(v) >= limit; });
}

bool NQFigureRules::LobeFit::singleTone() const
{
    return mismatch <= MaxLobeMismatch + noiseShare;
}

NQFigureRules::LobeFit NQFigureRules::fitLobe(std::span<const double> amp, double k0, double pn,
                                              const WindowShape &window)
{
    LobeFit fit;
    const int points = static_cast<int>(amp.size());
    const int lobe = window.mainLobeBins();
    const int centre = static_cast<int>(std::lround(k0));
    const int first = std::max(0, centre - lobe);
    const int last = std::min(points - 1, centre + lobe);
    double measured = 0.0;
    double model = 0.0;
    for (int k = first; k <= last; ++k) {
        const double a = amp[static_cast<std::size_t>(k)];
        measured += a * a;
        model += window.response(k - k0);
    }
    if (!(measured > 0.0) || !(model > 0.0)) {
        fit.mismatch = 1.0;
        return fit;
    }
    const double scale = measured / model;
    double deviation = 0.0;
    for (int k = first; k <= last; ++k) {
        const double a = amp[static_cast<std::size_t>(k)];
        deviation += std::fabs(a * a - scale * window.response(k - k0));
    }
    fit.mismatch = deviation / measured;
    const double q = std::max(0.0, pn) * (last - first + 1) / measured;
    fit.noiseShare = 2.0 * std::sqrt(q) + q;
    return fit;
}

NQFigureFault NQFigureRules::chainFault(int rc)
{
    switch (rc) {
    case NMATH_OK:
        return NQFigureFault::None;
    case NMATH_ERR_NO_SIGNAL:
        return NQFigureFault::NoClearFundamental;
    case NMATH_ERR_TOO_SHORT:
        return NQFigureFault::TooFewSamples;
    default:
        return NQFigureFault::LibraryError;
    }
}

double NQFigureRules::shareAboveDcLobe(std::span<const double> amp, int lobeBins, double enbwBins,
                                       double acRms)
{
    if (!(acRms > 0.0) || !(enbwBins > 0.0))
        return 1.0;
    double power = 0.0;
    for (std::size_t k = static_cast<std::size_t>(lobeBins) + 1; k < amp.size(); ++k)
        power += amp[k] * amp[k];
    return power / enbwBins / (acRms * acRms);
}

double NQFigureRules::periodsByCrossings(std::span<const double> samples, double mean,
                                         double hysteresis)
{
    // A crossing counts once the samples have gone from below mean - hysteresis to above
    // mean + hysteresis or back, so that noise about the mean adds none.
    int crossings = 0;
    int side = 0; // -1 below the band, +1 above it, 0 not yet known
    for (double v : samples) {
        const int now = v > mean + hysteresis ? 1 : v < mean - hysteresis ? -1 : 0;
        if (now != 0 && side != 0 && now != side)
            ++crossings;
        if (now != 0)
            side = now;
    }
    return crossings / 2.0;
}

NQFigureValidity NQFigureRules::judge(const Frame &frame, int paramsRc, double snrDb,
                                      const LobeFit &lobe)
{
    NQFigureValidity v;
    const int n = frame.n;
    const double k0 = frame.k0;
    const int lobeBins = frame.lobeBins;
    const int nyquist = n / 2;
    if (n <= MinSpectrumSamples) {
        v.setAll(NQFigureFault::TooFewSamples);
    } else if (frame.shareAboveDc < LowFrequencyShare) {
        v.setAll(frame.periods < MinPeriods ? NQFigureFault::TooFewPeriods
                                            : NQFigureFault::FundamentalNearDc);
    } else if (!(k0 >= MinPeriods)) {
        v.setAll(NQFigureFault::TooFewPeriods);
    } else if (k0 <= 2.0 * lobeBins) {
        v.setAll(NQFigureFault::FundamentalNearDc);
    } else if (k0 > nyquist - lobeBins - 1) {
        v.setAll(NQFigureFault::FundamentalNearNyquist);
    } else if (paramsRc == NMATH_ERR_NO_SIGNAL) {
        v.setAll(NQFigureFault::NoClearFundamental);
    } else if (paramsRc != NMATH_OK) {
        v.setAll(NQFigureFault::LibraryError);
    } else if (snrDb + 10.0 * std::log10(double(nyquist) / (2 * lobeBins + 1)) < MinLobeSnrDb) {
        v.setAll(NQFigureFault::NoClearFundamental);
    } else if (!lobe.singleTone()) {
        v.setAll(NQFigureFault::CloseComponents);
    } else if (frame.clipped) {
        for (NQFigure f : spectralFigures)
            v.set(f, NQFigureFault::Clipped);
    }
    return v;
}
