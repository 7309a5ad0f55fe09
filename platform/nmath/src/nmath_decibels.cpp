/*
 * Converts an array of amplitudes in place to decibels relative to ref, once the arguments have
 * passed their checks.
 */
#include "nmath.h"

#include "FastLog.h"
#include "SimdClones.h"

#include <cmath>
#include <numbers>

namespace {

NMATH_SIMD_CLONES void toDb(double *amp, int npts, double offset)
{
    constexpr double dbPerNeper = 20.0 / std::numbers::ln10;
#pragma omp simd
    for (int i = 0; i < npts; ++i)
        amp[i] = nmath_detail::fastLn(amp[i]) * dbPerNeper - offset;
}

} // namespace

extern "C" int nmath_amp_to_db(double *amp, int npts, double ref)
{
    if (!amp)
        return NMATH_ERR_NULL_POINTER;
    if (npts < 1)
        return NMATH_ERR_SIZE;
    if (!(std::isfinite(ref) && ref > 0.0))
        return NMATH_ERR_ARGUMENT;
    // The reference becomes one subtraction per point: ref = 0.001 gives an offset of -60, so an
    // amplitude of 1 becomes 60 dB.
    toDb(amp, npts, 20.0 * std::log10(ref));
    return NMATH_OK;
}
