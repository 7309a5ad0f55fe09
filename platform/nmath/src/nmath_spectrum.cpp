#include "nmath.h"

#include "FftPlanCache.h"
#include "SimdClones.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

using nmath_detail::FftPlanCache;

namespace {

// amp[k] = |X[k]| * scale for k in [0, points); c holds the complex points as re, im pairs.
NMATH_SIMD_CLONES void magnitudes(const double *c, int points, double scale, double *amp)
{
#pragma omp simd
    for (int k = 0; k < points; ++k)
        amp[k] = std::sqrt(c[2 * k] * c[2 * k] + c[2 * k + 1] * c[2 * k + 1]) * scale;
}

} // namespace

extern "C" int nmath_amp_pha_spectrum(const double *x, int n, double dt, int flags, double *amp,
                                      double *pha, double *df)
{
    if (!x || !amp || !df)
        return NMATH_ERR_NULL_POINTER;
    if (n < 1)
        return NMATH_ERR_SIZE;
    if (!(std::isfinite(dt) && dt > 0.0) || (flags != NMATH_SPECTRUM_RMS && flags != NMATH_SPECTRUM_PEAK))
        return NMATH_ERR_ARGUMENT;

    FftPlanCache::Lease lease;
    try {
        if (!FftPlanCache::instance().acquireForCopy(n, x, lease))
            return NMATH_ERR_NO_MEMORY;
    } catch (const std::bad_alloc &) {
        return NMATH_ERR_NO_MEMORY;
    }
    // A size planned in place transforms a copy of the samples in the lease's buffer; an
    // out-of-place or a convolution size reads them where they are, without modifying them.
    double *in = lease.input();
    if (in)
        std::copy(x, x + n, in);
    const fftw_complex *X = lease.transform(in ? in : const_cast<double *>(x));

    const int points = n / 2 + 1;
    const bool hasNyquist = n % 2 == 0;
    // |X[k]| / n is half the peak amplitude of a component at k (the other half sits at -k).
    const double inner = (flags == NMATH_SPECTRUM_PEAK ? 2.0 : std::numbers::sqrt2) / n;
    const double edge = 1.0 / n;
    const double *c = &X[0][0];
    magnitudes(c, points, inner, amp);
    // DC and Nyquist have no mirror image at -k.
    amp[0] = std::sqrt(c[0] * c[0] + c[1] * c[1]) * edge;
    if (hasNyquist && points > 1) {
        const int k = points - 1;
        amp[k] = std::sqrt(c[2 * k] * c[2 * k] + c[2 * k + 1] * c[2 * k + 1]) * edge;
    }
    if (pha) {
        for (int k = 0; k < points; ++k)
            pha[k] = std::atan2(X[k][1], X[k][0]);
    }
    *df = 1.0 / (n * dt);
    return NMATH_OK;
}
