#include "nmath.h"

#include "CompensatedSum.h"
#include "SimdClones.h"

#include <algorithm>
#include <cmath>

using nmath_detail::blockedSum;
using nmath_detail::blockedSum2;

namespace {

NMATH_SIMD_CLONES void estimate(const double *x, std::size_t count, double &mean, double &variance)
{
    // One pass about a shift near the mean (the mean of the first samples): the sums of x - s and
    // (x - s)^2 give the mean and the variance without cancellation while s lies within about one
    // RMS of the mean, as it does for any signal that is not a step.
    const std::size_t head = std::min<std::size_t>(count, 1024);
    double shift = 0.0;
    for (std::size_t i = 0; i < head; ++i)
        shift += x[i];
    shift /= static_cast<double>(head);
    double sum = 0.0, sumSq = 0.0;
    blockedSum2(
        count, [x, shift](std::size_t i) { return x[i] - shift; },
        [x, shift](std::size_t i) {
            const double d = x[i] - shift;
            return d * d;
        },
        sum, sumSq);
    const double n = static_cast<double>(count);
    const double offset = sum / n;
    mean = shift + offset;
    variance = sumSq / n - offset * offset;
    if (offset * offset <= variance)
        return;
    // The shift was far from the mean: a second pass about the mean itself.
    const double m = mean;
    variance = blockedSum(count, [x, m](std::size_t i) {
                   const double d = x[i] - m;
                   return d * d;
               }) / n;
}

} // namespace

extern "C" int nmath_acdc_estimation(const double *x, int n, double *dc, double *ac)
{
    if (!x || !dc || !ac)
        return NMATH_ERR_NULL_POINTER;
    if (n < 1)
        return NMATH_ERR_SIZE;
    double mean = 0.0, variance = 0.0;
    estimate(x, static_cast<std::size_t>(n), mean, variance);
    *dc = mean;
    *ac = std::sqrt(std::max(0.0, variance));
    return NMATH_OK;
}
