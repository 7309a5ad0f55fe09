#pragma once
// Makes a frame's words from a module's inputs: samples of the enabled channels on their ranges,
// the extra data bit of each, the test counter, and the status word. A pure function of the
// frame's place on the crate's clock and the configuration (the test counter aside), so frames
// may be built in any order and on any thread.

#include "EmulatorConfig.h"
#include "Frame.h"
#include "SignalSource.h"
#include "kvz7api.h"

#include <vector>

namespace emu {

class FrameBuilder
{
public:
    // The sources, setup and SYNC IN stay owned by the module and must outlive the builder.
    FrameBuilder(const SignalSource (&sources)[2], const ModuleSetup &setup, const SyncInput &syncIn);

    // Fills f.words for configuration cfg at sampling rate fs (Hz). testCounter is the test
    // mode's running counter: read and advanced in test mode only. With threads > 1 the frame's
    // blocks are made on that many threads (the calling one included); the words are the same.
    void build(Frame &f, const TKVZ7_CONFIG &cfg, double fs, uint32_t &testCounter, unsigned threads = 1) const;

private:
    struct Layout;
    struct BlockEdge;
    struct Scratch;
    void buildBlock(Frame &f, const TKVZ7_CONFIG &cfg, double fs, const Layout &L, int64_t k, uint32_t counter,
                    Scratch &s, BlockEdge &edge) const;
    void carryComparators(Frame &f, const Layout &L, const std::vector<BlockEdge> &edges) const;

    const SignalSource (&sources)[2];
    const ModuleSetup &setup;
    const SyncInput &syncIn;
};

} // namespace emu
