#include "Rader.h"

#include "Bluestein.h"
#include "SimdClones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace nmath_detail {

namespace {

bool isPrime(int n)
{
    if (n < 2)
        return false;
    for (int d = 2; static_cast<long>(d) * d <= n; ++d) {
        if (n % d == 0)
            return false;
    }
    return true;
}

std::uint64_t powMod(std::uint64_t base, std::uint64_t exponent, std::uint64_t p)
{
    std::uint64_t result = 1;
    base %= p;
    for (; exponent > 0; exponent /= 2) {
        if (exponent % 2 == 1)
            result = result * base % p; // p < 2^31: the products fit
        base = base * base % p;
    }
    return result;
}

// The smallest g whose powers run through every nonzero residue mod the prime p.
std::uint64_t primitiveRoot(std::uint64_t p)
{
    std::uint64_t factors[32];
    int count = 0;
    std::uint64_t rest = p - 1;
    for (std::uint64_t d = 2; d * d <= rest; ++d) {
        if (rest % d == 0) {
            factors[count++] = d;
            while (rest % d == 0)
                rest /= d;
        }
    }
    if (rest > 1)
        factors[count++] = rest;
    for (std::uint64_t g = 2;; ++g) {
        bool generates = true;
        for (int i = 0; i < count && generates; ++i)
            generates = powMod(g, (p - 1) / factors[i], p) != 1;
        if (generates)
            return g;
    }
}

// The permutations between the natural order and the order of powers of g run in two passes
// through a staging block ordered by buckets of this many targets: the first pass streams its
// input and writes each bucket's part in turn (a few hundred write streams), the second streams
// the staging block and writes inside one bucket's span at a time (8 KB per array), where
// random stores hit the cache. Two streamed passes move less memory than one with a cache miss
// per element. The second pass's targets are offsets in the bucket: 16 bits.
constexpr int bucketSize = 1024;

// Input, first pass: y = (x[j] + x[p - j], x[j] - x[p - j]) for 0 < j <= p / 2 to staging at
// slot[j - 1]. Returns the sum of every x[j], j > 0.
double foldToStaging(const double *x, int p, const int *slot, double *staging)
{
    const int half = p / 2;
    double sum = 0.0;
    for (int j = 1; j <= half; ++j) {
        const double a = x[j];
        const double b = x[p - j];
        const long at = slot[j - 1];
        staging[2 * at] = a + b;
        staging[2 * at + 1] = a - b;
        sum += a + b;
    }
    return sum;
}

// Input, second pass: u[q] and v[q] from staging[t] for target[t] = 2 (q - bucket start) + (1 if
// the pair was folded from the mirror point, which negates v); both zero from half up to padded.
void stagingToInput(const double *staging, const std::uint16_t *target, int half, long padded, double *u,
                    double *v)
{
    for (long start = 0; start < half; start += bucketSize) {
        double *bucketU = u + start;
        double *bucketV = v + start;
        const long end = std::min<long>(start + bucketSize, half);
        for (long t = start; t < end; ++t) {
            const int e = target[t];
            const int q = e >> 1;
            const double sign = 1.0 - 2.0 * (e & 1);
            bucketU[q] = staging[2 * t];
            bucketV[q] = staging[2 * t + 1] * sign;
        }
    }
    for (long i = half; i < padded; ++i)
        u[i] = v[i] = 0.0;
}

// a[k] *= b[k] for count complex points (re, im pairs).
NMATH_SIMD_CLONES void multiply(double *a, const double *b, long count)
{
#pragma omp simd
    for (long k = 0; k < count; ++k) {
        const double re = a[2 * k] * b[2 * k] - a[2 * k + 1] * b[2 * k + 1];
        const double im = a[2 * k] * b[2 * k + 1] + a[2 * k + 1] * b[2 * k];
        a[2 * k] = re;
        a[2 * k + 1] = im;
    }
}

// Output, first pass: (x0 + re[r], +-im[r]) to staging at slot[r] / 2, conjugated when slot[r]
// is odd (the convolution gave the mirror point p - k).
void resultToStaging(const double *re, const double *im, const int *slot, int half, double x0, double *staging)
{
    for (long r = 0; r < half; ++r) {
        const int e = slot[r];
        const long at = e >> 1;
        staging[2 * at] = re[r] + x0;
        staging[2 * at + 1] = im[r] * (1.0 - 2.0 * (e & 1));
    }
}

// Output, second pass: out[k] = staging[t] for target[t] = k - 1 - bucket start.
void stagingToResult(const double *staging, const std::uint16_t *target, int half, double *out)
{
    for (long start = 0; start < half; start += bucketSize) {
        double *bucket = out + 2 * (start + 1);
        const long end = std::min<long>(start + bucketSize, half);
        for (long t = start; t < end; ++t) {
            const long k = target[t];
            bucket[2 * k] = staging[2 * t];
            bucket[2 * k + 1] = staging[2 * t + 1];
        }
    }
}

// Asks the kernel for huge pages under a large block (advice only: nothing changes if it declines).
// The permutations' first passes write in hundreds of streams across 8 MB, where 4 KB pages run
// out of TLB entries.
fftw_complex *withHugePages(fftw_complex *block, std::size_t points)
{
#ifdef __linux__
    if (block) {
        constexpr std::uintptr_t page = 4096;
        const auto start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
        const auto end = reinterpret_cast<std::uintptr_t>(block + points) / page * page;
        if (end > start)
            madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    }
#endif
    return block;
}

// Complex points of one of the two half spectra; each real array gets twice as many doubles.
long spectrumPoints(long m)
{
    return m / 2 + 1;
}

// Complex points from the start of a work buffer to its two real arrays, at SIMD alignment: the
// two spectra, which also hold the result (p / 2 + 1 points) and the result's staging block
// (p / 2) after the transforms; for M = p - 2 (odd) those are one point more than the spectra.
long realOffset(long m, int half)
{
    const long span = std::max(2 * spectrumPoints(m), 2L * half + 1);
    return (span + 3) / 4 * 4;
}

} // namespace

bool Rader::suits(int n)
{
    return Bluestein::suits(n) && isPrime(n) && convolutionLength(n) <= std::numeric_limits<int>::max();
}

long Rader::convolutionLength(int p)
{
    return smoothLength(static_cast<long>(p) - 2);
}

std::unique_ptr<Rader> Rader::create(int p, int minEffort, int &effortOut)
{
    std::unique_ptr<Rader> r(new Rader);
    r->n = p;
    r->m = convolutionLength(p);
    r->half = (p - 1) / 2;
    const long m = r->m;
    const int half = r->half;
    const long points = spectrumPoints(m);
    r->kernel = fftw_alloc_complex(static_cast<std::size_t>(2 * points));
    const auto entries = static_cast<std::size_t>(half);
    r->inputSlot = static_cast<int *>(fftw_malloc(sizeof(int) * entries));
    r->inputTarget = static_cast<std::uint16_t *>(fftw_malloc(sizeof(std::uint16_t) * entries));
    r->resultSlot = static_cast<int *>(fftw_malloc(sizeof(int) * entries));
    r->resultTarget = static_cast<std::uint16_t *>(fftw_malloc(sizeof(std::uint16_t) * entries));
    if (!r->kernel || !r->inputSlot || !r->inputTarget || !r->resultSlot || !r->resultTarget)
        return nullptr;
    // Two real transforms at once, out of place (FFTW's in-place real transforms of this length
    // are slower): real array i at doubles [2 i points, 2 i points + m) of the real arrays, its
    // half spectrum at complex points [i points, (i + 1) points) of the spectra. Planned on the
    // kernel array as the spectra and a scratch block, as they lie in a work buffer; MEASURE and
    // PATIENT overwrite both while timing.
    const int size = static_cast<int>(m);
    const int realStride = static_cast<int>(2 * points), complexStride = static_cast<int>(points);
    std::unique_ptr<fftw_complex, decltype(&fftw_free)> scratch(r->allocateBuffer(), &fftw_free);
    if (!scratch)
        return nullptr;
    double *real = &scratch.get()[realOffset(m, half)][0];
    fftw_complex *spectra = r->kernel;
    auto make = [&](int sign, unsigned rigour) {
        return sign == FFTW_FORWARD ? fftw_plan_many_dft_r2c(1, &size, 2, real, nullptr, 1, realStride, spectra,
                                                             nullptr, 1, complexStride, rigour)
                                    : fftw_plan_many_dft_c2r(1, &size, 2, spectra, nullptr, 1, complexStride, real,
                                                             nullptr, 1, realStride, rigour);
    };
    if (!r->planTransforms(make, minEffort, effortOut))
        return nullptr;

    // The kernel b[d] = w^(g^-d) for -H < d < H at d mod M, Re b in the first real array and Im b
    // in the second, scaled by 1 / M (the backward transform's); and the index tables, from the
    // powers of g and of its inverse mod p.
    const auto up = static_cast<std::uint64_t>(p);
    const std::uint64_t g = primitiveRoot(up);
    const std::uint64_t gInverse = powMod(g, up - 2, up);
    const double scale = 1.0 / static_cast<double>(m);
    double *re = real;
    double *im = real + realStride;
    auto chirp = [&](std::uint64_t t, long at) {
        // t in integers, so that the angle is exact before the one rounding of sin and cos.
        auto s = static_cast<std::int64_t>(t);
        if (s > p / 2)
            s -= p;
        const double a = -2.0 * std::numbers::pi * static_cast<double>(s) / p;
        re[at] = std::cos(a) * scale;
        im[at] = std::sin(a) * scale;
    };
    for (long i = 0; i < 2 * realStride; ++i)
        real[i] = 0.0;
    // fromPower[j - 1] = 2 q + (1 if g^q = p - j) for the q < H with g^q = j or p - j; the
    // result's slots first hold 2 k + (1 if g^-r = p - k) for the point k <= p / 2 that r gives.
    std::vector<int> fromPower(static_cast<std::size_t>(half));
    std::uint64_t down = 1, upPower = 1; // g^-d and g^d
    for (int d = 0; d < half; ++d) {
        chirp(down, d);
        const int k = static_cast<int>(down);
        r->resultSlot[d] = k <= half ? 2 * k : 2 * (p - k) + 1;
        const int j = static_cast<int>(upPower);
        fromPower[static_cast<std::size_t>(j <= half ? j - 1 : p - j - 1)] = j <= half ? 2 * d : 2 * d + 1;
        if (d > 0)
            chirp(upPower, m - d);
        down = down * gInverse % up;
        upPower = upPower * g % up;
    }
    fftw_execute_dft_r2c(r->forward, real, spectra);

    // Every bucket holds exactly bucketSize targets (the last one the rest): bucket b's part of
    // the staging block starts at b bucketSize, filled in the order of the first pass.
    std::vector<int> cursor(static_cast<std::size_t>(half / bucketSize + 1));
    for (std::size_t b = 0; b < cursor.size(); ++b)
        cursor[b] = static_cast<int>(b) * bucketSize;
    for (int j = 1; j <= half; ++j) {
        const int e = fromPower[static_cast<std::size_t>(j - 1)];
        const int bucket = (e >> 1) / bucketSize;
        const int slot = cursor[static_cast<std::size_t>(bucket)]++;
        r->inputSlot[j - 1] = slot;
        r->inputTarget[slot] = static_cast<std::uint16_t>(e - 2 * bucket * bucketSize);
    }
    for (std::size_t b = 0; b < cursor.size(); ++b)
        cursor[b] = static_cast<int>(b) * bucketSize;
    for (int d = 0; d < half; ++d) {
        const int e = r->resultSlot[d];
        const int k = e >> 1;
        const int bucket = (k - 1) / bucketSize;
        const int slot = cursor[static_cast<std::size_t>(bucket)]++;
        r->resultSlot[d] = 2 * slot + (e & 1);
        r->resultTarget[slot] = static_cast<std::uint16_t>(k - 1 - bucket * bucketSize);
    }
    return r;
}

Rader::~Rader()
{
    fftw_free(kernel);
    fftw_free(inputSlot);
    fftw_free(inputTarget);
    fftw_free(resultSlot);
    fftw_free(resultTarget);
}

fftw_complex *Rader::allocateBuffer() const
{
    const auto points = static_cast<std::size_t>(realOffset(m, half) + 2 * spectrumPoints(m));
    return withHugePages(fftw_alloc_complex(points), points);
}

const fftw_complex *Rader::execute(const double *x, fftw_complex *work) const
{
    const long points = spectrumPoints(m);
    double *u = &work[realOffset(m, half)][0];
    double *v = u + 2 * points;
    // Staged where the spectra come later.
    double *staging = &work[0][0];
    const double sum = x[0] + foldToStaging(x, n, inputSlot, staging);
    stagingToInput(staging, inputTarget, half, 2 * points, u, v);
    fftw_execute_dft_r2c(forward, u, work);
    multiply(&work[0][0], &kernel[0][0], 2 * points);
    fftw_execute_dft_c2r(backward, work, u); // the spectra are free after this
    fftw_complex *out = work;
    out[0][0] = sum;
    out[0][1] = 0.0;
    // Staged past the result's points (the spectra have M + 2 >= p + 1 points).
    double *resultStaging = &work[half + 1][0];
    resultToStaging(u, v, resultSlot, half, x[0], resultStaging);
    stagingToResult(resultStaging, resultTarget, half, &out[0][0]);
    return out;
}

} // namespace nmath_detail
