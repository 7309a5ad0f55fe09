#pragma once

#include <fftw3.h>

#include <memory>

namespace nmath_detail {

// Real-input DFT of a size whose FFTW plan would be slow (a large prime factor), by Bluestein's
// chirp-z method: X[k] = w[k] sum_j (x[j] w[j]) b[k - j] with the chirp w[j] = exp(-i pi j^2 / n)
// and b[m] = conj(w[m]), the sum a circular convolution of a smooth length M (2^a 3^b 5^c,
// M >= n + n / 2, enough for the n / 2 + 1 points of a one-sided spectrum) made by two complex
// FFTW transforms. The chirp and the transformed kernel are computed once per n.
// Memory: 16 n bytes of chirp and 16 M of kernel per object; each work buffer 16 M bytes.
class Bluestein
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
    ~Bluestein();
    Bluestein(const Bluestein &) = delete;
    Bluestein &operator=(const Bluestein &) = delete;

    long length() const { return m; }
    // A work buffer for execute(): M complex points (fftw_free it).
    fftw_complex *allocateBuffer() const;
    // Transforms n samples x into work (M points); X[0 .. n / 2] in work[0 .. n / 2] after.
    void execute(const double *x, fftw_complex *work) const;

private:
    Bluestein() = default;

    int n = 0;
    long m = 0;
    fftw_complex *chirp = nullptr;  // w[j], j < n
    fftw_complex *kernel = nullptr; // FFT of the circular b, divided by M
    fftw_plan forward = nullptr;    // in place, M points
    fftw_plan backward = nullptr;
};

} // namespace nmath_detail
