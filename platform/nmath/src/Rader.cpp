#include "Rader.h"

#include "Bluestein.h"
#include "SimdClones.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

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

// Points ahead whose scattered elements are asked for early, so that many misses overlap.
constexpr long prefetchDistance = 64;

// f[j] = (x[j] + x[p - j], x[j] - x[p - j]) for 0 < j <= p / 2, pairs that the gather then reads
// one cache line each. Returns the sum of every x[j], j > 0.
NMATH_SIMD_CLONES double foldInput(const double *x, int p, double *f)
{
    const int half = p / 2;
    double sum = 0.0;
#pragma omp simd reduction(+ : sum)
    for (int j = 1; j <= half; ++j) {
        const double a = x[j];
        const double b = x[p - j];
        f[2 * j] = a + b;
        f[2 * j + 1] = a - b;
        sum += a + b;
    }
    return sum;
}

// u[q] and v[q] from the folded pair at |index[q]|, v negated for a negative index (the pair was
// folded from the mirror point); both zero from half up to padded.
void gatherInput(const double *f, const int *index, int half, long padded, double *u, double *v)
{
    for (long q = 0; q < half; ++q) {
        if (q + prefetchDistance < half) {
            const int ahead = index[q + prefetchDistance];
            __builtin_prefetch(f + 2L * (ahead < 0 ? -ahead : ahead));
        }
        const int j = index[q];
        const int sign = (j >> 31) | 1; // -1 or 1, without a branch (the signs are random)
        const long at = static_cast<long>(j) * sign;
        u[q] = f[2 * at];
        v[q] = f[2 * at + 1] * sign;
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

// out[|k|] = (x0 + re[r], sign(k) im[r]) for each r < half, k = index[r]: the points of the half
// spectrum, conjugated where the convolution gave the mirror point.
void scatterOutput(const double *re, const double *im, const int *index, int half, double x0, double *out)
{
    for (long r = 0; r < half; ++r) {
        if (r + prefetchDistance < half) {
            const int ahead = index[r + prefetchDistance];
            __builtin_prefetch(out + 2L * (ahead < 0 ? -ahead : ahead), 1);
        }
        const int k = index[r];
        const int sign = (k >> 31) | 1; // -1 or 1, without a branch (the signs are random)
        const long at = static_cast<long>(k) * sign;
        out[2 * at] = re[r] + x0;
        out[2 * at + 1] = im[r] * sign;
    }
}

// Asks the kernel for huge pages under a large block (advice only: nothing changes if it declines).
// The gather and the scatter hit 8 MB blocks at random, and 4 KB pages give each access a TLB miss.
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

// Complex points of one of the two half spectra, and doubles of one real array in place of it.
long spectrumPoints(long m)
{
    return m / 2 + 1;
}

// Complex points from the start of a work buffer (the two spectra, then the result) to its two
// real arrays, at SIMD alignment.
long realOffset(long m)
{
    return (2 * spectrumPoints(m) + 3) / 4 * 4;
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
    r->inputIndex = static_cast<int *>(fftw_malloc(sizeof(int) * static_cast<std::size_t>(half)));
    r->outputIndex = static_cast<int *>(fftw_malloc(sizeof(int) * static_cast<std::size_t>(half)));
    if (!r->kernel || !r->inputIndex || !r->outputIndex)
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
    double *real = &scratch.get()[realOffset(m)][0];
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
    std::uint64_t down = 1, upPower = 1; // g^-d and g^d
    for (int d = 0; d < half; ++d) {
        chirp(down, d);
        const int k = static_cast<int>(down);
        r->outputIndex[d] = k <= half ? k : -(p - k);
        const int j = static_cast<int>(upPower);
        r->inputIndex[d] = j <= half ? j : -(p - j);
        if (d > 0)
            chirp(upPower, m - d);
        down = down * gInverse % up;
        upPower = upPower * g % up;
    }
    fftw_execute_dft_r2c(r->forward, real, spectra);
    return r;
}

Rader::~Rader()
{
    fftw_free(kernel);
    fftw_free(inputIndex);
    fftw_free(outputIndex);
}

fftw_complex *Rader::allocateBuffer() const
{
    const auto points = static_cast<std::size_t>(realOffset(m) + 2 * spectrumPoints(m));
    return withHugePages(fftw_alloc_complex(points), points);
}

const fftw_complex *Rader::execute(const double *x, fftw_complex *work) const
{
    const long points = spectrumPoints(m);
    double *u = &work[realOffset(m)][0];
    double *v = u + 2 * points;
    // The folded pairs go where the spectra come later.
    double *folded = &work[0][0];
    const double sum = x[0] + foldInput(x, n, folded);
    gatherInput(folded, inputIndex, half, 2 * points, u, v);
    fftw_execute_dft_r2c(forward, u, work);
    multiply(&work[0][0], &kernel[0][0], 2 * points);
    fftw_execute_dft_c2r(backward, work, u); // the spectra are free after this
    fftw_complex *out = work;
    out[0][0] = sum;
    out[0][1] = 0.0;
    scatterOutput(u, v, outputIndex, half, x[0], &out[0][0]);
    return out;
}

} // namespace nmath_detail
