/*
 * Splits the total power of an amplitude spectrum between regions of bins and the noise left over.
 * The constructors fix the total, each addRegion() takes the bins still free in its range, and
 * noisePower() and noiseWeight() subtract what the regions took. The order of the addRegion()
 * calls therefore decides which region owns a shared bin.
 */
#include "SpectrumBins.h"

#include "ArrayScan.h"

#include <algorithm>

namespace nmath_detail {

SpectrumBins::SpectrumBins(const double *amplitudes, int pointCount, int sampleCount)
    : amp(amplitudes), points(pointCount), samples(sampleCount)
{
    total = sumOfSquares(amp, points);
    regions.reserve(16);
}

SpectrumBins::SpectrumBins(const double *amplitudes, int pointCount, int sampleCount, double totalPower)
    : amp(amplitudes), points(pointCount), samples(sampleCount), total(totalPower)
{
    regions.reserve(16);
}

double SpectrumBins::weight(int k) const
{
    // With samples = 8 the weights of bins 0 to 4 are 0.5, 1, 1, 1, 0.5, which add up to
    // bandWeight() = 4.
    if (k == 0 || (samples % 2 == 0 && k == samples / 2))
        return 0.5;
    return 1.0;
}

bool SpectrumBins::claimed(int k) const
{
    return std::any_of(regions.begin(), regions.end(),
                       [k](const Region &r) { return k >= r.first && k <= r.last; });
}

int SpectrumBins::addRegion(int centre, int halfWidth)
{
    Region r;
    r.first = std::max(0, centre - halfWidth);
    r.last = std::min(points - 1, centre + halfWidth);
    for (int k = r.first; k <= r.last; ++k) {
        // r joins regions only after the loop, so this tests earlier regions alone.
        if (claimed(k))
            continue;
        r.power += power(k);
        r.weight += weight(k);
    }
    regions.push_back(r);
    return static_cast<int>(regions.size()) - 1;
}

double SpectrumBins::noisePower() const
{
    double claimedPower = 0.0;
    for (const Region &r : regions)
        claimedPower += r.power;
    // Rounding can leave the difference slightly negative when the regions hold nearly all the
    // power.
    return std::max(0.0, total - claimedPower);
}

double SpectrumBins::noiseWeight() const
{
    double claimedWeight = 0.0;
    for (const Region &r : regions)
        claimedWeight += r.weight;
    return bandWeight() - claimedWeight;
}

} // namespace nmath_detail
