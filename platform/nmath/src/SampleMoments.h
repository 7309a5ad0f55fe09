#pragma once

#include "CompensatedSum.h"

#include <algorithm>
#include <cstddef>

namespace nmath_detail {

// Mean and variance (divisor count) of x[0 .. count), as nmath_acdc_estimation gives them: one
// pass about a shift near the mean (the mean of the first samples), so that the sums of x - s and
// (x - s)^2 give the mean and the variance without cancellation while s lies within about one RMS
// of the mean, as it does for any signal that is not a step; a second pass about the mean when it
// is not. afterBlock(start, end) runs after each block of the first pass (the block in cache), so
// that a caller can make its own pass over the samples at no extra memory traffic. Inline so that
// it is compiled into each SIMD clone of its caller (always, see blockedSum).
template <typename AfterBlock>
[[gnu::always_inline]] inline void sampleMoments(const double *x, std::size_t count, double &mean, double &variance,
                          AfterBlock afterBlock)
{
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
        sum, sumSq, afterBlock);
    const double n = static_cast<double>(count);
    const double offset = sum / n;
    mean = shift + offset;
    variance = sumSq / n - offset * offset;
    if (offset * offset <= variance)
        return;
    const double m = mean;
    variance = blockedSum(count, [x, m](std::size_t i) {
                   const double d = x[i] - m;
                   return d * d;
               }) / n;
}

} // namespace nmath_detail
