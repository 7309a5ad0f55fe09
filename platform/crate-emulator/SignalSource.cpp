/*
 * Turns a channel's settings into input volts and ADC codes, with each value determined by its
 * absolute sample index. A block starts by deriving phase from its first index and then steps it
 * forward sample by sample; input noise is added last. volts() makes one block, while
 * voltsInBlocks() and codesInBlocks() divide a span into blocks and, where inLanes() agrees, hand
 * them through lanes() to VectorKernels four at a time. The scalar loops here and the vector
 * kernels use the same order of operations, so a change to one has to be repeated in the other.
 */
#include "SignalSource.h"

#include "FrontEndResponse.h"
#include "VectorKernels.h"
#include "WordFormat.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace emu {

namespace {

// Fraction of f * n / fs in [0, 1), exact enough for sample indices far beyond 2^40.
double cycles(double f, int64_t n, double fs)
{
    // Whole turns are removed while still in long double, so the conversion to double spends its
    // precision on the fraction alone. Taking the floor also brings negative indices into range: f
    // = 1000, n = -1, fs = 4000 gives -0.25 + 1 = 0.75.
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
    // Complex product of phasor and step. The new real part waits in a local because the imaginary
    // part still needs the old one.
    const double re = t.re * t.wr - t.im * t.wi;
    t.im = t.re * t.wi + t.im * t.wr;
    t.re = re;
    // i counts from the start of the block, so this happens after samples 1023, 2047 and so on,
    // where toneChunk() rescales too. It stops rounding errors from slowly changing the tone's
    // amplitude.
    if ((i & 1023) == 1023) {
        const double norm = 1.0 / std::sqrt(t.re * t.re + t.im * t.im);
        t.re *= norm;
        t.im *= norm;
    }
}

// Phasor of a tone at the first sample n0 of a block, its step, and its amplitude after the
// front end; k is the tone's place (0 the fundamental, then harmonics 2, 3, ...).
Tone toneAt(const ChannelSignal &sig, size_t k, int64_t n0, double fs)
{
    const double order = double(k + 1);
    const double f = sig.frequency * order;
    // dBc to an amplitude ratio: -40 gives 10^-2 = 0.01. Entry 0 of the list belongs to k = 1, the
    // second harmonic.
    const double level = k == 0 ? 1.0 : std::pow(10.0, sig.harmonicsDbc[k - 1] / 20.0);
    const double ph = 2.0 * M_PI * cycles(f, n0, fs) + kvzw::frontEndPhase(f);
    // Only the fraction of a turn matters here, so a tone above the sampling rate aliases: f =
    // 1200 at fs = 1000 advances 0.2 turn per sample.
    const double st = 2.0 * M_PI * cycles(f, 1, fs);
    return {std::cos(ph), std::sin(ph), std::cos(st), std::sin(st), sig.amplitude * level * kvzw::frontEndGain(f)};
}

} // namespace

SignalSource::SignalSource(const ChannelSignal &signal, uint64_t s) : sig(signal), seed(s) {}

int32_t SignalSource::code(double volts, double rangeVolts, double zeroOffset, double noiseCodes,
                           int64_t n, uint64_t seed)
{
    int32_t c = 0;
    // A run of length one, so single codes and whole blocks share the same clipping, rounding and
    // noise.
    codes(&volts, 1, kvzw::kFullScale / rangeVolts, zeroOffset, noiseCodes, n, seed, &c);
    return c;
}

void SignalSource::codes(const double *volts, size_t count, double codesPerVolt, double zeroOffset,
                         double noiseCodes, int64_t n0, uint64_t seed, int32_t *out)
{
    const double fs = kvzw::kFullScale;
    if (VectorKernels::active()) {
        // The XOR gives the converter a noise sequence different from the input noise of the same
        // seed. This kernel receives the seed already mixed, whereas a LaneConverter carries it
        // unmixed.
        VectorKernels::codes(volts, count, codesPerVolt, zeroOffset, noiseCodes, n0, seed ^ 0xADC0ADC0ull, fs, out);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        double c = volts[i] * codesPerVolt + zeroOffset;
        if (noiseCodes > 0.0)
            c += noiseCodes * gauss(n0 + int64_t(i), seed ^ 0xADC0ADC0ull);
        // Clip, then round half away from zero (copysign: -0.0 goes down to -0.5, still 0),
        // both without branches.
        c = std::min(std::max(c, -fs), fs);
        // The cast truncates toward zero: 2.5 becomes 3.0 and gives 3, -2.5 gives -3, and 2.4
        // becomes 2.9 and gives 2.
        out[i] = int32_t(c + std::copysign(0.5, c));
    }
}

void SignalSource::addNoise(int64_t n0, size_t count, double *out) const
{
    // The negated comparison also stops a NaN level, along with zero and negative ones.
    if (!(sig.noiseRms > 0.0))
        return;
    if (VectorKernels::active()) {
        VectorKernels::addGauss(out, count, n0, seed, sig.noiseRms);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        out[i] = out[i] + sig.noiseRms * gauss(n0 + int64_t(i), seed);
}

void SignalSource::volts(int64_t n0, size_t count, double fs, unsigned mode, double *out) const
{
    if (mode == 2) {
        for (size_t i = 0; i < count; ++i)
            out[i] = 0.0;
        // Leaving here skips addNoise() as well, so this mode yields exact zeros.
        return;
    }
    const double dc = mode == 1 ? 0.0 : sig.offset;
    const double step = sig.frequency / fs;
    // Every kind is its noiseless shape plus the input noise: v + noiseRms * gauss.
    switch (sig.kind) {
    case ChannelSignal::Sine: {
        // Fundamental and harmonics, each a rotating phasor with the front end's gain and phase.
        std::vector<Tone> tones;
        // The bound is inclusive: k = 0 is the fundamental, so there is at least one tone and
        // tones[0] below exists even without harmonics.
        for (size_t k = 0; k <= sig.harmonicsDbc.size(); ++k)
            tones.push_back(toneAt(sig, k, n0, fs));
        // The tones advance side by side (independent chains keep the core busy); each sample
        // still adds them in order of harmonic, so the sums are those of one tone after another.
        const size_t nt = tones.size();
        size_t k = 0;
        if (nt >= 3) {
            Tone a = tones[0], b = tones[1], c = tones[2];
            for (size_t i = 0; i < count; ++i) {
                out[i] = ((dc + a.a * a.im) + b.a * b.im) + c.a * c.im;
                advance(a, i);
                advance(b, i);
                advance(c, i);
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
        // k is the number of tones already summed. The rest are added to the finished partial
        // sums, one pass over the block for each.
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
        // With whole turns dropped, the step is below 1, so one subtraction is enough to wrap p:
        // 0.9 + 0.3 = 1.2 becomes 0.2.
        const double st = step - std::floor(step);
        const bool square = sig.kind == ChannelSignal::Square;
        for (size_t i = 0; i < count; ++i) {
            out[i] = square ? dc + (p < 0.5 ? sig.amplitude : -sig.amplitude)
                            : dc + sig.amplitude * (p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p);
            p += st;
            if (p >= 1.0)
                p -= 1.0;
        }
        break;
    }
    case ChannelSignal::Dc:
    case ChannelSignal::Noise:
        for (size_t i = 0; i < count; ++i)
            out[i] = dc;
        break;
    }
    addNoise(n0, count, out);
}

bool SignalSource::inLanes(size_t count, size_t block, unsigned mode) const
{
    // Lanes pay off only with more than one block. Dc and Noise have no phase to advance and go
    // through volts().
    return VectorKernels::active() && mode != 2 && count > block &&
           (sig.kind == ChannelSignal::Sine || sig.kind == ChannelSignal::Square ||
            sig.kind == ChannelSignal::Triangle);
}

void SignalSource::voltsInBlocks(int64_t n0, size_t count, size_t block, double fs, unsigned mode, double *out) const
{
    if (!inLanes(count, block, mode)) {
        // block has to be above zero, since the loop advances by it.
        for (size_t b = 0; b < count; b += block)
            volts(n0 + int64_t(b), std::min(block, count - b), fs, mode, out + b);
        return;
    }
    lanes(n0, count, block, fs, mode, nullptr, out, nullptr);
}

bool SignalSource::codesInBlocks(int64_t n0, size_t count, size_t block, double fs, unsigned mode,
                                 double codesPerVolt, double zeroOffset, double noiseCodes, uint64_t noiseSeed,
                                 int32_t *out) const
{
    // out is untouched on this path, so the caller must act on the result.
    if (!inLanes(count, block, mode))
        return false;
    const VectorKernels::LaneConverter converter{codesPerVolt, zeroOffset, noiseCodes, double(kvzw::kFullScale),
                                                 noiseSeed};
    lanes(n0, count, block, fs, mode, &converter, nullptr, out);
    return true;
}

void SignalSource::lanes(int64_t n0, size_t count, size_t block, double fs, unsigned mode,
                         const VectorKernels::LaneConverter *converter, double *volts, int32_t *codes) const
{
    const double dc = mode == 1 ? 0.0 : sig.offset;
    // Four blocks at a time, one in each lane, the noise added to each lane's finished samples.
    for (size_t g = 0; g < count; g += 4 * block) {
        size_t len[4];
        VectorKernels::LaneTarget to;
        to.converter = converter;
        VectorKernels::LaneNoise noise;
        noise.seed = seed;
        noise.scale = sig.noiseRms > 0.0 ? sig.noiseRms : 0.0;
        int64_t *first = noise.first;
        for (size_t j = 0; j < 4; ++j) {
            // Clamping b to count gives lanes past the end a length of 0. With count 10000 and
            // block 4096 the lengths are 4096, 4096, 1808 and 0.
            const size_t b = std::min(count, g + j * block);
            len[j] = std::min(block, count - b);
            if (volts)
                to.volts[j] = volts + b;
            if (codes)
                to.codes[j] = codes + b;
            first[j] = n0 + int64_t(b);
        }
        if (sig.kind == ChannelSignal::Sine) {
            std::vector<VectorKernels::ToneLanes> tones(sig.harmonicsDbc.size() + 1);
            for (size_t k = 0; k < tones.size(); ++k) {
                for (size_t j = 0; j < 4; ++j) {
                    const Tone t = toneAt(sig, k, first[j], fs);
                    tones[k].re[j] = t.re;
                    tones[k].im[j] = t.im;
                    // Step and amplitude do not depend on the start index, so each lane writes the
                    // same values here; only re and im differ between lanes.
                    tones[k].wr = t.wr;
                    tones[k].wi = t.wi;
                    tones[k].a = t.a;
                }
            }
            VectorKernels::toneBlocks(tones.data(), tones.size(), dc, noise, len, to);
        } else {
            const double step = sig.frequency / fs;
            double p0[4];
            for (size_t j = 0; j < 4; ++j)
                p0[j] = cycles(sig.frequency, first[j], fs);
            VectorKernels::shapeBlocks(sig.kind == ChannelSignal::Square, p0, step - std::floor(step), sig.amplitude,
                                       dc, noise, len, to);
        }
    }
}

bool SyncInput::level(double t) const
{
    // The level is high during the first part of each period: with frequency 1000 and duty 0.25, t
    // = 0.0012 gives p = 0.2, which is high.
    const double p = t * frequency - std::floor(t * frequency);
    return p < duty;
}

} // namespace emu
