// kvzapi: crate server connections. Each open handle owns one TCP connection; calls are
// synchronous request/reply exchanges bounded by KVZ_REPLY_TIMEOUT_MS.
#include "kvzapi.h"

#include "Endpoint.h"
#include "ErrorText.h"
#include "Protocol.h"
#include "Socket.h"

#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr uint16_t kMagic = 0x4B5A; // "KZ"

struct Connection
{
    int fd = -1;
    bool server = false; // "#SERVER_CONTROL" rather than a crate
    uint32_t nextId = 1;
};

// Handles carry only a connection number; the connections live here, so that a stale or
// garbage handle can never reach freed memory.
std::mutex registryMutex;
std::map<uint32_t, Connection> registry;
uint32_t nextSession = 1;

// Sends a request and reads its reply; closes nothing. The reply's status is returned and its
// payload left in `payload` (status included).
int32_t exchange(Connection &c, kvzp::Writer &req, uint16_t type, std::vector<uint8_t> &payload)
{
    const auto &msg = req.finish();
    const uint32_t id = uint32_t(msg[12]) | uint32_t(msg[13]) << 8 | uint32_t(msg[14]) << 16 | uint32_t(msg[15]) << 24;
    int32_t rc = kvzp::sendAll(c.fd, msg.data(), msg.size());
    if (rc != kvzp::kOk)
        return rc;
    kvzp::Header h;
    rc = kvzp::readMessage(c.fd, h, payload, int(KVZ_REPLY_TIMEOUT_MS));
    if (rc != kvzp::kOk)
        return rc;
    if (h.type != (type | kvzp::ReplyBit) || h.id != id)
        return KVZ_ERR_PROTOCOL;
    kvzp::Reader r(payload.data(), payload.size());
    return r.i32();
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
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = registry.find(kvz->Session);
        if (kvz->Session == 0 || it == registry.end())
            return KVZ_ERR_NOT_OPEN;
        c = it->second;
        it->second.nextId++;
    }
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
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        if (kvz->Session != 0 && registry.count(kvz->Session))
            return KVZ_ERR_ALREADY_OPEN;
    }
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
    if (c.server) {
        kvzp::Writer req(kvzp::OpenServer, c.nextId++);
        req.u32(kvzp::kVersion);
        rc = exchange(c, req, kvzp::OpenServer, payload);
    } else {
        kvzp::Writer req(kvzp::OpenCrate, c.nextId++);
        req.u32(kvzp::kVersion).serial(serial.c_str());
        rc = exchange(c, req, kvzp::OpenCrate, payload);
    }
    if (rc != KVZ_OK) {
        kvzp::closeSocket(c.fd);
        return rc;
    }
    std::lock_guard<std::mutex> lock(registryMutex);
    uint32_t id = nextSession++;
    if (id == 0)
        id = nextSession++;
    registry[id] = c;
    kvz->Session = id;
    return KVZ_OK;
}

int32_t KVZ_Close(TKVZ *kvz)
{
    if (const int32_t rc = checkHandle(kvz); rc != KVZ_OK)
        return rc;
    Connection c;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = registry.find(kvz->Session);
        if (kvz->Session == 0 || it == registry.end())
            return KVZ_ERR_NOT_OPEN;
        c = it->second;
        registry.erase(it);
    }
    kvz->Session = 0;
    kvzp::closeSocket(c.fd);
    return KVZ_OK;
}

int32_t KVZ_GetCrates(TKVZ *kvz, char crates[KVZ_MAX_CRATES][KVZ_SERIAL_LEN])
{
    return withConnection(kvz, [&](Connection &c) -> int32_t {
        if (!crates || !c.server)
            return KVZ_ERR_BAD_ARGUMENT;
        kvzp::Writer req(kvzp::ListCrates, c.nextId);
        std::vector<uint8_t> payload;
        const int32_t rc = exchange(c, req, kvzp::ListCrates, payload);
        if (rc != KVZ_OK)
            return rc;
        // Count and serials were checked by the parser.
        kvzp::Reader r(payload.data() + 4, payload.size() - 4);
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
        kvzp::Writer req(kvzp::CrateInfo, c.nextId);
        std::vector<uint8_t> payload;
        const int32_t rc = exchange(c, req, kvzp::CrateInfo, payload);
        if (rc != KVZ_OK)
            return rc;
        kvzp::Reader r(payload.data() + 4, payload.size() - 4);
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
