#pragma once

#include <limits>

namespace nmath_detail {

// Index of the first largest value of a[begin .. end), or -1 for an empty range. The maximum is
// found in SIMD lanes, then its first position.
inline int argMax(const double *a, int begin, int end)
{
    if (begin >= end)
        return -1;
    double best = -std::numeric_limits<double>::infinity();
#pragma omp simd reduction(max : best)
    for (int k = begin; k < end; ++k)
        best = a[k] > best ? a[k] : best;
    for (int k = begin; k < end; ++k) {
        if (a[k] == best)
            return k;
    }
    return begin; // only NaN values: none compares
}

} // namespace nmath_detail
