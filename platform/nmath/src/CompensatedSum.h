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
template <typename Term>
double blockedSum(std::size_t count, Term f)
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

// Both sums of f(i) and g(i) for i in [0, count) in one pass, each as blockedSum() computes it.
template <typename TermF, typename TermG>
void blockedSum2(std::size_t count, TermF f, TermG g, double &sumF, double &sumG)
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
    }
    sumF = totalF.value();
    sumG = totalG.value();
}

} // namespace nmath_detail
