#pragma once
// Zero-phase FIR that flattens the input's frequency response (see FrontEndResponse.h) at a
// given sampling frequency: a least-squares fit of 1/|H| from 0 to 4.2 MHz (or 0.45 fs when
// lower), which keeps the corrected response within a few hundredths of a dB up to 4 MHz.

#include <cstddef>
#include <vector>

namespace kvz {

class AfcEqualizer
{
public:
    static constexpr int kHalfTaps = 10; // taps h[-K..K], h[-k] = h[k]

    // Designs the filter for sampling frequency fs (Hz).
    explicit AfcEqualizer(double fs);
    double sampleRate() const { return fs; }
    // Centre tap first: h[0], h[1] .. h[K].
    const std::vector<double> &taps() const { return h; }
    // Magnitude of the filter at frequency f (Hz).
    double gain(double f) const;
    // Filters n samples in place (edges mirrored); work must hold n + 2K doubles.
    void apply(double *x, size_t n, std::vector<double> &work) const;
    // The filter's core: out[i] for i in [0, m) from padded[i .. i + m + 2K), which holds K
    // samples of margin before and after the m samples. apply() and any blocked variant give the
    // same bits through it.
    void filterPadded(const double *padded, double *out, size_t m) const;

private:
    double fs;
    std::vector<double> h;
};

} // namespace kvz
