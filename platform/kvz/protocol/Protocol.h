#pragma once
// Wire protocol between the client libraries and the crate server (little-endian, length-prefixed).
//
// Every message: a 16-byte header, then `length` payload bytes.
//   u32 magic 'KVZP' | u32 length | u16 type | u16 reserved (0) | u32 request id
// A reply has the type of its request with bit 0x8000 set and the request's id, and its payload
// starts with an i32 status. Asynchronous messages (0x4000 range) carry id 0.
// Each type has fixed limits on its payload length, checked from the header before any payload
// byte is allocated or read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvzp {

constexpr uint32_t kMagic = 0x505A564Bu; // "KVZP"
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
constexpr uint32_t kMaxDataWords = 65536;      // words in one data message
constexpr uint32_t kMaxFpgaChunk = 65536;      // firmware bytes in one message
constexpr uint32_t kMaxFpgaImage = 64u << 20;  // firmware image bytes
constexpr size_t kSerialLen = 16;
constexpr size_t kConfigSize = 312;

enum Type : uint16_t {
    OpenServer = 0x0001,  // u32 version
    OpenCrate = 0x0002,   // u32 version, char[16] serial
    ListCrates = 0x0003,  // -
    CrateInfo = 0x0004,   // -
    ModuleOpen = 0x0010,  // u32 version, char[16] crate serial, u16 slot
    ModuleClose = 0x0011, // -
    FpgaQuery = 0x0012,   // -
    FpgaBegin = 0x0013,   // u32 total bytes
    FpgaData = 0x0014,    // u32 offset, bytes
    FpgaEnd = 0x0015,     // -
    SetAdc = 0x0016,      // TKVZ7_CONFIG (312 bytes)
    Start = 0x0017,       // -
    Stop = 0x0018,        // -
    FrameStart = 0x0019,  // -
    MeasZero = 0x001A,    // -
    Data = 0x4001,        // u32 frame sequence, u32 flags (DataFlag*), u32 words[1..kMaxDataWords]
    StatusWord = 0x4002,  // u32 status word (keepalive)
    ReplyBit = 0x8000,
};

enum DataFlag : uint32_t {
    DataFrameBegins = 0x1,   // first words of a frame: a frame-ready event
};

struct Header
{
    uint32_t length = 0;
    uint16_t type = 0;
    uint32_t id = 0;
};

// Result codes of the parser (negative, values of KVZ7_ERR_MALFORMED_MESSAGE).
constexpr int32_t kOk = 0;
constexpr int32_t kMalformed = -17;

// Checks a header: magic, known type, payload length within the type's limits.
int32_t decodeHeader(const uint8_t *bytes, Header &out);
void encodeHeader(uint8_t *bytes, const Header &h);
// Payload limits of a type; false for an unknown type.
bool payloadLimits(uint16_t type, uint32_t &minLen, uint32_t &maxLen);
// Further checks of a payload whose length already passed payloadLimits (e.g. word alignment,
// counts inside the payload, the status of a reply).
int32_t checkPayload(uint16_t type, const uint8_t *payload, uint32_t length);

// Bounds-checked little-endian reading; every get fails (and stays failed) past the end.
class Reader
{
public:
    Reader(const uint8_t *p, size_t n) : p(p), n(n) {}
    bool ok() const { return good; }
    size_t left() const { return good ? n - pos : 0; }
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int32_t i32() { return int32_t(u32()); }
    double f64();
    bool bytes(void *dst, size_t len);
    const uint8_t *rest() const { return p + pos; }

private:
    const uint8_t *p;
    size_t n;
    size_t pos = 0;
    bool good = true;
};

// Little-endian field building, shared by the payload and the message builders below; every
// call appends to the bytes and returns the builder itself, so that fields chain.
template <typename Self>
class FieldWriter
{
public:
    Self &u8(uint8_t v);
    Self &u16(uint16_t v);
    Self &u32(uint32_t v);
    Self &i32(int32_t v) { return u32(uint32_t(v)); }
    Self &f64(double v);
    Self &bytes(const void *src, size_t len);
    Self &serial(const char *s); // exactly 16 bytes, NUL padded

protected:
    explicit FieldWriter(size_t headerBytes) : buf(headerBytes) {}
    std::vector<uint8_t> buf;
};

// The payload of a message alone, without its header: what ModuleSession::request sends (it
// adds the header with the request id itself), or the fields a reply carries after its status.
class PayloadWriter : public FieldWriter<PayloadWriter>
{
public:
    PayloadWriter() : FieldWriter(0) {}
    const std::vector<uint8_t> &payload() const { return buf; }
};

// A whole message: header (type, id) and payload.
class Writer : public FieldWriter<Writer>
{
public:
    explicit Writer(uint16_t type, uint32_t id = 0);
    uint32_t id() const { return msgId; }
    // Finishes the header's length and gives the whole message.
    const std::vector<uint8_t> &finish();

private:
    uint32_t msgId;
};

// The fields of a reply after its i32 status (the reply's length was checked by the parser).
Reader replyFields(const std::vector<uint8_t> &reply);

// Incremental parser over a byte stream: feed bytes, take whole messages. A malformed header
// or payload puts it into a failed state for good (the connection is to be closed).
class StreamParser
{
public:
    struct Message
    {
        Header header;
        std::vector<uint8_t> payload;
    };
    void feed(const uint8_t *data, size_t len);
    // 1 = a message taken, 0 = more bytes needed, kMalformed = the stream is broken.
    int32_t next(Message &out);
    bool failed() const { return broken; }

private:
    std::vector<uint8_t> buf;
    size_t start = 0;
    bool broken = false;
};

// A whole data message carrying n (1..kMaxDataWords) words.
std::vector<uint8_t> makeDataMessage(uint32_t seq, bool frameBegins, const uint32_t *words, uint32_t n);

// Serial from a fixed 16-byte field: false unless NUL-terminated within the field.
bool serialFromField(const uint8_t *field, std::string &out);

} // namespace kvzp
