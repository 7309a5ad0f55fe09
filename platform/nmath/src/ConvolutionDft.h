#pragma once

#include <fftw3.h>

#include <functional>

namespace nmath_detail {

// The real-input DFT of a size whose FFTW plan would be slow (a large prime factor), written as a
// circular convolution made by two complex FFTW transforms of a smooth length (Bluestein and
// Rader derive from this). Built once per size under the planner lock; execute() is then safe
// from any number of threads at once, each with its own work buffer.
class ConvolutionDft
{
public:
    virtual ~ConvolutionDft();
    ConvolutionDft(const ConvolutionDft &) = delete;
    ConvolutionDft &operator=(const ConvolutionDft &) = delete;

    // Length of the convolution's transforms.
    long length() const { return m; }
    // A work buffer for execute() (fftw_free it); null when out of memory.
    virtual fftw_complex *allocateBuffer() const = 0;
    // Transforms the n samples x (any alignment) using work, a buffer from allocateBuffer();
    // returns the points X[0 .. n / 2], which lie inside work.
    virtual const fftw_complex *execute(const double *x, fftw_complex *work) const = 0;

    // The smallest 2^a 3^b 5^c >= need (need >= 1): lengths FFTW transforms fastest.
    static long smoothLength(long need);

protected:
    ConvolutionDft() = default;

    // Plans the forward and the backward transform, make(FFTW_FORWARD or FFTW_BACKWARD, flags)
    // (on arrays that MEASURE and PATIENT may overwrite): from wisdom when it holds plans at least
    // as thorough as minEffort (in FftPlanCache's efforts), else with minEffort. Takes the planner
    // lock itself. False when FFTW cannot plan; effortOut is the effort of the plans made.
    bool planTransforms(const std::function<fftw_plan(int, unsigned)> &make, int minEffort, int &effortOut);

    int n = 0;
    long m = 0;
    fftw_plan forward = nullptr;
    fftw_plan backward = nullptr;
};

} // namespace nmath_detail
