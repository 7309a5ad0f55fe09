#include "nmath.h"

#include "CompensatedSum.h"

#include <cmath>

using nmath_detail::blockedSum;

extern "C" int nmath_acdc_estimation(const double *x, int n, double *dc, double *ac)
{
    if (!x || !dc || !ac)
        return NMATH_ERR_NULL_POINTER;
    if (n < 1)
        return NMATH_ERR_SIZE;
    const auto count = static_cast<std::size_t>(n);
    const double mean = blockedSum(count, [x](std::size_t i) { return x[i]; }) / n;
    // Second pass about the mean: no cancellation between a large DC part and a small AC part.
    const double sq = blockedSum(count, [x, mean](std::size_t i) {
        const double d = x[i] - mean;
        return d * d;
    });
    *dc = mean;
    *ac = std::sqrt(sq / n);
    return NMATH_OK;
}
