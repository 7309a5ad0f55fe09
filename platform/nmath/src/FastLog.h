#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace nmath_detail {

// Natural logarithm written so that a loop over it vectorises: x = m 2^e with m in
// [sqrt(1/2), sqrt(2)), ln x = e ln 2 + 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716, the
// atanh series to s^21 (error below 1e-16 relative). Zero gives -inf, negative values and NaN give
// NaN, +inf gives +inf; subnormal inputs are scaled into the normal range first.
inline double fastLn(double x)
{
    constexpr double ln2Hi = 6.93147180369123816490e-01; // ln 2 in two parts: e * ln2Hi is exact
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double sqrt2 = 1.41421356237309504880;
    const bool subnormal = x < std::numeric_limits<double>::min();
    const double xs = subnormal ? x * 0x1p54 : x;
    const auto bits = std::bit_cast<std::uint64_t>(xs);
    // The biased exponent as a double without an integer conversion (none in SSE2): 2^52 + e.
    const double biased = std::bit_cast<double>((bits >> 52) | 0x4330000000000000ull) - 0x1p52;
    double e = biased - (subnormal ? 1023.0 + 54.0 : 1023.0);
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const bool high = m > sqrt2;
    m = high ? m * 0.5 : m;
    e = high ? e + 1.0 : e;
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double p = 1.0 / 21;
    p = p * s2 + 1.0 / 19;
    p = p * s2 + 1.0 / 17;
    p = p * s2 + 1.0 / 15;
    p = p * s2 + 1.0 / 13;
    p = p * s2 + 1.0 / 11;
    p = p * s2 + 1.0 / 9;
    p = p * s2 + 1.0 / 7;
    p = p * s2 + 1.0 / 5;
    p = p * s2 + 1.0 / 3;
    const double r = e * ln2Hi + (2.0 * s + (2.0 * s * s2 * p + e * ln2Lo));
    const double inf = std::numeric_limits<double>::infinity();
    const double special = x == 0.0 ? -inf : (x == inf ? inf : std::numeric_limits<double>::quiet_NaN());
    return (x > 0.0 && x < inf) ? r : special;
}

} // namespace nmath_detail
