#pragma once

#include <hdf5.h>

#include <utility>

// One HDF5 identifier that closes itself with the call of its kind (file, group, dataset, ...).
// Move-only; an invalid identifier (negative) closes nothing. Failures are status codes: a call that
// returns a negative hid_t gives an invalid H5Id, which the caller checks with isValid().
template <herr_t (*Close)(hid_t)>
class H5Id
{
public:
    H5Id() = default;
    explicit H5Id(hid_t id) : value(id) {}
    ~H5Id() { reset(); }
    H5Id(const H5Id &) = delete;
    H5Id &operator=(const H5Id &) = delete;
    H5Id(H5Id &&other) noexcept : value(std::exchange(other.value, H5I_INVALID_HID)) {}
    H5Id &operator=(H5Id &&other) noexcept
    {
        if (this != &other) {
            reset();
            value = std::exchange(other.value, H5I_INVALID_HID);
        }
        return *this;
    }

    hid_t id() const { return value; }
    bool isValid() const { return value >= 0; }

    // Closes the identifier now; returns the close call's status (0 when there was nothing to close).
    herr_t reset()
    {
        herr_t rc = 0;
        if (value >= 0)
            rc = Close(value);
        value = H5I_INVALID_HID;
        return rc;
    }

private:
    hid_t value = H5I_INVALID_HID;
};

using H5File = H5Id<H5Fclose>;
using H5Group = H5Id<H5Gclose>;
using H5Dataset = H5Id<H5Dclose>;
using H5Space = H5Id<H5Sclose>;
using H5Type = H5Id<H5Tclose>;
using H5Plist = H5Id<H5Pclose>;
using H5Attr = H5Id<H5Aclose>;
