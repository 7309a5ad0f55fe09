/*
 * Chooses a convolution length and owns the pair of FFTW plans made for it, from planning to
 * destruction. Planning first asks FFTW's wisdom, the most thorough effort first, and only then
 * plans afresh at the requested effort. Both planning and destruction hold the planner lock,
 * because FFTW's planner is not thread-safe.
 */
#include "ConvolutionDft.h"

#include "FftPlanCache.h"

#include <mutex>

namespace nmath_detail {

ConvolutionDft::~ConvolutionDft()
{
    std::lock_guard guard(FftPlanCache::plannerLock());
    // Tested one by one: a failed planTransforms() can leave just one plan set.
    if (forward)
        fftw_destroy_plan(forward);
    if (backward)
        fftw_destroy_plan(backward);
}

long ConvolutionDft::smoothLength(long need)
{
    long best = 0;
    // Each 2^a 3^b is raised by fives until it reaches need, and the smallest result is kept: need
    // = 7 tries 25, 15 and 9 before settling on 8.
    for (long p2 = 1; best == 0 || p2 < best; p2 *= 2) {
        for (long p3 = p2; best == 0 || p3 < best; p3 *= 3) {
            long p5 = p3;
            while (p5 < need)
                p5 *= 5;
            if (best == 0 || p5 < best)
                best = p5;
            if (p3 >= need)
                break;
        }
        if (p2 >= need)
            break;
    }
    return best;
}

bool ConvolutionDft::planTransforms(const std::function<fftw_plan(int, unsigned)> &make, int minEffort,
                                    int &effortOut)
{
    std::lock_guard guard(FftPlanCache::plannerLock());
    for (int e : {FftPlanCache::Patient, FftPlanCache::Measure}) {
        if (forward || e < minEffort)
            break;
        const unsigned rigour = (e == FftPlanCache::Patient ? FFTW_PATIENT : FFTW_MEASURE) | FFTW_WISDOM_ONLY;
        forward = make(FFTW_FORWARD, rigour);
        backward = make(FFTW_BACKWARD, rigour);
        if (forward && backward) {
            effortOut = e;
        } else {
            if (forward)
                fftw_destroy_plan(forward);
            if (backward)
                fftw_destroy_plan(backward);
            // Half a pair is dropped, so a null forward means that the next effort must still plan
            // both.
            forward = backward = nullptr;
        }
    }
    if (!forward) {
        const unsigned rigour = minEffort == FftPlanCache::Patient   ? FFTW_PATIENT
                                : minEffort == FftPlanCache::Measure ? FFTW_MEASURE
                                                                     : FFTW_ESTIMATE;
        forward = make(FFTW_FORWARD, rigour);
        backward = make(FFTW_BACKWARD, rigour);
        effortOut = minEffort;
    }
    return forward && backward;
}

} // namespace nmath_detail
