/*
 * Computes SNR, THD, SINAD, SFDR and ENOB from an amplitude spectrum and the description of its
 * window. spectrumFigures() claims bins for the fundamental, DC and the harmonics in that order,
 * takes the noise floor from the unclaimed bins, and subtracts it from the claimed power before
 * forming the ratios. The outputs are zeroed after the pointer check and filled only at the end,
 * so later errors leave them at zero.
 */
#include "nmath.h"

#include "ArrayScan.h"
#include "SpectralFigures.h"
#include "SpectrumBins.h"
#include "WindowInfoCheck.h"

#include <algorithm>
#include <cmath>

using nmath_detail::SpectrumBins;

namespace {

// 10 log10(num / den), clamped to +-NMATH_DB_LIMIT (a zero numerator or denominator included).
double ratioDb(double num, double den)
{
    // The negated test also catches NaN. It comes first, so 0 / 0 gives the lower limit.
    if (!(num > 0.0))
        return -NMATH_DB_LIMIT;
    if (!(den > 0.0))
        return NMATH_DB_LIMIT;
    return std::clamp(10.0 * std::log10(num / den), -NMATH_DB_LIMIT, NMATH_DB_LIMIT);
}

// Bin of harmonic h of a fundamental at bin position kf, folded into the first Nyquist zone.
double foldedBin(int h, double kf, int n)
{
    // With n = 1024 and kf = 300, harmonic 2 lies at 600 and folds to 424, while harmonic 4 lies
    // at 1200 and wraps to 176.
    double f = std::fmod(h * kf, static_cast<double>(n));
    if (f > n / 2.0)
        f = n - f;
    return f;
}

} // namespace

namespace nmath_detail {

int spectrumFigures(const double *amp, int npts, double df, double freq, int max_harmonic,
                    const nmath_window_info &info, const SpectrumScan *scan, double *snr,
                    double *thd, double *sinad, double *sfdr, double *enob)
{
    if (!amp || !snr || !thd || !sinad || !sfdr || !enob)
        return NMATH_ERR_NULL_POINTER;
    *snr = *thd = *sinad = *sfdr = *enob = 0.0;
    if (npts < 1)
        return NMATH_ERR_SIZE;
    if (!(std::isfinite(df) && df > 0.0) || !(std::isfinite(freq) && freq >= 0.0) ||
        max_harmonic < 2 || max_harmonic > 100)
        return NMATH_ERR_ARGUMENT;
    if (const int rc = nmath_detail::checkWindowInfo(info, npts); rc != NMATH_OK)
        return rc;

    const int n = info.n;
    const int lobe = info.main_lobe_bins;
    const double kf = freq / df;
    // Keeps the fundamental's lobe off DC and Nyquist: with lobe = 3 and n = 64, kf may run from 4
    // to 28, so the lobe stays within bins 1 to 31.
    if (kf < lobe + 1 || kf > n / 2.0 - (lobe + 1))
        return NMATH_ERR_FUNDAMENTAL;

    SpectrumBins bins = scan ? SpectrumBins(amp, npts, n, scan->totalPower()) : SpectrumBins(amp, npts, n);
    const int centre = static_cast<int>(std::lround(kf));
    // Added first, so that bins shared with the DC lobe or a folded harmonic count as signal.
    const int fund = bins.addRegion(centre, lobe);
    bins.addRegion(0, lobe); // DC
    std::vector<int> harmonics;
    harmonics.reserve(static_cast<std::size_t>(max_harmonic));
    // A harmonic that folds onto bins already claimed gets a region of zero power and weight and
    // adds nothing to the distortion.
    for (int h = 2; h <= max_harmonic; ++h)
        harmonics.push_back(
            bins.addRegion(static_cast<int>(std::lround(foldedBin(h, kf, n))), lobe));

    const double noiseWeight = bins.noiseWeight();
    // With less than one full bin of noise weight left, there is no floor to estimate.
    if (!(noiseWeight >= 1.0))
        return NMATH_ERR_TOO_SHORT;
    const double floor = bins.noisePower() / noiseWeight;

    const auto &f = bins.region(fund);
    const double signal = f.power - floor * f.weight;
    if (!(signal > 0.0))
        return NMATH_ERR_NO_SIGNAL;

    double distortion = 0.0;
    for (int index : harmonics) {
        const auto &r = bins.region(index);
        // Clamped for each harmonic, so that one below the floor does not cancel the power of
        // another.
        distortion += std::max(0.0, r.power - floor * r.weight);
    }
    // The floor is extended under the claimed bins too: unclaimed power 4 over weight 400 gives
    // 0.01, and a band weight of 512 then gives noise 5.12.
    const double noise = floor * bins.bandWeight();

    // Largest point outside DC and the fundamental: bins above the DC lobe, less the fundamental's.
    auto largest = [&](int begin, int end) {
        return scan ? scan->argMax(begin, end) : nmath_detail::argMax(amp, begin, end);
    };
    const int below = largest(lobe + 1, std::min(f.first, npts));
    const int above = largest(std::max(lobe + 1, f.last + 1), npts);
    // An empty range gives -1, so a side without bins leaves the choice to the other. Harmonics
    // are not excluded and can be the spur.
    int spur = below;
    if (above >= 0 && (spur < 0 || amp[above] > amp[spur]))
        spur = above;
    if (spur < 0)
        return NMATH_ERR_TOO_SHORT;
    double spurPower = 0.0;
    for (int k = std::max(lobe + 1, spur - lobe); k <= std::min(npts - 1, spur + lobe); ++k) {
        // Near the fundamental the spur's lobe can reach into its region, whose power must not
        // count as spur.
        if (k >= f.first && k <= f.last)
            continue;
        spurPower += bins.power(k) - floor * bins.weight(k);
    }
    // Bins below the floor contribute negative terms, so the sum can end below zero.
    spurPower = std::max(0.0, spurPower);

    *snr = ratioDb(signal, noise);
    *thd = ratioDb(distortion, signal);
    *sinad = ratioDb(signal, noise + distortion);
    *sfdr = ratioDb(signal, spurPower);
    *enob = (*sinad - 1.76) / 6.02;
    return NMATH_OK;
}

} // namespace nmath_detail

extern "C" int nmath_calc_spectrum_params(const double *amp, int npts, double df, double freq,
                                          int max_harmonic, nmath_window_info info, double *snr,
                                          double *thd, double *sinad, double *sfdr, double *enob)
{
    return nmath_detail::spectrumFigures(amp, npts, df, freq, max_harmonic, info, nullptr, snr,
                                         thd, sinad, sfdr, enob);
}
