/*
 * Carries the protocol's messages over a loopback TCP connection and reports failures as negative
 * status codes. A request is built with Writer, sent whole, and answered through readMessage,
 * which takes header and payload in two exact reads and checks each. The descriptor is the only
 * state and belongs to the caller. After a failed or timed-out read the stream may stand in
 * mid-message, so the next read could not rely on finding a header.
 */
#include "Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvzp {

namespace {

// Clamped at 0 because poll takes a negative timeout as waiting for ever. Fractions are cut off:
// with 0.9 ms left, poll does not wait at all.
int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

int32_t connectLoopback(uint16_t port, int timeoutMs, int &fd)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kUnreachable;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Non-blocking only while connecting, so that poll can bound the wait; the saved flags come
    // back afterwards because sendAll and an untimed recvExact rely on blocking calls.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, timeoutMs) == 1 ? 0 : -1;
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded, for
        // instance when the port refused it.
        int err = 0;
        socklen_t len = sizeof err;
        if (rc == 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0))
            rc = -1;
    }
    if (rc != 0) {
        closeSocket(fd);
        return kUnreachable;
    }
    ::fcntl(fd, F_SETFL, flags);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return kOk;
}

int32_t sendAll(int fd, const void *data, size_t len)
{
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        const ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return kConnectionLost;
        p += n;
        len -= size_t(n);
    }
    return kOk;
}

int32_t waitReadable(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        pollfd pf{fd, POLLIN, 0};
        const int r = ::poll(&pf, 1, remainingMs(deadline));
        if (r > 0)
            return kOk;
        if (r == 0)
            return kTimeout;
        if (errno != EINTR)
            return kConnectionLost;
    }
}

int32_t recvExact(int fd, void *data, size_t len, int timeoutMs)
{
    char *p = static_cast<char *>(data);
    // One deadline covers all len bytes, so data trickling in does not extend it. With a negative
    // timeoutMs it goes unused and recv itself blocks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t got = 0;
    while (got < len) {
        if (timeoutMs >= 0) {
            if (const int32_t rc = waitReadable(fd, deadline); rc != kOk)
                return rc;
        }
        const ssize_t n = ::recv(fd, p + got, len - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return kConnectionLost;
        got += size_t(n);
    }
    return kOk;
}

int32_t readMessage(int fd, Header &h, std::vector<uint8_t> &payload, int timeoutMs)
{
    uint8_t head[kHeaderSize];
    int32_t rc = recvExact(fd, head, sizeof head, timeoutMs);
    if (rc != kOk)
        return rc;
    rc = decodeHeader(head, h);
    if (rc != kOk)
        return rc;
    try {
        payload.resize(h.length);
    } catch (const std::bad_alloc &) {
        return kOutOfMemory;
    }
    // Once a header has arrived the rest follows promptly; a stall there is a broken peer.
    rc = recvExact(fd, payload.data(), h.length, timeoutMs < 0 ? -1 : std::max(timeoutMs, 1000));
    // The header is already consumed, so a caller retrying after kTimeout would read payload bytes
    // as a header.
    if (rc == kTimeout)
        return kConnectionLost;
    if (rc != kOk)
        return rc;
    return checkPayload(h.type, payload.data(), h.length);
}

int32_t exchange(int fd, uint16_t type, uint32_t id, const std::vector<uint8_t> &payload,
                 std::vector<uint8_t> &reply, int timeoutMs)
{
    Writer w(type, id);
    w.bytes(payload.data(), payload.size());
    const auto &msg = w.finish();
    int32_t rc = sendAll(fd, msg.data(), msg.size());
    if (rc != kOk)
        return rc;
    Header h;
    rc = readMessage(fd, h, reply, timeoutMs);
    if (rc != kOk)
        return rc;
    // Start (0x0017), for example, must be answered by 0x8017 with the same id; an asynchronous
    // message arriving first also ends in kProtocol.
    if (h.type != (type | ReplyBit) || h.id != id)
        return kProtocol;
    return Reader(reply.data(), reply.size()).i32();
}

// Setting fd to -1 makes a repeated call harmless, where a stale number might by then name another
// open file.
void closeSocket(int &fd)
{
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        fd = -1;
    }
}

} // namespace kvzp
