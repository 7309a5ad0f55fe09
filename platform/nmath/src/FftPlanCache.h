#pragma once

#include "ConvolutionDft.h"

#include <fftw3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace nmath_detail {

// FFTW real-to-complex plans of the most recently used sizes, each with a pool of buffers, shared by
// every thread; sizes that Bluestein::suits() take a convolution instead of an r2c plan (Rader's for
// a prime, else Bluestein's). Every r2c plan transforms in place, in an array of 2 (n / 2 + 1)
// doubles: the samples in, the n / 2 + 1 complex points out over them. One kind of plan for every
// call, so that a size planned thoroughly (or taken from wisdom) is the plan every call executes,
// and a transform touches one array instead of two. Plans are created and destroyed under one lock
// (FFTW's planner is not thread-safe); executing a plan on new arrays is, and holds no lock.
class FftPlanCache
{
    struct Entry;

public:
    // A plan checked out, with a buffer that no other caller uses meanwhile: for an r2c size
    // n / 2 + 1 complex points to transform in (unless the lease was taken without one), for a
    // convolution size its work buffer, which receives the points. Both go back to the cache when
    // the lease ends.
    class Lease
    {
    public:
        Lease() = default;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease() { reset(); }

        // Hands the buffer back to the plan's pool and lets go of the plan.
        void reset();

        // Where to put the n samples for transform(): the lease's buffer of an r2c size, as
        // 2 (n / 2 + 1) doubles; null for a convolution size (it reads the samples where they are)
        // or a lease without a buffer.
        double *input() const;

        // Transforms the n samples at data and returns the n / 2 + 1 points. An r2c size transforms
        // in place: data holds 2 (n / 2 + 1) doubles at the alignment the lease was taken for, and
        // the points are data itself. A convolution size reads data (any alignment, not modified)
        // and returns points inside the lease's buffer.
        const fftw_complex *transform(double *data);

    private:
        friend class FftPlanCache;
        std::shared_ptr<Entry> entry;
        fftw_complex *buffer = nullptr;
    };

    static FftPlanCache &instance();

    // Planner efforts, as NMATH_PLAN_*.
    enum Effort { Estimate = 0, Measure = 1, Patient = 2 };

    // A lease for n-point transforms; false if FFTW cannot plan or allocate. data: the array the
    // transforms will run in, for its alignment; null: the lease's own buffer (input()), which is
    // SIMD-aligned. withBuffer false (only with data): an r2c size leases no buffer, as the
    // caller's array is transformed in place (a convolution size always leases its work buffer).
    // Plans on first use of (n, alignment) only: from wisdom when it holds a thorough plan of the
    // size, otherwise with FFTW_ESTIMATE.
    bool acquire(int n, const double *data, Lease &lease, bool withBuffer = true);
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
        // One more buffer for the pool's kind of transform (null when out of memory).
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
