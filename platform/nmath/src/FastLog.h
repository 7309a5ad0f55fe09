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

// 20 log10(x) for positive normal finite x only (the caller sends zero, subnormal, negative,
// infinite and NaN values to fastLn): x = m 2^e with m in [sqrt(1/2), sqrt(2)),
// 20 log10 x = e 20 log10 2 + t Q(t), t = m - 1, Q a polynomial of degree 12 fitted to
// 20 log10(1 + t) / t on that interval (weighted Chebyshev least squares, near-minimax; largest
// error 3.1e-11 dB, checked on 4 * 10^6 points). No division and no selects; Q by Estrin's scheme,
// a chain of five multiply-adds, so that the loops around it are not held up by its latency.
inline double normalDecibels(double x)
{
    constexpr double dbPerOctave = 6.0205999132796239042; // 20 log10 2
    // Adding 1 - sqrt(1/2) in the bits moves the exponent's boundary from m = 2 to m = sqrt(2):
    // the exponent field of the sum is e + 1023 with m = x / 2^e in [sqrt(1/2), sqrt(2)).
    constexpr std::uint64_t shift = 0x3FF0000000000000ull - 0x3FE6A09E667F3BCDull;
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t biased = (bits + shift) >> 52;
    const double m = std::bit_cast<double>(bits + 0x3FF0000000000000ull - (biased << 52));
    const double e = std::bit_cast<double>(biased | 0x4330000000000000ull) - (0x1p52 + 1023.0);
    const double t = m - 1.0;
    const double t2 = t * t;
    const double t4 = t2 * t2;
    const double t8 = t4 * t4;
    const double e0 = 8.685889637296826 - 4.342944826888749 * t;
    const double e1 = 2.8952967610500977 - 2.1714713383792907 * t;
    const double e2 = 1.7371601770604579 - 1.447689059576713 * t;
    const double e3 = 1.2414835368658244 - 1.0853592202098892 * t;
    const double e4 = 0.9537809237559894 - 0.8616853160544932 * t;
    const double e5 = 0.8812145296181426 - 0.8664986840953864 * t;
    const double f0 = e0 + e1 * t2;
    const double f1 = e2 + e3 * t2;
    const double f2 = e4 + e5 * t2;
    const double g0 = f0 + f1 * t4;
    const double g1 = f2 + 0.4583569944900946 * t4;
    const double q = g0 + g1 * t8;
    return e * dbPerOctave + q * t;
}

} // namespace nmath_detail
