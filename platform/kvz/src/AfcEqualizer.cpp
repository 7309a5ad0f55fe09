#include "AfcEqualizer.h"

#include "FrontEndResponse.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace kvz {

AfcEqualizer::AfcEqualizer(double fsHz) : fs(fsHz), h(kHalfTaps + 1, 0.0)
{
    h[0] = 1.0;
    if (!(fs > 0.0) || !std::isfinite(fs))
        return;
    const int n = kHalfTaps + 1;
    const double fMax = std::min(4.2e6, 0.45 * fs);
    const int points = 400;
    // Normal equations of the least-squares fit of sum_k c_k cos(k w) to 1/|H|.
    std::vector<double> ata(size_t(n * n), 0.0), atb(size_t(n), 0.0);
    std::vector<double> row(static_cast<size_t>(n));
    for (int m = 0; m < points; ++m) {
        const double f = fMax * m / (points - 1);
        const double w = 2.0 * M_PI * f / fs;
        const double target = 1.0 / kvzw::frontEndGain(f);
        for (int k = 0; k < n; ++k)
            row[size_t(k)] = k == 0 ? 1.0 : 2.0 * std::cos(k * w);
        for (int i = 0; i < n; ++i) {
            atb[size_t(i)] += row[size_t(i)] * target;
            for (int j = 0; j < n; ++j)
                ata[size_t(i * n + j)] += row[size_t(i)] * row[size_t(j)];
        }
    }
    // Gaussian elimination with partial pivoting; a tiny ridge keeps it regular when the band
    // is narrow (low sampling rates, where the response is flat anyway).
    for (int i = 0; i < n; ++i)
        ata[size_t(i * n + i)] += 1e-9 * points;
    for (int c = 0; c < n; ++c) {
        int piv = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(ata[size_t(r * n + c)]) > std::fabs(ata[size_t(piv * n + c)]))
                piv = r;
        if (piv != c) {
            for (int j = 0; j < n; ++j)
                std::swap(ata[size_t(c * n + j)], ata[size_t(piv * n + j)]);
            std::swap(atb[size_t(c)], atb[size_t(piv)]);
        }
        const double d = ata[size_t(c * n + c)];
        if (d == 0.0)
            return;
        for (int r = c + 1; r < n; ++r) {
            const double f = ata[size_t(r * n + c)] / d;
            for (int j = c; j < n; ++j)
                ata[size_t(r * n + j)] -= f * ata[size_t(c * n + j)];
            atb[size_t(r)] -= f * atb[size_t(c)];
        }
    }
    std::vector<double> x(size_t(n), 0.0);
    for (int r = n - 1; r >= 0; --r) {
        double s = atb[size_t(r)];
        for (int j = r + 1; j < n; ++j)
            s -= ata[size_t(r * n + j)] * x[size_t(j)];
        x[size_t(r)] = s / ata[size_t(r * n + r)];
    }
    h = x;
}

double AfcEqualizer::gain(double f) const
{
    const double w = 2.0 * M_PI * f / fs;
    double g = h[0];
    for (int k = 1; k <= kHalfTaps; ++k)
        g += 2.0 * h[size_t(k)] * std::cos(k * w);
    return std::fabs(g);
}

void AfcEqualizer::apply(double *x, size_t n, std::vector<double> &work) const
{
    if (n == 0)
        return;
    const size_t K = kHalfTaps;
    work.resize(n + 2 * K);
    // Mirror the edges (without repeating the edge sample); short runs repeat the ends.
    for (size_t i = 0; i < K; ++i) {
        const size_t l = std::min(K - i, n - 1);
        work[i] = x[l];
        const size_t r = n - 1 - std::min(i + 1, n - 1);
        work[n + K + i] = x[r];
    }
    std::copy(x, x + n, work.begin() + std::ptrdiff_t(K));
    filterPadded(work.data(), x, n);
}

namespace {

constexpr size_t K = AfcEqualizer::kHalfTaps;

// Every output is c0 x[i], then + c_k (x[i - k] + x[i + k]) for k = 1 .. K in this order, each
// product and sum rounded on its own (no fused multiply-add): all versions give the same bits.
void filterPaddedPlain(const double *h, const double *padded, double *x, size_t n)
{
    // Tap by tap over blocks that stay in the cache: contiguous inner loops that vectorise.
    constexpr size_t kBlock = 1024;
    const double c0 = h[0];
    for (size_t b = 0; b < n; b += kBlock) {
        const size_t m = std::min(kBlock, n - b);
        const double *src = padded + K + b;
        double *out = x + b;
        for (size_t i = 0; i < m; ++i)
            out[i] = c0 * src[i];
        for (size_t k = 1; k <= K; ++k) {
            const double ck = h[k];
            const double *lo = padded + (K - k) + b, *hi = padded + (K + k) + b;
            for (size_t i = 0; i < m; ++i)
                out[i] += ck * (lo[i] + hi[i]);
        }
    }
}

// Four outputs at a time, the sum kept in a register across the taps: one load per tap side
// and one store per output instead of a pass over the block per tap.
__attribute__((target("avx2"))) void filterPaddedAvx2(const double *h, const double *padded, double *x, size_t n)
{
    __m256d c[K + 1];
    for (size_t k = 0; k <= K; ++k)
        c[k] = _mm256_set1_pd(h[k]);
    const double *src = padded + K;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256d a = _mm256_mul_pd(c[0], _mm256_loadu_pd(src + i));
        __m256d b = _mm256_mul_pd(c[0], _mm256_loadu_pd(src + i + 4));
        for (size_t k = 1; k <= K; ++k) {
            const __m256d sa = _mm256_add_pd(_mm256_loadu_pd(src + i - k), _mm256_loadu_pd(src + i + k));
            const __m256d sb = _mm256_add_pd(_mm256_loadu_pd(src + i + 4 - k), _mm256_loadu_pd(src + i + 4 + k));
            a = _mm256_add_pd(a, _mm256_mul_pd(c[k], sa));
            b = _mm256_add_pd(b, _mm256_mul_pd(c[k], sb));
        }
        _mm256_storeu_pd(x + i, a);
        _mm256_storeu_pd(x + i + 4, b);
    }
    for (; i < n; ++i) {
        // From the output's own place: i - k would wrap below zero as an unsigned index.
        const double *at = src + i;
        double acc = h[0] * at[0];
        for (size_t k = 1; k <= K; ++k)
            acc += h[k] * (at[-std::ptrdiff_t(k)] + at[k]);
        x[i] = acc;
    }
}

} // namespace

void AfcEqualizer::filterPadded(const double *padded, double *x, size_t n) const
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        filterPaddedAvx2(h.data(), padded, x, n);
    else
        filterPaddedPlain(h.data(), padded, x, n);
}

} // namespace kvz
