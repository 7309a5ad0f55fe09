/*
 * Finds triggers as sample indices by keeping a cursor for each kind: the next frame period, the
 * next unscanned sample and the next SYNC IN period. collect() chooses one finder by SyncMode, and
 * that finder resumes from its own cursor, so calls should come with a nowS that does not go back.
 */
#include "TriggerSource.h"

#include <algorithm>
#include <cmath>

namespace emu {

namespace {
double framePeriod(const TKVZ7_CONFIG &cfg, double fs)
{
    return fs * (double(cfg.FrameFreqDiv) + 1.0) / KVZ7_FRAME_CLOCK_HZ;
}
} // namespace

// periodK is the first period strictly after the start: first = 1000 and period = 400 give
// floor(2.5) + 1 = 3, a trigger at 1200.
TriggerSource::TriggerSource(const SignalSource (&s)[2], const SyncInput &si, const TKVZ7_CONFIG &cfg, double rate,
                             int64_t first, double startSeconds)
    : sources(s), syncIn(si), fs(rate), startIdx(first), period(framePeriod(cfg, rate)),
      periodK(int64_t(std::floor(double(first) / period)) + 1), scanPos(first),
      syncK(int64_t(std::floor(startSeconds * si.frequency)))
{
}

void TriggerSource::reconfigure(const TKVZ7_CONFIG &cfg, int64_t nowS)
{
    const double p = framePeriod(cfg, fs);
    if (p != period) {
        period = p;
        periodK = int64_t(std::floor(double(nowS) / period)) + 1;
    }
}

void TriggerSource::collect(const TKVZ7_CONFIG &cfg, int64_t nowS, std::vector<int64_t> &triggers)
{
    switch (cfg.SyncMode) {
    case KVZ7_SYNC_PERIODIC:
        periodic(nowS, triggers);
        break;
    case KVZ7_SYNC_CH1_RISE:
    case KVZ7_SYNC_CH1_FALL:
    case KVZ7_SYNC_CH2_RISE:
    case KVZ7_SYNC_CH2_FALL:
        channelEdge(cfg, nowS, triggers);
        break;
    case KVZ7_SYNC_IN_RISE:
    case KVZ7_SYNC_IN_FALL:
        syncInEdge(cfg, nowS, triggers);
        break;
    default:
        break;
    }
}

void TriggerSource::periodic(int64_t nowS, std::vector<int64_t> &triggers)
{
    // The guard bounds one call; periods left over are found by the next one.
    for (int guard = 0; guard < 100000; ++guard) {
        // Multiplying by the period number, instead of adding up periods, keeps rounding errors
        // from accumulating.
        const int64_t s = int64_t(std::llround(double(periodK) * period));
        if (s >= nowS)
            break;
        triggers.push_back(s);
        ++periodK;
    }
}

void TriggerSource::channelEdge(const TKVZ7_CONFIG &cfg, int64_t nowS, std::vector<int64_t> &triggers)
{
    // Relies on both channel 1 modes being numbered no higher than KVZ7_SYNC_CH1_FALL.
    const int ch = cfg.SyncMode <= KVZ7_SYNC_CH1_FALL ? 0 : 1;
    const bool rising = cfg.SyncMode == KVZ7_SYNC_CH1_RISE || cfg.SyncMode == KVZ7_SYNC_CH2_RISE;
    const double lo = cfg.Channels[ch].SyncLevelL, hi = cfg.Channels[ch].SyncLevelH;
    // Scan at most one second of samples per pass; a long stall catches up in steps.
    const int64_t end = std::min(nowS, scanPos + int64_t(fs) + 1);
    while (scanPos < end) {
        const int64_t n = std::min<int64_t>(65536, end - scanPos);
        scan.resize(size_t(n));
        sources[ch].volts(scanPos, size_t(n), fs, cfg.Channels[ch].Mode, scan.data());
        for (int64_t i = 0; i < n; ++i) {
            const double x = scan[size_t(i)];
            // With levels -0.1 and 0.1, the rising sequence -0.2, 0, 0.3, 0.4 arms at the first
            // sample and fires once, at 0.3. edgeArmed persists between blocks and calls.
            if (rising ? x < lo : x > hi)
                edgeArmed = true;
            else if (edgeArmed && (rising ? x > hi : x < lo)) {
                edgeArmed = false;
                triggers.push_back(scanPos + i);
            }
        }
        scanPos += n;
    }
}

void TriggerSource::syncInEdge(const TKVZ7_CONFIG &cfg, int64_t nowS, std::vector<int64_t> &triggers)
{
    const double shift = cfg.SyncMode == KVZ7_SYNC_IN_RISE ? 0.0 : syncIn.duty;
    for (int guard = 0; guard < 100000; ++guard) {
        const double t = (double(syncK) + shift) / syncIn.frequency;
        const int64_t s = int64_t(std::ceil(t * fs));
        if (s >= nowS)
            break;
        // The first period may have begun before the run; its early edge is passed over.
        if (s >= startIdx)
            triggers.push_back(s);
        ++syncK;
    }
}

} // namespace emu
