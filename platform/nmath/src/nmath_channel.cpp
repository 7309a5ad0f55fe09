#include "nmath.h"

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

// DC and AC as nmath_acdc_estimation, the window applied as nmath_scaled_window applies it and
// the largest |x[i]|, in one pass over the samples: each block is windowed right after its sums,
// from cache.
NMATH_SIMD_CLONES void momentsAndWindow(const double *x, int n, const double *w, double *out,
                                        double &mean, double &variance, double &absMax)
{
    const int half = n / 2;
    double peak = 0.0;
    // Inlined, so that the loops are compiled into each SIMD clone (see blockedSum).
    nmath_detail::sampleMoments(x, static_cast<std::size_t>(n), mean, variance,
                                [=, &peak](std::size_t start, std::size_t end) __attribute__((always_inline)) {
                                    const int b = static_cast<int>(start), e = static_cast<int>(end);
                                    const int mid = std::min(e, half + 1);
                                    double m = peak;
#pragma omp simd reduction(max : m)
                                    for (int i = b; i < mid; ++i) {
                                        out[i] = x[i] * w[i];
                                        const double a = std::fabs(x[i]);
                                        m = a > m ? a : m;
                                    }
#pragma omp simd reduction(max : m)
                                    for (int i = std::max(b, half + 1); i < e; ++i) {
                                        out[i] = x[i] * w[n - i];
                                        const double a = std::fabs(x[i]);
                                        m = a > m ? a : m;
                                    }
                                    peak = m;
                                });
    absMax = peak;
}

// The largest |x[i]| (NaN samples not counted), for a chain that stops before the window.
NMATH_SIMD_CLONES double largestMagnitude(const double *x, int n)
{
    double m = 0.0;
#pragma omp simd reduction(max : m)
    for (int i = 0; i < n; ++i) {
        const double a = std::fabs(x[i]);
        m = a > m ? a : m;
    }
    return m;
}

// The chain of nmath_analyse_channel_amp (inPlace false: work holds n doubles) and of
// nmath_analyse_channel_inplace (inPlace true: work holds 2 (n / 2 + 1) doubles), arguments checked.
int analyse(const double *x, int n, double dt, int window_type, int max_harmonic, double db_ref,
            double *work, bool inPlace, double *spectrum, double *amp, nmath_channel_result *result)
{
    std::shared_ptr<const nmath_detail::WindowTable> table;
    int rc = nmath_detail::lookUpWindow(window_type, n, table, result->info);
    if (rc != NMATH_OK) {
        // The chain's first step, the estimation, still gives DC, AC and the largest sample.
        nmath_acdc_estimation(x, n, &result->dc, &result->ac);
        result->abs_max = largestMagnitude(x, n);
        return rc;
    }
    double variance = 0.0;
    auto moments = [&](double *windowed) {
        momentsAndWindow(x, n, table->half.data(), windowed, result->dc, variance, result->abs_max);
        result->ac = std::sqrt(std::max(0.0, variance));
        table.reset();
    };
    // The sample period belongs to the transform's step: DC, AC and the window are there already.
    if (!(std::isfinite(dt) && dt > 0.0)) {
        moments(work);
        return NMATH_ERR_ARGUMENT;
    }

    FftPlanCache::Lease lease;
    const int points = n / 2 + 1;
    // The linear amplitudes go where the caller wants them, else into work, which the transform no
    // longer needs once it has run (in place: packed over the points as they are read).
    double *linear = amp ? amp : work;
    try {
        // The in-place call's array is transformed where it is, with no buffer leased for a size
        // planned in place. Otherwise work (n doubles) is too small for that: such a size takes
        // the windowed samples straight into the lease's buffer and transforms them there; an
        // out-of-place or a convolution size reads them from work, either call.
        FftPlanCache &cache = FftPlanCache::instance();
        if (!(inPlace ? cache.acquire(n, work, lease, false) : cache.acquireForCopy(n, work, lease))) {
            moments(work);
            return NMATH_ERR_NO_MEMORY;
        }
        double *windowed = inPlace || !lease.input() ? work : lease.input();
        moments(windowed);
        const fftw_complex *X = lease.transform(windowed);
        // One pass over the transform: the RMS amplitudes, their dB, total power and block maxima.
        threadScan.build(&X[0][0], points, std::numbers::sqrt2 / n, 1.0 / n, n % 2 == 0, linear,
                         spectrum, 20.0 * std::log10(db_ref));
    } catch (const std::bad_alloc &) {
        return NMATH_ERR_NO_MEMORY;
    }
    lease.reset();
    result->df = 1.0 / (n * dt);
    result->total_power = threadScan.totalPower();

    rc = nmath_detail::findPeak(linear, points, result->df, 0.0, result->info, &threadScan,
                                &result->freq, &result->peak_amp);
    if (rc != NMATH_OK)
        return rc;
    result->figures_rc = nmath_detail::spectrumFigures(
        linear, points, result->df, result->freq, max_harmonic, result->info, &threadScan,
        &result->snr, &result->thd, &result->sinad, &result->sfdr, &result->enob);
    return NMATH_OK;
}

// The checks every form of the call makes first; NMATH_OK to go on.
int checkArguments(const double *x, int n, int max_harmonic, double db_ref, const double *work,
                   const double *spectrum, const double *amp, nmath_channel_result *result)
{
    if (!x || !work || !spectrum || !result)
        return NMATH_ERR_NULL_POINTER;
    *result = nmath_channel_result{};
    result->figures_rc = NMATH_ERR_ARGUMENT;
    if (n < 1)
        return NMATH_ERR_SIZE;
    if (!(std::isfinite(db_ref) && db_ref > 0.0) || max_harmonic < 2 || max_harmonic > 100 ||
        amp == spectrum)
        return NMATH_ERR_ARGUMENT;
    return NMATH_OK;
}

} // namespace

extern "C" int nmath_analyse_channel(const double *x, int n, double dt, int window_type,
                                     int max_harmonic, double db_ref, double *work,
                                     double *spectrum, nmath_channel_result *result)
{
    return nmath_analyse_channel_amp(x, n, dt, window_type, max_harmonic, db_ref, work, spectrum,
                                     nullptr, result);
}

extern "C" int nmath_analyse_channel_amp(const double *x, int n, double dt, int window_type,
                                         int max_harmonic, double db_ref, double *work,
                                         double *spectrum, double *amp,
                                         nmath_channel_result *result)
{
    const int rc = checkArguments(x, n, max_harmonic, db_ref, work, spectrum, amp, result);
    if (rc != NMATH_OK)
        return rc;
    return analyse(x, n, dt, window_type, max_harmonic, db_ref, work, false, spectrum, amp, result);
}

extern "C" int nmath_analyse_channel_inplace(const double *x, int n, double dt, int window_type,
                                             int max_harmonic, double db_ref, double *work,
                                             long work_size, double *spectrum, double *amp,
                                             nmath_channel_result *result)
{
    const int rc = checkArguments(x, n, max_harmonic, db_ref, work, spectrum, amp, result);
    if (rc != NMATH_OK)
        return rc;
    if (work_size < nmath_inplace_work_size(n))
        return NMATH_ERR_SIZE;
    return analyse(x, n, dt, window_type, max_harmonic, db_ref, work, true, spectrum,
                   amp == work ? nullptr : amp, result);
}

extern "C" long nmath_inplace_work_size(int n)
{
    return n < 1 ? 0 : 2 * (static_cast<long>(n) / 2 + 1);
}
