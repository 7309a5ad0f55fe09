/*
 * Books whole frames against a budget of words. A frame's words are reserved when it is triggered,
 * stay reserved while it moves from capturing to waiting, and return in popFront() or on eviction.
 * Flags of lost triggers gather in pendingFlags until trigger() admits a frame to carry them.
 */
#include "ModuleMemory.h"

#include "kvz7api.h"

#include <algorithm>

namespace emu {

ModuleMemory::ModuleMemory(uint64_t capacityWords, uint64_t words, int64_t len, int64_t startIdx)
    : capacity(capacityWords), frameWords(words), frameLen(len), busyUntil(startIdx), armedFrom(startIdx)
{
}

bool ModuleMemory::makeRoom(bool autoSuspend)
{
    // Without write suspension the oldest frames not yet on their way are overwritten.
    if (autoSuspend)
        return used + frameWords <= capacity;
    bool lost = false;
    while (used + frameWords > capacity) {
        // A frame with words already sent must stay whole, so it is passed over; with nothing else
        // waiting, the new frame is refused.
        auto it = std::find_if(waiting.begin(), waiting.end(), [](const Frame &f) { return f.sent == 0; });
        if (it == waiting.end())
            break;
        used -= it->reserved;
        waiting.erase(it);
        lost = true;
    }
    if (lost)
        pendingFlags |= KVZ7_FRAME_OVERLAP;
    return used + frameWords <= capacity;
}

void ModuleMemory::trigger(int64_t s, uint32_t histSize, bool autoSuspend)
{
    if (s < busyUntil) {
        pendingFlags |= KVZ7_FRAME_SYNC_SKIPPED;
        return;
    }
    if (!makeRoom(autoSuspend)) {
        pendingFlags |= KVZ7_FRAME_OVERLAP;
        return;
    }
    Frame f;
    f.trigger = s;
    f.start = s - int64_t(histSize);
    f.flags = pendingFlags;
    // With frameLen 1000 and histSize 200, a trigger at 1000 covers 800 to 1799; one at 1900 would
    // start at 1700, inside that frame, and gets the flag.
    if (f.start < armedFrom)
        f.flags |= KVZ7_FRAME_HIST_SHORT;
    pendingFlags = 0;
    f.reserved = frameWords;
    f.seq = seq++;
    used += frameWords;
    busyUntil = f.start + frameLen;
    armedFrom = busyUntil;
    capturing.push_back(std::move(f));
}

bool ModuleMemory::block(int64_t s, bool autoSuspend)
{
    if (!makeRoom(autoSuspend))
        return false;
    Frame f;
    f.trigger = f.start = s;
    f.reserved = frameWords;
    f.seq = seq++;
    used += frameWords;
    capturing.push_back(std::move(f));
    return true;
}

void ModuleMemory::popFront()
{
    used -= waiting.front().reserved;
    waiting.pop_front();
}

} // namespace emu
