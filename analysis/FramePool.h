#pragma once

#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

// Where the arrays of frames come from. A frame of 10^6 samples takes arrays of several MiB, made
// in a worker thread and freed in the GUI thread a few frames later; from the ordinary allocator
// they are fresh pages every frame (hundreds of page faults each) or, below its mmap threshold,
// memory the allocator keeps in its arenas for good. So:
//   - below MinPooledBytes: the ordinary allocator (small arrays are cheap there);
//   - MinPooledBytes .. MaxPooledBytes: blocks mapped from the system in size classes (quarter
//     steps between powers of two, so at most a quarter of a block is unused); a freed block
//     waits in its class's free list for the next array of that class, with its pages still
//     resident. At most the free-byte cap waits in all lists together; blocks that waited
//     IdleAge are unmapped by releaseIdle(), which the window calls every IdleAge;
//   - above MaxPooledBytes: mapped and unmapped one by one. Such a frame needs the memory more
//     than the free lists do, so they are emptied first.
// Blocks of 8 MiB and more are aligned to 2 MiB and advised as huge pages, so filling one costs a
// few page faults instead of thousands.
//
// Arrays are std::shared_ptr<T[]> whose deleter gives the block back; they may be freed in any
// thread. The pool must outlive its arrays: instance() is never destroyed.
//
// Thread rules: every call may come from any thread at the same time. A mutex guards the free
// lists alone; it is never held while memory is mapped or unmapped.
class FramePool
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t MiB = std::size_t(1) << 20;
    static constexpr std::size_t MinPooledBytes = 1 * MiB;  // smallest array from the pool
    static constexpr std::size_t MaxPooledBytes = 16 * MiB; // largest array from the pool
    static constexpr std::size_t DefaultMaxFreeBytes = 256 * MiB;
    static constexpr Clock::duration IdleAge = std::chrono::seconds(2);
    // Blocks from this size on are aligned to and advised as huge pages.
    static constexpr std::size_t HugePageFromBytes = 8 * MiB;

    // What the pool holds at one moment; for tests and diagnostics.
    struct Stats
    {
        std::size_t freeBytes = 0;   // bytes of the blocks waiting in the free lists
        std::size_t freeBlocks = 0;  // number of those blocks
        std::size_t usedBytes = 0;   // bytes of the mapped blocks held by arrays (pooled or not)
        std::size_t usedBlocks = 0;  // number of those blocks
        quint64 maps = 0;            // blocks mapped from the system so far
        quint64 reuses = 0;          // arrays served from a free list so far
    };

    // The process-wide pool, made on first use; never destroyed, so arrays freed by destructors
    // at exit still find it. Any thread.
    static FramePool &instance();

    // A pool of its own (tests): at most maxFreeBytes bytes wait in its free lists.
    explicit FramePool(std::size_t maxFreeBytes = DefaultMaxFreeBytes);
    // Unmaps the free blocks. Every array of this pool must be gone before.
    ~FramePool();
    FramePool(const FramePool &) = delete;
    FramePool &operator=(const FramePool &) = delete;

    // An array of count elements of T, not initialised (frames are filled at once). Null when
    // count is below 1, when count * sizeof(T) does not fit in memory, or when the memory cannot
    // be had (no exception). Any thread; the array may be freed in any thread.
    template <typename T>
    std::shared_ptr<T[]> allocate(qsizetype count)
    {
        static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                      "pool arrays are raw memory: no constructors or destructors run");
        static_assert(alignof(T) <= alignof(std::max_align_t));
        if (count < 1 || std::uint64_t(count) > SIZE_MAX / sizeof(T))
            return nullptr;
        const std::size_t bytes = std::size_t(count) * sizeof(T);
        try {
            if (bytes < MinPooledBytes)
                return std::make_shared_for_overwrite<T[]>(std::size_t(count));
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
        const Block b = take(bytes);
        if (!b.address)
            return nullptr;
        try {
            // On failure the constructor calls the deleter itself, which gives the block back.
            return std::shared_ptr<T[]>(static_cast<T *>(b.address), GiveBack{this, b.bytes});
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }

    // Unmaps the free blocks that have waited IdleAge or longer at `now` (a time of Clock; tests
    // pass their own, the window the present). Returns the bytes given back to the system.
    // Any thread.
    std::size_t releaseIdle(Clock::time_point now);
    std::size_t releaseIdle() { return releaseIdle(Clock::now()); }

    // Unmaps every free block at once; returns the bytes given back. Any thread.
    std::size_t releaseAll();

    // A snapshot of the counts (they may change right after in other threads). Any thread.
    Stats stats() const;

    // The bytes of the block an array of `bytes` bytes takes: its size class between
    // MinPooledBytes and MaxPooledBytes, the whole pages above, 0 below (the ordinary allocator)
    // or when it cannot be mapped at all.
    static std::size_t blockBytes(std::size_t bytes);

private:
    struct Block
    {
        void *address = nullptr;
        std::size_t bytes = 0;
    };
    struct FreeBlock
    {
        void *address = nullptr;
        Clock::time_point since; // when it was given back
    };
    struct GiveBack
    {
        FramePool *pool;
        std::size_t bytes;
        void operator()(void *p) const noexcept { pool->giveBack(Block{p, bytes}); }
    };

    static constexpr int ClassCount = 17; // 1, 1.25, 1.5, 1.75, 2, 2.5, ... 14, 16 MiB
    static std::size_t classBytes(int index);
    static int classOf(std::size_t bytes); // -1 outside the pooled range

    Block take(std::size_t bytes);
    void giveBack(Block b) noexcept;
    // The free block that has waited longest, taken out of its list (null when there is none,
    // or when it has waited less than up to `freedBy`). Call with the mutex held.
    Block popOldest(Clock::time_point freedBy);

    static void *map(std::size_t bytes);
    static void unmap(Block b) noexcept;

    const std::size_t maxFreeBytes;
    mutable std::mutex mutex;
    // Per class the free blocks, the longest waiting first. Each list has room reserved for as
    // many blocks of its class as the cap allows, so giving a block back never allocates.
    std::vector<FreeBlock> lists[ClassCount];
    std::size_t freeBytes = 0;
    std::size_t freeBlocks = 0;
    std::size_t usedBytes = 0;
    std::size_t usedBlocks = 0;
    quint64 maps = 0;
    quint64 reuses = 0;
};
