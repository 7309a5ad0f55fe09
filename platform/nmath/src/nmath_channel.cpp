#include "nmath.h"

#include "FftPlanCache.h"
#include "SpectralFigures.h"

#include <cmath>
#include <new>
#include <numbers>

using nmath_detail::FftPlanCache;

namespace {

// Scans of the calling thread, kept so that a frame size seen before allocates nothing.
thread_local nmath_detail::SpectrumScan threadScan;

} // namespace

extern "C" int nmath_analyse_channel(const double *x, int n, double dt, int window_type,
                                     int max_harmonic, double db_ref, double *work,
                                     double *spectrum, nmath_channel_result *result)
{
    if (!x || !work || !spectrum || !result)
        return NMATH_ERR_NULL_POINTER;
    *result = nmath_channel_result{};
    result->figures_rc = NMATH_ERR_ARGUMENT;
    if (n < 1)
        return NMATH_ERR_SIZE;
    if (!(std::isfinite(dt) && dt > 0.0) || !(std::isfinite(db_ref) && db_ref > 0.0) ||
        max_harmonic < 2 || max_harmonic > 100)
        return NMATH_ERR_ARGUMENT;

    int rc = nmath_acdc_estimation(x, n, &result->dc, &result->ac);
    if (rc != NMATH_OK)
        return rc;
    rc = nmath_scaled_window(x, n, window_type, 0, &result->info, work);
    if (rc != NMATH_OK)
        return rc;

    FftPlanCache::Lease lease;
    const int points = n / 2 + 1;
    try {
        if (!FftPlanCache::instance().acquire(n, work, lease))
            return NMATH_ERR_NO_MEMORY;
        const fftw_complex *X = lease.execute(work);
        // One pass over the transform: the RMS amplitudes, their total power and block maxima.
        threadScan.build(&X[0][0], points, std::numbers::sqrt2 / n, 1.0 / n, n % 2 == 0, spectrum);
    } catch (const std::bad_alloc &) {
        return NMATH_ERR_NO_MEMORY;
    }
    lease.reset();
    result->df = 1.0 / (n * dt);

    rc = nmath_detail::findPeak(spectrum, points, result->df, 0.0, result->info, &threadScan,
                                &result->freq, &result->peak_amp);
    if (rc != NMATH_OK)
        return rc;
    result->figures_rc = nmath_detail::spectrumFigures(
        spectrum, points, result->df, result->freq, max_harmonic, result->info, &threadScan,
        &result->snr, &result->thd, &result->sinad, &result->sfdr, &result->enob);
    return nmath_amp_to_db(spectrum, points, db_ref);
}
