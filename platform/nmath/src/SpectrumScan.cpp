#include "SpectrumScan.h"

#include "CompensatedSum.h"
#include "SimdClones.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nmath_detail {

namespace {

// amp[k] = |X[k]| * scale over [begin, end), with the largest value and the sum of squares of the
// block in the same loop.
NMATH_SIMD_CLONES void blockMagnitudes(const double *c, int begin, int end, double scale, double *amp,
                                       double &best, double &sumSq)
{
    double m = -std::numeric_limits<double>::infinity();
    double s = 0.0;
#pragma omp simd reduction(max : m) reduction(+ : s)
    for (int k = begin; k < end; ++k) {
        const double a = std::sqrt(c[2 * k] * c[2 * k] + c[2 * k + 1] * c[2 * k + 1]) * scale;
        amp[k] = a;
        m = a > m ? a : m;
        s += a * a;
    }
    best = m;
    sumSq = s;
}

// Largest value and sum of squares of amp[begin .. end).
NMATH_SIMD_CLONES void blockStats(const double *amp, int begin, int end, double &best, double &sumSq)
{
    double m = -std::numeric_limits<double>::infinity();
    double s = 0.0;
#pragma omp simd reduction(max : m) reduction(+ : s)
    for (int k = begin; k < end; ++k) {
        m = amp[k] > m ? amp[k] : m;
        s += amp[k] * amp[k];
    }
    best = m;
    sumSq = s;
}

} // namespace

void SpectrumScan::build(const double *c, int count, double inner, double edge, bool hasNyquist, double *out)
{
    amp = out;
    points = count;
    blockMax.assign(static_cast<std::size_t>((count + block - 1) / block), 0.0);
    CompensatedSum sum;
    for (int start = 0, b = 0; start < count; start += block, ++b) {
        const int end = std::min(count, start + block);
        double best = 0.0, s = 0.0;
        blockMagnitudes(c, start, end, inner, out, best, s);
        // DC and Nyquist have no mirror image at -k; their blocks' statistics are made again.
        const bool lastHasNyquist = hasNyquist && end == count && count > 1;
        if (start == 0)
            out[0] = std::sqrt(c[0] * c[0] + c[1] * c[1]) * edge;
        if (lastHasNyquist) {
            const int k = count - 1;
            out[k] = std::sqrt(c[2 * k] * c[2 * k] + c[2 * k + 1] * c[2 * k + 1]) * edge;
        }
        if (start == 0 || lastHasNyquist)
            blockStats(out, start, end, best, s);
        blockMax[static_cast<std::size_t>(b)] = best;
        sum.add(s);
    }
    total = sum.value();
}

int SpectrumScan::argMax(int begin, int end) const
{
    begin = std::max(begin, 0);
    end = std::min(end, points);
    if (begin >= end)
        return -1;
    double best = -std::numeric_limits<double>::infinity();
    int at = -1;
    for (int k = begin; k < end;) {
        const int b = k / block;
        const int blockEnd = std::min(points, (b + 1) * block);
        const int stop = std::min(end, blockEnd);
        if (k == b * block && stop == blockEnd) {
            // A whole block: its maximum is known; its first position only if it is the best.
            const double m = blockMax[static_cast<std::size_t>(b)];
            if (m > best) {
                best = m;
                at = static_cast<int>(std::find(amp + k, amp + stop, m) - amp);
            }
        } else {
            for (int i = k; i < stop; ++i) {
                if (amp[i] > best) {
                    best = amp[i];
                    at = i;
                }
            }
        }
        k = stop;
    }
    return at < 0 ? begin : at; // every value NaN: the first index
}

} // namespace nmath_detail
