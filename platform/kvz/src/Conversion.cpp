#include "Conversion.h"

#include "AfcEqualizer.h"
#include "WordFormat.h"

#include <cstring>
#include <memory>
#include <vector>

namespace kvz {

double rangeVolts(unsigned range)
{
    static const double volts[5] = {10.0, 5.0, 2.0, 1.0, 0.5};
    return range < 5 ? volts[range] : volts[0];
}

namespace {

constexpr uint16_t kKnownFrameFlags = KVZ7_FRAME_OVERLAP | KVZ7_FRAME_SYNC_SKIPPED | KVZ7_FRAME_HIST_SHORT;

// Per data thread: the equalizer of the last sampling frequency and the work arrays.
struct AfcCache
{
    std::unique_ptr<AfcEqualizer> eq;
    std::vector<double> channel, work;
};

void correctResponse(const ConversionSetup &setup, double *values, const TKVZ7_DATA_INFO *info,
                     int32_t count)
{
    thread_local AfcCache tls;
    AfcCache &cache = tls; // one look-up of the thread's cache, not one per sample
    if (!cache.eq || cache.eq->sampleRate() != setup.adcFreq)
        cache.eq = std::make_unique<AfcEqualizer>(setup.adcFreq);
    // Split the samples by channel, filter each run, put them back in place.
    size_t n1 = 0;
    for (int32_t i = 0; i < count; ++i)
        n1 += info[i].Channel;
    const size_t n0 = size_t(count) - n1;
    cache.channel.resize(size_t(count));
    double *c0 = cache.channel.data(), *c1 = c0 + n0;
    size_t k0 = 0, k1 = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (info[i].Channel)
            c1[k1++] = values[i];
        else
            c0[k0++] = values[i];
    }
    cache.eq->apply(c0, n0, cache.work);
    cache.eq->apply(c1, n1, cache.work);
    k0 = k1 = 0;
    for (int32_t i = 0; i < count; ++i)
        values[i] = info[i].Channel ? c1[k1++] : c0[k0++];
}

// The common case without per-word branches: whole blocks of valid sample words. Returns the
// index of the first word not converted (a block holding any other word is left to the caller).
int32_t convertSampleBlocks(const uint32_t *words, double *values, TKVZ7_DATA_INFO *info, int32_t n,
                            const double scale[2], const double add[2])
{
    constexpr int32_t kBlock = 64;
    int32_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        const uint32_t *w = words + i;
        bool valid = true;
        for (int32_t k = 0; k < kBlock; ++k)
            valid &= kvzw::isSampleWord(w[k]);
        if (!valid)
            break;
        double *v = values + i;
        uint32_t packed[kBlock];
        // A select per channel (no branch): the same values as the word-by-word path.
        const double s0 = scale[0], s1 = scale[1], a0 = add[0], a1 = add[1];
        for (int32_t k = 0; k < kBlock; ++k) {
            const bool ch = (w[k] >> 17) & 1u;
            const double code = double(int16_t(uint16_t(w[k])));
            v[k] = code * (ch ? s1 : s0) + (ch ? a1 : a0);
        }
        for (int32_t k = 0; k < kBlock; ++k) {
            // DataBit in byte 0, Channel in byte 1, zeros after (little-endian).
            packed[k] = ((w[k] >> 16) & 1u) | ((w[k] >> 9) & 0x100u);
        }
        std::memcpy(info + i, packed, sizeof packed);
    }
    return i;
}

} // namespace

int32_t convertFrame(const ConversionSetup &setup, const uint32_t *words, double *values,
                     int32_t *size, uint32_t flags, TKVZ7_FRAME_STATUS *status,
                     TKVZ7_DATA_INFO *info)
{
    if (!size || *size < 0 || (*size > 0 && (!words || !values || !info)))
        return KVZ7_ERR_BAD_ARGUMENT;
    const int32_t n = *size;
    const bool testMode = (setup.config.Flags & KVZ7_FLAG_TEST_MODE) != 0;
    // value = (code - offset) * scale, per channel, in one pass; the response correction is
    // linear, so it may follow the scaling.
    double scale[2] = {1.0, 1.0}, offset[2] = {0.0, 0.0};
    for (int ch = 0; ch < 2; ++ch) {
        if (flags & KVZ7_PROC_VOLTS)
            scale[ch] = rangeVolts(setup.config.Channels[ch].Range) / kvzw::kFullScale;
        if (flags & KVZ7_PROC_ZERO_OFFSET)
            offset[ch] = setup.zeroOffset[ch];
    }
    const double add[2] = {-offset[0] * scale[0], -offset[1] * scale[1]};

    int32_t count = n;
    bool statusSeen = false;
    int32_t rc = KVZ7_OK;
    int32_t i = 0;
    if (!testMode)
        i = convertSampleBlocks(words, values, info, n, scale, add);
    for (; i < n; ++i) {
        const uint32_t w = words[i];
        unsigned ch = 0, bit = 0;
        if (testMode ? kvzw::isTestWord(w) : kvzw::isSampleWord(w)) {
            if (!testMode) {
                ch = (w >> 17) & 1u;
                bit = (w >> 16) & 1u;
            }
            values[i] = double(kvzw::codeOf(w)) * scale[ch] + add[ch];
            // One 32-bit store: DataBit in byte 0, Channel in byte 1, zeros after (little-endian).
            const uint32_t packed = bit | ch << 8;
            std::memcpy(&info[i], &packed, sizeof packed);
            continue;
        }
        count = i;
        if (status && kvzw::isStatusWord(w)) {
            const uint8_t result = uint8_t(w & 0xFFu);
            const uint16_t fl = uint16_t((w >> 8) & 0xFFFFu);
            if (result > KVZ7_RESULT_TRUNCATED || (fl & ~kKnownFrameFlags) != 0) {
                rc = KVZ7_ERR_BAD_STATUS_WORD;
                break;
            }
            status->Result = result;
            status->Reserved = 0;
            status->Flags = fl;
            statusSeen = true;
            break;
        }
        rc = KVZ7_ERR_BAD_WORD;
        break;
    }
    *size = count;
    if (rc != KVZ7_OK)
        return rc;
    if (status && !statusSeen) {
        status->Result = KVZ7_RESULT_WRONG_SIZE;
        status->Reserved = 0;
        status->Flags = 0;
    }
    if (flags & KVZ7_PROC_AFC)
        correctResponse(setup, values, info, count);
    return KVZ7_OK;
}

} // namespace kvz
