#include "FrameBuilder.h"

#include "WordFormat.h"

#include <algorithm>
#include <vector>

namespace emu {

namespace {
constexpr double kRangeVolts[5] = {10.0, 5.0, 2.0, 1.0, 0.5};
} // namespace

FrameBuilder::FrameBuilder(const SignalSource (&s)[2], const ModuleSetup &ms, const SyncInput &si)
    : sources(s), setup(ms), syncIn(si)
{
}

void FrameBuilder::build(Frame &f, const TKVZ7_CONFIG &cfg, double fs, uint32_t &testCounter) const
{
    const bool test = (cfg.Flags & KVZ7_FLAG_TEST_MODE) != 0;
    const bool continuous = cfg.SyncMode == KVZ7_SYNC_CONTINUOUS && cfg.GroupMode != KVZ7_GROUP_SLAVE;
    const int64_t base = int64_t(cfg.FrameSize) * (test ? 2 : 1);
    const int64_t count = std::max<int64_t>(0, base + f.sizeDelta);
    const bool en[2] = {test || cfg.Channels[0].Enabled != 0, !test && cfg.Channels[1].Enabled != 0};
    const unsigned dbm[2] = {test ? 0u : cfg.Channels[0].DataBitMode, test ? 0u : cfg.Channels[1].DataBitMode};
    // A channel's samples are needed when it is enabled or when a comparator bit watches it.
    bool need[2];
    for (int ch = 0; ch < 2; ++ch)
        need[ch] = en[ch] || (en[0] && dbm[0] == unsigned(KVZ7_DATABIT_CH1 + ch)) ||
                   (en[1] && dbm[1] == unsigned(KVZ7_DATABIT_CH1 + ch));
    const size_t perSample = size_t(en[0]) + size_t(en[1]);
    f.words.resize(size_t(count) * perSample + (continuous ? 0 : 1));
    size_t pos = 0;
    constexpr int64_t kBlock = 16384;
    std::vector<double> v[2];
    std::vector<int32_t> code[2];
    std::vector<uint8_t> bits[2], comp[2];
    bool state[2] = {false, false};
    for (int64_t b = 0; b < count; b += kBlock) {
        const int64_t n = std::min(kBlock, count - b);
        const int64_t n0 = f.start + b;
        for (int ch = 0; ch < 2; ++ch) {
            if (!need[ch])
                continue;
            const TKVZ7_CHANNEL_CONFIG &cc = cfg.Channels[ch];
            v[ch].resize(size_t(n));
            sources[ch].volts(n0, size_t(n), fs, cc.Mode, v[ch].data());
            if (en[ch]) {
                code[ch].resize(size_t(n));
                SignalSource::codes(v[ch].data(), size_t(n), kvzw::kFullScale / kRangeVolts[cc.Range],
                                    setup.zeroOffset[ch], setup.adcNoiseCodes, n0, 0x3000u + ch, code[ch].data());
            }
            // Comparator with hysteresis: set above the upper level, cleared below the lower.
            comp[ch].resize(size_t(n));
            if (b == 0)
                state[ch] = v[ch][0] > 0.5 * (cc.SyncLevelL + cc.SyncLevelH);
            for (int64_t i = 0; i < n; ++i) {
                const double x = v[ch][size_t(i)];
                state[ch] = x > cc.SyncLevelH ? true : x < cc.SyncLevelL ? false : state[ch];
                comp[ch][size_t(i)] = state[ch];
            }
        }
        for (int ch = 0; ch < 2; ++ch) {
            if (!en[ch])
                continue;
            bits[ch].assign(size_t(n), 0);
            switch (dbm[ch]) {
            case KVZ7_DATABIT_SYNC_IN:
                for (int64_t i = 0; i < n; ++i)
                    bits[ch][size_t(i)] = syncIn.level(double(n0 + i) / fs);
                break;
            case KVZ7_DATABIT_CH1: bits[ch] = comp[0]; break;
            case KVZ7_DATABIT_CH2: bits[ch] = comp[1]; break;
            case KVZ7_DATABIT_EVENT:
                for (int64_t i = 0; i < n; ++i)
                    bits[ch][size_t(i)] = n0 + i >= f.trigger;
                break;
            default: break;
            }
        }
        uint32_t *w = f.words.data() + pos;
        if (test) {
            for (int64_t i = 0; i < n; ++i) {
                w[i] = kvzw::testWord(testCounter, code[0][size_t(i)]);
                testCounter = kvzw::nextCounter(testCounter);
                if (f.breakCounter && b == 0 && i == n / 2)
                    testCounter = kvzw::nextCounter(testCounter); // one value skipped
            }
        } else if (en[0] && en[1]) {
            for (int64_t i = 0; i < n; ++i) {
                w[2 * i] = kvzw::sampleWord(code[0][size_t(i)], 0, bits[0][size_t(i)]);
                w[2 * i + 1] = kvzw::sampleWord(code[1][size_t(i)], 1, bits[1][size_t(i)]);
            }
        } else {
            const unsigned ch = en[0] ? 0 : 1;
            for (int64_t i = 0; i < n; ++i)
                w[i] = kvzw::sampleWord(code[ch][size_t(i)], ch, bits[ch][size_t(i)]);
        }
        pos += size_t(n) * perSample;
    }
    if (!continuous)
        f.words[pos] = kvzw::statusWord(f.result, f.flags);
}

} // namespace emu
