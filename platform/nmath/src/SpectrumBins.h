#pragma once

#include <vector>

namespace nmath_detail {

// Power bookkeeping over the bins of a one-sided power spectrum P[k] = amp[k]^2 of an n-sample
// signal. Bins are claimed by regions (DC, fundamental, harmonics, ...) in the order the regions
// are added; a bin already claimed is not counted again. What no region claims is noise.
class SpectrumBins
{
public:
    struct Region
    {
        int first = 0;      // first bin, inclusive
        int last = -1;      // last bin, inclusive
        double power = 0.0; // sum of P over the bins this region claimed
        double weight = 0.0; // noise weight of those bins (DC and Nyquist bins count half)
    };

    SpectrumBins(const double *amp, int points, int samples);
    // The same with the total power known already (SpectrumScan::totalPower()).
    SpectrumBins(const double *amp, int points, int samples, double totalPower);

    // Weight of bin k: a one-sided spectrum holds half the noise in its DC and Nyquist bins.
    double weight(int k) const;
    double power(int k) const { return amp[k] * amp[k]; }

    // Claims bins [centre - halfWidth, centre + halfWidth], clipped to the spectrum, except those
    // an earlier region claimed. Returns the region's index.
    int addRegion(int centre, int halfWidth);
    const Region &region(int index) const { return regions[static_cast<std::size_t>(index)]; }
    bool claimed(int k) const;

    // Sum of P and of weights over every bin, and over the bins no region claimed.
    double totalPower() const { return total; }
    double noisePower() const;
    double noiseWeight() const;
    // n / 2: the weight of the whole band.
    double bandWeight() const { return samples / 2.0; }

private:
    const double *amp;
    int points;
    int samples;
    double total = 0.0;
    std::vector<Region> regions;
};

} // namespace nmath_detail
