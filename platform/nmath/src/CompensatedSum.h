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

// Both sums of f(i) and g(i) for i in [0, count) in one pass, each as blockedSum() computes it;
// afterBlock(start, end) runs after each block's sums, while the block's input is still in cache.
template <typename TermF, typename TermG, typename AfterBlock>
[[gnu::always_inline]] inline void blockedSum2(std::size_t count, TermF f, TermG g, double &sumF, double &sumG, AfterBlock afterBlock)
{
    constexpr std::size_t block = 1024;
    CompensatedSum totalF, totalG;
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = count - start > block ? start + block : count;
        double a = 0.0, b = 0.0;
#pragma omp simd reduction(+ : a, b)
        for (std::size_t i = start; i < end; ++i) {
            a += f(i);
            b += g(i);
        }
        totalF.add(a);
        totalG.add(b);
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
