#pragma once
// One channel's input signal and the module's converter: volts at the input for any sample
// index, and the ADC codes they give on a range. Deterministic per sample index (the noise is a
// hash of the index), so a trigger search and the frame built later see the same samples.

#include "EmulatorConfig.h"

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

    // Converter: code of an input voltage on a range, with the converter's zero offset and own
    // noise (RMS in codes) for sample n; clipped to the full scale.
    static int32_t code(double volts, double rangeVolts, double zeroOffset, double noiseCodes,
                        int64_t n, uint64_t seed);

    // The same for count samples from n0, with codesPerVolt = 13000 / range.
    static void codes(const double *volts, size_t count, double codesPerVolt, double zeroOffset,
                      double noiseCodes, int64_t n0, uint64_t seed, int32_t *out);

    // Standard normal deviate from a sample index (counter-based, Irwin-Hall of 4 uniforms).
    static double gauss(int64_t n, uint64_t seed);

private:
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
