#pragma once
// A KVZ7's module memory during a run: frames being taken, then complete ones waiting for the
// interface, within the memory's size. Decides what a trigger does: a new frame, or a status
// flag on the next one when a frame is still being taken (0x08) or there is no room (0x04;
// without write suspension the oldest frames not yet on their way are overwritten instead).

#include "Frame.h"

#include <cstdint>
#include <deque>

namespace emu {

class ModuleMemory
{
public:
    // capacityWords: the memory; frameWords and frameLen: words and samples of a frame;
    // startIdx: the run's first sample.
    ModuleMemory(uint64_t capacityWords, uint64_t frameWords, int64_t frameLen, int64_t startIdx);

    // Status flags for the next frame (a trigger lost before it, or a master's sync missed).
    void addPendingFlags(uint16_t f) { pendingFlags |= f; }

    // A trigger at sample s: a frame of histSize samples before it and the rest after.
    void trigger(int64_t s, uint32_t histSize, bool autoSuspend);
    // A continuous block starting at sample s; false when the memory has no room for it.
    bool block(int64_t s, bool autoSuspend);

    // Frames whose last sample lies before nowS (every one when `all`) are complete: prepare(f)
    // is called on each, and they wait for the interface.
    template <class Prepare>
    void complete(int64_t nowS, bool all, Prepare prepare)
    {
        while (!capturing.empty() && (all || capturing.front().start + frameLen <= nowS)) {
            Frame f = std::move(capturing.front());
            capturing.pop_front();
            prepare(f);
            // Words are made when the frame's transfer begins: frames overwritten in the
            // memory before that cost nothing.
            waiting.push_back(std::move(f));
        }
    }

    bool idle() const { return capturing.empty() && waiting.empty(); }
    bool hasWaiting() const { return !waiting.empty(); }
    // The frame on its way out (call only with hasWaiting()).
    Frame &front() { return waiting.front(); }
    // The front frame has left: its memory is free.
    void popFront();

private:
    bool makeRoom(bool autoSuspend);

    const uint64_t capacity;
    const uint64_t frameWords;
    const int64_t frameLen;
    std::deque<Frame> capturing; // triggered, samples still being taken
    std::deque<Frame> waiting;   // complete, awaiting transfer
    uint64_t used = 0;
    uint16_t pendingFlags = 0;
    int64_t busyUntil, armedFrom;
    uint32_t seq = 0;
};

} // namespace emu
