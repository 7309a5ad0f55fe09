#include "nmath.h"

#include "FastLog.h"
#include "FftPlanCache.h"
#include "SampleMoments.h"
#include "SimdClones.h"
#include "SpectralFigures.h"
#include "WindowCache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

using nmath_detail::FftPlanCache;

namespace {

// Scans of the calling thread, kept so that a frame size seen before allocates nothing.
thread_local nmath_detail::SpectrumScan threadScan;

// DC and AC as nmath_acdc_estimation, and the window applied as nmath_scaled_window applies it,
// in one pass over the samples: each block is windowed right after its sums, from cache.
NMATH_SIMD_CLONES void momentsAndWindow(const double *x, int n, const double *w, double *out,
                                        double &mean, double &variance)
{
    const int half = n / 2;
    nmath_detail::sampleMoments(x, static_cast<std::size_t>(n), mean, variance,
                                [=](std::size_t start, std::size_t end) {
                                    const int b = static_cast<int>(start), e = static_cast<int>(end);
                                    const int mid = std::min(e, half + 1);
#pragma omp simd
                                    for (int i = b; i < mid; ++i)
                                        out[i] = x[i] * w[i];
#pragma omp simd
                                    for (int i = std::max(b, half + 1); i < e; ++i)
                                        out[i] = x[i] * w[n - i];
                                });
}

// amp[i] = 20 log10(amp[i]) - offset, to normalDecibels' accuracy, in blocks: a block holding a
// zero, subnormal, negative, infinite or NaN value (rare: a zero point of a synthetic signal) takes
// fastLn, which handles them, so that the common blocks run without selects.
NMATH_SIMD_CLONES void toDisplayDb(double *amp, int npts, double offset)
{
    constexpr int block = 512;
    constexpr double dbPerNeper = 20.0 / std::numbers::ln10;
    constexpr double smallest = std::numeric_limits<double>::min();
    constexpr double largest = std::numeric_limits<double>::max();
    for (int start = 0; start < npts; start += block) {
        const int end = std::min(npts, start + block);
        int unusual = 0;
#pragma omp simd reduction(| : unusual)
        for (int i = start; i < end; ++i)
            unusual |= !(amp[i] >= smallest && amp[i] <= largest);
        if (unusual) {
            for (int i = start; i < end; ++i)
                amp[i] = nmath_detail::fastLn(amp[i]) * dbPerNeper - offset;
            continue;
        }
#pragma omp simd
        for (int i = start; i < end; ++i)
            amp[i] = nmath_detail::normalDecibels(amp[i]) - offset;
    }
}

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

    std::shared_ptr<const nmath_detail::WindowTable> table;
    int rc = nmath_detail::lookUpWindow(window_type, n, table, result->info);
    if (rc != NMATH_OK) {
        // The chain's first step, the estimation, still gives DC and AC.
        nmath_acdc_estimation(x, n, &result->dc, &result->ac);
        return rc;
    }
    double variance = 0.0;
    momentsAndWindow(x, n, table->half.data(), work, result->dc, variance);
    result->ac = std::sqrt(std::max(0.0, variance));
    table.reset();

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
    toDisplayDb(spectrum, points, 20.0 * std::log10(db_ref));
    return NMATH_OK;
}
