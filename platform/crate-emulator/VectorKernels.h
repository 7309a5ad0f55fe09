#pragma once
// The per-sample arithmetic of the signals on four samples at once (AVX2), chosen at run time
// when the processor has it. Every result is bit for bit the one of the plain per-sample code
// (SignalSource): the same IEEE operations in the same order, no fused multiply-add, no
// reassociation. Pure functions of their arguments; callable from any thread at once.

#include <cstddef>
#include <cstdint>

namespace emu {

class VectorKernels
{
public:
    // True when the processor has AVX2 and use(false) has not switched the kernels off.
    static bool active();
    // Switches the kernels on (if the processor has them) or off, for every thread; for tests
    // that compare both ways. Not to be called while frames are being made.
    static void use(bool on);

    // out[i] = out[i] + scale * gauss(n0 + i, seed) for i < count (SignalSource::gauss).
    // Requires active().
    static void addGauss(double *out, size_t count, int64_t n0, uint64_t seed, double scale);

    // Converter codes as SignalSource::codes: out[i] = round(clip(volts[i] * codesPerVolt +
    // zeroOffset + noiseCodes * gauss(n0 + i, noiseSeed))), the noise term only when
    // noiseCodes > 0, clipped to +-fullScale, rounded half away from zero. Requires active().
    static void codes(const double *volts, size_t count, double codesPerVolt, double zeroOffset,
                      double noiseCodes, int64_t n0, uint64_t noiseSeed, double fullScale, int32_t *out);

    // One tone of up to four blocks side by side: lane j is block j's rotating phasor (re, im)
    // at its first sample; the step (wr, wi) and amplitude a are those of every lane.
    struct ToneLanes
    {
        double re[4], im[4];
        double wr, wi, a;
    };
    // The input noise added to every finished sample of the lanes: + scale * gauss(first[j] + i,
    // seed) to sample i of lane j; none when scale is 0.
    struct LaneNoise
    {
        int64_t first[4];
        uint64_t seed;
        double scale;
    };
    // The converter of SignalSource::codes for lanes whose codes are wanted instead of volts.
    struct LaneConverter
    {
        double codesPerVolt, zeroOffset, noiseCodes, fullScale;
        uint64_t noiseSeed; // as SignalSource::codes takes it (before its own xor)
    };
    // Where the lanes' samples go: volts[j] (i < len[j]) or, with a converter, their codes[j].
    struct LaneTarget
    {
        double *volts[4] = {};
        int32_t *codes[4] = {};
        const LaneConverter *converter = nullptr;
    };

    // The tones of SignalSource::volts for each lane's block: sample i of lane j = (dc + a_0 im_0
    // + a_1 im_1 + ..., added in this order) + the noise, for i < len[j], each phasor advanced
    // after every sample and renormalised after every 1024th of its block. A lane with len 0
    // writes nothing. Requires active().
    static void toneBlocks(const ToneLanes *tones, size_t toneCount, double dc, const LaneNoise &noise,
                           const size_t len[4], const LaneTarget &to);

    // A square (square true) or triangle of SignalSource::volts, plus the noise, for each lane's
    // block, from the phase p0[j] in cycles, stepping st cycles a sample, for i < len[j].
    // Requires active().
    static void shapeBlocks(bool square, const double p0[4], double st, double amplitude, double dc,
                            const LaneNoise &noise, const size_t len[4], const LaneTarget &to);

    // Sample words (kvzw::sampleWord) of n samples of one channel: out[i] from code[i] and
    // bit[i] (bit null: every data bit 0). Requires active().
    static void sampleWords(const int32_t *code, const uint8_t *bit, unsigned channel, size_t n, uint32_t *out);
    // The same for both channels, interleaved: out[2 i] channel 1, out[2 i + 1] channel 2.
    static void sampleWordPairs(const int32_t *code0, const uint8_t *bit0, const int32_t *code1, const uint8_t *bit1,
                                size_t n, uint32_t *out);
};

} // namespace emu
