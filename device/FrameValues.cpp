/*
 * Keeps one frame's samples in a pool block or a malloc block, chosen by size at allocation. At
 * most one of the two owners is set at a time, and size bounds the doubles that may be used. The
 * buffer is allocated, filled from outside, optionally discarded in part, and then released as a
 * shared array, after which allocate must run again.
 */
#include "FrameValues.h"

#include "FramePool.h"

#include <algorithm>
#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

std::size_t bytesOf(qsizetype count)
{
    return std::size_t(std::max<qsizetype>(count, 1)) * sizeof(double);
}

// The deleter has to be free because the memory comes from malloc or realloc; the default delete[]
// would not match.
std::shared_ptr<double[]> adopt(double *p)
{
    return std::shared_ptr<double[]>(p, [](double *q) { std::free(q); });
}

// A buffer of millions of samples is filled at once: ask for huge pages before the first write,
// so that the fill costs a few hundred page faults instead of tens of thousands. Only a hint.
void adviseHugePages([[maybe_unused]] double *p, [[maybe_unused]] std::size_t bytes)
{
#ifdef __linux__
    constexpr std::uintptr_t hugePage = 2u << 20;
    if (!p || bytes < 4 * hugePage)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(hugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

} // namespace

bool FrameValues::allocate(qsizetype count)
{
    // Both owners let go first, so the old and new buffers are not held together and a failed call
    // leaves size at 0.
    buffer.reset();
    pooled.reset();
    size = 0;
    const std::size_t bytes = bytesOf(count);
    if (bytes >= FramePool::MinPooledBytes && bytes <= FramePool::MaxPooledBytes) {
        pooled = FramePool::instance().allocate<double>(count);
        if (!pooled)
            return false;
        size = count;
        return true;
    }
    auto *p = static_cast<double *>(std::malloc(bytes));
    if (!p)
        return false;
    adviseHugePages(p, bytesOf(count));
    buffer.reset(p);
    size = std::max<qsizetype>(count, 1);
    return true;
}

void FrameValues::discard([[maybe_unused]] qsizetype from, [[maybe_unused]] qsizetype to)
{
#ifdef __linux__
    if (pooled)
        return;
    from = std::clamp<qsizetype>(from, 0, size);
    to = std::clamp<qsizetype>(to, from, size);
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // Begin rounds up and end rounds down because partly covered pages still hold neighbouring
    // values. With 4096-byte pages and a buffer 16 bytes past a page boundary, [0, 1024) spans
    // bytes 16 to 8208, so just the page from 4096 to 8192 is dropped.
    const auto begin = (reinterpret_cast<std::uintptr_t>(buffer.get() + from) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(buffer.get() + to) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
#endif
}

std::shared_ptr<double[]> FrameValues::release(qsizetype keep)
{
    if (pooled) {
        const qsizetype had = size;
        size = 0;
        std::shared_ptr<double[]> block = std::move(pooled);
        if (keep <= had)
            return block;
        std::shared_ptr<double[]> grown = FramePool::instance().allocate<double>(std::max<qsizetype>(keep, 1));
        if (grown)
            std::copy(block.get(), block.get() + had, grown.get());
        return grown;
    }
    if (!buffer)
        return nullptr;
    // Shrinking a large block maps its tail away in place (glibc: mremap); growing may move it.
    double *p = buffer.release();
    size = 0;
    auto *q = static_cast<double *>(std::realloc(p, bytesOf(keep)));
    // A failed realloc leaves the old block allocated, and buffer no longer owns it.
    if (!q) {
        std::free(p);
        return nullptr;
    }
    return adopt(q);
}
