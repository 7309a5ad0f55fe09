#pragma once

namespace nmath_detail {

// Index of the first largest value of a[begin .. end), or -1 for an empty range (the first index
// if every value is NaN).
int argMax(const double *a, int begin, int end);

// Sum of a[i]^2 over [0, count), blocked and compensated (see blockedSum()).
double sumOfSquares(const double *a, int count);

} // namespace nmath_detail
