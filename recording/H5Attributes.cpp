/*
 * Writes and reads single-value attributes through the owning H5Id wrappers, so that every early
 * return closes what was opened. The write() overloads choose a file type and a memory type and
 * leave the work to writeScalar(). The numeric readers share readNumber(), while readText() has
 * separate paths for variable and fixed length strings.
 */
#include "H5Attributes.h"

#include "H5Error.h"
#include "H5Id.h"

#include <QByteArray>

#include <vector>

namespace H5Attributes {

namespace {

bool writeScalar(hid_t loc, const char *name, hid_t fileType, hid_t memType, const void *value)
{
    H5Attr attr;
    // An existing attribute is opened and keeps the type it has in the file; fileType matters only
    // when it is created.
    if (H5Aexists(loc, name) > 0) {
        attr = H5Attr(H5Aopen(loc, name, H5P_DEFAULT));
    } else {
        H5Space space(H5Screate(H5S_SCALAR));
        if (!space.isValid())
            return false;
        attr = H5Attr(H5Acreate2(loc, name, fileType, space.id(), H5P_DEFAULT, H5P_DEFAULT));
    }
    // The error text is saved before the return, because closing attr is an HDF5 call of its own.
    const bool ok = attr.isValid() && H5Awrite(attr.id(), memType, value) >= 0;
    if (!ok)
        H5Error::capture();
    return ok;
}

H5Type utf8Text()
{
    // The predefined type cannot be changed, so a copy is adjusted; the caller owns it.
    H5Type type(H5Tcopy(H5T_C_S1));
    if (type.isValid() && (H5Tset_size(type.id(), H5T_VARIABLE) < 0
                           || H5Tset_cset(type.id(), H5T_CSET_UTF8) < 0))
        type.reset();
    return type;
}

template <typename T>
std::optional<T> readNumber(hid_t loc, const char *name, hid_t memType)
{
    if (H5Aexists(loc, name) <= 0)
        return std::nullopt;
    H5Attr attr(H5Aopen(loc, name, H5P_DEFAULT));
    if (!attr.isValid())
        return std::nullopt;
    H5Type type(H5Aget_type(attr.id()));
    const H5T_class_t cls = H5Tget_class(type.id());
    H5Space space(H5Aget_space(attr.id()));
    // Text is refused by its class. More than one element is refused because value has room for
    // one; an array of exactly one element passes.
    if ((cls != H5T_INTEGER && cls != H5T_FLOAT) || H5Sget_simple_extent_npoints(space.id()) != 1)
        return std::nullopt;
    T value{};
    if (H5Aread(attr.id(), memType, &value) < 0)
        return std::nullopt;
    return value;
}

} // namespace

bool write(hid_t loc, const char *name, const QString &text)
{
    const H5Type type = utf8Text();
    const QByteArray utf8 = text.toUtf8();
    // For a variable-length string HDF5 expects the address of a char pointer, hence &data below;
    // utf8 must live until the write is done.
    const char *data = utf8.constData();
    return type.isValid() && writeScalar(loc, name, type.id(), type.id(), &data);
}

// The file types are fixed to little-endian while the memory types are native, so HDF5 converts
// where the two differ.
bool write(hid_t loc, const char *name, uint8_t v) { return writeScalar(loc, name, H5T_STD_U8LE, H5T_NATIVE_UINT8, &v); }
bool write(hid_t loc, const char *name, uint16_t v) { return writeScalar(loc, name, H5T_STD_U16LE, H5T_NATIVE_UINT16, &v); }
bool write(hid_t loc, const char *name, uint32_t v) { return writeScalar(loc, name, H5T_STD_U32LE, H5T_NATIVE_UINT32, &v); }
bool write(hid_t loc, const char *name, int32_t v) { return writeScalar(loc, name, H5T_STD_I32LE, H5T_NATIVE_INT32, &v); }
bool write(hid_t loc, const char *name, uint64_t v) { return writeScalar(loc, name, H5T_STD_U64LE, H5T_NATIVE_UINT64, &v); }
bool write(hid_t loc, const char *name, int64_t v) { return writeScalar(loc, name, H5T_STD_I64LE, H5T_NATIVE_INT64, &v); }
bool write(hid_t loc, const char *name, double v) { return writeScalar(loc, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &v); }

bool exists(hid_t loc, const char *name)
{
    return H5Aexists(loc, name) > 0;
}

std::optional<int64_t> readInt(hid_t loc, const char *name) { return readNumber<int64_t>(loc, name, H5T_NATIVE_INT64); }
std::optional<uint64_t> readUInt(hid_t loc, const char *name) { return readNumber<uint64_t>(loc, name, H5T_NATIVE_UINT64); }
std::optional<double> readDouble(hid_t loc, const char *name) { return readNumber<double>(loc, name, H5T_NATIVE_DOUBLE); }

std::optional<QString> readText(hid_t loc, const char *name)
{
    if (H5Aexists(loc, name) <= 0)
        return std::nullopt;
    H5Attr attr(H5Aopen(loc, name, H5P_DEFAULT));
    if (!attr.isValid())
        return std::nullopt;
    H5Type fileType(H5Aget_type(attr.id()));
    H5Space space(H5Aget_space(attr.id()));
    if (H5Tget_class(fileType.id()) != H5T_STRING || H5Sget_simple_extent_npoints(space.id()) != 1)
        return std::nullopt;
    if (H5Tis_variable_str(fileType.id()) > 0) {
        H5Type mem = utf8Text();
        char *text = nullptr;
        // HDF5 allocates the text itself and stores its address, so it must be given back with
        // H5free_memory().
        if (H5Aread(attr.id(), mem.id(), &text) < 0)
            return std::nullopt;
        QString result = QString::fromUtf8(text ? text : "");
        H5free_memory(text);
        return result;
    }
    const size_t size = H5Tget_size(fileType.id());
    // A fixed-length string may fill its size without a terminator: four characters in size 4 need
    // the fifth, zero byte here.
    std::vector<char> buffer(size + 1, '\0');
    H5Type mem(H5Tcopy(fileType.id()));
    if (H5Aread(attr.id(), mem.id(), buffer.data()) < 0)
        return std::nullopt;
    return QString::fromUtf8(buffer.data());
}

} // namespace H5Attributes
