/*
 * Turns messages into little-endian bytes and back by shifting, so the host's byte order and
 * alignment don't matter to integer fields. On the way out, Writer reserves room for the header,
 * the chained field calls append behind it, and finish() fills in the length. On the way in,
 * StreamParser buffers the bytes, decodeHeader tests the type and length against payloadLimits,
 * and checkPayload looks inside once the payload is complete. An oversized length is thus refused
 * before the parser waits for its payload.
 */
#include "Protocol.h"

#include <algorithm>

namespace kvzp {

namespace {

void putU32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t getU32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

bool payloadLimits(uint16_t type, uint32_t &minLen, uint32_t &maxLen)
{
    auto fixed = [&](uint32_t n) { minLen = maxLen = n; return true; };
    switch (type) {
    case OpenServer: return fixed(4);
    case OpenCrate: return fixed(4 + kSerialLen);
    case ListCrates:
    case CrateInfo:
    case ModuleClose:
    case FpgaQuery:
    case FpgaEnd:
    case Start:
    case Stop:
    case FrameStart:
    case MeasZero: return fixed(0);
    case ModuleOpen: return fixed(4 + kSerialLen + 2);
    case FpgaBegin: return fixed(4);
    // The minimum is the 4-byte offset plus one firmware byte, so an empty chunk is refused.
    case FpgaData: minLen = 5; maxLen = 4 + kMaxFpgaChunk; return true;
    case SetAdc: return fixed(kConfigSize);
    // Sequence and flags take 8 bytes and at least one word must follow, hence 12; the maximum is
    // 8 + 4 * 65536 = 262152.
    case Data: minLen = 12; maxLen = 8 + 4 * kMaxDataWords; return true;
    case StatusWord: return fixed(4);
    // Replies: i32 status first.
    case OpenServer | ReplyBit:
    case OpenCrate | ReplyBit:
    case ModuleClose | ReplyBit:
    case FpgaBegin | ReplyBit:
    case FpgaData | ReplyBit:
    case Start | ReplyBit:
    case Stop | ReplyBit:
    case FrameStart | ReplyBit: return fixed(4);
    // Status and count take 8 bytes, followed by at most 16 serials: 8 + 16 * 16 = 264 bytes.
    // checkPayload ties the exact length to the count.
    case ListCrates | ReplyBit: minLen = 8; maxLen = 8 + 16 * kSerialLen; return true;
    case CrateInfo | ReplyBit: return fixed(4 + 4 + 2 * 16);
    case ModuleOpen | ReplyBit: return fixed(4 + kSerialLen + 4);
    case FpgaQuery | ReplyBit: return fixed(8);
    case FpgaEnd | ReplyBit: return fixed(8);
    case SetAdc | ReplyBit: return fixed(4 + 4 + 8 + 8);
    case MeasZero | ReplyBit: return fixed(4 + 16);
    default: return false;
    }
}

int32_t decodeHeader(const uint8_t *bytes, Header &out)
{
    if (getU32(bytes) != kMagic)
        return kMalformed;
    // The fields are stored before they are checked, so out may hold rejected values when
    // kMalformed is returned.
    out.length = getU32(bytes + 4);
    out.type = uint16_t(bytes[8] | bytes[9] << 8);
    const uint16_t reserved = uint16_t(bytes[10] | bytes[11] << 8);
    out.id = getU32(bytes + 12);
    uint32_t minLen = 0, maxLen = 0;
    if (reserved != 0 || !payloadLimits(out.type, minLen, maxLen))
        return kMalformed;
    if (out.length < minLen || out.length > maxLen)
        return kMalformed;
    return kOk;
}

void encodeHeader(uint8_t *bytes, const Header &h)
{
    putU32(bytes, kMagic);
    putU32(bytes + 4, h.length);
    bytes[8] = uint8_t(h.type);
    bytes[9] = uint8_t(h.type >> 8);
    bytes[10] = bytes[11] = 0;
    putU32(bytes + 12, h.id);
}

int32_t checkPayload(uint16_t type, const uint8_t *payload, uint32_t length)
{
    uint32_t minLen = 0, maxLen = 0;
    if (!payloadLimits(type, minLen, maxLen) || length < minLen || length > maxLen)
        return kMalformed;
    Reader r(payload, length);
    switch (type) {
    case Data:
        // The minimum of 12 from payloadLimits keeps length - 8 from wrapping.
        if ((length - 8) % 4 != 0)
            return kMalformed;
        r.u32();
        if ((r.u32() & ~uint32_t(DataFrameBegins)) != 0)
            return kMalformed;
        return kOk;
    case ListCrates | ReplyBit: {
        r.i32();
        const uint32_t count = r.u32();
        // The count is bounded before it is multiplied, so a huge value cannot overflow into a
        // matching length. Three crates need 8 + 3 * 16 = 56 bytes.
        if (count > 16 || length != 8 + count * kSerialLen)
            return kMalformed;
        std::string s;
        for (uint32_t i = 0; i < count; ++i)
            if (!serialFromField(payload + 8 + i * kSerialLen, s))
                return kMalformed;
        return kOk;
    }
    case OpenCrate:
    case ModuleOpen: {
        std::string s;
        // The serial follows the 4-byte version in both requests; in the ModuleOpen reply it
        // follows the 4-byte status, at the same offset.
        return serialFromField(payload + 4, s) ? kOk : kMalformed;
    }
    case ModuleOpen | ReplyBit: {
        std::string s;
        return serialFromField(payload + 4, s) ? kOk : kMalformed;
    }
    default:
        if ((type & ReplyBit) && length >= 4 && r.i32() > 0)
            return kMalformed; // a status is 0 or negative
        return kOk;
    }
}

std::vector<uint8_t> makeDataMessage(uint32_t seq, bool frameBegins, const uint32_t *words, uint32_t n)
{
    std::vector<uint8_t> msg(kHeaderSize + 8 + size_t(n) * 4);
    // The length counts the sequence and flags but not the header: two words give a length of 16
    // in a 32-byte message.
    encodeHeader(msg.data(), Header{8 + n * 4, Data, 0});
    putU32(msg.data() + kHeaderSize, seq);
    putU32(msg.data() + kHeaderSize + 4, frameBegins ? uint32_t(DataFrameBegins) : 0u);
    uint8_t *p = msg.data() + kHeaderSize + 8;
    for (uint32_t i = 0; i < n; ++i, p += 4)
        putU32(p, words[i]);
    return msg;
}

bool serialFromField(const uint8_t *field, std::string &out)
{
    // The search stays within the field, and bytes after the first NUL are ignored. A field that
    // starts with NUL is accepted and gives an empty string.
    const uint8_t *end = static_cast<const uint8_t *>(std::memchr(field, 0, kSerialLen));
    if (!end)
        return false;
    out.assign(reinterpret_cast<const char *>(field), size_t(end - field));
    return true;
}

uint8_t Reader::u8()
{
    uint8_t v = 0;
    bytes(&v, 1);
    return v;
}

uint16_t Reader::u16()
{
    uint8_t b[2] = {0, 0};
    bytes(b, 2);
    return uint16_t(b[0] | b[1] << 8);
}

uint32_t Reader::u32()
{
    uint8_t b[4] = {0, 0, 0, 0};
    bytes(b, 4);
    return getU32(b);
}

double Reader::f64()
{
    uint8_t b[8] = {};
    bytes(b, 8);
    uint64_t v = 0;
    // Starting at byte 7 leaves the first byte on the wire in the lowest 8 bits.
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b[i];
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

bool Reader::bytes(void *dst, size_t len)
{
    // pos does not exceed n, so n - pos cannot wrap, whereas pos + len might. On failure the
    // destination is zeroed, so the getters return 0 and the caller can check ok() once after
    // reading several fields.
    if (!good || len > n - pos) {
        good = false;
        std::memset(dst, 0, len);
        return false;
    }
    std::memcpy(dst, p + pos, len);
    pos += len;
    return true;
}

template <typename Self>
Self &FieldWriter<Self>::u8(uint8_t v)
{
    buf.push_back(v);
    return static_cast<Self &>(*this);
}

template <typename Self>
Self &FieldWriter<Self>::u16(uint16_t v)
{
    buf.push_back(uint8_t(v));
    buf.push_back(uint8_t(v >> 8));
    return static_cast<Self &>(*this);
}

template <typename Self>
Self &FieldWriter<Self>::u32(uint32_t v)
{
    uint8_t b[4];
    putU32(b, v);
    buf.insert(buf.end(), b, b + 4);
    return static_cast<Self &>(*this);
}

template <typename Self>
Self &FieldWriter<Self>::f64(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        buf.push_back(uint8_t(u >> (8 * i)));
    return static_cast<Self &>(*this);
}

template <typename Self>
Self &FieldWriter<Self>::bytes(const void *src, size_t len)
{
    const uint8_t *s = static_cast<const uint8_t *>(src);
    buf.insert(buf.end(), s, s + len);
    return static_cast<Self &>(*this);
}

template <typename Self>
Self &FieldWriter<Self>::serial(const char *s)
{
    uint8_t field[kSerialLen] = {};
    if (s) {
        // Copying at most 15 characters keeps the last byte zero, so serialFromField accepts the
        // field. Longer names are cut, and a null pointer gives an all-zero field.
        const size_t n = strnlen(s, kSerialLen - 1);
        std::memcpy(field, s, n);
    }
    return bytes(field, kSerialLen);
}

// The member bodies are defined in this source file, so the two builders must be instantiated here
// for other source files to link; a new builder type needs its own line.
template class FieldWriter<PayloadWriter>;
template class FieldWriter<Writer>;

Writer::Writer(uint16_t type, uint32_t id) : FieldWriter(kHeaderSize), msgId(id)
{
    // The length is a placeholder of 0 until finish() overwrites it, so finish() must follow the
    // last field.
    encodeHeader(buf.data(), Header{0, type, id});
}

const std::vector<uint8_t> &Writer::finish()
{
    // The length is recomputed from the buffer on each call. The returned reference is to the
    // writer's own buffer, which further fields would change.
    putU32(buf.data() + 4, uint32_t(buf.size() - kHeaderSize));
    return buf;
}

Reader replyFields(const std::vector<uint8_t> &reply)
{
    constexpr size_t kStatusBytes = 4;
    // A reply too short for a status gives an empty reader: ok() holds at first, and the first
    // field read fails.
    if (reply.size() < kStatusBytes)
        return Reader(reply.data(), 0);
    return Reader(reply.data() + kStatusBytes, reply.size() - kStatusBytes);
}

void StreamParser::feed(const uint8_t *data, size_t len)
{
    if (broken || len == 0)
        return;
    // Drop what was consumed before growing, so the buffer holds at most one partial message
    // plus the newly fed bytes.
    if (start > 0) {
        buf.erase(buf.begin(), buf.begin() + std::ptrdiff_t(start));
        start = 0;
    }
    buf.insert(buf.end(), data, data + len);
}

int32_t StreamParser::next(Message &out)
{
    if (broken)
        return kMalformed;
    const size_t avail = buf.size() - start;
    if (avail < kHeaderSize)
        return 0;
    Header h;
    // The failure is permanent because the next message can be found only through a valid length.
    if (decodeHeader(buf.data() + start, h) != kOk) {
        broken = true;
        return kMalformed;
    }
    // Nothing is consumed while the payload is incomplete, so the same header is decoded again on
    // the next call.
    if (avail - kHeaderSize < h.length)
        return 0;
    const uint8_t *payload = buf.data() + start + kHeaderSize;
    if (checkPayload(h.type, payload, h.length) != kOk) {
        broken = true;
        return kMalformed;
    }
    out.header = h;
    out.payload.assign(payload, payload + h.length);
    // Only the offset moves, so several messages from one feed() can be taken without shifting the
    // buffer each time. A message with a 4-byte payload advances it by 20.
    start += kHeaderSize + h.length;
    return 1;
}

} // namespace kvzp
