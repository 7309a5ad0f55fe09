#include "SignalSource.h"

#include "FrontEndResponse.h"
#include "WordFormat.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace emu {

namespace {

// Fraction of f * n / fs in [0, 1), exact enough for sample indices far beyond 2^40.
double cycles(double f, int64_t n, double fs)
{
    const long double x = (long double)f * (long double)n / (long double)fs;
    return double(x - floorl(x));
}

// A tone as a rotating phasor: its value is a * im; renormalised every 1024 samples of a call.
struct Tone
{
    double re, im, wr, wi, a; // phasor, its step, amplitude
};

inline void advance(Tone &t, size_t i)
{
    const double re = t.re * t.wr - t.im * t.wi;
    t.im = t.re * t.wi + t.im * t.wr;
    t.re = re;
    if ((i & 1023) == 1023) {
        const double norm = 1.0 / std::sqrt(t.re * t.re + t.im * t.im);
        t.re *= norm;
        t.im *= norm;
    }
}

} // namespace

SignalSource::SignalSource(const ChannelSignal &signal, uint64_t s) : sig(signal), seed(s) {}

int32_t SignalSource::code(double volts, double rangeVolts, double zeroOffset, double noiseCodes,
                           int64_t n, uint64_t seed)
{
    int32_t c = 0;
    codes(&volts, 1, kvzw::kFullScale / rangeVolts, zeroOffset, noiseCodes, n, seed, &c);
    return c;
}

void SignalSource::codes(const double *volts, size_t count, double codesPerVolt, double zeroOffset,
                         double noiseCodes, int64_t n0, uint64_t seed, int32_t *out)
{
    const double fs = kvzw::kFullScale;
    for (size_t i = 0; i < count; ++i) {
        double c = volts[i] * codesPerVolt + zeroOffset;
        if (noiseCodes > 0.0)
            c += noiseCodes * gauss(n0 + int64_t(i), seed ^ 0xADC0ADC0ull);
        // Clip, then round half away from zero (copysign: -0.0 goes down to -0.5, still 0),
        // both without branches.
        c = std::min(std::max(c, -fs), fs);
        out[i] = int32_t(c + std::copysign(0.5, c));
    }
}

void SignalSource::volts(int64_t n0, size_t count, double fs, unsigned mode, double *out) const
{
    if (mode == 2) {
        for (size_t i = 0; i < count; ++i)
            out[i] = 0.0;
        return;
    }
    const double dc = mode == 1 ? 0.0 : sig.offset;
    const double step = sig.frequency / fs;
    // The input noise is added to each finished sample in the loop that makes it (the same sum
    // as a pass of its own afterwards).
    const bool noisy = sig.noiseRms > 0.0;
    bool noiseAdded = false;
    auto withNoise = [&](double v, size_t i) { return v + sig.noiseRms * gauss(n0 + int64_t(i), seed); };
    switch (sig.kind) {
    case ChannelSignal::Sine: {
        // Fundamental and harmonics, each a rotating phasor with the front end's gain and phase.
        std::vector<Tone> tones;
        for (size_t k = 0; k <= sig.harmonicsDbc.size(); ++k) {
            const double order = double(k + 1);
            const double f = sig.frequency * order;
            const double level = k == 0 ? 1.0 : std::pow(10.0, sig.harmonicsDbc[k - 1] / 20.0);
            const double ph = 2.0 * M_PI * cycles(f, n0, fs) + kvzw::frontEndPhase(f);
            const double st = 2.0 * M_PI * cycles(f, 1, fs);
            tones.push_back({std::cos(ph), std::sin(ph), std::cos(st), std::sin(st),
                             sig.amplitude * level * kvzw::frontEndGain(f)});
        }
        // The tones advance side by side (independent chains keep the core busy); each sample
        // still adds them in order of harmonic, so the sums are those of one tone after another.
        const size_t nt = tones.size();
        size_t k = 0;
        if (nt >= 3) {
            Tone a = tones[0], b = tones[1], c = tones[2];
            if (noisy && nt == 3) {
                for (size_t i = 0; i < count; ++i) {
                    out[i] = withNoise(((dc + a.a * a.im) + b.a * b.im) + c.a * c.im, i);
                    advance(a, i);
                    advance(b, i);
                    advance(c, i);
                }
                noiseAdded = true;
            } else {
                for (size_t i = 0; i < count; ++i) {
                    out[i] = ((dc + a.a * a.im) + b.a * b.im) + c.a * c.im;
                    advance(a, i);
                    advance(b, i);
                    advance(c, i);
                }
            }
            k = 3;
        } else if (nt == 2) {
            Tone a = tones[0], b = tones[1];
            for (size_t i = 0; i < count; ++i) {
                out[i] = (dc + a.a * a.im) + b.a * b.im;
                advance(a, i);
                advance(b, i);
            }
            k = 2;
        } else {
            Tone a = tones[0];
            for (size_t i = 0; i < count; ++i) {
                out[i] = dc + a.a * a.im;
                advance(a, i);
            }
            k = 1;
        }
        for (; k < nt; ++k) {
            Tone &t = tones[k];
            for (size_t i = 0; i < count; ++i) {
                out[i] += t.a * t.im;
                advance(t, i);
            }
        }
        break;
    }
    case ChannelSignal::Square:
    case ChannelSignal::Triangle: {
        double p = cycles(sig.frequency, n0, fs);
        const double st = step - std::floor(step);
        const bool square = sig.kind == ChannelSignal::Square;
        for (size_t i = 0; i < count; ++i) {
            const double v = square ? dc + (p < 0.5 ? sig.amplitude : -sig.amplitude)
                                    : dc + sig.amplitude * (p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p);
            out[i] = noisy ? withNoise(v, i) : v;
            p += st;
            if (p >= 1.0)
                p -= 1.0;
        }
        noiseAdded = true;
        break;
    }
    case ChannelSignal::Dc:
    case ChannelSignal::Noise:
        for (size_t i = 0; i < count; ++i)
            out[i] = dc;
        break;
    }
    if (noisy && !noiseAdded)
        for (size_t i = 0; i < count; ++i)
            out[i] += sig.noiseRms * gauss(n0 + int64_t(i), seed);
}

bool SyncInput::level(double t) const
{
    const double p = t * frequency - std::floor(t * frequency);
    return p < duty;
}

} // namespace emu
