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

double *FftPlanCache::Lease::input() const
{
    return entry && !entry->convolution && buffer ? &buffer[0][0] : nullptr;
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

const fftw_complex *FftPlanCache::Lease::transform(double *data)
{
    if (entry->convolution)
        return entry->convolution->execute(data, buffer);
    fftw_complex *points = reinterpret_cast<fftw_complex *>(data);
    fftw_execute_dft_r2c(entry->plan, data, points);
    return points;
}

bool FftPlanCache::acquire(int n, const double *data, Lease &lease, bool withBuffer)
{
    // fftw_malloc'd buffers are SIMD-aligned: the alignment of 0.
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
    if (!withBuffer && !entry->convolution) {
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
    // Planned on an array of the caller's alignment, so that the plan runs on the caller's arrays:
    // for the alignment of 0 the pool's first buffer, else a scratch array (such a plan runs on
    // the caller's array alone, which needs no buffer from the pool).
    const std::size_t doubles = 2 * static_cast<std::size_t>(n / 2 + 1);
    fftw_complex *first = alignment == 0 ? fftw_alloc_complex(doubles / 2) : nullptr;
    double *scratch = alignment != 0 ? fftw_alloc_real(doubles + 8) : nullptr;
    if (!first && !scratch)
        return nullptr;
    unsigned base = 0;
    double *in = first ? &first[0][0] : scratch;
    if (alignment % static_cast<int>(sizeof(double)) == 0)
        in = reinterpret_cast<double *>(reinterpret_cast<char *>(in) + alignment);
    else
        base |= FFTW_UNALIGNED;
    fftw_complex *out = reinterpret_cast<fftw_complex *>(in);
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
        fftw_free(first);
        return nullptr;
    }
    created.fetch_add(1);
    if (first)
        entry->freeBuffers.push_back(first);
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
