#pragma once

#include "ConvolutionDft.h"

#include <fftw3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace nmath_detail {

// FFTW real-to-complex plans of the most recently used sizes, each with a pool of output buffers,
// shared by every thread; sizes that Bluestein::suits() take a convolution instead of an r2c plan
// (Rader's for a prime, else Bluestein's). Plans are created and destroyed under one lock (FFTW's
// planner is not thread-safe); executing a plan on new arrays is, and holds no lock.
class FftPlanCache
{
    struct Entry;

public:
    // A plan checked out together with an output buffer of n / 2 + 1 complex points (for a
    // convolution size its work buffer, which holds those points) that no other caller uses
    // meanwhile; both go back to the cache when the lease ends.
    class Lease
    {
    public:
        Lease() = default;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease() { reset(); }

        // Hands the buffer back to the plan's pool and lets go of the plan.
        void reset();

        // Transforms n samples at in (which must have the alignment the lease was taken for) into
        // the lease's buffer and returns the buffer.
        const fftw_complex *execute(const double *in);

    private:
        friend class FftPlanCache;
        std::shared_ptr<Entry> entry;
        fftw_complex *buffer = nullptr;
    };

    static FftPlanCache &instance();

    // Planner efforts, as NMATH_PLAN_*.
    enum Effort { Estimate = 0, Measure = 1, Patient = 2 };

    // A lease for n-point transforms of input at in's alignment; false if FFTW cannot plan or
    // allocate. Plans on first use of (n, alignment) only: from wisdom when it holds a thorough
    // plan of the size, otherwise with FFTW_ESTIMATE.
    bool acquire(int n, const double *in, Lease &lease);
    // Plans n-point transforms of SIMD-aligned input with at least the given effort and keeps the
    // plan (replacing a less thorough one); false if FFTW cannot plan or allocate.
    bool prepare(int n, Effort effort);
    // Effort of the cached plan of n for aligned input, or -1.
    int effort(int n);
    // Every FFTW planner call and wisdom access of the library takes this lock.
    static std::mutex &plannerLock();
    long plansCreated() const { return created.load(); }
    void release();

private:
    struct Entry
    {
        int n = 0;
        int alignment = 0;
        int effort = Estimate;
        fftw_plan plan = nullptr;                   // null for a convolution size
        std::unique_ptr<ConvolutionDft> convolution; // null for an FFTW r2c size
        std::mutex poolLock;
        std::vector<fftw_complex *> freeBuffers;
        ~Entry();
        // One more output buffer for the pool's kind of transform (null when out of memory).
        fftw_complex *allocateBuffer() const;
    };

    // A new plan for (n, alignment): the most thorough one wisdom holds, else one of minEffort
    // (Estimate: never times anything).
    std::shared_ptr<Entry> plan(int n, int alignment, Effort minEffort);

    static constexpr std::size_t capacity = 4;
    std::mutex lock;
    std::vector<std::shared_ptr<Entry>> entries; // most recent last
    std::atomic<long> created{0};
};

} // namespace nmath_detail
