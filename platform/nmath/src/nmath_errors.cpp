/*
 * Turns result codes into fixed English text, and gives C callers the plan count of the shared FFT
 * plan cache and a way to empty that cache and the window cache.
 */
#include "nmath.h"

#include "FftPlanCache.h"
#include "WindowCache.h"

// The strings are literals: the caller must not free them. A code without a case gets the default
// text, so the result is never null.
extern "C" const char *nmath_error_string(int code)
{
    switch (code) {
    case NMATH_OK:
        return "no error";
    case NMATH_ERR_NULL_POINTER:
        return "null pointer argument";
    case NMATH_ERR_SIZE:
        return "sample or point count too small";
    case NMATH_ERR_WINDOW_TYPE:
        return "unknown window type";
    case NMATH_ERR_ARGUMENT:
        return "invalid argument";
    case NMATH_ERR_WINDOW_INFO:
        return "window description missing or not matching the spectrum";
    case NMATH_ERR_TOO_SHORT:
        return "spectrum too short to separate DC, fundamental and noise";
    case NMATH_ERR_FUNDAMENTAL:
        return "fundamental too close to DC or Nyquist";
    case NMATH_ERR_NO_SIGNAL:
        return "no signal above the noise floor";
    case NMATH_ERR_NO_MEMORY:
        return "out of memory or FFT planning failed";
    default:
        return "unknown nmath error";
    }
}

extern "C" long nmath_plans_created(void)
{
    return nmath_detail::FftPlanCache::instance().plansCreated();
}

// A window table that a caller still holds survives this, since the cache drops only its own
// reference.
extern "C" void nmath_release_cache(void)
{
    nmath_detail::FftPlanCache::instance().release();
    nmath_detail::WindowCache::instance().release();
}
