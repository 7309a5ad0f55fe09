/*
 * Gives the mean of the samples as DC and the square root of their variance as AC, both from one
 * call of sampleMoments().
 */
#include "nmath.h"

#include "SampleMoments.h"
#include "SimdClones.h"

#include <algorithm>
#include <cmath>


namespace {

NMATH_SIMD_CLONES void estimate(const double *x, std::size_t count, double &mean, double &variance)
{
    // The callback is empty because no other work shares this pass.
    nmath_detail::sampleMoments(x, count, mean, variance, [](std::size_t, std::size_t) {});
}

} // namespace

extern "C" int nmath_acdc_estimation(const double *x, int n, double *dc, double *ac)
{
    if (!x || !dc || !ac)
        return NMATH_ERR_NULL_POINTER;
    if (n < 1)
        return NMATH_ERR_SIZE;
    double mean = 0.0, variance = 0.0;
    // Samples 1 and 3 give mean 2 and variance 1, so dc = 2 and ac = 1.
    estimate(x, static_cast<std::size_t>(n), mean, variance);
    *dc = mean;
    *ac = std::sqrt(std::max(0.0, variance));
    return NMATH_OK;
}
