#include "SocketReader.h"

#include "Socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>

namespace kvzp {

namespace {

using Clock = std::chrono::steady_clock;

// Receives at least one byte and at most cap into dst: the bytes that have arrived at once, else
// it waits for them (until the deadline when there is one). The count, or a negative code.
ssize_t receiveSome(int fd, void *dst, size_t cap, bool timed, Clock::time_point deadline)
{
    for (;;) {
        // With a deadline the socket is asked first without waiting, and polled only when empty.
        const ssize_t n = ::recv(fd, dst, cap, timed ? MSG_DONTWAIT : 0);
        if (n > 0)
            return n;
        if (n == 0)
            return kConnectionLost;
        if (errno == EINTR)
            continue;
        if (!timed || (errno != EAGAIN && errno != EWOULDBLOCK))
            return kConnectionLost;
        if (const int32_t rc = waitReadable(fd, deadline); rc != kOk)
            return rc;
    }
}

} // namespace

SocketReader::SocketReader(size_t capacity) : buf(std::max<size_t>(capacity, 64)) {}

int32_t SocketReader::read(int fd, void *dst, size_t len, int timeoutMs)
{
    auto *out = static_cast<uint8_t *>(dst);
    const bool timed = timeoutMs >= 0;
    const auto limit = std::chrono::milliseconds(timed ? timeoutMs : 0);
    Clock::time_point deadline = Clock::now() + limit;
    size_t got = 0;
    for (;;) {
        const size_t n = std::min(len - got, end - begin);
        if (n > 0) {
            std::memcpy(out + got, buf.data() + begin, n);
            begin += n;
            got += n;
        }
        if (begin == end)
            begin = end = 0;
        if (got == len)
            return kOk;
        // The buffer is empty here. What is at least a buffer long goes straight to the caller.
        const size_t left = len - got;
        const bool direct = left >= buf.size();
        const ssize_t r = direct ? receiveSome(fd, out + got, left, timed, deadline)
                                 : receiveSome(fd, buf.data(), buf.size(), timed, deadline);
        if (r < 0)
            return int32_t(r);
        // The limit is on silence, not on the whole read: a live peer whose bytes come slowly
        // (TCP recovering a lost segment backs off for a second or more) is not taken for dead.
        if (timed)
            deadline = Clock::now() + limit;
        if (direct)
            got += size_t(r);
        else
            end = size_t(r);
    }
}

} // namespace kvzp
