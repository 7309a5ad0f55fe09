#include "FftPlanCache.h"

#include "Bluestein.h"
#include "Rader.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace nmath_detail {

namespace {

// The shortest of a few runs of an r2c plan on (in, out), after one run that brings the arrays and
// the twiddles into cache: what a frame's transform costs once the size is in use.
double shortestRun(fftw_plan plan, double *in, fftw_complex *out)
{
    using Clock = std::chrono::steady_clock;
    fftw_execute_dft_r2c(plan, in, out);
    double best = 0.0;
    for (int r = 0; r < 3; ++r) {
        const auto t0 = Clock::now();
        fftw_execute_dft_r2c(plan, in, out);
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        best = r == 0 ? t : std::min(best, t);
    }
    return best;
}

// Samples to time plans on: finite, of ordinary magnitude (what MEASURE leaves in the arrays is
// not necessarily so, and subnormal numbers would distort the timing).
void fillSamples(double *x, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        x[i] = static_cast<double>(static_cast<int>(i % 97) - 48);
}

} // namespace

FftPlanCache &FftPlanCache::instance()
{
    static FftPlanCache cache;
    return cache;
}

std::mutex &FftPlanCache::plannerLock()
{
    static std::mutex planner;
    return planner;
}

FftPlanCache::Entry::~Entry()
{
    std::lock_guard guard(plannerLock());
    if (plan)
        fftw_destroy_plan(plan);
    for (fftw_complex *b : freeBuffers)
        freeBuffer(b);
}

fftw_complex *FftPlanCache::Entry::allocateBuffer() const
{
    if (convolution)
        return convolution->allocateBuffer();
    const std::size_t points = static_cast<std::size_t>(n / 2 + 1);
    if (!inPlace)
        return fftw_alloc_complex(points);
    // One point more, so that the array can start at the plan's alignment (a byte offset < 16).
    fftw_complex *raw = fftw_alloc_complex(points + 1);
    return raw ? reinterpret_cast<fftw_complex *>(reinterpret_cast<char *>(raw) + alignment) : nullptr;
}

void FftPlanCache::Entry::freeBuffer(fftw_complex *b) const
{
    if (!convolution && inPlace)
        fftw_free(reinterpret_cast<char *>(b) - alignment);
    else
        fftw_free(b);
}

void FftPlanCache::Lease::reset()
{
    if (entry && buffer) {
        std::lock_guard guard(entry->poolLock);
        entry->freeBuffers.push_back(buffer);
    }
    buffer = nullptr;
    entry.reset();
}

double *FftPlanCache::Lease::input() const
{
    return inPlace() && buffer ? &buffer[0][0] : nullptr;
}

bool FftPlanCache::Lease::inPlace() const
{
    return entry && !entry->convolution && entry->inPlace;
}

const fftw_complex *FftPlanCache::Lease::transform(double *data)
{
    if (entry->convolution)
        return entry->convolution->execute(data, buffer);
    if (!entry->inPlace) {
        // Planned with FFTW_PRESERVE_INPUT: data is read only.
        fftw_execute_dft_r2c(entry->plan, data, buffer);
        return buffer;
    }
    fftw_complex *points = reinterpret_cast<fftw_complex *>(data);
    fftw_execute_dft_r2c(entry->plan, data, points);
    return points;
}

bool FftPlanCache::acquire(int n, const double *data, Lease &lease, bool withBuffer)
{
    // fftw_malloc'd arrays are SIMD-aligned: the alignment of 0.
    const int alignment = data ? fftw_alignment_of(const_cast<double *>(data)) : 0;
    std::shared_ptr<Entry> entry;
    std::shared_ptr<Entry> dropped; // destroyed after the lock is let go (declared first)
    {
        std::lock_guard guard(lock);
        auto it = std::find_if(entries.begin(), entries.end(), [&](const auto &e) {
            // A convolution size reads its input in its own loop: any alignment.
            return e->n == n && (e->alignment == alignment || e->convolution);
        });
        if (it != entries.end()) {
            std::rotate(it, it + 1, entries.end());
            entry = entries.back();
        } else {
            entry = plan(n, alignment, Estimate);
            if (!entry)
                return false;
            if (entries.size() >= capacity) {
                dropped = std::move(entries.front());
                entries.erase(entries.begin());
            }
            entries.push_back(entry);
        }
    }
    fftw_complex *buffer = nullptr;
    if (!withBuffer && !entry->convolution && entry->inPlace) {
        lease.reset();
        lease.entry = std::move(entry);
        return true;
    }
    {
        std::lock_guard guard(entry->poolLock);
        if (!entry->freeBuffers.empty()) {
            buffer = entry->freeBuffers.back();
            entry->freeBuffers.pop_back();
        }
    }
    if (!buffer) {
        // Only when several threads transform the same size at once.
        buffer = entry->allocateBuffer();
        if (!buffer)
            return false;
    }
    lease.reset();
    lease.entry = std::move(entry);
    lease.buffer = buffer;
    return true;
}

bool FftPlanCache::acquireForCopy(int n, const double *data, Lease &lease)
{
    if (!acquire(n, nullptr, lease))
        return false;
    const bool outOfPlace = !lease.entry->convolution && !lease.entry->inPlace;
    if (outOfPlace && fftw_alignment_of(const_cast<double *>(data)) != 0)
        return acquire(n, data, lease); // only aligned arrays have out-of-place plans
    return true;
}

std::shared_ptr<FftPlanCache::Entry> FftPlanCache::plan(int n, int alignment, Effort minEffort)
{
    auto entry = std::make_shared<Entry>();
    entry->n = n;
    entry->alignment = alignment;
    if (Bluestein::suits(n)) {
        entry->alignment = 0;
        int effort = Estimate;
        if (Rader::suits(n))
            entry->convolution = Rader::create(n, minEffort, effort);
        else
            entry->convolution = Bluestein::create(n, minEffort, effort);
        fftw_complex *buffer = entry->convolution ? entry->convolution->allocateBuffer() : nullptr;
        if (!buffer)
            return nullptr;
        entry->effort = effort;
        entry->freeBuffers.push_back(buffer);
        created.fetch_add(1);
        return entry;
    }
    // The in-place plan is made on the pool's first buffer, which starts at the caller's alignment,
    // so that the plan runs on the caller's arrays. An out-of-place plan (aligned arrays only: the
    // thorough plans are made for those) reads an aligned scratch array and writes a buffer of the
    // pool; it preserves its input, as nmath_amp_pha_spectrum transforms the caller's samples.
    const std::size_t points = static_cast<std::size_t>(n / 2 + 1);
    entry->inPlace = true;
    fftw_complex *first = entry->allocateBuffer();
    if (!first)
        return nullptr;
    double *inPlaceArray = &first[0][0];
    const unsigned base = alignment % static_cast<int>(sizeof(double)) == 0 ? 0u : unsigned(FFTW_UNALIGNED);
    const bool bothKinds = alignment == 0;
    double *oopIn = nullptr;
    fftw_complex *oopOut = nullptr;
    fftw_plan inPlacePlan = nullptr, oopPlan = nullptr;
    auto rigourOf = [](Effort e) {
        return e == Patient ? FFTW_PATIENT : e == Measure ? FFTW_MEASURE : FFTW_ESTIMATE;
    };
    auto freeOop = [&] {
        fftw_free(oopIn);
        fftw_free(oopOut);
        oopIn = nullptr;
        oopOut = nullptr;
    };
    if (bothKinds) {
        oopIn = fftw_alloc_real(2 * points);
        oopOut = fftw_alloc_complex(points);
        if (!oopIn || !oopOut) {
            freeOop();
            entry->freeBuffer(first);
            return nullptr;
        }
    }
    {
        std::lock_guard guard(plannerLock());
        // Wisdom of a thorough planner first (cheap: nothing is timed), most thorough first.
        for (Effort e : {Patient, Measure}) {
            if (inPlacePlan || oopPlan || e < minEffort)
                break;
            const unsigned flags = base | rigourOf(e) | FFTW_WISDOM_ONLY;
            inPlacePlan = fftw_plan_dft_r2c_1d(n, inPlaceArray, first, flags);
            if (bothKinds)
                oopPlan = fftw_plan_dft_r2c_1d(n, oopIn, oopOut, flags | FFTW_PRESERVE_INPUT);
            if (inPlacePlan || oopPlan)
                entry->effort = e;
        }
        if (!inPlacePlan && !oopPlan) {
            // MEASURE and PATIENT overwrite the arrays while timing: they are scratch here.
            const unsigned flags = base | rigourOf(minEffort);
            inPlacePlan = fftw_plan_dft_r2c_1d(n, inPlaceArray, first, flags);
            if (bothKinds && minEffort != Estimate)
                oopPlan = fftw_plan_dft_r2c_1d(n, oopIn, oopOut, flags | FFTW_PRESERVE_INPUT);
            entry->effort = minEffort;
        }
    }
    if (inPlacePlan && oopPlan) {
        // Both kinds planned thoroughly: the faster one on this machine stays. Executing plans
        // needs no lock.
        fillSamples(inPlaceArray, 2 * points);
        fillSamples(oopIn, 2 * points);
        const double inPlaceTime = shortestRun(inPlacePlan, inPlaceArray, first);
        const double oopTime = shortestRun(oopPlan, oopIn, oopOut);
        std::lock_guard guard(plannerLock());
        if (oopTime < inPlaceTime) {
            fftw_destroy_plan(inPlacePlan);
            inPlacePlan = nullptr;
        } else {
            fftw_destroy_plan(oopPlan);
            oopPlan = nullptr;
        }
    }
    if (!inPlacePlan && !oopPlan) {
        freeOop();
        entry->freeBuffer(first);
        return nullptr;
    }
    created.fetch_add(1);
    if (inPlacePlan) {
        // No buffer kept: the in-place call transforms the caller's array and needs none; the
        // other calls allocate theirs on first use.
        entry->plan = inPlacePlan;
        entry->freeBuffer(first);
    } else {
        entry->freeBuffer(first);
        entry->inPlace = false;
        entry->plan = oopPlan;
        entry->freeBuffers.push_back(oopOut);
        oopOut = nullptr;
    }
    freeOop();
    return entry;
}

bool FftPlanCache::prepare(int n, Effort effort)
{
    if (this->effort(n) >= effort)
        return true;
    // Planned without the cache lock held: thorough planning can take long, and other sizes must
    // stay usable meanwhile (the planner lock serialises FFTW itself).
    std::shared_ptr<Entry> entry = plan(n, 0, effort);
    if (!entry)
        return false;
    std::vector<std::shared_ptr<Entry>> dropped; // destroyed after the lock is let go
    std::lock_guard guard(lock);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const auto &e) { return e->n == n && e->alignment == 0; });
    if (it != entries.end()) {
        if ((*it)->effort >= entry->effort)
            return true; // another thread was quicker
        dropped.push_back(std::move(*it));
        entries.erase(it);
    } else if (entries.size() >= capacity) {
        dropped.push_back(std::move(entries.front()));
        entries.erase(entries.begin());
    }
    entries.push_back(std::move(entry));
    return true;
}

int FftPlanCache::effort(int n)
{
    std::lock_guard guard(lock);
    for (const auto &e : entries) {
        if (e->n == n && e->alignment == 0)
            return e->effort;
    }
    return -1;
}

bool FftPlanCache::plannedInPlace(int n)
{
    std::lock_guard guard(lock);
    for (const auto &e : entries) {
        if (e->n == n && e->alignment == 0)
            return !e->convolution && e->inPlace;
    }
    return false;
}

void FftPlanCache::release()
{
    std::vector<std::shared_ptr<Entry>> dropped;
    std::lock_guard guard(lock);
    dropped.swap(entries);
}

} // namespace nmath_detail
