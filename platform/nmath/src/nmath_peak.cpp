/*
 * Finds the strongest bin above the DC lobe and at or above fmin, then refines its frequency by a
 * power centroid and derives the amplitude from the summed power of the same bins. With a scan the
 * search uses its stored block maxima; the C entry point passes none and searches amp directly.
 */
#include "nmath.h"

#include "ArrayScan.h"
#include "SpectralFigures.h"
#include "WindowInfoCheck.h"

#include <algorithm>
#include <cmath>

namespace nmath_detail {

int findPeak(const double *amp, int npts, double df, double fmin, const nmath_window_info &info,
             const SpectrumScan *scan, double *freq, double *peak_amp)
{
    if (!amp || !freq)
        return NMATH_ERR_NULL_POINTER;
    *freq = 0.0;
    if (peak_amp)
        *peak_amp = 0.0;
    if (npts < 1)
        return NMATH_ERR_SIZE;
    if (!(std::isfinite(df) && df > 0.0) || !(std::isfinite(fmin) && fmin >= 0.0))
        return NMATH_ERR_ARGUMENT;
    if (const int rc = nmath_detail::checkWindowInfo(info, npts); rc != NMATH_OK)
        return rc;

    const int lobe = info.main_lobe_bins;
    const double startBin = std::ceil(fmin / df);
    // Compared as a double before the cast, since a huge fmin / df would not fit an int. With fmin
    // = 95 and df = 10 the search starts at bin 10, if the DC lobe ends below it.
    if (startBin >= npts)
        return NMATH_ERR_TOO_SHORT;
    const int start = std::max(lobe + 1, static_cast<int>(startBin));
    if (start >= npts)
        return NMATH_ERR_TOO_SHORT;

    const int peak = scan ? scan->argMax(start, npts) : nmath_detail::argMax(amp, start, npts);
    // The negated comparison also stops a NaN amplitude here.
    if (!(amp[peak] > 0.0))
        return NMATH_ERR_NO_SIGNAL;

    // Power centroid over the main lobe: for a cosine-sum window whose ends are zero it gives the
    // tone's frequency between bins without a bias that depends on the fractional offset.
    const int first = std::max(0, peak - lobe);
    const int last = std::min(npts - 1, peak + lobe);
    double power = 0.0;
    double moment = 0.0;
    for (int k = first; k <= last; ++k) {
        const double p = amp[k] * amp[k];
        power += p;
        // Offsets count from the peak: powers 1, 4, 2 at bins 9, 10, 11 give moment 1 and power 7,
        // so the tone lies at bin 10 + 1/7.
        moment += (k - peak) * p;
    }
    *freq = (peak + moment / power) * df;
    // The window spreads a tone so that its summed power is enbw_bins times too large: a sum of 6
    // with 1.5 bins gives sqrt(4) = 2.
    if (peak_amp)
        *peak_amp = std::sqrt(power / info.enbw_bins);
    return NMATH_OK;
}

} // namespace nmath_detail

extern "C" int nmath_find_peak_freq_spectrum(const double *amp, int npts, double df, double fmin,
                                             nmath_window_info info, double *freq,
                                             double *peak_amp)
{
    return nmath_detail::findPeak(amp, npts, df, fmin, info, nullptr, freq, peak_amp);
}
