#pragma once

#include "nmath.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

// Test signals and the analysis chain as the application runs it, for the tests of the math library
// and of the frame analysis.
namespace SignalFixture {

// Gaussian samples of a fixed seed: the same on every run, so a tolerance holds or fails for good.
class Gaussian
{
public:
    explicit Gaussian(std::uint64_t seed) : engine(seed) {}
    double next()
    {
        // Box-Muller from two uniforms in (0, 1].
        const double u1 = 1.0 - uniform(engine);
        const double u2 = uniform(engine);
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

private:
    std::mt19937_64 engine;
    std::uniform_real_distribution<double> uniform{0.0, 1.0};
};

// a * sin(2 pi cycles i / n + phase) for i in [0, n).
inline std::vector<double> sine(int n, double cycles, double a, double phase = 0.3)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = a * std::sin(2.0 * std::numbers::pi * cycles * i / n + phase);
    return x;
}

inline void addSine(std::vector<double> &x, double cycles, double a, double phase)
{
    const int n = static_cast<int>(x.size());
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] += a * std::sin(2.0 * std::numbers::pi * cycles * i / n + phase);
}

inline void addNoise(std::vector<double> &x, double rms, std::uint64_t seed)
{
    Gaussian g(seed);
    for (double &v : x)
        v += rms * g.next();
}

inline void quantise(std::vector<double> &x)
{
    for (double &v : x)
        v = std::nearbyint(v);
}

struct Figures
{
    int windowRc = -100, spectrumRc = -100, peakRc = -100, paramsRc = -100;
    double df = 0, freq = 0, peakAmp = 0;
    double snr = 0, thd = 0, sinad = 0, sfdr = 0, enob = 0;
    nmath_window_info info{};
    std::vector<double> amp;
};

// Window type 7, RMS spectrum, peak search and the figures with harmonics up to 7, as the
// frame analysis calls them; dt = 1 s unless given, so frequencies are in cycles per n samples
// divided by n.
inline Figures analyseWith(const std::vector<double> &x, int windowType, double dt = 1.0,
                           int maxHarmonic = 7);

inline Figures analyse(const std::vector<double> &x, double dt = 1.0, int maxHarmonic = 7)
{
    return analyseWith(x, NMATH_WINDOW_BLACKMAN_HARRIS_7, dt, maxHarmonic);
}

// The same chain with another window type.
inline Figures analyseWith(const std::vector<double> &x, int windowType, double dt, int maxHarmonic)
{
    Figures r;
    const int n = static_cast<int>(x.size());
    std::vector<double> work(x.size());
    r.amp.assign(static_cast<std::size_t>(n / 2 + 1), 0.0);
    r.windowRc = nmath_scaled_window(x.data(), n, windowType, 0, &r.info, work.data());
    if (r.windowRc != NMATH_OK)
        return r;
    r.spectrumRc = nmath_amp_pha_spectrum(work.data(), n, dt, 0, r.amp.data(), nullptr, &r.df);
    if (r.spectrumRc != NMATH_OK)
        return r;
    r.peakRc = nmath_find_peak_freq_spectrum(r.amp.data(), n / 2 + 1, r.df, 0.0, r.info, &r.freq,
                                             &r.peakAmp);
    if (r.peakRc != NMATH_OK)
        return r;
    r.paramsRc = nmath_calc_spectrum_params(r.amp.data(), n / 2 + 1, r.df, r.freq, maxHarmonic,
                                            r.info, &r.snr, &r.thd, &r.sinad, &r.sfdr, &r.enob);
    return r;
}

} // namespace SignalFixture
