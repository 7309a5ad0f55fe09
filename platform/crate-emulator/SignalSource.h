#pragma once
// One channel's input signal and the module's converter: volts at the input for any sample
// index, and the ADC codes they give on a range. Deterministic per sample index (the noise is a
// hash of the index), so a trigger search and the frame built later see the same samples.

#include "EmulatorConfig.h"
#include "VectorKernels.h"

#include <cstddef>
#include <cstdint>

namespace emu {

class SignalSource
{
public:
    SignalSource(const ChannelSignal &signal, uint64_t seed);

    // Input volts (after the front end's response) of samples n0 .. n0 + count - 1 at rate fs;
    // mode 1 (AC input) drops the DC part, mode 2 (own zero) gives 0.
    void volts(int64_t n0, size_t count, double fs, unsigned mode, double *out) const;

    // The volts of samples n0 .. n0 + count - 1 made in blocks of `block` samples (the last one
    // shorter), each exactly as volts() of that block alone: its tones and phase start afresh
    // from the block's first index. Several blocks are made side by side where the processor
    // allows (VectorKernels).
    void voltsInBlocks(int64_t n0, size_t count, size_t block, double fs, unsigned mode, double *out) const;

    // The converter's codes of those volts, as codes() makes them (noiseSeed as codes() takes
    // it), without keeping the volts; false (and nothing made) where the blocks cannot be made
    // side by side: then voltsInBlocks() and codes() make them.
    bool codesInBlocks(int64_t n0, size_t count, size_t block, double fs, unsigned mode, double codesPerVolt,
                       double zeroOffset, double noiseCodes, uint64_t noiseSeed, int32_t *out) const;

    // Converter: code of an input voltage on a range, with the converter's zero offset and own
    // noise (RMS in codes) for sample n; clipped to the full scale.
    static int32_t code(double volts, double rangeVolts, double zeroOffset, double noiseCodes,
                        int64_t n, uint64_t seed);

    // The same for count samples from n0, with codesPerVolt = 13000 / range.
    static void codes(const double *volts, size_t count, double codesPerVolt, double zeroOffset,
                      double noiseCodes, int64_t n0, uint64_t seed, int32_t *out);

    // Standard normal deviate from a sample index (counter-based, Irwin-Hall of 4 uniforms).
    // Inline: it is called for every sample of every channel.
    static double gauss(int64_t n, uint64_t seed)
    {
        uint64_t x = (uint64_t(n) ^ seed) + 0x9E3779B97F4A7C15ull; // splitmix64
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        const uint64_t r = x ^ (x >> 31);
        // Sum of four 16-bit uniforms: mean 2, variance 4/12. Summed as integers (below 2^18,
        // so exactly the sum of the four as doubles) and converted once.
        const double s = double(int64_t((r & 0xFFFF) + ((r >> 16) & 0xFFFF) + ((r >> 32) & 0xFFFF) + (r >> 48)));
        return (s / 65536.0 - 2.0) * 1.7320508075688772; // / sqrt(1/3)
    }

private:
    // Whether blocks are made side by side (VectorKernels), and that making: volts or, with a
    // converter, codes.
    bool inLanes(size_t count, size_t block, unsigned mode) const;
    void lanes(int64_t n0, size_t count, size_t block, double fs, unsigned mode,
               const VectorKernels::LaneConverter *converter, double *volts, int32_t *codes) const;
    // The input noise, added to finished samples: out[i] + noiseRms * gauss(n0 + i, seed).
    void addNoise(int64_t n0, size_t count, double *out) const;

    ChannelSignal sig;
    uint64_t seed;
};

// SYNC IN square wave: level at time t (seconds) and edges.
struct SyncInput
{
    double frequency = 1000.0;
    double duty = 0.5;
    bool level(double t) const;
};

} // namespace emu
