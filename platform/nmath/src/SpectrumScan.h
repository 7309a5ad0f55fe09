#pragma once

#include <vector>

namespace nmath_detail {

// The amplitude spectrum of a transform together with what the peak search and the figures read
// of the whole spectrum (total power, the largest point of each block), made in one pass over the
// transform's output, so that those calls need not run over the spectrum again.
class SpectrumScan
{
public:
    static constexpr int block = 1024;

    // amp[k] = |X[k]| * inner for 0 < k < points, edge instead of inner for k = 0 and (hasNyquist)
    // k = points - 1; c holds X as re, im pairs. In the same pass, block by block while the block
    // is in cache, db[k] = 20 log10(amp[k]) - dbOffset by normalDecibels (a block of 1024 points
    // holding a zero, subnormal, infinite or NaN amplitude, or one above 1e154, by fastLn, which
    // handles them). amp and db must not overlap. amp may be c itself, the amplitudes then packed
    // over the points they come from (amp[k] lies at or before point k, which is read first; point
    // k / 2 holding it has been read already); otherwise amp must not overlap c. Throws
    // std::bad_alloc.
    void build(const double *c, int points, double inner, double edge, bool hasNyquist, double *amp,
               double *db, double dbOffset);

    // Sum of amp[k]^2 over the spectrum, blocked and compensated as sumOfSquares() sums it.
    double totalPower() const { return total; }
    // As argMax() of ArrayScan.h over amp[begin .. end), the array given to build().
    int argMax(int begin, int end) const;

private:
    const double *amp = nullptr;
    int points = 0;
    double total = 0.0;
    std::vector<double> blockMax;
};

} // namespace nmath_detail
