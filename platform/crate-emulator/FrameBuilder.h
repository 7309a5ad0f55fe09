#pragma once
// Makes a frame's words from a module's inputs: samples of the enabled channels on their ranges,
// the extra data bit of each, the test counter, and the status word. A pure function of the
// frame's place on the crate's clock and the configuration (the test counter aside), so frames
// may be built in any order and on any thread.

#include "EmulatorConfig.h"
#include "Frame.h"
#include "SignalSource.h"
#include "kvz7api.h"

#include <memory>
#include <mutex>
#include <vector>

namespace emu {

class FrameBuilder
{
    struct Layout
    {
        bool test, continuous;
        int64_t count;        // samples (words in test mode) of the frame
        bool en[2];           // channels in the frame
        unsigned dbm[2];      // their extra data bit modes
        bool watched[2];      // channels whose comparator makes an extra data bit of the frame
        bool need[2];         // channels whose samples are made (in the frame, or watched)
        size_t perSample;     // words per sample
    };

    // What the serial pass needs of a block's comparators: the block was made assuming the comparator
    // was clear at its start (block 0: its own first sample decides), so a set comparator coming in
    // sets the bit up to the first sample outside the hysteresis.
    struct BlockEdge
    {
        int64_t firstDecisive[2] = {0, 0}; // first sample above the upper or below the lower level
        bool endState[2] = {false, false}; // comparator after the block's last sample
    };

public:
    // A frame in the making: its layout, the test counter and comparator state at each block.
    struct Plan
    {
        Layout L;
        TKVZ7_CONFIG cfg;
        double fs;
        int64_t blocks, groups;
        std::vector<uint32_t> counters; // the test counter at each block's first word
        std::vector<BlockEdge> edges;
        uint32_t counterAfter;
    };

    // The sources, setup and SYNC IN stay owned by the module and must outlive the builder.
    FrameBuilder(const SignalSource (&sources)[2], const ModuleSetup &setup, const SyncInput &syncIn);
    ~FrameBuilder();
    FrameBuilder(const FrameBuilder &) = delete;
    FrameBuilder &operator=(const FrameBuilder &) = delete;

    // Fills f.words for configuration cfg at sampling rate fs (Hz). testCounter is the test
    // mode's running counter: read and advanced in test mode only. With threads > 1 the frame's
    // blocks are made on that many threads (the calling one included); the words are the same.
    void build(Frame &f, const TKVZ7_CONFIG &cfg, double fs, uint32_t &testCounter, unsigned threads = 1) const;

    // The same in parts, for threads that stay: plan() sizes f.words and returns the frame's
    // plan (testCounter as build() takes it); buildGroup() makes group g (0 .. groups(plan) - 1)
    // of it, any groups on any threads at once; finish(), after every group, completes the
    // frame and returns the test counter after it. f and the plan must stay until finish().
    std::unique_ptr<Plan> plan(Frame &f, const TKVZ7_CONFIG &cfg, double fs, uint32_t testCounter) const;
    static int64_t groups(const Plan &plan);
    void buildGroup(Plan &plan, Frame &f, int64_t group) const;
    uint32_t finish(Plan &plan, Frame &f) const;

private:
    struct Scratch;
    // Block k of the frame, its volts at s.v[ch][voltsAt ...] already made.
    void buildBlock(Frame &f, const TKVZ7_CONFIG &cfg, double fs, const Layout &L, int64_t k, uint32_t counter,
                    Scratch &s, int64_t voltsAt, BlockEdge &edge) const;
    void carryComparators(Frame &f, const Layout &L, const std::vector<BlockEdge> &edges) const;
    // Working arrays of a thread making blocks, kept between frames (a fresh megabyte for every
    // frame and thread costs page faults and zeroing).
    std::unique_ptr<Scratch> takeScratch() const;
    void returnScratch(std::unique_ptr<Scratch> s) const;

    const SignalSource (&sources)[2];
    const ModuleSetup &setup;
    const SyncInput &syncIn;
    mutable std::mutex scratchMutex;
    mutable std::vector<std::unique_ptr<Scratch>> spareScratch;
};

} // namespace emu
