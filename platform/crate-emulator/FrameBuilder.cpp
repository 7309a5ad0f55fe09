/*
 * Turns a frame's place on the crate's clock and a configuration into the words sent for it.
 * plan() fixes the layout, sizes the word array and works out the test counter at each block;
 * buildGroup() makes the blocks of one group; finish() mends comparator bits across block borders
 * and adds the status word. build() runs the three in that order, on one thread or several. Each
 * group writes only its own blocks' words and edges, and borrows working arrays from a locked
 * stock, so groups need no order among themselves.
 */
#include "FrameBuilder.h"

#include "VectorKernels.h"
#include "WordFormat.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace emu {

namespace {

constexpr double kRangeVolts[5] = {10.0, 5.0, 2.0, 1.0, 0.5};
// Samples are made in blocks of this size; a block's signal starts afresh from its first
// sample's index, so blocks are independent of each other except for the comparator's state.
constexpr int64_t kBlock = 16384;
// Blocks made side by side (one in each lane of the vector kernels).
constexpr int64_t kGroup = 4;
constexpr uint32_t kDataBit = 1u << 16;

} // namespace

// groupCode and v span a whole group and are read from voltsAt on; code, bits and comp hold one
// block and are overwritten by the next. What an earlier frame left in them has no meaning, so a
// block may read only what its own group or block has filled.
struct FrameBuilder::Scratch
{
    bool codesMade[2] = {false, false}; // the group's codes made directly, in groupCode
    std::vector<int32_t> groupCode[2];
    std::vector<double> v[2];
    std::vector<int32_t> code[2];
    std::vector<uint8_t> bits[2], comp[2];
};

FrameBuilder::FrameBuilder(const SignalSource (&s)[2], const ModuleSetup &ms, const SyncInput &si)
    : sources(s), setup(ms), syncIn(si)
{
}

// Defined here because destroying spareScratch needs the complete Scratch, which the header only
// declares.
FrameBuilder::~FrameBuilder() = default;

std::unique_ptr<FrameBuilder::Scratch> FrameBuilder::takeScratch() const
{
    std::lock_guard<std::mutex> lock(scratchMutex);
    // A new set is made only when none is spare, so the stock grows to the largest number of
    // threads that were building at once.
    if (spareScratch.empty())
        return std::make_unique<Scratch>();
    std::unique_ptr<Scratch> s = std::move(spareScratch.back());
    spareScratch.pop_back();
    return s;
}

void FrameBuilder::returnScratch(std::unique_ptr<Scratch> s) const
{
    std::lock_guard<std::mutex> lock(scratchMutex);
    spareScratch.push_back(std::move(s));
}

std::unique_ptr<FrameBuilder::Plan> FrameBuilder::plan(Frame &f, const TKVZ7_CONFIG &cfg, double fs,
                                                       uint32_t testCounter) const
{
    auto p = std::make_unique<Plan>();
    p->cfg = cfg;
    p->fs = fs;
    Layout &L = p->L;
    L.test = (cfg.Flags & KVZ7_FLAG_TEST_MODE) != 0;
    L.continuous = cfg.SyncMode == KVZ7_SYNC_CONTINUOUS && cfg.GroupMode != KVZ7_GROUP_SLAVE;
    // A test frame is made as 2 * FrameSize samples of one channel, so perSample is 1 there:
    // FrameSize 1000 gives a count of 2000. The max() below keeps a large negative sizeDelta from
    // giving a negative count.
    const int64_t base = int64_t(cfg.FrameSize) * (L.test ? 2 : 1);
    L.count = std::max<int64_t>(0, base + f.sizeDelta);
    L.en[0] = L.test || cfg.Channels[0].Enabled != 0;
    L.en[1] = !L.test && cfg.Channels[1].Enabled != 0;
    L.dbm[0] = L.test ? 0u : cfg.Channels[0].DataBitMode;
    L.dbm[1] = L.test ? 0u : cfg.Channels[1].DataBitMode;
    // A channel's samples are needed when it is enabled or when a comparator bit watches it.
    for (int ch = 0; ch < 2; ++ch) {
        L.watched[ch] = (L.en[0] && L.dbm[0] == unsigned(KVZ7_DATABIT_CH1 + ch)) ||
                        (L.en[1] && L.dbm[1] == unsigned(KVZ7_DATABIT_CH1 + ch));
        L.need[ch] = L.en[ch] || L.watched[ch];
    }
    L.perSample = size_t(L.en[0]) + size_t(L.en[1]);
    // The extra word is the status word that finish() writes; continuous frames have none. New
    // elements are not zeroed, so the blocks and finish() together must write each one.
    f.words.resize(size_t(L.count) * L.perSample + (L.continuous ? 0 : 1));

    p->blocks = (L.count + kBlock - 1) / kBlock;
    p->groups = (p->blocks + kGroup - 1) / kGroup;
    // One value is skipped within block 0 when the counter is broken.
    p->counters.resize(size_t(p->blocks));
    uint32_t counter = testCounter;
    // The counters are worked out ahead so that blocks can be built in any order. 40000 test words
    // from counter 0 make blocks starting at 0, 16384 and 32768, with 40000 afterwards (wrapping
    // aside); with a broken counter these are 0, 16385, 32769 and 40001. The added 1 has to match
    // the skip in buildBlock().
    for (int64_t k = 0; k < p->blocks; ++k) {
        p->counters[size_t(k)] = counter;
        const int64_t n = std::min(kBlock, L.count - k * kBlock);
        if (L.test)
            counter = uint32_t((uint64_t(counter) + uint64_t(n) + (k == 0 && f.breakCounter ? 1 : 0)) %
                               (uint64_t(kvzw::kCounterMax) + 1));
    }
    p->counterAfter = L.test ? counter : testCounter;
    p->edges.resize(size_t(p->blocks));
    return p;
}

int64_t FrameBuilder::groups(const Plan &p) { return p.groups; }

void FrameBuilder::buildGroup(Plan &p, Frame &f, int64_t g) const
{
    const Layout &L = p.L;
    std::unique_ptr<Scratch> s = takeScratch();
    const int64_t b0 = g * kGroup * kBlock;
    // The last group may be short: 100000 samples make 7 blocks in 2 groups, and group 1 starts at
    // 65536 with 34464 samples.
    const int64_t n = std::min(kGroup * kBlock, L.count - b0);
    for (int ch = 0; ch < 2; ++ch) {
        s->codesMade[ch] = false;
        if (!L.need[ch])
            continue;
        const TKVZ7_CHANNEL_CONFIG &cc = p.cfg.Channels[ch];
        // A channel no comparator watches needs only its codes: made without keeping the volts.
        if (L.en[ch] && !L.watched[ch]) {
            s->groupCode[ch].resize(size_t(n));
            s->codesMade[ch] = sources[ch].codesInBlocks(
                f.start + b0, size_t(n), size_t(kBlock), p.fs, cc.Mode, kvzw::kFullScale / kRangeVolts[cc.Range],
                setup.zeroOffset[ch], setup.adcNoiseCodes, 0x3000u + unsigned(ch), s->groupCode[ch].data());
            // If the codes could not be made directly, codesMade stays false and buildBlock()
            // converts the volts made below. Scale, offset, noise and seed must stay the same in
            // both places, or a channel's codes would depend on the path taken.
            if (s->codesMade[ch])
                continue;
        }
        s->v[ch].resize(size_t(n));
        sources[ch].voltsInBlocks(f.start + b0, size_t(n), size_t(kBlock), p.fs, cc.Mode, s->v[ch].data());
    }
    for (int64_t k = g * kGroup; k < std::min(p.blocks, (g + 1) * kGroup); ++k)
        buildBlock(f, p.cfg, p.fs, L, k, p.counters[size_t(k)], *s, (k - g * kGroup) * kBlock, p.edges[size_t(k)]);
    returnScratch(std::move(s));
}

uint32_t FrameBuilder::finish(Plan &p, Frame &f) const
{
    // Runs after every group, because it reads the edges they left and sets bits in words they
    // wrote.
    carryComparators(f, p.L, p.edges);
    if (!p.L.continuous)
        f.words[size_t(p.L.count) * p.L.perSample] = kvzw::statusWord(f.result, f.flags);
    return p.counterAfter;
}

void FrameBuilder::build(Frame &f, const TKVZ7_CONFIG &cfg, double fs, uint32_t &testCounter, unsigned threads) const
{
    std::unique_ptr<Plan> p = plan(f, cfg, fs, testCounter);
    const int64_t count = p->groups;
    // More threads than groups would find no work: 8 threads for 2 groups become 2 workers, the
    // caller and one more. An empty frame still gets 1, whose loop ends at once.
    const unsigned workers = unsigned(std::clamp<int64_t>(int64_t(threads), 1, std::max<int64_t>(count, 1)));
    std::atomic<int64_t> next{0};
    auto run = [&] {
        // fetch_add hands each group to exactly one worker, and a quick worker simply takes more
        // of them.
        for (int64_t g; (g = next.fetch_add(1)) < count;)
            buildGroup(*p, f, g);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < workers; ++t)
        pool.emplace_back(run);
    run();
    // The joins make the workers' words and edges visible here before finish() reads them.
    for (std::thread &t : pool)
        t.join();
    testCounter = finish(*p, f);
}

void FrameBuilder::carryComparators(Frame &f, const Layout &L, const std::vector<BlockEdge> &edges) const
{
    bool state[2] = {false, false};
    for (size_t k = 0; k < edges.size(); ++k) {
        for (int c = 0; c < 2; ++c) {
            if (!L.watched[c])
                continue;
            if (k > 0 && state[c]) {
                // Each enabled channel whose bit shows comparator c holds it set until the
                // comparator's first decision in this block.
                const int64_t first = int64_t(k) * kBlock;
                // With comparator 0 set on entering block 1 and firstDecisive 100, samples 16384
                // to 16483 get the bit. When both channels are in the frame, channel 1's word for
                // sample 16384 is word 32769.
                for (int ch = 0; ch < 2; ++ch) {
                    if (!L.en[ch] || L.dbm[ch] != unsigned(KVZ7_DATABIT_CH1 + c))
                        continue;
                    const size_t stride = L.perSample, offset = L.perSample == 2 ? size_t(ch) : 0;
                    for (int64_t i = 0; i < edges[k].firstDecisive[c]; ++i)
                        f.words[size_t(first + i) * stride + offset] |= kDataBit;
                }
            }
            // firstDecisive equals the block's length when no sample left the hysteresis. The
            // block's endState then only reflects its assumed clear start, so the state carried in
            // passes on to the next block.
            const bool decided = edges[k].firstDecisive[c] < std::min(kBlock, L.count - int64_t(k) * kBlock);
            state[c] = k == 0 || decided ? edges[k].endState[c] : state[c];
        }
    }
}

void FrameBuilder::buildBlock(Frame &f, const TKVZ7_CONFIG &cfg, double fs, const Layout &L, int64_t k,
                              uint32_t counter, Scratch &s, int64_t voltsAt, BlockEdge &edge) const
{
    const int64_t b = k * kBlock;
    const int64_t n = std::min(kBlock, L.count - b);
    const int64_t n0 = f.start + b;
    const int32_t *code[2] = {nullptr, nullptr}; // the block's codes of each channel in the frame
    for (int ch = 0; ch < 2; ++ch) {
        if (!L.need[ch])
            continue;
        const TKVZ7_CHANNEL_CONFIG &cc = cfg.Channels[ch];
        if (s.codesMade[ch]) {
            code[ch] = s.groupCode[ch].data() + voltsAt;
            continue; // not watched: no comparator
        }
        const double *v = s.v[ch].data() + voltsAt;
        if (L.en[ch]) {
            s.code[ch].resize(size_t(n));
            SignalSource::codes(v, size_t(n), kvzw::kFullScale / kRangeVolts[cc.Range],
                                setup.zeroOffset[ch], setup.adcNoiseCodes, n0, 0x3000u + ch, s.code[ch].data());
            code[ch] = s.code[ch].data();
        }
        // Comparator with hysteresis: set above the upper level, cleared below the lower. The
        // first block starts from its first sample against the middle of the two levels, later
        // ones from clear (mended by carryComparators when it was set).
        if (!L.watched[ch])
            continue;
        s.comp[ch].resize(size_t(n));
        bool state = b == 0 ? v[0] > 0.5 * (cc.SyncLevelL + cc.SyncLevelH) : false;
        int64_t firstDecisive = n;
        for (int64_t i = 0; i < n; ++i) {
            const double x = v[i];
            const bool above = x > cc.SyncLevelH, below = x < cc.SyncLevelL;
            if ((above || below) && firstDecisive == n)
                firstDecisive = i;
            // With levels -1 and 1, the first block's samples 0.2, 1.5, 0.3, -0.5, -1.2, 0 give 1,
            // 1, 1, 1, 0, 0 and firstDecisive 1. In a later block the leading 0.2 would give 0
            // until carryComparators() sets it.
            state = above ? true : below ? false : state;
            s.comp[ch][size_t(i)] = state;
        }
        edge.firstDecisive[ch] = firstDecisive;
        edge.endState[ch] = state;
    }
    for (int ch = 0; ch < 2; ++ch) {
        if (!L.en[ch])
            continue;
        if (L.dbm[ch] == KVZ7_DATABIT_ZERO)
            continue; // no bits: the words take 0
        s.bits[ch].assign(size_t(n), 0);
        switch (L.dbm[ch]) {
        case KVZ7_DATABIT_SYNC_IN:
            for (int64_t i = 0; i < n; ++i)
                s.bits[ch][size_t(i)] = syncIn.level(double(n0 + i) / fs);
            break;
        // The bit follows the comparator named by the mode, not the channel carrying it, so either
        // channel can show either comparator. The input loop above made comp for both channels
        // before this one reads it.
        case KVZ7_DATABIT_CH1: s.bits[ch] = s.comp[0]; break;
        case KVZ7_DATABIT_CH2: s.bits[ch] = s.comp[1]; break;
        case KVZ7_DATABIT_EVENT:
            // The bit is set from the trigger sample on: a frame starting at 1000 with its trigger
            // at 1100 has 100 clear samples first.
            for (int64_t i = 0; i < n; ++i)
                s.bits[ch][size_t(i)] = n0 + i >= f.trigger;
            break;
        default: break;
        }
    }
    uint32_t *w = f.words.data() + size_t(b) * L.perSample;
    if (L.test) {
        for (int64_t i = 0; i < n; ++i) {
            w[i] = kvzw::testWord(counter, code[0][i]);
            counter = kvzw::nextCounter(counter);
            // With a full first block the word at 8192 is followed by a value two higher. Only
            // block 0 skips, as plan() counted on.
            if (f.breakCounter && b == 0 && i == n / 2)
                counter = kvzw::nextCounter(counter); // one value skipped
        }
        return;
    }
    const uint8_t *bits[2];
    for (int ch = 0; ch < 2; ++ch)
        bits[ch] = L.dbm[ch] == KVZ7_DATABIT_ZERO ? nullptr : s.bits[ch].data();
    auto bitAt = [&](int ch, int64_t i) { return bits[ch] ? unsigned(bits[ch][size_t(i)]) : 0u; };
    if (L.en[0] && L.en[1]) {
        if (VectorKernels::active()) {
            VectorKernels::sampleWordPairs(code[0], bits[0], code[1], bits[1], size_t(n), w);
            return;
        }
        for (int64_t i = 0; i < n; ++i) {
            w[2 * i] = kvzw::sampleWord(code[0][i], 0, bitAt(0, i));
            w[2 * i + 1] = kvzw::sampleWord(code[1][i], 1, bitAt(1, i));
        }
    } else {
        // Outside test mode at least one channel must be enabled, as Module::checkConfig()
        // demands; otherwise code[1] would be null here.
        const unsigned ch = L.en[0] ? 0 : 1;
        if (VectorKernels::active()) {
            VectorKernels::sampleWords(code[ch], bits[ch], ch, size_t(n), w);
            return;
        }
        for (int64_t i = 0; i < n; ++i)
            w[i] = kvzw::sampleWord(code[ch][i], ch, bitAt(int(ch), i));
    }
}

} // namespace emu
