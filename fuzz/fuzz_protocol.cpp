// libFuzzer target: the wire protocol parser on arbitrary bytes, fed in pieces whose sizes
// come from the input itself. It must never crash, read out of bounds or allocate more than
// the header limits allow, and must return each whole message exactly once.
#include "Protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t step = 1 + data[0] % 64;
    kvzp::StreamParser parser;
    kvzp::StreamParser::Message m;
    size_t fed = 0;
    for (size_t pos = 1; pos < size; pos += step) {
        const size_t n = pos + step <= size ? step : size - pos;
        parser.feed(data + pos, n);
        fed += n;
        int32_t rc;
        while ((rc = parser.next(m)) == 1) {
            uint32_t lo = 0, hi = 0;
            if (!kvzp::payloadLimits(m.header.type, lo, hi) || m.payload.size() < lo || m.payload.size() > hi)
                std::abort(); // a message outside its limits got through
            if (kvzp::checkPayload(m.header.type, m.payload.data(), uint32_t(m.payload.size())) != kvzp::kOk)
                std::abort();
        }
        if (rc == kvzp::kMalformed)
            break;
    }
    // The header check on its own, on every 16-byte window.
    for (size_t pos = 1; pos + kvzp::kHeaderSize <= size; pos += 7) {
        kvzp::Header h;
        if (kvzp::decodeHeader(data + pos, h) == kvzp::kOk && h.length > 8 + 4 * kvzp::kMaxDataWords + 16 * 16)
            std::abort();
    }
    (void)fed;
    return 0;
}
