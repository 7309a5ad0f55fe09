/*
 * Keeps the counts of frames and array bytes in a mutex-guarded State shared with the tickets.
 * admit() adds a frame and its ticket later subtracts the same amounts, so the counts return to
 * zero once the tickets are gone. fits() is the one test behind hasRoom() and waitForRoom(), and
 * its caller must hold the lock.
 */
#include "FramesInFlight.h"

#include <algorithm>
#include <chrono>

#include <unistd.h>

// Takes its frame off the counts when the last array holding it goes.
class FramesInFlight::Ticket
{
public:
    Ticket(std::shared_ptr<State> s, bool samples, qint64 n)
        : state(std::move(s)), withSamples(samples), bytes(n)
    {
    }
    ~Ticket()
    {
        {
            std::lock_guard guard(state->lock);
            --state->total;
            if (withSamples)
                --state->withSamples;
            state->bytes -= bytes;
        }
        // Notified after the inner scope has released the lock, so a woken waiter need not block
        // on it again.
        state->released.notify_all();
    }
    Ticket(const Ticket &) = delete;
    Ticket &operator=(const Ticket &) = delete;

private:
    std::shared_ptr<State> state;
    const bool withSamples;
    const qint64 bytes;
};

qint64 FramesInFlight::defaultMaxBytes()
{
    constexpr qint64 MiB = qint64(1) << 20;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf() returns -1 when a value is unknown; physical is then 0 and the clamp gives 64 MiB.
    // With 4 GiB the budget is 512 MiB, with 16 GiB the eighth (2 GiB) is cut to 1 GiB.
    const qint64 physical = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
    return std::clamp<qint64>(physical / 8, 64 * MiB, 1024 * MiB);
}

FramesInFlight::FramesInFlight() : state(std::make_shared<State>()), maxBytesInFlight(defaultMaxBytes())
{
}

std::shared_ptr<const void> FramesInFlight::admit(bool withSamples, qint64 bytes)
{
    {
        std::lock_guard guard(state->lock);
        ++state->total;
        if (withSamples)
            ++state->withSamples;
        state->bytes += bytes;
    }
    return std::make_shared<const Ticket>(state, withSamples, bytes);
}

bool FramesInFlight::roomForSamples() const
{
    std::lock_guard guard(state->lock);
    return state->withSamples < maxSamples.load();
}

bool FramesInFlight::fits(const State &s, qint64 nextBytes) const
{
    if (s.total >= maxAll.load())
        return false;
    // With a budget of 100 bytes and 70 in flight, a frame of 30 fits and one of 31 does not.
    return s.total == 0 || s.bytes + nextBytes <= maxBytesInFlight.load();
}

bool FramesInFlight::hasRoom(qint64 nextBytes) const
{
    std::lock_guard guard(state->lock);
    return fits(*state, nextBytes);
}

bool FramesInFlight::waitForRoom(qint64 nextBytes, const std::atomic<bool> &stop, unsigned long stepMs)
{
    std::unique_lock guard(state->lock);
    // Room is tested before stop, so a call that finds room returns true even when stop is already
    // set. The loop tests again after timeouts and spurious wakeups.
    while (!fits(*state, nextBytes)) {
        if (stop.load())
            return false;
        // A release notifies at once; the step only bounds how late a stop request is seen.
        state->released.wait_for(guard, std::chrono::milliseconds(stepMs));
    }
    return true;
}

int FramesInFlight::frames() const
{
    std::lock_guard guard(state->lock);
    return state->total;
}

int FramesInFlight::framesWithSamples() const
{
    std::lock_guard guard(state->lock);
    return state->withSamples;
}

qint64 FramesInFlight::bytes() const
{
    std::lock_guard guard(state->lock);
    return state->bytes;
}
