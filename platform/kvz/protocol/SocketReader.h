#pragma once
// Buffered reading of one socket's byte stream: a receive call takes whatever has arrived (up to
// the buffer's size), so that a stream of small messages costs one call for many of them rather
// than a few calls for each. Large reads go straight into the caller's memory.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvzp {

class SocketReader
{
public:
    // capacity: bytes read ahead at most (at least 64).
    explicit SocketReader(size_t capacity = size_t(64) << 10);

    // Reads exactly len bytes of the stream of fd into dst, first from what was read ahead.
    // timeoutMs < 0 waits for ever, else kTimeout once timeoutMs pass without a byte arriving
    // (every receive starts the wait again, so a long read of a slow stream goes on). Returns kOk, kTimeout or
    // kConnectionLost (Socket.h); after a failure the stream is not to be read any further.
    // One thread at a time, and nothing else may read fd meanwhile.
    int32_t read(int fd, void *dst, size_t len, int timeoutMs);

    // Bytes read ahead and not yet taken.
    size_t buffered() const { return end - begin; }

private:
    std::vector<uint8_t> buf;
    size_t begin = 0;
    size_t end = 0;
};

} // namespace kvzp
