#pragma once
// KVZ7 FPGA firmware image (*.rbf as shipped for this module):
//   0  char[8] "KVZ7RBF\0" | 8 u16 FPGA version | 10 u16 0 | 12 u32 body size n
//   16 body (n bytes)      | 16 + n u32 CRC-32 of bytes 0 .. 16 + n - 1
// All little-endian.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvzp {

constexpr size_t kFirmwareHeader = 16;
constexpr size_t kFirmwareMinSize = kFirmwareHeader + 4;

// Checks an image; on success version gets its FPGA version.
bool checkFirmwareImage(const uint8_t *data, size_t len, uint16_t &version);
// Builds a valid image of the given version with a body of n bytes (deterministic filler).
std::vector<uint8_t> makeFirmwareImage(uint16_t version, uint32_t bodySize);

} // namespace kvzp
