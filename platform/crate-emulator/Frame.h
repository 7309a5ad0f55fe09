#pragma once
// A frame of one KVZ7 run: where its samples lie on the crate's clock, its status, and its words
// once they are made (when its transfer begins).

#include "UninitialisedAllocator.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace emu {

// A frame's words; made without zeroing first (every word is written by the builder).
using FrameWords = std::vector<uint32_t, UninitialisedAllocator<uint32_t>>;

struct Frame
{
    FrameWords words;
    // The words once their transfer has begun: shared with the connection's queue, which sends
    // them from here.
    std::shared_ptr<const FrameWords> outgoing;
    size_t sent = 0;
    uint32_t seq = 0;
    int64_t start = 0;      // first sample
    int64_t trigger = 0;    // trigger sample
    uint16_t flags = 0;
    uint8_t result = 0;
    int32_t sizeDelta = 0;  // injected: samples more or fewer
    bool breakCounter = false;
    uint64_t reserved = 0;  // memory words booked for it
};

} // namespace emu
