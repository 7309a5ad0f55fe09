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
    return 0;
}
