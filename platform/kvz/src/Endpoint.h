#pragma once

#include <cstdint>

namespace kvz {

// Port of the crate server: the KVZ_SERVER_ENDPOINT override ("127.0.0.1:PORT") when it is set
// and well-formed, else the given default.
uint16_t serverPort(uint16_t defaultPort);

} // namespace kvz
