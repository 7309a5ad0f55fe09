#pragma once

#include "ConvolutionDft.h"

#include <cstdint>
#include <memory>

namespace nmath_detail {

// Real-input DFT of a prime size p by Rader's method, with the real input's symmetry halving the
// convolution. With g a primitive root mod p, j = g^q and k = g^-r, the points X[k] - x[0] are
// the cyclic convolution c[r] = sum_q x[g^q] b[r - q] of length p - 1 with b[m] = w^(g^-m),
// w = exp(-2 pi i / p). Since g^((p-1)/2) = -1, b[m + H] = conj(b[m]) (H = (p-1)/2), so
//   c[r] = sum_{q<H} u[q] Re b[r - q] + i v[q] Im b[r - q],  u, v = x[g^q] +- x[p - g^q],
// and X[p - k] = conj(X[k]): only r < H is needed. These are two real linear convolutions with
// kernels spanning -H < r - q < H, zero-padded to a smooth length M >= p - 2 and made by FFTW's
// real transforms (one batched r2c and one c2r plan for both; at 10^6 a real transform takes
// about a third of a complex one's time). Against Bluestein's method: four real transforms of
// about p points instead of two complex ones of 1.5 p.
// Memory per object: 16 M bytes of kernel spectra and 6 p bytes of permutation tables; each work
// buffer 32 M bytes (the two spectra, where the result lands, then the two real arrays).
class Rader : public ConvolutionDft
{
public:
    // Whether Rader's method takes the size n (a prime taken by Bluestein::suits()).
    static bool suits(int n);
    // Length of the convolution for the prime p: the smallest 2^a 3^b 5^c >= p - 2.
    static long convolutionLength(int p);

    // Plans as Bluestein::create(), then computes the index tables and the kernel.
    static std::unique_ptr<Rader> create(int p, int minEffort, int &effortOut);
    ~Rader() override;

    // The spectra (M + 2 complex points; the result at their start), then the real arrays.
    fftw_complex *allocateBuffer() const override;
    const fftw_complex *execute(const double *x, fftw_complex *work) const override;

private:
    Rader() = default;

    int half = 0;             // H = (p - 1) / 2
    // The two-pass permutations (see Rader.cpp), H entries each.
    int *inputSlot = nullptr;
    std::uint16_t *inputTarget = nullptr;
    int *resultSlot = nullptr;
    std::uint16_t *resultTarget = nullptr;
    fftw_complex *kernel = nullptr; // the half spectra of Re b and of Im b, one after the other, / M
};

} // namespace nmath_detail
