#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvz {

// File name of the firmware image shipped with the library.
constexpr const char *kDefaultFirmwareName = "kvz7_fpga.rbf";

// The shipped image: kvz7_fpga.rbf in the directory of the library file itself.
std::string defaultFirmwarePath();

// Reads and checks a firmware image: KVZ7_OK, KVZ7_ERR_FPGA_FILE_MISSING,
// KVZ7_ERR_FPGA_FILE_UNREADABLE, KVZ7_ERR_FPGA_FILE_INVALID, KVZ7_ERR_OUT_OF_MEMORY.
int32_t readFirmwareFile(const std::string &path, std::vector<uint8_t> &image, uint16_t &version);

} // namespace kvz
