#include "ChannelSplit.h"

#include "NQInputRange.h"

#include <cmath>

namespace {
constexpr quint32 FlagTestMode = 0x100;
constexpr quint32 TestCounterMax = 63948;
} // namespace

bool ChannelSplit::testMode(const TKVZ7_CONFIG &cfg)
{
    return cfg.Flags & FlagTestMode;
}

qint64 ChannelSplit::frameBytes(const TKVZ7_CONFIG &cfg)
{
    // Two arrays (data, din) of FrameSize doubles per channel; in test mode the first channel's
    // two arrays hold twice as many and the second has none: the same bytes.
    return qint64(4) * cfg.FrameSize * qint64(sizeof(double));
}

bool ChannelSplit::counterMismatch(const quint32 *words, qint32 count)
{
    bool mismatch = false;
    for (qint32 i = 1; i < count; ++i) {
        const quint32 prev = words[i - 1] >> 16;
        const quint32 expected = prev >= TestCounterMax ? 0 : prev + 1;
        if ((words[i] >> 16) != expected)
            mismatch = true;
    }
    return mismatch;
}

void ChannelSplit::stamp(NQChFrameParams rec[2], const ReceivedFrame &frame, const NQModuleId &module,
                         quint64 number)
{
    const TKVZ7_CONFIG &cfg = frame.cfg.config;
    const double f = frame.cfg.adcFreq;
    const double dt = f > 0.0 && std::isfinite(f) ? 1.0 / f : 0.0;
    for (int ch = 0; ch < 2; ++ch) {
        NQChFrameParams &r = rec[ch];
        r.ch = ch;
        r.module = module;
        r.frame_number = number;
        r.time_ns = frame.timeNs;
        r.mono_ns = frame.monoNs;
        r.dt = dt;
        r.range = cfg.Channels[ch].Range;
        r.full_scale_v = nqRangeFullScale(r.range);
        r.mode = cfg.Channels[ch].Mode;
        r.proc_flags = frame.procFlags;
        r.frame_result = frame.status.Result;
        r.frame_flags = frame.status.Flags;
    }
}

void ChannelSplit::fill(NQChFrameParams rec[2], const ReceivedFrame &frame,
                        const std::shared_ptr<const void> &ticket)
{
    const qsizetype frameSize = frame.cfg.config.FrameSize;
    if (testMode(frame.cfg.config)) {
        rec[0].data = NQFrameArray(2 * frameSize, ticket);
        rec[0].din = NQFrameArray(2 * frameSize, ticket);
    } else {
        for (int ch = 0; ch < 2; ++ch) {
            rec[ch].data = NQFrameArray(frameSize, ticket);
            rec[ch].din = NQFrameArray(frameSize, ticket);
        }
    }
    for (qint32 i = 0; i < frame.count; ++i) {
        const quint8 ch = frame.info[i].Channel;
        if (ch > 1)
            continue; // not a channel of this module
        NQChFrameParams &r = rec[ch];
        if (r.size >= r.data.count())
            continue; // more samples than the configured frame holds
        r.data[r.size] = frame.values[i];
        r.din[r.size] = (frame.info[i].DataBit & 1) ? 1.0 : 0.0;
        ++r.size;
    }
}

void ChannelSplit::thin(NQChFrameParams rec[2], const std::shared_ptr<const void> &ticket)
{
    rec[0].din = NQFrameArray(1, ticket);
}
