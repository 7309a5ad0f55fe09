#include "FftPlanCache.h"

#include "Bluestein.h"
#include "Rader.h"

#include <algorithm>

namespace nmath_detail {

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
        fftw_free(b);
}

fftw_complex *FftPlanCache::Entry::allocateBuffer() const
{
    return convolution ? convolution->allocateBuffer() : fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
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

const fftw_complex *FftPlanCache::Lease::execute(const double *in)
{
    if (entry->convolution)
        return entry->convolution->execute(in, buffer);
    // The plan preserves its input (FFTW_PRESERVE_INPUT); the cast only satisfies FFTW's signature.
    fftw_execute_dft_r2c(entry->plan, const_cast<double *>(in), buffer);
    return buffer;
}

bool FftPlanCache::acquire(int n, const double *in, Lease &lease)
{
    const int alignment = fftw_alignment_of(const_cast<double *>(in));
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
    fftw_complex *out = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    // Planning input with the caller's alignment, so that the plan runs on the caller's arrays.
    double *scratch = fftw_alloc_real(static_cast<std::size_t>(n) + 8);
    if (!out || !scratch) {
        fftw_free(out);
        fftw_free(scratch);
        return nullptr;
    }
    unsigned base = FFTW_PRESERVE_INPUT;
    double *in = scratch;
    if (alignment % static_cast<int>(sizeof(double)) == 0)
        in = reinterpret_cast<double *>(reinterpret_cast<char *>(scratch) + alignment);
    else
        base |= FFTW_UNALIGNED;
    {
        std::lock_guard guard(plannerLock());
        // Wisdom of a thorough planner first (cheap: nothing is timed), most thorough first.
        for (Effort e : {Patient, Measure}) {
            if (entry->plan || e < minEffort)
                break;
            const unsigned rigour = e == Patient ? FFTW_PATIENT : FFTW_MEASURE;
            entry->plan = fftw_plan_dft_r2c_1d(n, in, out, base | rigour | FFTW_WISDOM_ONLY);
            if (entry->plan)
                entry->effort = e;
        }
        if (!entry->plan) {
            // MEASURE and PATIENT overwrite the arrays while timing: they are scratch here.
            const unsigned rigour = minEffort == Patient   ? FFTW_PATIENT
                                    : minEffort == Measure ? FFTW_MEASURE
                                                           : FFTW_ESTIMATE;
            entry->plan = fftw_plan_dft_r2c_1d(n, in, out, base | rigour);
            entry->effort = minEffort;
        }
    }
    fftw_free(scratch);
    if (!entry->plan) {
        fftw_free(out);
        return nullptr;
    }
    created.fetch_add(1);
    entry->freeBuffers.push_back(out);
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

void FftPlanCache::release()
{
    std::vector<std::shared_ptr<Entry>> dropped;
    std::lock_guard guard(lock);
    dropped.swap(entries);
}

} // namespace nmath_detail
