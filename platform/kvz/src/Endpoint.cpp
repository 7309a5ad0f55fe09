/*
 * Picks the crate server's port: the digits after the loopback prefix in the environment override,
 * or the caller's default when that is absent or malformed.
 */
#include "Endpoint.h"

#include "kvzapi.h"

#include <cstdlib>
#include <cstring>

namespace kvz {

uint16_t serverPort(uint16_t defaultPort)
{
    const char *env = std::getenv(KVZ_SERVER_ENDPOINT_ENV);
    static const char prefix[] = "127.0.0.1:";
    if (!env || std::strncmp(env, prefix, sizeof prefix - 1) != 0)
        return defaultPort;
    const char *p = env + sizeof prefix - 1;
    if (*p == '\0')
        return defaultPort;
    unsigned long port = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return defaultPort;
        port = port * 10 + unsigned(*p - '0');
        // Checked after each digit, so a long digit string cannot overflow port.
        if (port > 65535)
            return defaultPort;
    }
    return port == 0 ? defaultPort : uint16_t(port);
}

} // namespace kvz
