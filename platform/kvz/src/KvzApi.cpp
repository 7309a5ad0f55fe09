// kvzapi: crate server connections. Each open handle owns one TCP connection; calls are
// synchronous request/reply exchanges bounded by KVZ_REPLY_TIMEOUT_MS.
#include "kvzapi.h"

#include "Endpoint.h"
#include "ErrorText.h"
#include "HandleRegistry.h"
#include "Protocol.h"
#include "Socket.h"

#include <cstring>

namespace {

constexpr uint16_t kMagic = 0x4B5A; // "KZ"

// The socket helpers' codes are returned to the caller as they are.
static_assert(kvzp::kUnreachable == KVZ_ERR_SERVER_UNREACHABLE && kvzp::kConnectionLost == KVZ_ERR_CONNECTION_LOST &&
              kvzp::kTimeout == KVZ_ERR_TIMEOUT && kvzp::kMalformed == KVZ_ERR_MALFORMED_MESSAGE &&
              kvzp::kProtocol == KVZ_ERR_PROTOCOL && kvzp::kOutOfMemory == KVZ_ERR_OUT_OF_MEMORY);

struct Connection
{
    int fd = -1;
    bool server = false; // "#SERVER_CONTROL" rather than a crate
    uint32_t nextId = 1;
};

// Handles carry only a connection number; the connections live here.
kvz::HandleRegistry<Connection> registry;

// Sends a request (its id taken from c) and reads its reply; closes nothing. The reply's status
// is returned and its payload left in `payload` (status included).
int32_t exchange(Connection &c, uint16_t type, const kvzp::PayloadWriter &request,
                 std::vector<uint8_t> &payload)
{
    return kvzp::exchange(c.fd, type, c.nextId++, request.payload(), payload, int(KVZ_REPLY_TIMEOUT_MS));
}

// KVZ_OK for a handle KVZ_Init has prepared, otherwise the code of what is wrong with it.
int32_t checkHandle(const TKVZ *kvz)
{
    if (!kvz)
        return KVZ_ERR_BAD_ARGUMENT;
    if (kvz->Magic != kMagic)
        return KVZ_ERR_NOT_INITIALISED;
    return KVZ_OK;
}

// Runs f on a copy of an open handle's connection; the lock guards only the map, never the
// exchange (a handle is used by one thread at a time, so its socket has one user).
template <typename F>
int32_t withConnection(TKVZ *kvz, F f)
{
    if (const int32_t rc = checkHandle(kvz); rc != KVZ_OK)
        return rc;
    Connection c;
    if (!registry.visit(kvz->Session, [&](Connection &stored) {
            c = stored;
            stored.nextId++;
        }))
        return KVZ_ERR_NOT_OPEN;
    return f(c);
}

} // namespace

extern "C" {

int32_t KVZ_Init(TKVZ *kvz)
{
    if (!kvz)
        return KVZ_ERR_BAD_ARGUMENT;
    std::memset(kvz, 0, sizeof *kvz);
    kvz->Magic = kMagic;
    kvz->ServerIp = KVZ_DEFAULT_SERVER_IP;
    kvz->ServerPort = kvz::serverPort(KVZ_DEFAULT_SERVER_PORT);
    return KVZ_OK;
}

int32_t KVZ_Open(TKVZ *kvz)
{
    if (const int32_t rc = checkHandle(kvz); rc != KVZ_OK)
        return rc;
    if (registry.contains(kvz->Session))
        return KVZ_ERR_ALREADY_OPEN;
    std::string serial;
    if (!kvzp::serialFromField(reinterpret_cast<const uint8_t *>(kvz->CrateSerial), serial) ||
        serial.empty() || kvz->Channel != 0 || kvz->ServerIp != KVZ_DEFAULT_SERVER_IP)
        return KVZ_ERR_BAD_ARGUMENT;

    Connection c;
    c.server = serial == KVZ_SERVER_CONTROL_SERIAL;
    int32_t rc = kvzp::connectLoopback(kvz->ServerPort, int(KVZ_REPLY_TIMEOUT_MS), c.fd);
    if (rc != kvzp::kOk)
        return rc;
    std::vector<uint8_t> payload;
    if (c.server)
        rc = exchange(c, kvzp::OpenServer, kvzp::PayloadWriter().u32(kvzp::kVersion), payload);
    else
        rc = exchange(c, kvzp::OpenCrate, kvzp::PayloadWriter().u32(kvzp::kVersion).serial(serial.c_str()),
                      payload);
    if (rc != KVZ_OK) {
        kvzp::closeSocket(c.fd);
        return rc;
    }
    kvz->Session = registry.add(c);
    return KVZ_OK;
}

int32_t KVZ_Close(TKVZ *kvz)
{
    if (const int32_t rc = checkHandle(kvz); rc != KVZ_OK)
        return rc;
    Connection c;
    if (!registry.take(kvz->Session, c))
        return KVZ_ERR_NOT_OPEN;
    kvz->Session = 0;
    kvzp::closeSocket(c.fd);
    return KVZ_OK;
}

int32_t KVZ_GetCrates(TKVZ *kvz, char crates[KVZ_MAX_CRATES][KVZ_SERIAL_LEN])
{
    return withConnection(kvz, [&](Connection &c) -> int32_t {
        if (!crates || !c.server)
            return KVZ_ERR_BAD_ARGUMENT;
        std::vector<uint8_t> payload;
        const int32_t rc = exchange(c, kvzp::ListCrates, {}, payload);
        if (rc != KVZ_OK)
            return rc;
        // Count and serials were checked by the parser.
        kvzp::Reader r = kvzp::replyFields(payload);
        const uint32_t count = r.u32();
        std::memset(crates, 0, KVZ_MAX_CRATES * KVZ_SERIAL_LEN);
        for (uint32_t i = 0; i < count && i < KVZ_MAX_CRATES; ++i)
            r.bytes(crates[i], KVZ_SERIAL_LEN);
        return KVZ_OK;
    });
}

namespace {

int32_t crateInfo(TKVZ *kvz, TKVZ_CRATE_INFO *info, uint16_t *modules)
{
    return withConnection(kvz, [&](Connection &c) -> int32_t {
        if (c.server)
            return KVZ_ERR_BAD_ARGUMENT;
        std::vector<uint8_t> payload;
        const int32_t rc = exchange(c, kvzp::CrateInfo, {}, payload);
        if (rc != KVZ_OK)
            return rc;
        kvzp::Reader r = kvzp::replyFields(payload);
        const uint8_t type = r.u8();
        const uint8_t slots = r.u8();
        r.u16();
        if (info) {
            std::memset(info, 0, sizeof *info);
            info->CrateType = type;
            info->SlotCount = slots;
            info->ServerVersion = kvzp::kVersion;
            std::memcpy(info->CrateSerial, kvz->CrateSerial, KVZ_SERIAL_LEN);
            info->CrateSerial[KVZ_SERIAL_LEN - 1] = '\0';
        }
        for (int i = 0; i < KVZ_SLOTS; ++i) {
            const uint16_t code = r.u16();
            if (modules)
                modules[i] = code;
        }
        return KVZ_OK;
    });
}

} // namespace

int32_t KVZ_GetCrateInfo(TKVZ *kvz, TKVZ_CRATE_INFO *info)
{
    if (!info)
        return KVZ_ERR_BAD_ARGUMENT;
    return crateInfo(kvz, info, nullptr);
}

int32_t KVZ_GetCrateModules(TKVZ *kvz, uint16_t modules[KVZ_SLOTS])
{
    if (!modules)
        return KVZ_ERR_BAD_ARGUMENT;
    return crateInfo(kvz, nullptr, modules);
}

const char *KVZ_GetErrorString(int32_t code) { return kvz::errorText(code); }

} // extern "C"
