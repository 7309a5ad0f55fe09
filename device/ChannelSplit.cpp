#include "ChannelSplit.h"

#include "FramePool.h"
#include "NQInputRange.h"

#include <algorithm>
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
    // Per channel FrameSize samples (doubles) and extra bits (bytes), and a spectrum of
    // FrameSize / 2 + 1 doubles; in test mode the first channel holds twice as many and the
    // second none: no more bytes.
    const qint64 frameSize = cfg.FrameSize;
    const qint64 samples = 2 * frameSize * qint64(sizeof(double) + sizeof(quint8));
    const qint64 spectra = 2 * (frameSize / 2 + 1) * qint64(sizeof(double));
    return samples + spectra;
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

bool ChannelSplit::fill(NQChFrameParams rec[2], const ReceivedFrame &frame,
                        const std::shared_ptr<const void> &ticket)
{
    const qsizetype frameSize = frame.cfg.config.FrameSize;
    const bool test = testMode(frame.cfg.config);
    const qsizetype capacity[2] = {test ? 2 * frameSize : frameSize, test ? 0 : frameSize};
    FrameValues *values = frame.values;
    if (!values || values->count() < frame.count)
        return false;
    // From the frame pool: the arrays of a frame as large as the last find their pages resident.
    FramePool &pool = FramePool::instance();
    std::shared_ptr<double[]> data1;
    std::shared_ptr<quint8[]> din[2];
    for (int ch = 0; ch < 2; ++ch) {
        if (capacity[ch] > 0 && !(din[ch] = pool.allocate<quint8>(capacity[ch])))
            return false;
    }
    if (capacity[1] > 0 && !(data1 = pool.allocate<double>(capacity[1])))
        return false;
    // The first channel's samples move to the front of the buffer: sample i goes to a place at
    // or before i, which has been read already.
    // Plain pointers in the loop: the byte stores of the bits may alias anything, so values read
    // through the records would be loaded again for every sample.
    double *const v = values->data();
    double *const out[2] = {v, data1.get()};
    quint8 *const bits[2] = {din[0].get(), din[1].get()};
    const TKVZ7_DATA_INFO *const info = frame.info;
    const qint32 count = frame.count;
    const qint32 cap[2] = {qint32(capacity[0]), qint32(capacity[1])};
    qint32 size[2] = {0, 0};
    // What lies beyond the first channel's array is given back as soon as it has been read, so
    // that the buffer shrinks while the second channel's array fills.
    constexpr qint32 DiscardStep = 1 << 18;
    qint64 kept = capacity[0];
    for (qint32 begin = 0; begin < count; begin += DiscardStep) {
        if (begin > kept) {
            values->discard(kept, begin);
            kept = begin;
        }
        const qint32 end = std::min(count, begin + DiscardStep);
        for (qint32 i = begin; i < end; ++i) {
            const quint8 ch = info[i].Channel;
            if (ch > 1 || size[ch] >= cap[ch])
                continue; // another module's channel, or more samples than the configured frame holds
            const qint32 k = size[ch]++;
            out[ch][k] = v[i];
            bits[ch][k] = info[i].DataBit & 1;
        }
    }
    std::shared_ptr<double[]> data0;
    if (capacity[0] > 0) {
        data0 = values->release(capacity[0]);
        if (!data0)
            return false;
    }
    std::shared_ptr<double[]> data[2] = {std::move(data0), std::move(data1)};
    for (int ch = 0; ch < 2; ++ch) {
        if (capacity[ch] < 1)
            continue;
        rec[ch].data = NQFrameArray(std::move(data[ch]), capacity[ch], ticket);
        rec[ch].din = NQFrameBits(std::move(din[ch]), capacity[ch], ticket);
        rec[ch].size = size[ch];
    }
    return true;
}

void ChannelSplit::thin(NQChFrameParams rec[2], const std::shared_ptr<const void> &ticket)
{
    rec[0].din = NQFrameBits(1, ticket);
}
