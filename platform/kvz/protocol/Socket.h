#pragma once
// Blocking TCP helpers on the loopback interface (POSIX sockets).

#include "Protocol.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace kvzp {

// Status codes of the helpers (the values of the libraries' codes of the same meaning).
constexpr int32_t kUnreachable = -5;
constexpr int32_t kConnectionLost = -6;
constexpr int32_t kTimeout = -7;
constexpr int32_t kProtocol = -18;
constexpr int32_t kOutOfMemory = -25;

// Connects to 127.0.0.1:port within timeoutMs; fd gets the socket (TCP_NODELAY set).
int32_t connectLoopback(uint16_t port, int timeoutMs, int &fd);
// Sends every byte (never raises SIGPIPE). kOk or kConnectionLost.
int32_t sendAll(int fd, const void *data, size_t len);
// Waits until fd has bytes to read (or its peer has closed), at most until deadline. kOk,
// kTimeout or kConnectionLost (the poll failed); an interrupted wait goes on.
int32_t waitReadable(int fd, std::chrono::steady_clock::time_point deadline);
// Receives exactly len bytes; timeoutMs < 0 waits for ever. kOk, kTimeout (nothing consumed
// only if nothing had arrived) or kConnectionLost.
int32_t recvExact(int fd, void *data, size_t len, int timeoutMs);
// Reads one whole message; the header is checked before the payload is allocated, the payload
// with checkPayload afterwards. kOk, kMalformed, kTimeout, kConnectionLost, kOutOfMemory.
int32_t readMessage(int fd, Header &h, std::vector<uint8_t> &payload, int timeoutMs);
// One request and its reply on a socket nobody else reads: sends the request (type, id,
// payload) and reads the next message. kProtocol when that message is not this request's reply
// (another type or id); else the code of sendAll/readMessage, or, once the reply has arrived,
// its status. The reply's payload (status first) goes to `reply`.
int32_t exchange(int fd, uint16_t type, uint32_t id, const std::vector<uint8_t> &payload,
                 std::vector<uint8_t> &reply, int timeoutMs);
void closeSocket(int &fd);

} // namespace kvzp
