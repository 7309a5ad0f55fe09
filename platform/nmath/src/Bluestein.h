#pragma once

#include "ConvolutionDft.h"

#include <memory>

namespace nmath_detail {

// Real-input DFT of a size whose FFTW plan would be slow (a large prime factor), by Bluestein's
// chirp-z method: X[k] = w[k] sum_j (x[j] w[j]) b[k - j] with the chirp w[j] = exp(-i pi j^2 / n)
// and b[m] = conj(w[m]), the sum a circular convolution of a smooth length M (2^a 3^b 5^c,
// M >= n + n / 2, enough for the n / 2 + 1 points of a one-sided spectrum) made by two complex
// FFTW transforms. The chirp and the transformed kernel are computed once per n. Primes take
// Rader's shorter convolution instead; this serves the composite sizes.
// Memory: 16 n bytes of chirp and 16 M of kernel per object; each work buffer 16 M bytes.
class Bluestein : public ConvolutionDft
{
public:
    // Whether n-point transforms take this route: the rule documented in nmath.h.
    static bool suits(int n);
    // Length of the circular convolution for n: the smallest 2^a 3^b 5^c >= n + n / 2.
    static long convolutionLength(int n);

    // Plans the two length-M transforms (from wisdom when it holds a plan at least as thorough
    // as minEffort, in FftPlanCache's efforts; else with minEffort) under the planner lock, then
    // computes the chirp and the kernel. Null when FFTW cannot plan or allocate; effortOut is the
    // effort of the plans made.
    static std::unique_ptr<Bluestein> create(int n, int minEffort, int &effortOut);
    ~Bluestein() override;

    // M complex points.
    fftw_complex *allocateBuffer() const override;
    // X[0 .. n / 2] in work[0 .. n / 2].
    const fftw_complex *execute(const double *x, fftw_complex *work) const override;

private:
    Bluestein() = default;

    fftw_complex *chirp = nullptr;  // w[j], j < n
    fftw_complex *kernel = nullptr; // FFT of the circular b, divided by M
};

} // namespace nmath_detail
