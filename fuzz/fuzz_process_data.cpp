// libFuzzer target: KVZ7_ProcessData on arbitrary words with a configuration, offsets and
// flags taken from the input. It must never write beyond *size values, report more samples
// than words, or return a value outside the converter's full scale.
#include "kvz7api.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    TKVZ7 h;
    KVZ7_Init(&h);
    const uint8_t opts = data[0];
    h.Config.Channels[0].Range = data[1] % 8; // also out-of-list ranges
    h.Config.Channels[1].Range = data[2] % 8;
    h.Config.Flags = (opts & 0x10) ? KVZ7_FLAG_TEST_MODE : 0;
    h.ZeroOffset[0] = int8_t(data[3]) / 4.0;
    h.ZeroOffset[1] = int8_t(data[4]) / 4.0;
    h.AdcFreq = (data[5] % 4 == 0) ? 0.0 : 10e6 / (1 + data[5]); // 0: no rate known
    const uint32_t flags = opts & 0x7;
    const bool withStatus = (opts & 0x8) != 0;
    const size_t n = (size - 8) / 4;
    std::vector<uint32_t> words(n);
    if (n)
        std::memcpy(words.data(), data + 8, n * 4);
    if (data[6] & 1) {
        // Mostly valid sample words, so that long runs of them take the block path.
        for (uint32_t &w : words) {
            if ((w & 0xFF000000u) == 0xFF000000u)
                continue; // keep the odd status-like word
            const int32_t code = int32_t(int16_t(uint16_t(w))) % 13001;
            w = 0xA5000000u | (w & 0x00030000u) | (uint32_t(code) & 0xFFFFu);
        }
    }
    // One guard element beyond the samples shows a write past the end.
    std::vector<double> values(n + 1, 12345.0);
    std::vector<TKVZ7_DATA_INFO> info(n + 1, TKVZ7_DATA_INFO{0xAB, 0xAB, {0xAB, 0xAB}});
    TKVZ7_FRAME_STATUS status{};
    int32_t count = int32_t(n);
    const int32_t rc = KVZ7_ProcessData(&h, words.data(), values.data(), &count, flags, withStatus ? &status : nullptr,
                                        info.data());
    if (count < 0 || size_t(count) > n)
        std::abort();
    if (values[n] != 12345.0 || info[n].DataBit != 0xAB)
        std::abort();
    if (rc == KVZ7_OK) {
        for (int32_t i = 0; i < count; ++i) {
            if (info[size_t(i)].Channel > 1 || info[size_t(i)].DataBit > 1 || !std::isfinite(values[size_t(i)]))
                std::abort();
            // Codes stay within full scale (plus the offset and the correction's overshoot).
            const double limit = (flags & KVZ7_PROC_VOLTS) ? 10.0 * 2 : 13000.0 * 2;
            if (std::fabs(values[size_t(i)]) > limit)
                std::abort();
        }
    }
    // Without the response correction every sample depends on its word alone: converting the
    // words one call each (never the block path) must give the same values bit for bit.
    if (rc == KVZ7_OK && !(flags & KVZ7_PROC_AFC)) {
        for (int32_t i = 0; i < count; ++i) {
            double v = 0;
            TKVZ7_DATA_INFO one{};
            int32_t sz = 1;
            if (KVZ7_ProcessData(&h, &words[size_t(i)], &v, &sz, flags, nullptr, &one) != KVZ7_OK || sz != 1 ||
                std::memcmp(&v, &values[size_t(i)], sizeof v) != 0 || one.Channel != info[size_t(i)].Channel ||
                one.DataBit != info[size_t(i)].DataBit)
                std::abort();
        }
    }
    return 0;
}
