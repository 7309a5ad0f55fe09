#pragma once

#include <hdf5.h>

#include <QString>

#include <cstdint>
#include <optional>

// Scalar attributes of an HDF5 object (file root, group or dataset). Numbers keep their C type in the
// file (uint8 stays uint8, double stays float64); text is variable-length UTF-8, which h5py reads as
// str and MATLAB's h5readatt as char. Writing an existing attribute overwrites its value (allowed
// while the file is open for single-writer/multiple-reader access; creating one is not).
// Every call returns true on success; the reason of a failure is on the HDF5 error stack.
namespace H5Attributes {

bool write(hid_t loc, const char *name, const QString &text);
bool write(hid_t loc, const char *name, uint8_t value);
bool write(hid_t loc, const char *name, uint16_t value);
bool write(hid_t loc, const char *name, uint32_t value);
bool write(hid_t loc, const char *name, int32_t value);
bool write(hid_t loc, const char *name, uint64_t value);
bool write(hid_t loc, const char *name, int64_t value);
bool write(hid_t loc, const char *name, double value);

bool exists(hid_t loc, const char *name);
// Read any integer / floating attribute converted to the asked type; text of fixed or variable
// length. nullopt when missing or of the wrong class.
std::optional<int64_t> readInt(hid_t loc, const char *name);
std::optional<uint64_t> readUInt(hid_t loc, const char *name);
std::optional<double> readDouble(hid_t loc, const char *name);
std::optional<QString> readText(hid_t loc, const char *name);

} // namespace H5Attributes
