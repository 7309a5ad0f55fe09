#include "FrameBuilder.h"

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
constexpr uint32_t kDataBit = 1u << 16;

} // namespace

struct FrameBuilder::Layout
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
struct FrameBuilder::BlockEdge
{
    int64_t firstDecisive[2] = {0, 0}; // first sample above the upper or below the lower level
    bool endState[2] = {false, false}; // comparator after the block's last sample
};

struct FrameBuilder::Scratch
{
    std::vector<double> v[2];
    std::vector<int32_t> code[2];
    std::vector<uint8_t> bits[2], comp[2];
};

FrameBuilder::FrameBuilder(const SignalSource (&s)[2], const ModuleSetup &ms, const SyncInput &si)
    : sources(s), setup(ms), syncIn(si)
{
}

void FrameBuilder::build(Frame &f, const TKVZ7_CONFIG &cfg, double fs, uint32_t &testCounter, unsigned threads) const
{
    Layout L;
    L.test = (cfg.Flags & KVZ7_FLAG_TEST_MODE) != 0;
    L.continuous = cfg.SyncMode == KVZ7_SYNC_CONTINUOUS && cfg.GroupMode != KVZ7_GROUP_SLAVE;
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
    f.words.resize(size_t(L.count) * L.perSample + (L.continuous ? 0 : 1));

    const int64_t blocks = (L.count + kBlock - 1) / kBlock;
    // The test counter at each block's first word (one value is skipped within block 0).
    std::vector<uint32_t> counters(static_cast<size_t>(blocks));
    uint32_t counter = testCounter;
    for (int64_t k = 0; k < blocks; ++k) {
        counters[size_t(k)] = counter;
        const int64_t n = std::min(kBlock, L.count - k * kBlock);
        if (L.test)
            counter = uint32_t((uint64_t(counter) + uint64_t(n) + (k == 0 && f.breakCounter ? 1 : 0)) %
                               (uint64_t(kvzw::kCounterMax) + 1));
    }
    std::vector<BlockEdge> edges(static_cast<size_t>(blocks));

    const unsigned workers = unsigned(std::clamp<int64_t>(int64_t(threads), 1, std::max<int64_t>(blocks, 1)));
    if (workers <= 1) {
        Scratch s;
        for (int64_t k = 0; k < blocks; ++k)
            buildBlock(f, cfg, fs, L, k, counters[size_t(k)], s, edges[size_t(k)]);
    } else {
        std::atomic<int64_t> next{0};
        auto run = [&] {
            Scratch s;
            for (int64_t k; (k = next.fetch_add(1)) < blocks;)
                buildBlock(f, cfg, fs, L, k, counters[size_t(k)], s, edges[size_t(k)]);
        };
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < workers; ++t)
            pool.emplace_back(run);
        run();
        for (std::thread &t : pool)
            t.join();
    }
    carryComparators(f, L, edges);
    if (L.test)
        testCounter = counter;
    if (!L.continuous)
        f.words[size_t(L.count) * L.perSample] = kvzw::statusWord(f.result, f.flags);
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
                for (int ch = 0; ch < 2; ++ch) {
                    if (!L.en[ch] || L.dbm[ch] != unsigned(KVZ7_DATABIT_CH1 + c))
                        continue;
                    const size_t stride = L.perSample, offset = L.perSample == 2 ? size_t(ch) : 0;
                    for (int64_t i = 0; i < edges[k].firstDecisive[c]; ++i)
                        f.words[size_t(first + i) * stride + offset] |= kDataBit;
                }
            }
            const bool decided = edges[k].firstDecisive[c] < std::min(kBlock, L.count - int64_t(k) * kBlock);
            state[c] = k == 0 || decided ? edges[k].endState[c] : state[c];
        }
    }
}

void FrameBuilder::buildBlock(Frame &f, const TKVZ7_CONFIG &cfg, double fs, const Layout &L, int64_t k,
                              uint32_t counter, Scratch &s, BlockEdge &edge) const
{
    const int64_t b = k * kBlock;
    const int64_t n = std::min(kBlock, L.count - b);
    const int64_t n0 = f.start + b;
    for (int ch = 0; ch < 2; ++ch) {
        if (!L.need[ch])
            continue;
        const TKVZ7_CHANNEL_CONFIG &cc = cfg.Channels[ch];
        s.v[ch].resize(size_t(n));
        sources[ch].volts(n0, size_t(n), fs, cc.Mode, s.v[ch].data());
        if (L.en[ch]) {
            s.code[ch].resize(size_t(n));
            SignalSource::codes(s.v[ch].data(), size_t(n), kvzw::kFullScale / kRangeVolts[cc.Range],
                                setup.zeroOffset[ch], setup.adcNoiseCodes, n0, 0x3000u + ch, s.code[ch].data());
        }
        // Comparator with hysteresis: set above the upper level, cleared below the lower. The
        // first block starts from its first sample against the middle of the two levels, later
        // ones from clear (mended by carryComparators when it was set).
        if (!L.watched[ch])
            continue;
        s.comp[ch].resize(size_t(n));
        bool state = b == 0 ? s.v[ch][0] > 0.5 * (cc.SyncLevelL + cc.SyncLevelH) : false;
        int64_t firstDecisive = n;
        for (int64_t i = 0; i < n; ++i) {
            const double x = s.v[ch][size_t(i)];
            const bool above = x > cc.SyncLevelH, below = x < cc.SyncLevelL;
            if ((above || below) && firstDecisive == n)
                firstDecisive = i;
            state = above ? true : below ? false : state;
            s.comp[ch][size_t(i)] = state;
        }
        edge.firstDecisive[ch] = firstDecisive;
        edge.endState[ch] = state;
    }
    for (int ch = 0; ch < 2; ++ch) {
        if (!L.en[ch])
            continue;
        s.bits[ch].assign(size_t(n), 0);
        switch (L.dbm[ch]) {
        case KVZ7_DATABIT_SYNC_IN:
            for (int64_t i = 0; i < n; ++i)
                s.bits[ch][size_t(i)] = syncIn.level(double(n0 + i) / fs);
            break;
        case KVZ7_DATABIT_CH1: s.bits[ch] = s.comp[0]; break;
        case KVZ7_DATABIT_CH2: s.bits[ch] = s.comp[1]; break;
        case KVZ7_DATABIT_EVENT:
            for (int64_t i = 0; i < n; ++i)
                s.bits[ch][size_t(i)] = n0 + i >= f.trigger;
            break;
        default: break;
        }
    }
    uint32_t *w = f.words.data() + size_t(b) * L.perSample;
    if (L.test) {
        for (int64_t i = 0; i < n; ++i) {
            w[i] = kvzw::testWord(counter, s.code[0][size_t(i)]);
            counter = kvzw::nextCounter(counter);
            if (f.breakCounter && b == 0 && i == n / 2)
                counter = kvzw::nextCounter(counter); // one value skipped
        }
    } else if (L.en[0] && L.en[1]) {
        for (int64_t i = 0; i < n; ++i) {
            w[2 * i] = kvzw::sampleWord(s.code[0][size_t(i)], 0, s.bits[0][size_t(i)]);
            w[2 * i + 1] = kvzw::sampleWord(s.code[1][size_t(i)], 1, s.bits[1][size_t(i)]);
        }
    } else {
        const unsigned ch = L.en[0] ? 0 : 1;
        for (int64_t i = 0; i < n; ++i)
            w[i] = kvzw::sampleWord(s.code[ch][size_t(i)], ch, s.bits[ch][size_t(i)]);
    }
}

} // namespace emu
