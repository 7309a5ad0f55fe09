#include "SpectrumScan.h"

#include "ArrayScan.h"
#include "CompensatedSum.h"
#include "FastLog.h"
#include "SimdClones.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace nmath_detail {

namespace {

constexpr double dbPerNeper = 20.0 / std::numbers::ln10;

// What a pass over one block finds besides the points.
struct BlockStats
{
    double best = 0.0;  // largest amplitude (NaN not counted)
    double least = 0.0; // smallest amplitude (NaN not counted)
    double sumSq = 0.0; // sum of the squares: NaN or infinite when a point is
    // Whether the display logarithm holds for every point: none zero, subnormal, infinite or NaN
    // (a finite square sum also rules out amplitudes above 1e154, which then take fastLn too).
    bool normal() const
    {
        return least >= std::numeric_limits<double>::min() &&
               sumSq <= std::numeric_limits<double>::max();
    }
};

// amp[k] = |X[k]| * scale over [begin, end), with the block's statistics in the same loop.
NMATH_SIMD_CLONES void blockMagnitudes(const double *c, int begin, int end, double scale, double *amp,
                                       BlockStats &stats)
{
    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    double s = 0.0;
#pragma omp simd reduction(max : hi) reduction(min : lo) reduction(+ : s)
    for (int k = begin; k < end; ++k) {
        const double a = std::sqrt(c[2 * k] * c[2 * k] + c[2 * k + 1] * c[2 * k + 1]) * scale;
        amp[k] = a;
        hi = a > hi ? a : hi;
        lo = a < lo ? a : lo;
        s += a * a;
    }
    stats = {hi, lo, s};
}

// The same statistics of amp[begin .. end).
NMATH_SIMD_CLONES void blockStats(const double *amp, int begin, int end, BlockStats &stats)
{
    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    double s = 0.0;
#pragma omp simd reduction(max : hi) reduction(min : lo) reduction(+ : s)
    for (int k = begin; k < end; ++k) {
        hi = amp[k] > hi ? amp[k] : hi;
        lo = amp[k] < lo ? amp[k] : lo;
        s += amp[k] * amp[k];
    }
    stats = {hi, lo, s};
}

// db[k] = 20 log10(amp[k]) - offset over [begin, end): by normalDecibels for a normal block (a loop
// of its own over the block in cache: in the magnitudes' loop the square root and the polynomial
// queue up on the same units), else by fastLn, which handles every value.
NMATH_SIMD_CLONES void blockDecibels(const double *amp, int begin, int end, double offset, bool normal,
                                     double *db)
{
    if (normal) {
#pragma omp simd
        for (int k = begin; k < end; ++k)
            db[k] = normalDecibels(amp[k]) - offset;
        return;
    }
#pragma omp simd
    for (int k = begin; k < end; ++k)
        db[k] = fastLn(amp[k]) * dbPerNeper - offset;
}

} // namespace

void SpectrumScan::build(const double *c, int count, double inner, double edge, bool hasNyquist, double *out,
                         double *db, double dbOffset)
{
    amp = out;
    points = count;
    blockMax.assign(static_cast<std::size_t>((count + block - 1) / block), 0.0);
    // DC and Nyquist have no mirror image at -k: their amplitudes are taken with the edge factor,
    // read before the pass, which may write the amplitudes over the points.
    const double dcAmp = std::sqrt(c[0] * c[0] + c[1] * c[1]) * edge;
    const bool nyquist = hasNyquist && count > 1;
    double nyquistAmp = 0.0;
    if (nyquist) {
        const int k = count - 1;
        nyquistAmp = std::sqrt(c[2 * k] * c[2 * k] + c[2 * k + 1] * c[2 * k + 1]) * edge;
    }
    CompensatedSum sum;
    for (int start = 0, b = 0; start < count; start += block, ++b) {
        const int end = std::min(count, start + block);
        BlockStats stats;
        blockMagnitudes(c, start, end, inner, out, stats);
        // The blocks of DC and Nyquist: their statistics are made again.
        const bool lastHasNyquist = nyquist && end == count;
        if (start == 0)
            out[0] = dcAmp;
        if (lastHasNyquist)
            out[count - 1] = nyquistAmp;
        if (start == 0 || lastHasNyquist)
            blockStats(out, start, end, stats);
        blockDecibels(out, start, end, dbOffset, stats.normal(), db);
        blockMax[static_cast<std::size_t>(b)] = stats.best;
        sum.add(stats.sumSq);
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
            // Part of a block, in SIMD lanes: its first largest point, taken if it is the best.
            const int i = nmath_detail::argMax(amp, k, stop);
            if (amp[i] > best) {
                best = amp[i];
                at = i;
            }
        }
        k = stop;
    }
    return at < 0 ? begin : at; // every value NaN: the first index
}

} // namespace nmath_detail
