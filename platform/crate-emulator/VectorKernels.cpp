/*
 * Makes noise, waveforms, converter codes and sample words with AVX2. Some kernels take
 * consecutive samples of one array; the lane kernels instead advance four separate blocks
 * together, one in each vector lane. Lane kernels fill an interleaved scratch chunk, which
 * finishChunk() gives noise, converts if asked and distributes to the blocks. The public functions
 * go straight to AVX2 code, so callers must check active() first. Arithmetic follows the scalar
 * code in SignalSource step by step, and both have to change together.
 */
#include "VectorKernels.h"

#include "SignalSource.h"
#include "WordFormat.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace emu {

namespace {

bool processorHasAvx2()
{
    // Needed before the support query when that can run during static initialisation, as it may
    // through enabled().
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

std::atomic<bool> &enabled()
{
    // A local static is set up on first use, whichever file asks first, and its initialisation is
    // thread-safe.
    static std::atomic<bool> on{processorHasAvx2()};
    return on;
}

// Allows AVX2 in the marked functions alone, so the rest of the file still runs on processors
// without it. A helper using these intrinsics needs the mark too.
#define KVZ_AVX2 __attribute__((target("avx2")))

// x * c modulo 2^64 per lane, from 32 x 32 -> 64 bit products (AVX2 has no 64-bit multiply).
KVZ_AVX2 inline __m256i mul64(__m256i x, uint64_t c)
{
    // Splitting both factors into 32-bit halves leaves low * low plus 2^32 times the two cross
    // products; high * high is a multiple of 2^64 and vanishes. For x = 2^32 + 3 and c = 2^32 + 5,
    // lo is 15, cross is 5 + 3 = 8, and the result is 8 * 2^32 + 15.
    const __m256i cl = _mm256_set1_epi64x(int64_t(c & 0xFFFFFFFFu));
    const __m256i ch = _mm256_set1_epi64x(int64_t(c >> 32));
    // This multiply reads only the low 32 bits of each 64-bit lane, so x needs no masking.
    const __m256i lo = _mm256_mul_epu32(x, cl);
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), cl), _mm256_mul_epu32(x, ch));
    return _mm256_add_epi64(lo, _mm256_slli_epi64(cross, 32));
}

// SignalSource::gauss of the four indices in `index`.
KVZ_AVX2 inline __m256d gauss4(__m256i index, __m256i seed)
{
    // Every constant and shift from here on must equal those in SignalSource::gauss(), or the
    // noise would depend on which path made the sample.
    __m256i x = _mm256_add_epi64(_mm256_xor_si256(index, seed), _mm256_set1_epi64x(int64_t(0x9E3779B97F4A7C15ull)));
    x = mul64(_mm256_xor_si256(x, _mm256_srli_epi64(x, 30)), 0xBF58476D1CE4E5B9ull);
    x = mul64(_mm256_xor_si256(x, _mm256_srli_epi64(x, 27)), 0x94D049BB133111EBull);
    const __m256i r = _mm256_xor_si256(x, _mm256_srli_epi64(x, 31));
    // The four 16-bit fields summed: their low bytes and their high bytes, each by a byte sum.
    const __m256i lowBytes = _mm256_set1_epi64x(0x00FF00FF00FF00FFll);
    const __m256i zero = _mm256_setzero_si256();
    // Against zero, the sum of absolute differences is simply the sum of the eight bytes in each
    // 64-bit lane. For fields 0x0102, 0x0304, 0 and 0, lo is 2 + 4 = 6, hi is 1 + 3 = 4, and 4 *
    // 256 + 6 = 1030, the sum of the fields.
    const __m256i lo = _mm256_sad_epu8(_mm256_and_si256(r, lowBytes), zero);
    const __m256i hi = _mm256_sad_epu8(_mm256_and_si256(_mm256_srli_epi64(r, 8), lowBytes), zero);
    const __m256i s = _mm256_add_epi64(lo, _mm256_slli_epi64(hi, 8));
    // The sum (below 2^18) as a double, exactly: its bits under the exponent of 2^52.
    const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
    // The mantissa bits of 2^52 are all zero and its last one is worth 1, so OR-ing in s gives the
    // double 2^52 + s; the subtraction leaves s.
    const __m256d d = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(s, _mm256_castpd_si256(two52))), two52);
    // (s / 65536 - 2) * sqrt(3); the division by a power of two is exactly this product.
    return _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(d, _mm256_set1_pd(1.0 / 65536.0)), _mm256_set1_pd(2.0)),
                         _mm256_set1_pd(1.7320508075688772));
}

KVZ_AVX2 void addGaussAvx2(double *out, size_t count, int64_t n0, uint64_t seed, double scale)
{
    const __m256i seedV = _mm256_set1_epi64x(int64_t(seed));
    const __m256d scaleV = _mm256_set1_pd(scale);
    // The intrinsic lists the highest lane first, so lane 0 holds n0 and lines up with out[0].
    __m256i index = _mm256_add_epi64(_mm256_set1_epi64x(n0), _mm256_set_epi64x(3, 2, 1, 0));
    const __m256i four = _mm256_set1_epi64x(4);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d g = gauss4(index, seedV);
        _mm256_storeu_pd(out + i, _mm256_add_pd(_mm256_loadu_pd(out + i), _mm256_mul_pd(scaleV, g)));
        index = _mm256_add_epi64(index, four);
    }
    // Up to three samples remain. They use the scalar function with their absolute index, so where
    // a run is cut does not change a sample's noise.
    for (; i < count; ++i)
        out[i] = out[i] + scale * SignalSource::gauss(n0 + int64_t(i), seed);
}

KVZ_AVX2 void codesAvx2(const double *volts, size_t count, double codesPerVolt, double zeroOffset, double noiseCodes,
                        int64_t n0, uint64_t noiseSeed, double fullScale, int32_t *out)
{
    const bool noisy = noiseCodes > 0.0;
    // Used as it comes: SignalSource::codes() has already mixed the converter's constant into it.
    const __m256i seedV = _mm256_set1_epi64x(int64_t(noiseSeed));
    const __m256d cpv = _mm256_set1_pd(codesPerVolt), zo = _mm256_set1_pd(zeroOffset);
    const __m256d nc = _mm256_set1_pd(noiseCodes);
    const __m256d hiV = _mm256_set1_pd(fullScale), loV = _mm256_set1_pd(-fullScale);
    const __m256d sign = _mm256_set1_pd(-0.0), half = _mm256_set1_pd(0.5);
    __m256i index = _mm256_add_epi64(_mm256_set1_epi64x(n0), _mm256_set_epi64x(3, 2, 1, 0));
    const __m256i four = _mm256_set1_epi64x(4);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m256d c = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(volts + i), cpv), zo);
        if (noisy)
            c = _mm256_add_pd(c, _mm256_mul_pd(nc, gauss4(index, seedV)));
        // Clip (no NaN here, so max/min are std::max/std::min), then c + copysign(0.5, c),
        // truncated.
        c = _mm256_min_pd(_mm256_max_pd(c, loV), hiV);
        // The AND keeps only the sign bit of c and the OR puts it on 0.5: -7.5 gets -0.5, becomes
        // -8.0 and converts to -8.
        c = _mm256_add_pd(c, _mm256_or_pd(_mm256_and_pd(c, sign), half));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm256_cvttpd_epi32(c));
        index = _mm256_add_epi64(index, four);
    }
    // The remainder repeats the vector steps one by one, in the same order of scaling, noise,
    // clipping and rounding.
    for (; i < count; ++i) {
        double c = volts[i] * codesPerVolt + zeroOffset;
        if (noisy)
            c += noiseCodes * SignalSource::gauss(n0 + int64_t(i), noiseSeed);
        c = std::min(std::max(c, -fullScale), fullScale);
        out[i] = int32_t(c + std::copysign(0.5, c));
    }
}

// Samples of a lane chunk: the tones' renormalisation period, so a full chunk ends with one.
constexpr size_t kChunk = 1024;

// Copies a chunk made lane by lane (tmp[4 i + j], samples c .. c + n - 1) into the lanes' blocks.
KVZ_AVX2 void scatter(const double *tmp, size_t c, size_t n, const size_t len[4], double *const out[4])
{
    // The fast path writes whole groups of four to all four blocks, so it needs a chunk divisible
    // by 4 that no lane ends inside.
    if (n % 4 == 0 && len[0] >= c + n && len[1] >= c + n && len[2] >= c + n && len[3] >= c + n) {
        // Every lane takes the whole chunk: four samples of four lanes transposed at a time.
        for (size_t i = 0; i < n; i += 4) {
            // Aligned loads: tmp must lie on a 32-byte boundary, as the callers' alignas(32)
            // buffers do.
            const __m256d r0 = _mm256_load_pd(tmp + 4 * i), r1 = _mm256_load_pd(tmp + 4 * i + 4);
            const __m256d r2 = _mm256_load_pd(tmp + 4 * i + 8), r3 = _mm256_load_pd(tmp + 4 * i + 12);
            // With lanes a to d, r0 is a0 b0 c0 d0. The unpacks give t0 = a0 a1 c0 c1 and t1 = b0
            // b1 d0 d1; selector 0x20 then joins low halves into a0 a1 a2 a3, and 0x31 joins high
            // halves into c0 to c3.
            const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
            const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
            _mm256_storeu_pd(out[0] + c + i, _mm256_permute2f128_pd(t0, t2, 0x20));
            _mm256_storeu_pd(out[1] + c + i, _mm256_permute2f128_pd(t1, t3, 0x20));
            _mm256_storeu_pd(out[2] + c + i, _mm256_permute2f128_pd(t0, t2, 0x31));
            _mm256_storeu_pd(out[3] + c + i, _mm256_permute2f128_pd(t1, t3, 0x31));
        }
        return;
    }
    for (int j = 0; j < 4; ++j) {
        // A lane that ended before this chunk must be skipped ahead of the subtraction below,
        // which is unsigned and would wrap. The pointer of an empty lane is therefore never used.
        if (len[j] <= c)
            continue;
        // A lane of 1808 samples at c = 1024 takes 784 of the chunk's samples; the surplus is
        // discarded.
        const size_t m = std::min(n, len[j] - c);
        double *o = out[j] + c;
        for (size_t i = 0; i < m; ++i)
            o[i] = tmp[4 * i + size_t(j)];
    }
}

// The same for codes made lane by lane (tmp[4 i + j]).
KVZ_AVX2 void scatterCodes(const int32_t *tmp, size_t c, size_t n, const size_t len[4], int32_t *const out[4])
{
    if (n % 4 == 0 && len[0] >= c + n && len[1] >= c + n && len[2] >= c + n && len[3] >= c + n) {
        for (size_t i = 0; i < n; i += 4) {
            const __m128i r0 = _mm_load_si128(reinterpret_cast<const __m128i *>(tmp + 4 * i));
            const __m128i r1 = _mm_load_si128(reinterpret_cast<const __m128i *>(tmp + 4 * i + 4));
            const __m128i r2 = _mm_load_si128(reinterpret_cast<const __m128i *>(tmp + 4 * i + 8));
            const __m128i r3 = _mm_load_si128(reinterpret_cast<const __m128i *>(tmp + 4 * i + 12));
            // The same transposition with 32-bit values: t0 = a0 a1 b0 b1 and t2 = a2 a3 b2 b3,
            // whose low halves make a0 a1 a2 a3.
            const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
            const __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out[0] + c + i), _mm_unpacklo_epi64(t0, t2));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out[1] + c + i), _mm_unpackhi_epi64(t0, t2));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out[2] + c + i), _mm_unpacklo_epi64(t1, t3));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out[3] + c + i), _mm_unpackhi_epi64(t1, t3));
        }
        return;
    }
    for (int j = 0; j < 4; ++j) {
        if (len[j] <= c)
            continue;
        const size_t m = std::min(n, len[j] - c);
        int32_t *o = out[j] + c;
        for (size_t i = 0; i < m; ++i)
            o[i] = tmp[4 * i + size_t(j)];
    }
}

// The input noise of a chunk made lane by lane: tmp[4 i + j] += scale * gauss(first[j] + c + i).
KVZ_AVX2 void addLaneNoise(double *tmp, size_t c, size_t n, const VectorKernels::LaneNoise &noise)
{
    if (!(noise.scale > 0.0))
        return;
    const __m256i seedV = _mm256_set1_epi64x(int64_t(noise.seed));
    const __m256d scaleV = _mm256_set1_pd(noise.scale);
    // Each lane counts from the first index of its own block. The index grows by one per row, not
    // by four as in addGaussAvx2(), since a row holds one sample of each lane.
    __m256i index = _mm256_add_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(noise.first)),
                                     _mm256_set1_epi64x(int64_t(c)));
    const __m256i one = _mm256_set1_epi64x(1);
    for (size_t i = 0; i < n; ++i) {
        _mm256_store_pd(tmp + 4 * i,
                        _mm256_add_pd(_mm256_load_pd(tmp + 4 * i), _mm256_mul_pd(scaleV, gauss4(index, seedV))));
        index = _mm256_add_epi64(index, one);
    }
}

// Codes of a chunk's volts made lane by lane, as codesAvx2 makes them for each lane's indices.
KVZ_AVX2 void laneCodes(const double *tmp, size_t c, size_t n, const int64_t first[4],
                        const VectorKernels::LaneConverter &k, int32_t *codes)
{
    const bool noisy = k.noiseCodes > 0.0;
    // The converter's seed arrives unmixed here, so the constant from SignalSource::codes() is
    // applied at this point. Mixing it in the caller too would cancel it and change the codes.
    const __m256i seedV = _mm256_set1_epi64x(int64_t(k.noiseSeed ^ 0xADC0ADC0ull));
    const __m256d cpv = _mm256_set1_pd(k.codesPerVolt), zo = _mm256_set1_pd(k.zeroOffset);
    const __m256d nc = _mm256_set1_pd(k.noiseCodes);
    const __m256d hiV = _mm256_set1_pd(k.fullScale), loV = _mm256_set1_pd(-k.fullScale);
    const __m256d sign = _mm256_set1_pd(-0.0), half = _mm256_set1_pd(0.5);
    __m256i index = _mm256_add_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(first)),
                                     _mm256_set1_epi64x(int64_t(c)));
    const __m256i one = _mm256_set1_epi64x(1);
    for (size_t i = 0; i < n; ++i) {
        __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(tmp + 4 * i), cpv), zo);
        if (noisy)
            v = _mm256_add_pd(v, _mm256_mul_pd(nc, gauss4(index, seedV)));
        v = _mm256_min_pd(_mm256_max_pd(v, loV), hiV);
        v = _mm256_add_pd(v, _mm256_or_pd(_mm256_and_pd(v, sign), half));
        // A row of four codes takes 16 bytes, so an aligned buffer keeps each row aligned for this
        // store.
        _mm_store_si128(reinterpret_cast<__m128i *>(codes + 4 * i), _mm256_cvttpd_epi32(v));
        index = _mm256_add_epi64(index, one);
    }
}

// A chunk made lane by lane is finished: noise added, then its volts or codes into the blocks.
KVZ_AVX2 void finishChunk(double *tmp, size_t c, size_t n, const VectorKernels::LaneNoise &noise, const size_t len[4],
                          const VectorKernels::LaneTarget &to)
{
    // Input noise belongs to the voltage and has to be in place before scaling and clipping; the
    // converter's own noise is added later, in laneCodes().
    addLaneNoise(tmp, c, n, noise);
    // Without a converter only to.volts is read, with one only to.codes, so the caller may leave
    // the other set of pointers unfilled.
    if (!to.converter) {
        scatter(tmp, c, n, len, to.volts);
        return;
    }
    alignas(32) int32_t codes[4 * kChunk];
    laneCodes(tmp, c, n, noise.first, *to.converter, codes);
    scatterCodes(codes, c, n, len, to.codes);
}

// NT tones (in registers) over n samples of a chunk of every lane: tmp = (first ? dc : tmp) +
// a_k im_k in order of k, then each phasor advanced; renormalised after the chunk's last sample
// when `renorm` (a full chunk).
template <int NT>
KVZ_AVX2 void toneChunk(double *re, double *im, const VectorKernels::ToneLanes *t, bool first, double dc, size_t n,
                        bool renorm, double *tmp)
{
    // NT is a compile-time constant, so these short arrays and the loops over them can be unrolled
    // into registers.
    __m256d r[NT], m[NT], wr[NT], wi[NT], a[NT];
    for (int k = 0; k < NT; ++k) {
        r[k] = _mm256_loadu_pd(re + 4 * k);
        m[k] = _mm256_loadu_pd(im + 4 * k);
        wr[k] = _mm256_set1_pd(t[k].wr);
        wi[k] = _mm256_set1_pd(t[k].wi);
        a[k] = _mm256_set1_pd(t[k].a);
    }
    const __m256d dcV = _mm256_set1_pd(dc);
    for (size_t i = 0; i < n; ++i) {
        // The first group of tones starts from the DC level; later groups continue from the sums
        // left in tmp.
        __m256d v = first ? dcV : _mm256_load_pd(tmp + 4 * i);
        for (int k = 0; k < NT; ++k)
            v = _mm256_add_pd(v, _mm256_mul_pd(a[k], m[k]));
        _mm256_store_pd(tmp + 4 * i, v);
        for (int k = 0; k < NT; ++k) {
            // nr holds the new real part until the imaginary part has been made from the old one.
            const __m256d nr = _mm256_sub_pd(_mm256_mul_pd(r[k], wr[k]), _mm256_mul_pd(m[k], wi[k]));
            m[k] = _mm256_add_pd(_mm256_mul_pd(r[k], wi[k]), _mm256_mul_pd(m[k], wr[k]));
            r[k] = nr;
        }
    }
    for (int k = 0; k < NT; ++k) {
        // A full chunk ends at block index 1023, 2047 and so on, just where advance() rescales. A
        // shorter chunk is the last of its blocks and never reaches such an index.
        if (renorm) {
            const __m256d norm = _mm256_div_pd(
                _mm256_set1_pd(1.0), _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(r[k], r[k]), _mm256_mul_pd(m[k], m[k]))));
            r[k] = _mm256_mul_pd(r[k], norm);
            m[k] = _mm256_mul_pd(m[k], norm);
        }
        // The phasors go back to the caller's arrays, from which the next chunk continues.
        _mm256_storeu_pd(re + 4 * k, r[k]);
        _mm256_storeu_pd(im + 4 * k, m[k]);
    }
}

KVZ_AVX2 void toneBlocksAvx2(const VectorKernels::ToneLanes *tones, size_t nt, double dc,
                             const VectorKernels::LaneNoise &noise, const size_t len[4],
                             const VectorKernels::LaneTarget &to)
{
    // The longest lane sets the number of rows. Shorter lanes are calculated along with it, and
    // their extra samples are dropped when the chunk is distributed.
    const size_t maxLen = *std::max_element(len, len + 4);
    // The phasors of every tone, four lanes each, between chunks.
    std::vector<double> re(4 * nt), im(4 * nt);
    // Four lanes of tone 0 come first, then four of tone 1, so &re[4 * k] below is where the group
    // starting at tone k begins. These copies are advanced; the caller's tones stay unchanged.
    for (size_t k = 0; k < nt; ++k)
        for (size_t j = 0; j < 4; ++j) {
            re[4 * k + j] = tones[k].re[j];
            im[4 * k + j] = tones[k].im[j];
        }
    alignas(32) double tmp[4 * kChunk];
    for (size_t c = 0; c < maxLen; c += kChunk) {
        const size_t n = std::min(kChunk, maxLen - c);
        // Up to four tones at a time in registers; later groups add to the earlier ones' sums.
        for (size_t k = 0; k < nt; k += 4) {
            const bool first = k == 0;
            // Six tones make a group of four at k = 0 and one of two at k = 4; the second has
            // first = false and adds to the sums.
            switch (std::min<size_t>(4, nt - k)) {
            case 1: toneChunk<1>(&re[4 * k], &im[4 * k], tones + k, first, dc, n, n == kChunk, tmp); break;
            case 2: toneChunk<2>(&re[4 * k], &im[4 * k], tones + k, first, dc, n, n == kChunk, tmp); break;
            case 3: toneChunk<3>(&re[4 * k], &im[4 * k], tones + k, first, dc, n, n == kChunk, tmp); break;
            default: toneChunk<4>(&re[4 * k], &im[4 * k], tones + k, first, dc, n, n == kChunk, tmp); break;
            }
        }
        // Only after the last group does tmp hold complete samples, so noise and conversion have
        // to wait until here.
        finishChunk(tmp, c, n, noise, len, to);
    }
}

KVZ_AVX2 void shapeBlocksAvx2(bool square, const double p0[4], double st, double amplitude, double dc,
                              const VectorKernels::LaneNoise &noise, const size_t len[4],
                              const VectorKernels::LaneTarget &to)
{
    const size_t maxLen = *std::max_element(len, len + 4);
    // The phase runs on from chunk to chunk and is set only once, from the starts of the four
    // blocks.
    __m256d p = _mm256_loadu_pd(p0);
    const __m256d stV = _mm256_set1_pd(st), aV = _mm256_set1_pd(amplitude), negA = _mm256_set1_pd(-amplitude);
    const __m256d dcV = _mm256_set1_pd(dc), half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
    const __m256d three = _mm256_set1_pd(3.0), four = _mm256_set1_pd(4.0);
    alignas(32) double tmp[4 * kChunk];
    for (size_t c = 0; c < maxLen; c += kChunk) {
        const size_t n = std::min(kChunk, maxLen - c);
        for (size_t i = 0; i < n; ++i) {
            // The mask marks lanes in the first half of their period. The blends below take their
            // second value there: a square gives +amplitude, a triangle 4p - 1, so p = 0.25 gives
            // 0.
            const __m256d rising = _mm256_cmp_pd(p, half, _CMP_LT_OQ);
            __m256d v;
            if (square) {
                v = _mm256_add_pd(dcV, _mm256_blendv_pd(negA, aV, rising));
            } else {
                const __m256d p4 = _mm256_mul_pd(four, p);
                const __m256d x = _mm256_blendv_pd(_mm256_sub_pd(three, p4), _mm256_sub_pd(p4, one), rising);
                v = _mm256_add_pd(dcV, _mm256_mul_pd(aV, x));
            }
            _mm256_store_pd(tmp + 4 * i, v);
            p = _mm256_add_pd(p, stV);
            // Wrapping without a branch: lanes at 1 or above take p - 1. One subtraction is enough
            // only because p and the step both start below 1.
            p = _mm256_blendv_pd(p, _mm256_sub_pd(p, one), _mm256_cmp_pd(p, one, _CMP_GE_OQ));
        }
        finishChunk(tmp, c, n, noise, len, to);
    }
}

// Eight sample words of one channel from codes at `code` and bits at `bit` (null: 0).
KVZ_AVX2 inline __m256i words8(const int32_t *code, const uint8_t *bit, unsigned channel)
{
    // A word with code and bit zero supplies the channel's fixed bits. The rest of this function
    // puts the code in bits 0 to 15 and the extra bit in bit 16, so a new layout in sampleWord()
    // has to be followed here.
    const __m256i head = _mm256_set1_epi32(int32_t(kvzw::sampleWord(0, channel, 0)));
    // The mask removes the sign extension: -1 contributes 0x0000FFFF instead of setting the fixed
    // bits above it.
    __m256i w = _mm256_or_si256(head, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(code)),
                                                       _mm256_set1_epi32(0xFFFF)));
    if (bit) {
        // Reads eight bytes and widens each to 32 bits; only the lowest bit of each is used.
        const __m256i b = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(bit)));
        w = _mm256_or_si256(w, _mm256_slli_epi32(_mm256_and_si256(b, _mm256_set1_epi32(1)), 16));
    }
    return w;
}

KVZ_AVX2 void sampleWordsAvx2(const int32_t *code, const uint8_t *bit, unsigned channel, size_t n, uint32_t *out)
{
    size_t i = 0;
    // A null bit pointer is passed on as null and not offset, because words8() tests it to leave
    // that bit zero.
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), words8(code + i, bit ? bit + i : nullptr, channel));
    for (; i < n; ++i)
        out[i] = kvzw::sampleWord(code[i], channel, bit ? bit[i] : 0u);
}

KVZ_AVX2 void sampleWordPairsAvx2(const int32_t *code0, const uint8_t *bit0, const int32_t *code1, const uint8_t *bit1,
                                  size_t n, uint32_t *out)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i a = words8(code0 + i, bit0 ? bit0 + i : nullptr, 0);
        const __m256i b = words8(code1 + i, bit1 ? bit1 + i : nullptr, 1);
        // a0 b0 a1 b1 | a4 b4 a5 b5 and a2 b2 a3 b3 | a6 b6 a7 b7, then in order.
        const __m256i lo = _mm256_unpacklo_epi32(a, b), hi = _mm256_unpackhi_epi32(a, b);
        // Eight samples of each channel become sixteen words, channel 0 first in each pair, so out
        // must have room for 2 * n words.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * i), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * i + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    for (; i < n; ++i) {
        out[2 * i] = kvzw::sampleWord(code0[i], 0, bit0 ? bit0[i] : 0u);
        out[2 * i + 1] = kvzw::sampleWord(code1[i], 1, bit1 ? bit1[i] : 0u);
    }
}

} // namespace

void VectorKernels::sampleWords(const int32_t *code, const uint8_t *bit, unsigned channel, size_t n, uint32_t *out)
{
    sampleWordsAvx2(code, bit, channel, n, out);
}

void VectorKernels::sampleWordPairs(const int32_t *code0, const uint8_t *bit0, const int32_t *code1,
                                    const uint8_t *bit1, size_t n, uint32_t *out)
{
    sampleWordPairsAvx2(code0, bit0, code1, bit1, n, out);
}

void VectorKernels::toneBlocks(const ToneLanes *tones, size_t toneCount, double dc, const LaneNoise &noise,
                               const size_t len[4], const LaneTarget &to)
{
    toneBlocksAvx2(tones, toneCount, dc, noise, len, to);
}

void VectorKernels::shapeBlocks(bool square, const double p0[4], double st, double amplitude, double dc,
                                const LaneNoise &noise, const size_t len[4], const LaneTarget &to)
{
    // p0 and st must already be fractions of a turn in [0, 1), as SignalSource::lanes() prepares
    // them.
    shapeBlocksAvx2(square, p0, st, amplitude, dc, noise, len, to);
}

// Relaxed order is enough, since the flag does not publish any other data.
bool VectorKernels::active() { return enabled().load(std::memory_order_relaxed); }

// Asking for the kernels on a processor without AVX2 leaves them off. A call that has already
// tested active() finishes on the path it took.
void VectorKernels::use(bool on) { enabled().store(on && processorHasAvx2()); }

void VectorKernels::addGauss(double *out, size_t count, int64_t n0, uint64_t seed, double scale)
{
    addGaussAvx2(out, count, n0, seed, scale);
}

void VectorKernels::codes(const double *volts, size_t count, double codesPerVolt, double zeroOffset,
                          double noiseCodes, int64_t n0, uint64_t noiseSeed, double fullScale, int32_t *out)
{
    codesAvx2(volts, count, codesPerVolt, zeroOffset, noiseCodes, n0, noiseSeed, fullScale, out);
}

} // namespace emu
