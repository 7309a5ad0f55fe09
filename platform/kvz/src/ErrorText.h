#pragma once

#include <cstdint>

namespace kvz {

// NUL-terminated UTF-8 text of a status code of kvzapi / KVZ7API; never null, static storage.
const char *errorText(int32_t code);

} // namespace kvz
