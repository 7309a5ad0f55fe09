#include "Conversion.h"

#include "AfcEqualizer.h"
#include "WordFormat.h"

#include <cstring>
#include <immintrin.h>
#include <memory>
#include <vector>

namespace kvz {

double rangeVolts(unsigned range)
{
    static const double volts[5] = {10.0, 5.0, 2.0, 1.0, 0.5};
    return range < 5 ? volts[range] : volts[0];
}

namespace {

constexpr uint16_t kKnownFrameFlags = KVZ7_FRAME_OVERLAP | KVZ7_FRAME_SYNC_SKIPPED | KVZ7_FRAME_HIST_SHORT;

// Per data thread: the equalizer of the last sampling frequency and the small work arrays of
// the blocked correction (a few pages, whatever the frame size).
struct AfcCache
{
    std::unique_ptr<AfcEqualizer> eq;
    std::vector<double> padded, out, history;
    std::vector<int32_t> where;
};

// Filters the samples of one channel in place, where they lie among the others' (in order), as
// AfcEqualizer::apply would filter them gathered into one run of n samples, to the same bits:
// block by block, each gathered with its margins (the K samples before it kept from before they
// were overwritten, the K after it still unwritten), filtered and put back. Memory: a few blocks
// instead of copies of the frame.
void correctChannel(const AfcEqualizer &eq, double *values, const TKVZ7_DATA_INFO *info, int32_t count,
                    uint8_t channel, size_t n, AfcCache &cache)
{
    if (n == 0)
        return;
    constexpr size_t K = AfcEqualizer::kHalfTaps;
    constexpr size_t B = 4096; // samples filtered per block
    cache.padded.resize(B + 2 * K);
    cache.out.resize(B);
    cache.history.assign(K, 0.0);
    cache.where.resize(B + K);
    int32_t scan = 0;  // next word to look at for this channel's samples
    size_t known = 0;  // positions in `where`, of channel samples s .. s + known - 1
    for (size_t s = 0; s < n;) {
        const size_t m = std::min(B, n - s);
        const size_t need = std::min(n, s + m + K) - s;
        for (; known < need && scan < count; ++scan) {
            if (info[scan].Channel == channel)
                cache.where[known++] = scan;
        }
        // Original sample j of the channel, for j in [s - K, s + need): the K before s from the
        // history (they may be overwritten by now), the rest from the frame.
        auto original = [&](size_t j) {
            return j < s ? cache.history[j + K - s] : values[cache.where[j - s]];
        };
        // Sample j of the run extended by mirrored edges, as apply() extends it.
        auto extended = [&](std::ptrdiff_t j) {
            if (j < 0)
                return original(std::min(size_t(-j), n - 1));
            if (size_t(j) >= n)
                return original(n - 1 - std::min(size_t(j) - n + 1, n - 1));
            return original(size_t(j));
        };
        for (size_t t = 0; t < m + 2 * K; ++t)
            cache.padded[t] = extended(std::ptrdiff_t(s + t) - std::ptrdiff_t(K));
        eq.filterPadded(cache.padded.data(), cache.out.data(), m);
        // The K samples before the next block, still unfiltered: padded[m .. m + K).
        if (s + m < n) {
            for (size_t t = 0; t < K; ++t)
                cache.history[t] = cache.padded[m + t];
        }
        for (size_t i = 0; i < m; ++i)
            values[cache.where[i]] = cache.out[i];
        // The positions beyond the block stay for the next one.
        std::copy(cache.where.begin() + std::ptrdiff_t(m), cache.where.begin() + std::ptrdiff_t(known),
                  cache.where.begin());
        known -= m;
        s += m;
    }
}

// correctChannel for a channel whose samples lie at a fixed step (sample j at x[j * step]): the
// usual layouts (both channels alternating, or one channel alone) without a table of places.
// The same blocks, margins and filter as correctChannel, so the same bits.
void correctStrided(const AfcEqualizer &eq, double *x, size_t step, size_t n, AfcCache &cache)
{
    if (n == 0)
        return;
    constexpr size_t K = AfcEqualizer::kHalfTaps;
    constexpr size_t B = 4096; // samples filtered per block
    cache.padded.resize(B + 2 * K);
    cache.out.resize(B);
    cache.history.assign(K, 0.0);
    double *padded = cache.padded.data();
    for (size_t s = 0; s < n;) {
        const size_t m = std::min(B, n - s);
        auto original = [&](size_t j) { return j < s ? cache.history[j + K - s] : x[j * step]; };
        auto extended = [&](std::ptrdiff_t j) {
            if (j < 0)
                return original(std::min(size_t(-j), n - 1));
            if (size_t(j) >= n)
                return original(n - 1 - std::min(size_t(j) - n + 1, n - 1));
            return original(size_t(j));
        };
        // padded[t] holds sample s + t - K: the margins through extended(), the samples from s
        // up to the end of the run (or of the margin) straight from the frame.
        const size_t direct = std::min(n, s + m + K) - s;
        for (size_t t = 0; t < K; ++t)
            padded[t] = extended(std::ptrdiff_t(s + t) - std::ptrdiff_t(K));
        const double *from = x + s * step;
        for (size_t t = 0; t < direct; ++t)
            padded[K + t] = from[t * step];
        for (size_t t = K + direct; t < m + 2 * K; ++t)
            padded[t] = extended(std::ptrdiff_t(s + t) - std::ptrdiff_t(K));
        eq.filterPadded(padded, cache.out.data(), m);
        if (s + m < n) {
            for (size_t t = 0; t < K; ++t)
                cache.history[t] = padded[m + t];
        }
        double *to = x + s * step;
        for (size_t i = 0; i < m; ++i)
            to[i * step] = cache.out[i];
        s += m;
    }
}

void correctResponse(const ConversionSetup &setup, double *values, const TKVZ7_DATA_INFO *info,
                     int32_t count)
{
    thread_local AfcCache tls;
    AfcCache &cache = tls; // one look-up of the thread's cache, not one per sample
    if (!cache.eq || cache.eq->sampleRate() != setup.adcFreq)
        cache.eq = std::make_unique<AfcEqualizer>(setup.adcFreq);
    // The layout of the channels: one alone, or both alternating from the first word, takes the
    // strided path; anything else the general one.
    size_t n1 = 0;
    bool alternating = true;
    for (int32_t i = 0; i < count; ++i) {
        n1 += info[i].Channel;
        alternating &= info[i].Channel == uint8_t(i & 1);
    }
    const size_t n0 = size_t(count) - n1;
    if (n1 == 0 || n0 == 0) {
        correctStrided(*cache.eq, values, 1, size_t(count), cache);
    } else if (alternating) {
        correctStrided(*cache.eq, values, 2, n0, cache);
        correctStrided(*cache.eq, values + 1, 2, n1, cache);
    } else {
        correctChannel(*cache.eq, values, info, count, 0, n0, cache);
        correctChannel(*cache.eq, values, info, count, 1, n1, cache);
    }
}

constexpr int32_t kBlock = 64;

// The common case without per-word branches: whole blocks of valid sample words. Returns the
// index of the first word not converted (a block holding any other word is left to the caller).
// Four versions of one computation: the scalar reference, SSE2 (every x86-64), AVX2 and
// AVX-512F. Each value is code * scale + add with the multiplication and the addition rounded
// separately (no fused multiply-add: the file is built without contraction), so every version
// gives the same bits.
int32_t convertSampleBlocksScalar(const uint32_t *words, double *values, TKVZ7_DATA_INFO *info, int32_t n,
                            const double scale[2], const double add[2])
{
    int32_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        const uint32_t *w = words + i;
        bool valid = true;
        for (int32_t k = 0; k < kBlock; ++k)
            valid &= kvzw::isSampleWord(w[k]);
        if (!valid)
            break;
        double *v = values + i;
        uint32_t packed[kBlock];
        // A select per channel (no branch): the same values as the word-by-word path.
        const double s0 = scale[0], s1 = scale[1], a0 = add[0], a1 = add[1];
        for (int32_t k = 0; k < kBlock; ++k) {
            const bool ch = (w[k] >> 17) & 1u;
            const double code = double(int16_t(uint16_t(w[k])));
            v[k] = code * (ch ? s1 : s0) + (ch ? a1 : a0);
        }
        for (int32_t k = 0; k < kBlock; ++k) {
            // DataBit in byte 0, Channel in byte 1, zeros after (little-endian).
            packed[k] = ((w[k] >> 16) & 1u) | ((w[k] >> 9) & 0x100u);
        }
        std::memcpy(info + i, packed, sizeof packed);
    }
    return i;
}

// Lanes of four words: all-ones where the word is a valid sample word.
__m128i validSse2(__m128i w)
{
    const __m128i tag = _mm_cmpeq_epi32(_mm_srli_epi32(w, 24), _mm_set1_epi32(int(kvzw::kSampleTag)));
    const __m128i spare = _mm_cmpeq_epi32(_mm_and_si128(w, _mm_set1_epi32(0x00FC0000)), _mm_setzero_si128());
    const __m128i code = _mm_srai_epi32(_mm_slli_epi32(w, 16), 16);
    const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(code, _mm_set1_epi32(kvzw::kFullScale)),
                                         _mm_cmplt_epi32(code, _mm_set1_epi32(-kvzw::kFullScale)));
    return _mm_andnot_si128(outside, _mm_and_si128(tag, spare));
}

int32_t convertSampleBlocksSse2(const uint32_t *words, double *values, TKVZ7_DATA_INFO *info, int32_t n,
                                const double scale[2], const double add[2])
{
    const __m128d s0 = _mm_set1_pd(scale[0]), s1 = _mm_set1_pd(scale[1]);
    const __m128d a0 = _mm_set1_pd(add[0]), a1 = _mm_set1_pd(add[1]);
    int32_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        const uint32_t *w = words + i;
        __m128i valid = _mm_set1_epi32(-1);
        for (int32_t k = 0; k < kBlock; k += 4)
            valid = _mm_and_si128(valid, validSse2(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + k))));
        if (_mm_movemask_epi8(valid) != 0xFFFF)
            break;
        for (int32_t k = 0; k < kBlock; k += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + k));
            const __m128i code = _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
            // Channel bit as a lane mask, widened to the two 64-bit lanes of each half.
            const __m128i ch = _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(_mm_srli_epi32(x, 17), _mm_set1_epi32(1)));
            const __m128d chLo = _mm_castsi128_pd(_mm_unpacklo_epi32(ch, ch));
            const __m128d chHi = _mm_castsi128_pd(_mm_unpackhi_epi32(ch, ch));
            const __m128d cLo = _mm_cvtepi32_pd(code);
            const __m128d cHi = _mm_cvtepi32_pd(_mm_shuffle_epi32(code, _MM_SHUFFLE(1, 0, 3, 2)));
            const __m128d sLo = _mm_or_pd(_mm_and_pd(chLo, s1), _mm_andnot_pd(chLo, s0));
            const __m128d sHi = _mm_or_pd(_mm_and_pd(chHi, s1), _mm_andnot_pd(chHi, s0));
            const __m128d aLo = _mm_or_pd(_mm_and_pd(chLo, a1), _mm_andnot_pd(chLo, a0));
            const __m128d aHi = _mm_or_pd(_mm_and_pd(chHi, a1), _mm_andnot_pd(chHi, a0));
            _mm_storeu_pd(values + i + k, _mm_add_pd(_mm_mul_pd(cLo, sLo), aLo));
            _mm_storeu_pd(values + i + k + 2, _mm_add_pd(_mm_mul_pd(cHi, sHi), aHi));
            // DataBit in byte 0, Channel in byte 1, zeros after (little-endian).
            const __m128i packed = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(x, 16), _mm_set1_epi32(1)),
                                                _mm_and_si128(_mm_srli_epi32(x, 9), _mm_set1_epi32(0x100)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(info + i + k), packed);
        }
    }
    return i;
}

// The AVX2 and AVX-512 loops convert a block in one pass: each word is loaded once, its value
// stored at once, and the block's words checked on the way. Only the records wait in registers
// until the block has proven valid, since they may go into the words' own memory; a block that
// holds another word is left to the caller, whose word-by-word loop rewrites the values it
// keeps (the ones stored from this block after its first bad word lie beyond the result).
// A word is valid when its top 14 bits are the tag and zeros, and |code| <= full scale.
constexpr uint32_t kTagAndSpare = 0xFFFC0000u;
constexpr uint32_t kTagBits = kvzw::kSampleTag << 24;

__attribute__((target("avx2"))) int32_t convertSampleBlocksAvx2(const uint32_t *words, double *values,
                                                                TKVZ7_DATA_INFO *info, int32_t n,
                                                                const double scale[2], const double add[2])
{
    // 32 words: the block's four vectors of records stay in registers.
    constexpr int32_t B = 32;
    const __m256d s0 = _mm256_set1_pd(scale[0]), s1 = _mm256_set1_pd(scale[1]);
    const __m256d a0 = _mm256_set1_pd(add[0]), a1 = _mm256_set1_pd(add[1]);
    const __m256i tag = _mm256_set1_epi32(int(kTagBits));
    const __m256i full = _mm256_set1_epi32(kvzw::kFullScale);
    // Records by two byte shuffles: byte 2 of a word (data bit, channel; its other bits are the
    // zeros a valid word has) to bytes 0 and 1, byte 1 raised by 4, then a table: entries 0..3
    // give the data bit, 4..7 the channel, and bytes 2 and 3 come out 0.
    const __m256i spread = _mm256_setr_epi8(2, 2, -1, -1, 6, 6, -1, -1, 10, 10, -1, -1, 14, 14, -1, -1,
                                            2, 2, -1, -1, 6, 6, -1, -1, 10, 10, -1, -1, 14, 14, -1, -1);
    const __m256i second = _mm256_set1_epi32(0x0400);
    const __m256i table = _mm256_setr_epi8(0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    int32_t i = 0;
    for (; i + B <= n; i += B) {
        const uint32_t *w = words + i;
        double *v = values + i;
        __m256i tagDiff = _mm256_setzero_si256(), magnitude = _mm256_setzero_si256();
        __m256i records[B / 8];
        for (int32_t k = 0; k < B / 8; ++k) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + 8 * k));
            const __m256i code = _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
            // Bits 18..31 of x ^ tag are zero in a valid word: or-ed over the block, checked at its end.
            tagDiff = _mm256_or_si256(tagDiff, _mm256_xor_si256(x, tag));
            magnitude = _mm256_max_epi32(magnitude, _mm256_abs_epi32(code));
            // The channel bit to the sign of each word, widened to the sign of each double.
            const __m256i chSign = _mm256_slli_epi32(x, 14);
            const __m256d mLo = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(chSign)));
            const __m256d mHi = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(chSign, 1)));
            const __m256d cLo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(code));
            const __m256d cHi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(code, 1));
            _mm256_storeu_pd(v + 8 * k, _mm256_add_pd(_mm256_mul_pd(cLo, _mm256_blendv_pd(s0, s1, mLo)),
                                                      _mm256_blendv_pd(a0, a1, mLo)));
            _mm256_storeu_pd(v + 8 * k + 4, _mm256_add_pd(_mm256_mul_pd(cHi, _mm256_blendv_pd(s0, s1, mHi)),
                                                          _mm256_blendv_pd(a0, a1, mHi)));
            records[k] = _mm256_shuffle_epi8(table, _mm256_or_si256(_mm256_shuffle_epi8(x, spread), second));
        }
        const __m256i bad = _mm256_or_si256(_mm256_srli_epi32(tagDiff, 18), _mm256_cmpgt_epi32(magnitude, full));
        if (!_mm256_testz_si256(bad, bad))
            break;
        for (int32_t k = 0; k < B / 8; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(info + i + 8 * k), records[k]);
    }
    return i;
}

// GCC 12 warns of the undefined upper half its own AVX-512 headers leave in some conversions.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) int32_t convertSampleBlocksAvx512(const uint32_t *words, double *values,
                                                                     TKVZ7_DATA_INFO *info, int32_t n,
                                                                     const double scale[2], const double add[2])
{
    // 64 words: four vectors of records held back, the channels as mask registers.
    constexpr int32_t B = 64;
    const __m512d s0 = _mm512_set1_pd(scale[0]), s1 = _mm512_set1_pd(scale[1]);
    const __m512d a0 = _mm512_set1_pd(add[0]), a1 = _mm512_set1_pd(add[1]);
    const __m512i tagMask = _mm512_set1_epi32(int(kTagAndSpare)), tag = _mm512_set1_epi32(int(kTagBits));
    const __m512i full = _mm512_set1_epi32(kvzw::kFullScale);
    const __m512i channelBit = _mm512_set1_epi32(1 << 17), recordBits = _mm512_set1_epi32(0x30000);
    const __m512i recordMask = _mm512_set1_epi32(0x101);
    int32_t i = 0;
    for (; i + B <= n; i += B) {
        const uint32_t *w = words + i;
        double *v = values + i;
        __m512i tagDiff = _mm512_setzero_si512(), magnitude = _mm512_setzero_si512();
        __m512i records[B / 16];
        for (int32_t k = 0; k < B / 16; ++k) {
            const __m512i x = _mm512_loadu_si512(w + 16 * k);
            const __m512i code = _mm512_srai_epi32(_mm512_slli_epi32(x, 16), 16);
            // tagDiff |= (x ^ tag) & tagMask, which is (x & tagMask) ^ tag as the tag lies in the mask.
            tagDiff = _mm512_ternarylogic_epi32(tagDiff, _mm512_xor_si512(x, tag), tagMask, 0xF8);
            magnitude = _mm512_max_epi32(magnitude, _mm512_abs_epi32(code));
            const __mmask16 ch = _mm512_test_epi32_mask(x, channelBit);
            const __mmask8 chLo = __mmask8(ch), chHi = __mmask8(ch >> 8);
            const __m512d cLo = _mm512_cvtepi32_pd(_mm512_castsi512_si256(code));
            const __m512d cHi = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(code, 1));
            _mm512_storeu_pd(v + 16 * k, _mm512_add_pd(_mm512_mul_pd(cLo, _mm512_mask_blend_pd(chLo, s0, s1)),
                                                       _mm512_mask_blend_pd(chLo, a0, a1)));
            _mm512_storeu_pd(v + 16 * k + 8, _mm512_add_pd(_mm512_mul_pd(cHi, _mm512_mask_blend_pd(chHi, s0, s1)),
                                                           _mm512_mask_blend_pd(chHi, a0, a1)));
            // Data bit (bit 16) to bit 0, channel (bit 17) to bit 8: ((y >> 16) | (y >> 9)) & 0x101
            // with y the two bits alone.
            const __m512i y = _mm512_and_si512(x, recordBits);
            records[k] = _mm512_ternarylogic_epi32(_mm512_srli_epi32(y, 16), _mm512_srli_epi32(y, 9), recordMask, 0xA8);
        }
        const __mmask16 bad = _mm512_test_epi32_mask(tagDiff, tagDiff) | _mm512_cmpgt_epi32_mask(magnitude, full);
        if (bad != 0)
            break;
        for (int32_t k = 0; k < B / 16; ++k)
            _mm512_storeu_si512(info + i + 16 * k, records[k]);
    }
    return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

using BlockFn = int32_t (*)(const uint32_t *, double *, TKVZ7_DATA_INFO *, int32_t, const double *, const double *);

BlockFn blockFunction(ConversionPath path)
{
    switch (path) {
    case ConversionPath::Scalar: return convertSampleBlocksScalar;
    case ConversionPath::Sse2: return convertSampleBlocksSse2;
    case ConversionPath::Avx2: return convertSampleBlocksAvx2;
    case ConversionPath::Avx512: return convertSampleBlocksAvx512;
    case ConversionPath::Best: break;
    }
    // Chosen once, from what the processor has.
    static const BlockFn best = __builtin_cpu_supports("avx512f") ? convertSampleBlocksAvx512
                                : __builtin_cpu_supports("avx2")  ? convertSampleBlocksAvx2
                                                                  : convertSampleBlocksSse2;
    return best;
}

} // namespace

bool conversionPathAvailable(ConversionPath path)
{
    switch (path) {
    case ConversionPath::Avx2: return __builtin_cpu_supports("avx2");
    case ConversionPath::Avx512: return __builtin_cpu_supports("avx512f");
    default: return true;
    }
}

int32_t convertFrame(const ConversionSetup &setup, const uint32_t *words, double *values,
                     int32_t *size, uint32_t flags, TKVZ7_FRAME_STATUS *status,
                     TKVZ7_DATA_INFO *info, ConversionPath path)
{
    if (!size || *size < 0 || (*size > 0 && (!words || !values || !info)))
        return KVZ7_ERR_BAD_ARGUMENT;
    const int32_t n = *size;
    const bool testMode = (setup.config.Flags & KVZ7_FLAG_TEST_MODE) != 0;
    // value = (code - offset) * scale, per channel, in one pass; the response correction is
    // linear, so it may follow the scaling.
    double scale[2] = {1.0, 1.0}, offset[2] = {0.0, 0.0};
    for (int ch = 0; ch < 2; ++ch) {
        if (flags & KVZ7_PROC_VOLTS)
            scale[ch] = rangeVolts(setup.config.Channels[ch].Range) / kvzw::kFullScale;
        if (flags & KVZ7_PROC_ZERO_OFFSET)
            offset[ch] = setup.zeroOffset[ch];
    }
    const double add[2] = {-offset[0] * scale[0], -offset[1] * scale[1]};

    int32_t count = n;
    bool statusSeen = false;
    int32_t rc = KVZ7_OK;
    int32_t i = 0;
    if (!testMode)
        i = blockFunction(path)(words, values, info, n, scale, add);
    for (; i < n; ++i) {
        const uint32_t w = words[i];
        unsigned ch = 0, bit = 0;
        if (testMode ? kvzw::isTestWord(w) : kvzw::isSampleWord(w)) {
            if (!testMode) {
                ch = (w >> 17) & 1u;
                bit = (w >> 16) & 1u;
            }
            values[i] = double(kvzw::codeOf(w)) * scale[ch] + add[ch];
            // One 32-bit store: DataBit in byte 0, Channel in byte 1, zeros after (little-endian).
            const uint32_t packed = bit | ch << 8;
            std::memcpy(&info[i], &packed, sizeof packed);
            continue;
        }
        count = i;
        if (status && kvzw::isStatusWord(w)) {
            const uint8_t result = uint8_t(w & 0xFFu);
            const uint16_t fl = uint16_t((w >> 8) & 0xFFFFu);
            if (result > KVZ7_RESULT_TRUNCATED || (fl & ~kKnownFrameFlags) != 0) {
                rc = KVZ7_ERR_BAD_STATUS_WORD;
                break;
            }
            status->Result = result;
            status->Reserved = 0;
            status->Flags = fl;
            statusSeen = true;
            break;
        }
        rc = KVZ7_ERR_BAD_WORD;
        break;
    }
    *size = count;
    if (rc != KVZ7_OK)
        return rc;
    if (status && !statusSeen) {
        status->Result = KVZ7_RESULT_WRONG_SIZE;
        status->Reserved = 0;
        status->Flags = 0;
    }
    if (flags & KVZ7_PROC_AFC)
        correctResponse(setup, values, info, count);
    return KVZ7_OK;
}

} // namespace kvz
