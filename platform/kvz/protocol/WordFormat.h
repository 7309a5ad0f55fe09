#pragma once
// Raw word format of KVZ7 frames, shared by the module emulation and the conversion.
//
// Sample word:   bits 31..24 tag 0xA5 | 23..18 zero | 17 channel | 16 data bit | 15..0 code (int16)
// Test mode:     bits 31..16 counter 0..63948       | 15..0 code of channel 1 (int16)
// Status word:   bits 31..24 0xFF | 23..8 frame Flags | 7..0 Result
// The upper 16 bits of a status word are at least 0xFF00, above every counter value, so a status
// word is recognised in test mode too. Codes lie within -13000..13000.

#include <cstdint>

namespace kvzw {

constexpr uint32_t kSampleTag = 0xA5u;
constexpr uint32_t kStatusTag = 0xFFu;
constexpr int32_t kFullScale = 13000;
constexpr uint32_t kCounterMax = 63948;

constexpr uint32_t sampleWord(int32_t code, unsigned channel, unsigned dataBit)
{
    return kSampleTag << 24 | (channel & 1u) << 17 | (dataBit & 1u) << 16 | (uint32_t(code) & 0xFFFFu);
}

constexpr uint32_t testWord(uint32_t counter, int32_t code)
{
    return (counter & 0xFFFFu) << 16 | (uint32_t(code) & 0xFFFFu);
}

constexpr uint32_t statusWord(uint8_t result, uint16_t flags)
{
    return kStatusTag << 24 | uint32_t(flags) << 8 | result;
}

constexpr bool isStatusWord(uint32_t w) { return (w >> 24) == kStatusTag; }
constexpr int32_t codeOf(uint32_t w) { return int16_t(uint16_t(w & 0xFFFFu)); }
constexpr bool codeValid(int32_t c) { return c >= -kFullScale && c <= kFullScale; }

constexpr bool isSampleWord(uint32_t w)
{
    return (w >> 24) == kSampleTag && (w & 0x00FC0000u) == 0 && codeValid(codeOf(w));
}

constexpr bool isTestWord(uint32_t w)
{
    return (w >> 16) <= kCounterMax && codeValid(codeOf(w));
}

constexpr uint32_t nextCounter(uint32_t c) { return c >= kCounterMax ? 0 : c + 1; }

} // namespace kvzw
