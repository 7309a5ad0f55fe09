/*
 * Decides whether the figures computed from one frame's spectrum measure the signal, or which
 * single reason speaks against each. The measuring helpers reduce samples and spectrum to a
 * clipping flag, a power share above the DC lobe, a period count and a lobe mismatch, which judge
 * takes in through Frame and LobeFit. judge must run before judgeWindow, because the latter only
 * adds faults to figures that still hold. The window coefficients below feed both the lobe width
 * and the one-tone response. Nothing here keeps state between calls; the tables are constant.
 */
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

// The other cosine-sum windows of the math library, with the same published coefficients.
constexpr std::array<double, 1> rectangular{1.0};
// Coefficients are stored as positive magnitudes from a[0] up; response() applies the alternating
// sign. Their number is also the main-lobe half width in bins, so 2 here and 5 for the flat top:
// padding a table with a zero would widen the lobe in every rule.
constexpr std::array<double, 2> hann{0.5, 0.5};
constexpr std::array<double, 2> hamming{0.54, 0.46};
constexpr std::array<double, 3> blackman{0.42, 0.5, 0.08};
constexpr std::array<double, 4> bh4{0.35875, 0.48829, 0.14128, 0.01168};
constexpr std::array<double, 5> flatTop{0.21557895, 0.41663158, 0.277263158, 0.083578947,
                                        0.006947368};
constexpr std::array<double, 4> nuttall4{0.3635819, 0.4891775, 0.1365995, 0.0106411};

// The frequency is left out because clipping a tone adds harmonics but leaves its period as it
// was.
constexpr NQFigure spectralFigures[] = {NQFigure::Snr, NQFigure::Thd, NQFigure::Sinad,
                                        NQFigure::Sfdr, NQFigure::Enob};

} // namespace

const NQFigureRules::WindowShape &NQFigureRules::blackmanHarris7()
{
    // The span points into the constant table above, so the returned reference stays valid for the
    // rest of the program.
    static const WindowShape shape{NMATH_WINDOW_BLACKMAN_HARRIS_7, bh7};
    return shape;
}

const NQFigureRules::WindowShape *NQFigureRules::windowShape(int type)
{
    static const std::array<WindowShape, 8> shapes{{
        {NMATH_WINDOW_RECTANGULAR, rectangular},
        {NMATH_WINDOW_HANN, hann},
        {NMATH_WINDOW_HAMMING, hamming},
        {NMATH_WINDOW_BLACKMAN, blackman},
        {NMATH_WINDOW_BLACKMAN_HARRIS_4, bh4},
        {NMATH_WINDOW_FLAT_TOP, flatTop},
        {NMATH_WINDOW_NUTTALL_4, nuttall4},
        {NMATH_WINDOW_BLACKMAN_HARRIS_7, bh7},
    }};
    // The search goes by type, so the order of the table is free; callers get a pointer into it
    // and must not delete it.
    for (const WindowShape &s : shapes)
        if (s.type == type)
            return &s;
    return nullptr;
}

void NQFigureRules::judgeWindow(int type, double k0, int n, int lobeBins, int maxHarmonic,
                                double snrDb, double thdDb, double sfdrDb, NQFigureValidity *v)
{
    // With n of at least 2 there is at least one bin, which keeps the logarithms below finite.
    if (!v || n < 2)
        return;
    // Off the bin grid by d: leakage as sin^2(pi d) against the worst case d = 1/2.
    const double d = std::fabs(k0 - std::nearbyint(k0));
    const double s = std::sin(std::numbers::pi * d);
    const int coherent = s < 1e-12 ? 1 : 0;
    // The lift is 0 dB at d = 0.5 and about 10.2 dB at d = 0.1. Below the 1e-12 threshold the tone
    // counts as on the grid, which also avoids the logarithm of zero.
    const double lift = coherent ? 0.0 : -20.0 * std::log10(s);
    const double bins = n / 2.0;
    // Levels are in dB relative to the fundamental, hence the negated SNR. An SNR of 80 gives -80;
    // one of 100 is held at -90.05.
    const double noise = std::max(-snrDb, -ConverterSnrDb);
    const double harmonicBins = std::max(1, maxHarmonic - 1) * (2.0 * lobeBins + 1.0);
    // With n = 4096, seven lobe bins and harmonics up to 10, the noise sits in 9 * 15 = 135 of
    // 2048 bins, 11.8 dB below the total noise.
    const double thdLevel = std::max(thdDb, noise + 10.0 * std::log10(harmonicBins / bins));
    const double sfdrLevel = std::max(-sfdrDb, noise - 10.0 * std::log10(bins));
    const struct {
        NQFigure figure;
        int libFigure;
        double level;
    } checks[] = {
        {NQFigure::Snr, NMATH_FIGURE_SNR, noise},
        {NQFigure::Thd, NMATH_FIGURE_THD, thdLevel},
        {NQFigure::Sinad, NMATH_FIGURE_SINAD, noise},
        {NQFigure::Sfdr, NMATH_FIGURE_SFDR, sfdrLevel},
        {NQFigure::Enob, NMATH_FIGURE_ENOB, noise},
        {NQFigure::Freq, NMATH_FIGURE_FREQ, 0.0},
    };
    for (const auto &c : checks) {
        // A figure that already has a fault keeps it, so the earlier and more basic reason is the
        // one reported.
        if (!v->holds(c.figure))
            continue;
        int fit = 0;
        int tonePlaced = coherent;
        if (c.figure == NQFigure::Freq && !coherent) {
            // The frequency needs the leakage below -30 dBc, which the library checks for the
            // worst case only: a tone near a bin leaks less by the same sin^2 law.
            nmath_window_props props{};
            tonePlaced = nmath_window_properties(type, &props) == NMATH_OK
                         && props.leakage_dbc - lift <= -30.0;
        }
        // Raising the level asks less of the window: -90 with a lift of 10.2 becomes -79.8. A
        // level that is not finite, such as one from a NaN SNR, is replaced by the lower limit
        // instead of reaching the library.
        const double level = std::isfinite(c.level) ? c.level + lift : -NMATH_DB_LIMIT;
        // A failed library call counts as unfit, so an unknown window type never leaves a figure
        // standing.
        if (nmath_window_fit(type, c.libFigure, level, tonePlaced, &fit) != NMATH_OK || !fit)
            v->set(c.figure, NQFigureFault::WindowUnfit);
    }
}

double NQFigureRules::WindowShape::response(double x) const
{
    // Transform of a cosine-sum window for a long frame: sin(pi x) / pi times
    // a0 / x + sum_k (-1)^k a_k / 2 (1 / (x - k) + 1 / (x + k)); at the integers its limit a_|x| / 2
    // (a0 at 0). Relative to a0 and squared.
    const double a0 = a[0];
    const double r = std::nearbyint(x);
    // The general formula divides by x and x - k, so offsets at or next to an integer take the
    // limit instead. For Hann, x = 1 gives (0.25 / 0.5)^2 = 0.25, and x = 2 lies past the
    // coefficients and gives 0.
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
    // For Hann at x = 0.5 the sum is 1.333, w is 0.849 and the result 0.72, or -1.4 dB.
    const double w = std::sin(std::numbers::pi * x) / std::numbers::pi * sum / a0;
    return w * w;
}

bool NQFigureRules::isClipped(std::span<const double> samples, double fullScale)
{
    // Written as a negation so that a NaN full scale is refused as well as zero and negative ones.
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
    // Near either end of the spectrum the lobe is cut off; measured and model power then cover the
    // same remaining bins.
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
        // Without power to compare, a mismatch of 1 with no noise share makes singleTone() false.
        fit.mismatch = 1.0;
        return fit;
    }
    // Scaling to equal power leaves only the shape to compare, so the tone's level has no
    // influence.
    const double scale = measured / model;
    double deviation = 0.0;
    for (int k = first; k <= last; ++k) {
        const double a = amp[static_cast<std::size_t>(k)];
        deviation += std::fabs(a * a - scale * window.response(k - k0));
    }
    fit.mismatch = deviation / measured;
    // For q = 0.0001 the noise share is 0.0201, which raises the accepted mismatch from 0.05 to
    // 0.0701.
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
    // A share of 1 keeps judge out of its low-frequency branch, leaving the decision to the later
    // rules.
    if (!(acRms > 0.0) || !(enbwBins > 0.0))
        return 1.0;
    double power = 0.0;
    for (std::size_t k = static_cast<std::size_t>(lobeBins) + 1; k < amp.size(); ++k)
        power += amp[k] * amp[k];
    return power / enbwBins / (acRms * acRms);
}

double NQFigureRules::shareAboveDcLobe(std::span<const double> amp, double totalPower, int lobeBins,
                                       double enbwBins, double acRms)
{
    if (!(acRms > 0.0) || !(enbwBins > 0.0))
        return 1.0;
    double dcLobe = 0.0;
    const std::size_t last = std::min(amp.size(), static_cast<std::size_t>(std::max(lobeBins + 1, 0)));
    for (std::size_t k = 0; k < last; ++k)
        dcLobe += amp[k] * amp[k];
    // Rounding can make the difference slightly negative when nearly all power lies in the DC
    // lobe, so it is held at zero.
    return std::max(0.0, totalPower - dcLobe) / enbwBins / (acRms * acRms);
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
        // Inside the band the last known side is kept. With mean 0 and hysteresis 0.5, the samples
        // 1, 0.2, -1, -0.3, 1 give two crossings, one period.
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
        // Tested before k0, because a fundamental hidden in the DC lobe leaves k0 describing some
        // other peak. A share of 0.2 with 2 periods gives TooFewPeriods, with 5 FundamentalNearDc.
        v.setAll(frame.periods < MinPeriods ? NQFigureFault::TooFewPeriods
                                            : NQFigureFault::FundamentalNearDc);
    } else if (!(k0 >= MinPeriods)) {
        // The negated comparison also catches a NaN k0.
        v.setAll(NQFigureFault::TooFewPeriods);
    } else if (k0 <= 2.0 * lobeBins) {
        v.setAll(NQFigureFault::FundamentalNearDc);
    } else if (k0 > nyquist - lobeBins - 1) {
        v.setAll(NQFigureFault::FundamentalNearNyquist);
    } else if (paramsRc == NMATH_ERR_NO_SIGNAL) {
        v.setAll(NQFigureFault::NoClearFundamental);
    } else if (paramsRc != NMATH_OK) {
        // Return codes are settled before the next test, which relies on the SNR.
        v.setAll(NQFigureFault::LibraryError);
    } else if (snrDb + 10.0 * std::log10(double(nyquist) / (2 * lobeBins + 1)) < MinLobeSnrDb) {
        // For n = 4096 and L = 7 the added term is 21.4 dB, so an SNR of -2 dB fails at 19.4.
        v.setAll(NQFigureFault::NoClearFundamental);
    } else if (!lobe.singleTone()) {
        v.setAll(NQFigureFault::CloseComponents);
    } else if (frame.clipped) {
        for (NQFigure f : spectralFigures)
            v.set(f, NQFigureFault::Clipped);
    }
    return v;
}
