/*
 * Hands out large memory blocks and keeps those given back in free lists, one per size class, so
 * that later requests avoid a new mapping and its page faults. take() rounds the request up to a
 * class, reuses a free block of exactly that class or maps a new one; giveBack() files the block
 * under its class again, evicting the longest waiting blocks while the cap would be exceeded.
 * Sizes above the largest class bypass the lists. One mutex guards the lists and counters, while
 * mapping and unmapping run outside it.
 */
#include "FramePool.h"

#include <algorithm>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#else
#include <cstdlib>
#endif

// Under AddressSanitizer a block waiting in a free list is poisoned, so that a write through an
// array already freed is reported, as it would be with the ordinary allocator.
#if defined(__SANITIZE_ADDRESS__)
#define KVZ_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVZ_POOL_ASAN 1
#endif
#endif
#ifdef KVZ_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define KVZ_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KVZ_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KVZ_POOL_POISON(p, n) ((void)(p), (void)(n))
#define KVZ_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// 2 MiB; the mask arithmetic in map() needs a power of two.
constexpr std::size_t HugePage = std::size_t(2) << 20;

std::size_t pageBytes()
{
#ifdef __linux__
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return page;
#else
    return 4096;
#endif
}

// Keeps its object for the whole process: no destructor runs at exit.
template <typename T>
union Immortal
{
    // A union does not destroy its member, so a block given back during static destruction still
    // finds a live pool.
    T value;
    Immortal() : value() {}
    ~Immortal() {}
};

} // namespace

FramePool &FramePool::instance()
{
    static Immortal<FramePool> pool;
    return pool.value;
}

FramePool::FramePool(std::size_t maxFreeBytes) : maxFreeBytes(maxFreeBytes)
{
    // giveBack() is noexcept, so its push_back must not allocate: a bad_alloc there would end the
    // process.
    for (int i = 0; i < ClassCount; ++i)
        lists[i].reserve(maxFreeBytes / classBytes(i) + 1);
}

FramePool::~FramePool()
{
    // Frees only the waiting blocks; those still handed out stay mapped.
    releaseAll();
}

std::size_t FramePool::classBytes(int index)
{
    // Four classes per power of two: 1, 1.25, 1.5, 1.75 MiB, then 2, 2.5, 3, 3.5 MiB, ... 16 MiB.
    const int octave = index / 4;
    const int step = index % 4;
    const std::size_t base = MinPooledBytes << octave;
    return base + step * (base / 4);
}

int FramePool::classOf(std::size_t bytes)
{
    if (bytes < MinPooledBytes || bytes > MaxPooledBytes)
        return -1;
    int octave = 0;
    // Stops at the octave whose upper end reaches bytes. 2.6 MiB gives octave 1, then the classes
    // 2 and 2.5 are too small and index 6 (3 MiB) is returned. Exactly 2 MiB stays in octave 0 and
    // steps on to index 4.
    while ((MinPooledBytes << (octave + 1)) < bytes)
        ++octave;
    int index = octave * 4;
    while (classBytes(index) < bytes)
        ++index;
    return index;
}

std::size_t FramePool::blockBytes(std::size_t bytes)
{
    // 0 means the pool does not serve this size; take() then returns an empty block, as it does
    // when mapping fails.
    if (bytes < MinPooledBytes)
        return 0;
    const int c = classOf(bytes);
    if (c >= 0)
        return classBytes(c);
    const std::size_t page = pageBytes();
    if (bytes > SIZE_MAX - page)
        return 0;
    return (bytes + page - 1) / page * page;
}

FramePool::Block FramePool::take(std::size_t bytes)
{
    const std::size_t block = blockBytes(bytes);
    if (block == 0)
        return {};
    const int c = classOf(bytes);
    if (c >= 0) {
        std::lock_guard lock(mutex);
        std::vector<FreeBlock> &list = lists[c];
        if (!list.empty()) {
            // The block given back last: its pages are the likeliest to be in the caches.
            void *p = list.back().address;
            list.pop_back();
            freeBytes -= block;
            --freeBlocks;
            usedBytes += block;
            ++usedBlocks;
            ++reuses;
            KVZ_POOL_UNPOISON(p, block);
            // A reused block still holds its old contents, whereas a fresh anonymous mapping reads
            // as zeros.
            return {p, block};
        }
    } else {
        // An unpooled block can't come from the lists, so the waiting memory is given up before
        // the large mapping is made.
        releaseAll();
    }
    void *p = map(block);
    if (!p)
        return {};
    std::lock_guard lock(mutex);
    usedBytes += block;
    ++usedBlocks;
    ++maps;
    return {p, block};
}

void FramePool::giveBack(Block b) noexcept
{
    const int c = classOf(b.bytes);
    const Clock::time_point now = Clock::now();
    for (;;) {
        Block evicted;
        {
            std::lock_guard lock(mutex);
            if (c < 0 || b.bytes > maxFreeBytes) {
                usedBytes -= b.bytes;
                --usedBlocks;
                break; // unmapped below
            }
            // Past the check above b.bytes fits the cap by itself, so failing here means some
            // block is waiting: each eviction finds one and the loop ends.
            if (freeBytes + b.bytes <= maxFreeBytes) {
                KVZ_POOL_POISON(b.address, b.bytes);
                // Room for it is reserved (the cap bounds the blocks of each class).
                lists[c].push_back(FreeBlock{b.address, now});
                freeBytes += b.bytes;
                ++freeBlocks;
                usedBytes -= b.bytes;
                --usedBlocks;
                return;
            }
            // Over the cap: the block that has waited longest makes room.
            evicted = popOldest(Clock::time_point::max());
        }
        unmap(evicted);
    }
    unmap(b);
}

// The caller must hold the mutex and unmap the result. Blocks are added and reused at the back of
// a list, so comparing the fronts is enough.
FramePool::Block FramePool::popOldest(Clock::time_point freedBy)
{
    int oldest = -1;
    for (int i = 0; i < ClassCount; ++i) {
        if (!lists[i].empty() && lists[i].front().since <= freedBy
            && (oldest < 0 || lists[i].front().since < lists[oldest].front().since))
            oldest = i;
    }
    if (oldest < 0)
        return {};
    std::vector<FreeBlock> &list = lists[oldest];
    const Block b{list.front().address, classBytes(oldest)};
    list.erase(list.begin());
    freeBytes -= b.bytes;
    --freeBlocks;
    KVZ_POOL_UNPOISON(b.address, b.bytes);
    return b;
}

std::size_t FramePool::releaseIdle(Clock::time_point now)
{
    const Clock::time_point freedBy = now - IdleAge;
    std::size_t released = 0;
    for (;;) {
        Block b;
        {
            std::lock_guard lock(mutex);
            b = popOldest(freedBy);
        }
        if (!b.address)
            return released;
        // The lock is taken anew for each block, so other threads can get in between the slow
        // unmappings.
        unmap(b);
        released += b.bytes;
    }
}

std::size_t FramePool::releaseAll()
{
    // Even after IdleAge is subtracted, the cutoff lies beyond any real time stamp, so every
    // waiting block qualifies.
    return releaseIdle(Clock::time_point::max());
}

FramePool::Stats FramePool::stats() const
{
    std::lock_guard lock(mutex);
    Stats s;
    s.freeBytes = freeBytes;
    s.freeBlocks = freeBlocks;
    s.usedBytes = usedBytes;
    s.usedBlocks = usedBlocks;
    s.maps = maps;
    s.reuses = reuses;
    return s;
}

void *FramePool::map(std::size_t bytes)
{
#ifdef __linux__
    if (bytes < HugePageFromBytes) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // Huge pages need 2 MiB alignment: map a huge page more and cut the ends off.
    if (bytes > SIZE_MAX - HugePage)
        return nullptr;
    const std::size_t span = bytes + HugePage;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    // Rounds up to the next 2 MiB boundary. With raw at 5 MiB and bytes of 4 MiB the span is 5 to
    // 11, aligned is 6, and the ends 5 to 6 and 10 to 11 are cut, leaving exactly the bytes that
    // unmap() later releases.
    const auto aligned = (begin + HugePage - 1) & ~std::uintptr_t(HugePage - 1);
    if (aligned > begin)
        munmap(raw, aligned - begin);
    const std::uintptr_t end = begin + span;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void *>(aligned + bytes), end - (aligned + bytes));
    void *p = reinterpret_cast<void *>(aligned);
    // Only a hint: without transparent huge pages the block works as well, with more faults.
    madvise(p, bytes & ~std::size_t(HugePage - 1), MADV_HUGEPAGE);
    return p;
#else
    // The size has to be a multiple of the alignment, which blockBytes() ensures.
    return std::aligned_alloc(pageBytes(), bytes);
#endif
}

void FramePool::unmap(Block b) noexcept
{
    if (!b.address)
        return;
#ifdef __linux__
    munmap(b.address, b.bytes);
#else
    std::free(b.address);
#endif
}
