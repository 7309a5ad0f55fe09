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

// Sums f(i) for i in [0, count) in short blocks: each block with four plain accumulators (fast, and
// its error bounded by the block length), the block sums with compensation. Accurate for 16 million
// terms with a large common part.
template <typename Term>
double blockedSum(std::size_t count, Term f)
{
    constexpr std::size_t block = 256;
    CompensatedSum total;
    std::size_t i = 0;
    while (i < count) {
        const std::size_t end = count - i > block ? i + block : count;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (; i + 4 <= end; i += 4) {
            s0 += f(i);
            s1 += f(i + 1);
            s2 += f(i + 2);
            s3 += f(i + 3);
        }
        for (; i < end; ++i)
            s0 += f(i);
        total.add((s0 + s1) + (s2 + s3));
    }
    return total.value();
}

} // namespace nmath_detail
