/*
 * Reduces arrays of doubles to one result, the position of the maximum or the sum of squares, in
 * loops suited to SIMD.
 */
#include "ArrayScan.h"

#include "CompensatedSum.h"
#include "SimdClones.h"

#include <limits>

namespace nmath_detail {

NMATH_SIMD_CLONES int argMax(const double *a, int begin, int end)
{
    if (begin >= end)
        return -1;
    // The maximum in SIMD lanes, then its first position.
    double best = -std::numeric_limits<double>::infinity();
#pragma omp simd reduction(max : best)
    for (int k = begin; k < end; ++k)
        best = a[k] > best ? a[k] : best;
    for (int k = begin; k < end; ++k) {
        if (a[k] == best)
            return k;
    }
    // Reached when no element equals best: comparisons with NaN are false, so NaNs alone leave
    // best at -infinity.
    return begin;
}

NMATH_SIMD_CLONES double sumOfSquares(const double *a, int count)
{
    return blockedSum(static_cast<std::size_t>(count), [a](std::size_t k) { return a[k] * a[k]; });
}

} // namespace nmath_detail
