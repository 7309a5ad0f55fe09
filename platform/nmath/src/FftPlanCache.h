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
// a prime, else Bluestein's). An r2c plan transforms in place (in an array of 2 (n / 2 + 1)
// doubles: the samples in, the n / 2 + 1 complex points out over them), which touches one array
// instead of two; except where FFTW's thorough plans of the size run faster out of place: a size
// planned with MEASURE or PATIENT (or found so in wisdom) gets both kinds, each timed on this
// machine, and keeps the faster. Every call executes the one plan its size has, so that a size
// planned thoroughly is the plan every call runs. Plans are created and destroyed under one lock
// (FFTW's planner is not thread-safe); executing a plan on new arrays is, and holds no lock.
class FftPlanCache
{
    struct Entry;

public:
    // A plan checked out, with a buffer that no other caller uses meanwhile: for an in-place r2c
    // size 2 (n / 2 + 1) doubles at the plan's alignment to transform in (unless the lease was taken
    // without one), for an out-of-place size the n / 2 + 1 complex points it writes, for a
    // convolution size its work buffer, which receives the points. Both go back to the cache when
    // the lease ends. An in-place size's pool starts empty (the in-place channel call needs no
    // buffer); the first lease that wants one allocates it.
    class Lease
    {
    public:
        Lease() = default;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease() { reset(); }

        // Hands the buffer back to the plan's pool and lets go of the plan.
        void reset();

        // Where to put the n samples for transform() when the caller's own array cannot be
        // transformed: the buffer of an in-place size (2 (n / 2 + 1) doubles, at the lease's
        // alignment); null for an out-of-place size (it reads an array of the lease's alignment
        // and keeps it), a convolution size (it reads the samples where they are) or a lease
        // without a buffer.
        double *input() const;

        // Whether transform() writes the points over its input (an in-place r2c size).
        bool inPlace() const;

        // Transforms the n samples at data and returns the n / 2 + 1 points. data has the
        // alignment the lease was taken for. In place: data holds 2 (n / 2 + 1) doubles and the
        // points are data itself. Out of place: the points are in the lease's buffer and data is
        // kept. A convolution size reads data (any alignment, kept) and returns points inside the
        // lease's buffer.
        const fftw_complex *transform(double *data);

    private:
        friend class FftPlanCache;
        std::shared_ptr<Entry> entry;
        fftw_complex *buffer = nullptr;
    };

    static FftPlanCache &instance();

    // Planner efforts, as NMATH_PLAN_*.
    enum Effort { Estimate = 0, Measure = 1, Patient = 2 };

    // A lease for n-point transforms; false if FFTW cannot plan or allocate. data: the array that
    // transform() will be given, for its alignment; null: the alignment of 0 (SIMD-aligned).
    // withBuffer false: an in-place size leases no buffer, as the caller's array (of
    // 2 (n / 2 + 1) doubles) is transformed (out-of-place and convolution sizes always lease
    // theirs). Plans on first use of (n, alignment) only: from wisdom when it holds a thorough
    // plan of the size, otherwise in place with FFTW_ESTIMATE.
    bool acquire(int n, const double *data, Lease &lease, bool withBuffer = true);
    // A lease for callers that can put their n samples into input() (a copy, or the window's
    // output): the aligned plan of n whenever it can run (it transforms in place in the aligned
    // buffer, or reads data, which is aligned, or is a convolution), else the plan of data's
    // alignment; so that the same samples give the same points at any alignment of data, as far as
    // possible. Otherwise as acquire(n, data, lease).
    bool acquireForCopy(int n, const double *data, Lease &lease);
    // Plans n-point transforms of SIMD-aligned arrays with at least the given effort and keeps the
    // plan (replacing a less thorough one); false if FFTW cannot plan or allocate.
    bool prepare(int n, Effort effort);
    // Effort of the cached plan of n for aligned arrays, or -1.
    int effort(int n);
    // Whether the cached plan of n for aligned arrays transforms in place (false: out of place, a
    // convolution, or none cached).
    bool plannedInPlace(int n);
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
        bool inPlace = true;
        fftw_plan plan = nullptr;                   // null for a convolution size
        std::unique_ptr<ConvolutionDft> convolution; // null for an FFTW r2c size
        std::mutex poolLock;
        std::vector<fftw_complex *> freeBuffers;
        ~Entry();
        // One more buffer for the pool's kind of transform (null when out of memory); an in-place
        // size's starts at the entry's alignment.
        fftw_complex *allocateBuffer() const;
        void freeBuffer(fftw_complex *b) const;
    };

    // A new plan for (n, alignment): the most thorough one wisdom holds, else one of minEffort
    // (Estimate: never times anything, plans in place).
    std::shared_ptr<Entry> plan(int n, int alignment, Effort minEffort);

    static constexpr std::size_t capacity = 4;
    std::mutex lock;
    std::vector<std::shared_ptr<Entry>> entries; // most recent last
    std::atomic<long> created{0};
};

} // namespace nmath_detail
