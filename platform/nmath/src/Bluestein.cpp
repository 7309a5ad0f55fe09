#include "Bluestein.h"

#include "SimdClones.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace nmath_detail {

namespace {

// The rule of nmath.h. FFTW transforms a prime factor p by Rader's method, a cyclic convolution
// of length p - 1, fast when p - 1 has only small factors (1009, 4003, 65537) and slow when it
// has a large one (4099 = 2 3 683 + 1, 999983 = 2 499991 + 1: 40 times its time at 10^6).
constexpr int minimumSize = 2048;
constexpr int largePrime = 1000;      // a prime factor above this goes to Rader's method
constexpr int largeRaderFactor = 100; // ... which is slow with a factor of p - 1 above this

int largestPrimeFactor(int n)
{
    int largest = 1;
    for (int p = 2; static_cast<long>(p) * p <= n; ++p) {
        while (n % p == 0) {
            largest = p;
            n /= p;
        }
    }
    return n > 1 ? n : largest;
}

// work[j] = x[j] w[j] for j < n; zero up to m.
NMATH_SIMD_CLONES void chirpInput(const double *x, int n, const double *w, long m, double *work)
{
#pragma omp simd
    for (long j = 0; j < n; ++j) {
        work[2 * j] = x[j] * w[2 * j];
        work[2 * j + 1] = x[j] * w[2 * j + 1];
    }
    for (long j = 2L * n; j < 2 * m; ++j)
        work[j] = 0.0;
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

} // namespace

bool Bluestein::suits(int n)
{
    // FFTW's lengths are int: a convolution longer than that leaves the size to FFTW's own plan.
    if (n < minimumSize || convolutionLength(n) > std::numeric_limits<int>::max())
        return false;
    for (int rest = n; rest > 1;) {
        const int p = largestPrimeFactor(rest);
        if (p <= largePrime)
            return false; // the largest left, and every other, is small
        if (largestPrimeFactor(p - 1) > largeRaderFactor)
            return true;
        while (rest % p == 0)
            rest /= p;
    }
    return false;
}

long Bluestein::convolutionLength(int n)
{
    return smoothLength(static_cast<long>(n) + n / 2);
}

std::unique_ptr<Bluestein> Bluestein::create(int n, int minEffort, int &effortOut)
{
    std::unique_ptr<Bluestein> b(new Bluestein);
    b->n = n;
    b->m = convolutionLength(n);
    const auto m = static_cast<std::size_t>(b->m);
    b->chirp = fftw_alloc_complex(static_cast<std::size_t>(n));
    b->kernel = fftw_alloc_complex(m);
    if (!b->chirp || !b->kernel)
        return nullptr;
    // Planned on the kernel array, in place; MEASURE and PATIENT overwrite it while timing.
    const int size = static_cast<int>(b->m);
    fftw_complex *array = b->kernel;
    auto make = [&](int sign, unsigned rigour) { return fftw_plan_dft_1d(size, array, array, sign, rigour); };
    if (!b->planTransforms(make, minEffort, effortOut))
        return nullptr;

    // j^2 mod 2n in integers, so that the angle is exact before the one rounding of sin and cos
    // (pi j^2 / n in doubles loses every digit for j near 10^6).
    const auto twoN = 2 * static_cast<std::uint64_t>(n);
    for (int j = 0; j < n; ++j) {
        const auto u = static_cast<std::uint64_t>(j);
        auto r = static_cast<std::int64_t>((u * u) % twoN);
        if (r > n)
            r -= static_cast<std::int64_t>(twoN); // angle in (-pi, pi]
        const double a = std::numbers::pi * static_cast<double>(r) / n;
        b->chirp[j][0] = std::cos(a);
        b->chirp[j][1] = -std::sin(a);
    }
    // The circular kernel: b[k] at k for 0 <= k <= n / 2, b[-j] = b[j] at M - j for 0 < j < n,
    // zero between; scaled by 1 / M, which the unnormalised backward transform leaves out.
    const double scale = 1.0 / static_cast<double>(b->m);
    for (std::size_t k = 0; k < m; ++k)
        b->kernel[k][0] = b->kernel[k][1] = 0.0;
    for (int k = 0; k <= n / 2; ++k) {
        b->kernel[k][0] = b->chirp[k][0] * scale;
        b->kernel[k][1] = -b->chirp[k][1] * scale;
    }
    for (int j = 1; j < n; ++j) {
        b->kernel[m - static_cast<std::size_t>(j)][0] = b->chirp[j][0] * scale;
        b->kernel[m - static_cast<std::size_t>(j)][1] = -b->chirp[j][1] * scale;
    }
    fftw_execute_dft(b->forward, b->kernel, b->kernel);
    return b;
}

Bluestein::~Bluestein()
{
    fftw_free(chirp);
    fftw_free(kernel);
}

fftw_complex *Bluestein::allocateBuffer() const
{
    return fftw_alloc_complex(static_cast<std::size_t>(m));
}

const fftw_complex *Bluestein::execute(const double *x, fftw_complex *work) const
{
    double *c = &work[0][0];
    chirpInput(x, n, &chirp[0][0], m, c);
    fftw_execute_dft(forward, work, work);
    multiply(c, &kernel[0][0], m);
    fftw_execute_dft(backward, work, work);
    multiply(c, &chirp[0][0], n / 2 + 1);
    return work;
}

} // namespace nmath_detail
