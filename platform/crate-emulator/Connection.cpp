/*
 * Serves one client of the crate server with two threads that share a queue of outgoing messages.
 * The reader takes one request at a time, handles it and queues the reply; the writer moves queued
 * messages into a batch and writes it to the socket without holding the queue's lock. Module data
 * enters the same queue through sendData, so replies and data leave in the order they were queued.
 * One mutex and one condition variable cover the queue, its two byte counters and the closing
 * flags. What the client has opened (role, crate, module) is touched by the reader thread alone
 * and needs no lock.
 */
#include "Connection.h"

#include "Module.h"
#include "Protocol.h"
#include "Server.h"
#include "Socket.h"
#include "kvz7api.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace emu {

namespace {
// Data queued towards one client before the module waits for it (the module's frames then stay
// in its memory). Each message is charged its bookkeeping too, so tiny messages cannot make the
// queue many times larger than the bound.
constexpr size_t kMaxQueuedData = size_t(2) << 20;
// A 20-byte reply is charged 84 bytes, so the 256 KiB bound on replies is reached after 3121 of
// them. The same charge must be added and subtracted everywhere, or the counters drift.
constexpr size_t kQueuedMessageCost = 64;
// Messages and bytes the writer takes off the queue for one gathered write at most.
constexpr size_t kBatchMessages = 256;
// Tested before each message is added, so a batch can pass this by up to one message.
constexpr size_t kBatchBytes = size_t(512) << 10;
} // namespace

Connection::Connection(Server &s, int socketFd, uint32_t id) : server(s), fd(socketFd), connId(id) {}

// Must run on neither of the connection's own threads, since it joins both. kill() comes first
// because it wakes a thread waiting on the queue or blocked in the socket. The descriptor is
// closed only after the joins: closed earlier, its number could be reused while a thread still
// uses it. A connection that was never started has nothing to join.
Connection::~Connection()
{
    kill();
    if (reader.joinable())
        reader.join();
    if (writer.joinable())
        writer.join();
    kvzp::closeSocket(fd);
}

void Connection::start()
{
    writer = std::thread([this] { writerLoop(); });
    reader = std::thread([this] { readerLoop(); });
}

// Never waits for room, so replies can go past their bound; the reader checks the bound before its
// next request instead. Once the connection is closing the message is dropped silently.
void Connection::send(std::vector<uint8_t> msg)
{
    std::lock_guard<std::mutex> lock(qMutex);
    if (closing)
        return;
    queuedReplyBytes += msg.size() + kQueuedMessageCost;
    Out out;
    out.bytes = std::move(msg);
    out.data = false;
    queue.push_back(std::move(out));
    qCv.notify_all();
}

bool Connection::waitForReplyRoom()
{
    std::unique_lock<std::mutex> lock(qMutex);
    if (!closing && queuedReplyBytes >= kMaxQueuedReplies)
        server.log("connection " + std::to_string(connId) + ": " + std::to_string(queuedReplyBytes) +
                   " bytes of replies unread, requests paused");
    // Woken by the writer when it takes messages off the queue, and by kill().
    qCv.wait(lock, [&] { return closing.load() || queuedReplyBytes < kMaxQueuedReplies; });
    return !closing;
}

bool Connection::sendData(uint32_t seq, bool frameBegins, std::shared_ptr<const FrameWords> words,
                          size_t offset, uint32_t n, const std::atomic<bool> &abort)
{
    Out out;
    out.data = true;
    if constexpr (std::endian::native == std::endian::little) {
        // The words in memory are the message's bytes: only the header is made.
        kvzp::Writer w(kvzp::Data, 0);
        // The writer object sees only these 8 bytes of payload, so the header is encoded again
        // below with the length that includes the words: for 100 words, 8 + 400 = 408.
        w.u32(seq).u32(frameBegins ? uint32_t(kvzp::DataFrameBegins) : 0u);
        std::vector<uint8_t> header = w.finish();
        kvzp::encodeHeader(header.data(), kvzp::Header{8 + n * 4, kvzp::Data, 0});
        out.bytes = std::move(header);
        // The shared pointer keeps the words alive until the message is written or dropped, even
        // if the caller lets go of them.
        out.words = std::move(words);
        out.offset = offset;
        out.count = n;
    } else {
        out.bytes = kvzp::makeDataMessage(seq, frameBegins, words->data() + offset, n);
    }
    std::unique_lock<std::mutex> lock(qMutex);
    // Short waits: a stop of the module sets `abort` without knowing this queue.
    while (!closing && !abort && queuedDataBytes >= kMaxQueuedData)
        qCv.wait_for(lock, std::chrono::milliseconds(20));
    if (closing || abort)
        return false;
    // Room is checked before this addition, so the queue can exceed its bound by one message per
    // waiting caller. The size counts the shared words as well as the header.
    queuedDataBytes += out.size() + kQueuedMessageCost;
    queue.push_back(std::move(out));
    qCv.notify_all();
    return true;
}

// The pieces point into the batch and its shared words, so the batch must stay unchanged until
// this returns.
bool Connection::write(const std::vector<Out> &batch)
{
    // Every piece of every message in one gathered write (or as few as the socket takes).
    std::vector<iovec> &iov = pieces;
    iov.clear();
    for (const Out &out : batch) {
        if (!out.bytes.empty())
            iov.push_back({const_cast<uint8_t *>(out.bytes.data()), out.bytes.size()});
        if (out.words && out.count > 0)
            iov.push_back({const_cast<uint32_t *>(out.words->data() + out.offset), size_t(out.count) * 4});
    }
    size_t first = 0;
    while (first < iov.size()) {
        msghdr m{};
        m.msg_iov = iov.data() + first;
        // The system refuses more than IOV_MAX pieces in one call; the loop sends the rest in
        // further calls.
        m.msg_iovlen = std::min<size_t>(iov.size() - first, IOV_MAX);
        // MSG_NOSIGNAL makes a connection closed by the client an error return here instead of a
        // SIGPIPE, which would end the process by default.
        const ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // Past what was written: whole pieces, then into the next one.
        size_t left = size_t(n);
        // With pieces of 24 and 400 bytes and 100 written, the first is skipped, 76 is left over,
        // and the second then starts 76 bytes further on with 324 to go.
        while (first < iov.size() && left >= iov[first].iov_len)
            left -= iov[first++].iov_len;
        if (first < iov.size()) {
            iov[first].iov_base = static_cast<char *>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return true;
}

// Replies keep their places and order. A batch the writer has already taken is out of reach here,
// but it is written before anything queued later.
void Connection::dropQueuedData()
{
    std::lock_guard<std::mutex> lock(qMutex);
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->data) {
            queuedDataBytes -= it->size() + kQueuedMessageCost;
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    qCv.notify_all();
}

void Connection::closeAfterFlush()
{
    std::lock_guard<std::mutex> lock(qMutex);
    // The writer acts on this only when it finds the queue empty, so messages queued before that
    // moment still go out.
    flushThenClose = true;
    qCv.notify_all();
}

// May be called repeatedly and from any thread that does not hold qMutex. It only shuts the socket
// down, which ends blocked reads and writes; closing the descriptor is left to the destructor.
void Connection::kill()
{
    {
        std::lock_guard<std::mutex> lock(qMutex);
        // Set under the lock so that a thread which has just tested its wait condition cannot miss
        // the wake-up.
        closing = true;
        qCv.notify_all();
    }
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void Connection::writerLoop()
{
    std::vector<Out> batch;
    for (;;) {
        batch.clear();
        {
            std::unique_lock<std::mutex> lock(qMutex);
            qCv.wait(lock, [&] { return closing.load() || !queue.empty() || flushThenClose; });
            // What is still queued is discarded here, unlike the flush below.
            if (closing)
                return;
            if (queue.empty() && flushThenClose) {
                // kill() locks qMutex itself, and the mutex is not recursive.
                lock.unlock();
                kill();
                return;
            }
            // What is queued goes out together (small messages by the hundred per write), in
            // order; a batch is bounded so that the queue's room comes back in steps.
            size_t bytes = 0;
            while (!queue.empty() && batch.size() < kBatchMessages && bytes < kBatchBytes) {
                Out &out = queue.front();
                // Taken before the move below, which empties the message's bytes and would make
                // the size wrong.
                const size_t size = out.size();
                (out.data ? queuedDataBytes : queuedReplyBytes) -= size + kQueuedMessageCost;
                bytes += size;
                batch.push_back(std::move(out));
                queue.pop_front();
            }
            // Room is given back before the batch is written, so up to one batch is in memory
            // beyond the queue's bounds.
            qCv.notify_all();
        }
        if (!write(batch)) {
            kill();
            return;
        }
    }
}

void Connection::readerLoop()
{
    for (;;) {
        // At the bound the client's requests stay in the socket until it reads its replies.
        if (!waitForReplyRoom())
            break;
        kvzp::Header h;
        std::vector<uint8_t> payload;
        const int32_t rc = kvzp::readMessage(fd, h, payload, -1);
        if (rc != kvzp::kOk) {
            if (rc == kvzp::kMalformed)
                server.log("connection " + std::to_string(connId) + ": malformed message, closing");
            break;
        }
        if (h.type & kvzp::ReplyBit || h.type >= 0x4000) {
            server.log("connection " + std::to_string(connId) + ": unexpected message type, closing");
            break;
        }
        handle(h.type, h.id, payload);
    }
    // The module is released however the loop ended, so a client that vanishes without closing
    // does not keep it.
    if (module)
        module->release(this);
    module = nullptr;
    kill();
    // Set last: once finished() returns true, the reader has let go of the module. The writer may
    // still be ending, and the destructor waits for it.
    done = true;
}

void Connection::reply(uint16_t type, uint32_t id, int32_t status)
{
    // Replies have a fixed size per type: a failure sends zeros after its status.
    const uint16_t replyType = uint16_t(type | kvzp::ReplyBit);
    uint32_t minLen = 4, maxLen = 4;
    kvzp::payloadLimits(replyType, minLen, maxLen);
    kvzp::Writer w(replyType, id);
    w.i32(status);
    // The status fills the first 4 bytes, so a reply type of 12 bytes gets 8 zeros.
    for (uint32_t i = 4; i < minLen; ++i)
        w.u8(0);
    send(w.finish());
}

// Requests outside a module session have handlers of their own; every other request addresses
// the open module.
struct Connection::Handler
{
    uint16_t type;
    void (Connection::*fn)(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload);
};

// Types missing from this table fall through to moduleRequest, so a new request that works without
// an open module needs an entry here.
const Connection::Handler Connection::kHandlers[] = {
    {kvzp::OpenServer, &Connection::openServerOrCrate},
    {kvzp::OpenCrate, &Connection::openServerOrCrate},
    {kvzp::ListCrates, &Connection::listCrates},
    {kvzp::CrateInfo, &Connection::crateInfo},
    {kvzp::ModuleOpen, &Connection::openModule},
    {kvzp::ModuleClose, &Connection::closeModule},
};

void Connection::handle(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload)
{
    for (const Handler &h : kHandlers) {
        if (h.type == type) {
            (this->*h.fn)(type, id, payload);
            return;
        }
    }
    moduleRequest(type, id, payload);
}

bool Connection::acceptsOpen(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload)
{
    kvzp::Reader r(payload.data(), payload.size());
    if (r.u32() != kvzp::kVersion) {
        reply(type, id, KVZ7_ERR_PROTOCOL);
        return false;
    }
    // Only closeModule sets the role back to None; a connection opened to the server or a crate
    // keeps that role until it ends.
    if (role != Role::None) {
        reply(type, id, KVZ7_ERR_ALREADY_OPEN);
        return false;
    }
    return true;
}

void Connection::openServerOrCrate(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload)
{
    if (!acceptsOpen(type, id, payload))
        return;
    if (type == kvzp::OpenServer) {
        role = Role::Server;
        reply(type, id, KVZ7_OK);
        return;
    }
    std::string serial;
    // The serial follows the 4-byte version that acceptsOpen has read.
    kvzp::serialFromField(payload.data() + 4, serial);
    crate = server.findCrate(serial);
    // The role is still None here, so the client may try another serial on the same connection.
    if (!crate) {
        reply(type, id, KVZ7_ERR_NO_CRATE);
        return;
    }
    role = Role::Crate;
    server.log("crate " + serial + " opened by connection " + std::to_string(connId));
    reply(type, id, KVZ7_OK);
}

void Connection::listCrates(uint16_t type, uint32_t id, const std::vector<uint8_t> &)
{
    if (role != Role::Server) {
        reply(type, id, role == Role::None ? KVZ7_ERR_NOT_OPEN : KVZ7_ERR_BAD_ARGUMENT);
        return;
    }
    const auto serials = server.crateSerials();
    kvzp::Writer w(uint16_t(type | kvzp::ReplyBit), id);
    w.i32(KVZ7_OK).u32(uint32_t(serials.size()));
    for (const std::string &s : serials)
        w.serial(s.c_str());
    send(w.finish());
}

void Connection::crateInfo(uint16_t type, uint32_t id, const std::vector<uint8_t> &)
{
    if (role != Role::Crate) {
        reply(type, id, role == Role::None ? KVZ7_ERR_NOT_OPEN : KVZ7_ERR_BAD_ARGUMENT);
        return;
    }
    // Zeroed first, so an entry that crateModules leaves alone is sent as 0.
    uint16_t codes[16] = {};
    const uint8_t crateType = server.crateModules(*crate, codes);
    kvzp::Writer w(uint16_t(type | kvzp::ReplyBit), id);
    w.i32(KVZ7_OK).u8(crateType).u8(16).u16(0);
    for (uint16_t c : codes)
        w.u16(c);
    send(w.finish());
}

void Connection::openModule(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload)
{
    if (!acceptsOpen(type, id, payload))
        return;
    std::string serial;
    kvzp::serialFromField(payload.data() + 4, serial);
    // The slot number is the two bytes after the version and the serial.
    kvzp::Reader sr(payload.data() + 4 + kvzp::kSerialLen, 2);
    const uint16_t slot = sr.u16();
    Module *m = nullptr;
    const int32_t rc = server.openModule(serial, slot, this, m);
    if (rc != KVZ7_OK) {
        reply(type, id, rc);
        return;
    }
    // Role and module change only after the server has granted the module, so a refused open
    // leaves the connection unopened.
    role = Role::Module;
    module = m;
    const Module::Identity ident = m->identity();
    kvzp::Writer w(uint16_t(type | kvzp::ReplyBit), id);
    w.i32(KVZ7_OK).serial(ident.serial.c_str()).u16(ident.fpgaVersion).u8(ident.pldVersion)
        .u8(ident.fpgaLoaded ? 1 : 0);
    send(w.finish());
}

void Connection::closeModule(uint16_t type, uint32_t id, const std::vector<uint8_t> &)
{
    if (role != Role::Module || !module) {
        reply(type, id, KVZ7_ERR_NOT_OPEN);
        return;
    }
    // This connection was named as the holder when the module was opened, and it gives the module
    // back under the same pointer.
    module->release(this);
    module = nullptr;
    role = Role::None;
    reply(type, id, KVZ7_OK);
}

void Connection::moduleRequest(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload)
{
    if (role != Role::Module || !module) {
        reply(type, id, KVZ7_ERR_NOT_OPEN);
        return;
    }
    std::vector<uint8_t> extra;
    const int32_t rc = module->request(type, payload, extra);
    const uint16_t replyType = uint16_t(type | kvzp::ReplyBit);
    kvzp::Writer w(replyType, id);
    w.i32(rc);
    uint32_t minLen = 0, maxLen = 0;
    kvzp::payloadLimits(replyType, minLen, maxLen);
    // Replies have a fixed size: a failure sends zeros after its status.
    if (rc == KVZ7_OK && extra.size() + 4 == minLen)
        w.bytes(extra.data(), extra.size());
    else
        w.bytes(std::vector<uint8_t>(minLen - 4, 0).data(), minLen - 4);
    // A stop: nothing of the run may follow its reply.
    if (type == kvzp::Stop)
        dropQueuedData();
    // Queued after the drop above, so no data message queued earlier can still stand between the
    // client and the reply to its stop.
    send(w.finish());
    // A start: the run's data follows its reply, never precedes it.
    if (type == kvzp::Start)
        module->startReplied();
}

} // namespace emu
