#pragma once

#include <cmath>
#include <cstddef>

namespace nmath_detail {

// Neumaier's compensated summation: the rounding error of every addition is carried along, so
// the sum of millions of terms is as exact as if it were accumulated in about twice the precision.
class CompensatedSum
{
public:
    void add(double v)
    {
        const double t = sum + v;
        if (std::fabs(sum) >= std::fabs(v))
            carry += (sum - t) + v;
        else
            carry += (v - t) + sum;
        sum = t;
    }
    double value() const { return sum + carry; }

private:
    double sum = 0.0;
    double carry = 0.0;
};

// Sums f(i) for i in [0, count) in short blocks: each block in SIMD lanes (fast, and its error
// bounded by the block length), the block sums with compensation. Accurate for 16 million terms
// with a large common part.
// Always inlined: so that the loops are compiled into each SIMD clone of the caller (a template
// instantiated on its own gets the baseline code only).
template <typename Term>
[[gnu::always_inline]] inline double blockedSum(std::size_t count, Term f)
{
    constexpr std::size_t block = 1024;
    CompensatedSum total;
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = count - start > block ? start + block : count;
        double s = 0.0;
#pragma omp simd reduction(+ : s)
        for (std::size_t i = start; i < end; ++i)
            s += f(i);
        total.add(s);
    }
    return total.value();
}

// Both sums of f(i) and g(i) for i in [0, count) in one pass, blocked and compensated as
// blockedSum() sums (the terms of a block in another order); afterBlock(start, end) runs after each
// block's sums, while the block's input is still in cache. Each block is summed as four quarters
// side by side: four independent chains of additions, where one would wait on the adder's latency.
template <typename TermF, typename TermG, typename AfterBlock>
[[gnu::always_inline]] inline void blockedSum2(std::size_t count, TermF f, TermG g, double &sumF, double &sumG, AfterBlock afterBlock)
{
    constexpr std::size_t block = 1024;
    CompensatedSum totalF, totalG;
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = count - start > block ? start + block : count;
        const std::size_t q = (end - start) / 4;
        const std::size_t s1 = start + q, s2 = s1 + q, s3 = s2 + q;
        double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
#pragma omp simd reduction(+ : a0, a1, a2, a3, b0, b1, b2, b3)
        for (std::size_t i = 0; i < q; ++i) {
            a0 += f(start + i);
            b0 += g(start + i);
            a1 += f(s1 + i);
            b1 += g(s1 + i);
            a2 += f(s2 + i);
            b2 += g(s2 + i);
            a3 += f(s3 + i);
            b3 += g(s3 + i);
        }
        for (std::size_t i = s3 + q; i < end; ++i) {
            a3 += f(i);
            b3 += g(i);
        }
        totalF.add((a0 + a1) + (a2 + a3));
        totalG.add((b0 + b1) + (b2 + b3));
        afterBlock(start, end);
    }
    sumF = totalF.value();
    sumG = totalG.value();
}

template <typename TermF, typename TermG>
[[gnu::always_inline]] inline void blockedSum2(std::size_t count, TermF f, TermG g, double &sumF, double &sumG)
{
    blockedSum2(count, f, g, sumF, sumG, [](std::size_t, std::size_t) {});
}

} // namespace nmath_detail
