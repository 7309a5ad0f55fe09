/*
 * Checks and builds firmware images of one layout, in which the trailing CRC covers the header as
 * well as the body. The check bounds the length before it reads any field, and writes version only
 * once everything has passed.
 */
#include "FirmwareImage.h"

#include "Crc32.h"
#include "Protocol.h"

#include <cstring>

namespace kvzp {

namespace {
const char kImageMagic[8] = {'K', 'V', 'Z', '7', 'R', 'B', 'F', '\0'};
}

bool checkFirmwareImage(const uint8_t *data, size_t len, uint16_t &version)
{
    if (!data || len < kFirmwareMinSize || len > kMaxFpgaImage)
        return false;
    if (std::memcmp(data, kImageMagic, sizeof kImageMagic) != 0)
        return false;
    Reader r(data + 8, 8);
    const uint16_t v = r.u16();
    const uint16_t reserved = r.u16();
    const uint32_t body = r.u32();
    // The first length check keeps this subtraction from wrapping. A 120-byte image must state a
    // body of 100, which puts the CRC exactly in the last 4 bytes.
    if (reserved != 0 || v == 0 || body != len - kFirmwareMinSize)
        return false;
    Reader c(data + kFirmwareHeader + body, 4);
    if (c.u32() != crc32(data, kFirmwareHeader + body))
        return false;
    version = v;
    return true;
}

std::vector<uint8_t> makeFirmwareImage(uint16_t version, uint32_t bodySize)
{
    std::vector<uint8_t> img(kFirmwareHeader + bodySize + 4);
    std::memcpy(img.data(), kImageMagic, sizeof kImageMagic);
    img[8] = uint8_t(version);
    img[9] = uint8_t(version >> 8);
    img[12] = uint8_t(bodySize);
    img[13] = uint8_t(bodySize >> 8);
    img[14] = uint8_t(bodySize >> 16);
    img[15] = uint8_t(bodySize >> 24);
    // The version alters only the low 16 bits, so the xorshift state cannot start at zero, where
    // it would stay.
    uint32_t x = 0x12345678u ^ version;
    for (uint32_t i = 0; i < bodySize; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        img[kFirmwareHeader + i] = uint8_t(x);
    }
    const uint32_t crc = crc32(img.data(), kFirmwareHeader + bodySize);
    for (int i = 0; i < 4; ++i)
        img[kFirmwareHeader + bodySize + i] = uint8_t(crc >> (8 * i));
    return img;
}

} // namespace kvzp
