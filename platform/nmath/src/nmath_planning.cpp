/*
 * Puts FFT plan preparation and FFTW wisdom files behind a C interface that answers with error
 * codes. Plans live in the one shared FftPlanCache; reading and writing wisdom hold its planner
 * lock, because FFTW keeps wisdom in planner state global to the process.
 */
#include "nmath.h"

#include "FftPlanCache.h"

#include <cstdio>
#include <new>
#include <string>

using nmath_detail::FftPlanCache;

extern "C" int nmath_prepare_fft(int n, int effort)
{
    if (n < 1)
        return NMATH_ERR_SIZE;
    if (effort < NMATH_PLAN_ESTIMATE || effort > NMATH_PLAN_PATIENT)
        return NMATH_ERR_ARGUMENT;
    try {
        if (!FftPlanCache::instance().prepare(n, static_cast<FftPlanCache::Effort>(effort)))
            return NMATH_ERR_NO_MEMORY;
    } catch (const std::bad_alloc &) {
        return NMATH_ERR_NO_MEMORY;
    }
    return NMATH_OK;
}

extern "C" int nmath_fft_plan_effort(int n)
{
    return FftPlanCache::instance().effort(n);
}

extern "C" int nmath_import_wisdom(const char *path)
{
    if (!path)
        return NMATH_ERR_NULL_POINTER;
    std::lock_guard guard(FftPlanCache::plannerLock());
    // FFTW leaves the wisdom in memory as it was when the file does not parse.
    return fftw_import_wisdom_from_filename(path) ? NMATH_OK : NMATH_ERR_ARGUMENT;
}

extern "C" int nmath_export_wisdom(const char *path)
{
    if (!path)
        return NMATH_ERR_NULL_POINTER;
    // The export goes to a neighbouring file first, so a failed write leaves whatever stood at
    // path untouched; the rename then puts the finished file in its place.
    const std::string temporary = std::string(path) + ".tmp";
    std::lock_guard guard(FftPlanCache::plannerLock());
    if (!fftw_export_wisdom_to_filename(temporary.c_str())) {
        std::remove(temporary.c_str());
        return NMATH_ERR_ARGUMENT;
    }
    if (std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return NMATH_ERR_ARGUMENT;
    }
    return NMATH_OK;
}
