#include "ModuleSession.h"

#include "Protocol.h"
#include "Socket.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/socket.h>

namespace kvz {

namespace {

// The reader stops taking data off the socket above this many queued words or messages, so that
// a data thread that falls behind slows the server down instead of growing memory without bound.
// The message bound keeps the bookkeeping of tiny messages (a few words each) small as well.
constexpr size_t kFifoLimitWords = size_t(4) << 20;
constexpr size_t kFifoLimitChunks = 8192;
// KVZ7_Recv copies a piece of fewer words than this with the lock held, larger ones without.
constexpr size_t kUnlockedCopyWords = 4096;
// Emptied buffers kept for reuse: enough for the messages in flight between the two threads.
constexpr size_t kPoolBuffers = 16;
// Once a header has arrived the rest of its message follows promptly: this long without a byte
// of it is a broken peer. A live server's stream can pause for a second or more while TCP
// recovers a segment the kernel dropped from a full receive queue, which is no fault.
constexpr int kBodyTimeoutMs = 3000;
// A reply that data keeps preceding is awaited at most this many reply timeouts.
constexpr int kReplyWaitCap = 4;

// The socket helpers' codes are returned to the caller as they are.
static_assert(kvzp::kConnectionLost == KVZ7_ERR_CONNECTION_LOST && kvzp::kTimeout == KVZ7_ERR_TIMEOUT &&
              kvzp::kUnreachable == KVZ7_ERR_SERVER_UNREACHABLE && kvzp::kMalformed == KVZ7_ERR_MALFORMED_MESSAGE &&
              kvzp::kProtocol == KVZ7_ERR_PROTOCOL && kvzp::kOutOfMemory == KVZ7_ERR_OUT_OF_MEMORY);

// What the reader reports for a socket helper's failure: the stream broke the protocol, or
// otherwise the connection is gone.
int32_t readerFault(int32_t rc)
{
    return rc == kvzp::kMalformed ? KVZ7_ERR_MALFORMED_MESSAGE : KVZ7_ERR_CONNECTION_LOST;
}

// Buffers are sized in powers of two, so that messages of one run (all of one length but the
// last of a frame) find a buffer that fits.
uint32_t bufferCapacity(uint32_t n)
{
    uint32_t c = 64;
    while (c < n)
        c <<= 1;
    return c;
}

} // namespace

int32_t ModuleSession::open(uint16_t port, const std::string &crate, uint16_t slot, OpenInfo &info,
                            std::shared_ptr<ModuleSession> &out)
{
    std::shared_ptr<ModuleSession> s(new (std::nothrow) ModuleSession);
    if (!s)
        return KVZ7_ERR_OUT_OF_MEMORY;
    int32_t rc = kvzp::connectLoopback(port, int(KVZ7_REPLY_TIMEOUT_MS), s->fd);
    if (rc != kvzp::kOk)
        return rc;
    // The open exchange runs before the reader thread exists. A reply to anything but this open
    // request (another type or another id) is not an answer.
    std::vector<uint8_t> reply;
    rc = kvzp::exchange(s->fd, kvzp::ModuleOpen, s->nextId++,
                        kvzp::PayloadWriter().u32(kvzp::kVersion).serial(crate.c_str()).u16(slot).payload(),
                        reply, int(KVZ7_REPLY_TIMEOUT_MS));
    if (rc == KVZ7_OK) {
        kvzp::Reader r = kvzp::replyFields(reply);
        r.bytes(info.serial, sizeof info.serial);
        info.serial[sizeof info.serial - 1] = '\0';
        info.fpgaVersion = r.u16();
        info.pldVersion = r.u8();
        info.fpgaLoaded = r.u8() != 0;
    }
    if (rc != KVZ7_OK) {
        kvzp::closeSocket(s->fd);
        return rc;
    }
    try {
        s->reader = std::thread([p = s.get()] { p->readerLoop(); });
    } catch (...) {
        kvzp::closeSocket(s->fd);
        return KVZ7_ERR_INTERNAL;
    }
    out = std::move(s);
    return KVZ7_OK;
}

ModuleSession::~ModuleSession()
{
    shutdown();
}

void ModuleSession::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (fd < 0 && !reader.joinable())
            return;
    }
    if (fd >= 0) {
        // Unread words are of no use any more, and a reader waiting for queue space would never
        // reach the close reply: drop them, as a stop does.
        discardData();
        // Best effort: tell the server, then break the connection so the reader ends.
        std::vector<uint8_t> reply;
        request(kvzp::ModuleClose, {}, reply, 500);
        ::shutdown(fd, SHUT_RDWR);
    }
    {
        // Whatever the reader waits for (queue space, a reply), it ends now.
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        cv.notify_all();
    }
    if (reader.joinable())
        reader.join();
    kvzp::closeSocket(fd);
}

int32_t ModuleSession::sendMessage(const std::vector<uint8_t> &msg)
{
    std::lock_guard<std::mutex> lock(sendMutex);
    return kvzp::sendAll(fd, msg.data(), msg.size());
}

int32_t ModuleSession::request(uint16_t type, const std::vector<uint8_t> &payload,
                               std::vector<uint8_t> &reply, int timeoutMs, bool acceptDataOnReply)
{
    uint32_t id;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (broken)
            return broken == KVZ7_ERR_MALFORMED_MESSAGE ? broken : KVZ7_ERR_CONNECTION_LOST;
        id = nextId++;
        if (id == 0)
            id = nextId++;
        pending[id] = Pending{};
        pending[id].acceptsData = acceptDataOnReply;
    }
    kvzp::Writer w(type, id);
    w.bytes(payload.data(), payload.size());
    int32_t rc = sendMessage(w.finish());
    std::unique_lock<std::mutex> lock(mutex);
    if (rc == kvzp::kOk) {
        // A reply comes after whatever the server sent before it: while data keeps arriving in
        // front of it (a stop behind a full stream on a busy machine) the reply is not late. The
        // wait ends after timeoutMs without traffic, or after kReplyWaitCap times that in all.
        const auto timeout = std::chrono::milliseconds(timeoutMs);
        const auto sentAt = std::chrono::steady_clock::now();
        const auto cap = sentAt + kReplyWaitCap * timeout;
        const auto answered = [&] { return pending[id].done || broken != 0; };
        bool done = false;
        for (;;) {
            const auto deadline = std::min(std::max(sentAt, lastWord) + timeout, cap);
            done = cv.wait_until(lock, deadline, answered);
            if (done || std::chrono::steady_clock::now() >= cap
                || lastWord + timeout <= std::chrono::steady_clock::now())
                break;
        }
        Pending &p = pending[id];
        if (p.done) {
            if (p.type != (type | kvzp::ReplyBit)) {
                rc = KVZ7_ERR_PROTOCOL;
            } else {
                reply = std::move(p.payload);
                kvzp::Reader r(reply.data(), reply.size());
                rc = r.i32();
            }
        } else if (broken) {
            rc = broken == KVZ7_ERR_MALFORMED_MESSAGE ? broken : KVZ7_ERR_CONNECTION_LOST;
        } else {
            rc = done ? KVZ7_ERR_INTERNAL : KVZ7_ERR_TIMEOUT;
        }
    }
    pending.erase(id);
    return rc;
}

ModuleSession::Buffer ModuleSession::takeBuffer(uint32_t n)
{
    const uint32_t cap = bufferCapacity(n);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The last one emptied first: its memory is the likeliest to be in a cache still.
        for (auto it = pool.rbegin(); it != pool.rend(); ++it) {
            if (it->capacity == cap) {
                Buffer b = std::move(*it);
                pool.erase(std::next(it).base());
                return b;
            }
        }
    }
    Buffer b;
    b.words.reset(new (std::nothrow) uint32_t[cap]); // default-initialised: no zero-fill
    if (b.words)
        b.capacity = cap;
    return b;
}

void ModuleSession::recycle(Buffer &&b)
{
    if (pool.size() < kPoolBuffers)
        pool.push_back(std::move(b));
}

void ModuleSession::fail(int32_t code)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!broken)
        broken = code;
    cv.notify_all();
}

void ModuleSession::readerLoop()
{
    for (;;) {
        uint8_t head[kvzp::kHeaderSize];
        int32_t rc = in.read(fd, head, sizeof head, -1);
        kvzp::Header h;
        if (rc == kvzp::kOk)
            rc = kvzp::decodeHeader(head, h);
        if (rc != kvzp::kOk)
            rc = readerFault(rc);
        else
            rc = h.type == kvzp::Data ? takeDataMessage(h) : takeControlMessage(h);
        if (rc == kReaderClosed)
            return;
        if (rc != KVZ7_OK) {
            fail(rc);
            return;
        }
    }
}

int32_t ModuleSession::takeDataMessage(const kvzp::Header &h)
{
    uint32_t seq = 0;
    uint32_t flags = 0;
    Chunk chunk;
    if (const int32_t rc = readDataMessage(h, seq, flags, chunk); rc != KVZ7_OK)
        return rc;
    return queueData(std::move(chunk), seq, flags);
}

int32_t ModuleSession::readDataMessage(const kvzp::Header &h, uint32_t &seq, uint32_t &flags, Chunk &chunk)
{
    // Data words are read straight into their chunk: one copy from the socket.
    uint8_t prefix[8];
    int32_t rc = in.read(fd, prefix, sizeof prefix, kBodyTimeoutMs);
    if (rc != kvzp::kOk)
        return readerFault(rc);
    const uint32_t wordBytes = h.length - sizeof prefix; // the header check allows no less
    kvzp::Reader pr(prefix, sizeof prefix);
    seq = pr.u32();
    flags = pr.u32();
    if (wordBytes % 4 != 0 || (flags & ~uint32_t(kvzp::DataFrameBegins)) != 0)
        return KVZ7_ERR_MALFORMED_MESSAGE;
    chunk.size = wordBytes / 4;
    chunk.buf = takeBuffer(chunk.size);
    if (!chunk.buf.words)
        return KVZ7_ERR_CONNECTION_LOST; // the rest of the message cannot be taken off the socket
    rc = in.read(fd, chunk.buf.words.get(), wordBytes, kBodyTimeoutMs);
    return rc == kvzp::kOk ? KVZ7_OK : readerFault(rc);
}

int32_t ModuleSession::queueData(Chunk &&chunk, uint32_t seq, uint32_t flags)
{
    std::unique_lock<std::mutex> lock(mutex);
    // A full queue holds the reader here, and with it the server. A discard, a broken
    // connection or shutdown() lets it go on, so that a close never waits for the data thread.
    cv.wait(lock, [&] {
        return (fifoWords < kFifoLimitWords && fifo.size() < kFifoLimitChunks) || discarding || broken ||
               closing;
    });
    if (closing)
        return kReaderClosed;
    lastWord = std::chrono::steady_clock::now();
    const bool frameBegins = (flags & kvzp::DataFrameBegins) != 0;
    if (discarding || (awaitFrameBegin && !frameBegins)) {
        recycle(std::move(chunk.buf));
        return KVZ7_OK;
    }
    awaitFrameBegin = false;
    if (frameBegins) {
        ++frameEvents;
        frameSeq = seq;
    }
    fifoWords += chunk.size;
    fifo.push_back(std::move(chunk));
    cv.notify_all();
    return KVZ7_OK;
}

int32_t ModuleSession::takeControlMessage(const kvzp::Header &h)
{
    std::vector<uint8_t> payload;
    try {
        payload.resize(h.length);
    } catch (const std::bad_alloc &) {
        return KVZ7_ERR_OUT_OF_MEMORY;
    }
    int32_t rc = in.read(fd, payload.data(), h.length, kBodyTimeoutMs);
    if (rc == kvzp::kOk)
        rc = kvzp::checkPayload(h.type, payload.data(), h.length);
    if (rc != kvzp::kOk)
        return readerFault(rc);
    return deliverControl(h, std::move(payload));
}

int32_t ModuleSession::deliverControl(const kvzp::Header &h, std::vector<uint8_t> &&payload)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (h.type == kvzp::StatusWord) {
        lastWord = std::chrono::steady_clock::now();
        if (!discarding)
            statusEvent = true;
    } else if (h.type & kvzp::ReplyBit) {
        auto it = pending.find(h.id);
        if (it != pending.end()) {
            // In stream order: the words after this reply are kept.
            if (it->second.acceptsData) {
                discarding = false;
                lastWord = std::chrono::steady_clock::now();
            }
            it->second.done = true;
            it->second.type = h.type;
            it->second.payload = std::move(payload);
        }
        // A reply nobody waits for (its caller timed out) is dropped.
    } else {
        // Requests never travel from the server to a client.
        return KVZ7_ERR_MALFORMED_MESSAGE;
    }
    cv.notify_all();
    return KVZ7_OK;
}

void ModuleSession::discardData()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++discards;
    discarding = true;
    awaitFrameBegin = true;
    for (Chunk &c : fifo)
        recycle(std::move(c.buf));
    fifo.clear();
    fifoWords = 0;
    frameEvents = 0;
    statusEvent = false;
    cv.notify_all();
}

void ModuleSession::acceptData()
{
    std::lock_guard<std::mutex> lock(mutex);
    discarding = false;
    lastWord = std::chrono::steady_clock::now();
}

void ModuleSession::resetEvents()
{
    std::lock_guard<std::mutex> lock(mutex);
    frameEvents = 0;
    statusEvent = false;
}

int32_t ModuleSession::waitEvent(uint32_t &event, uint32_t &data, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                [&] { return frameEvents > 0 || statusEvent || broken != 0; });
    event = KVZ7_EVENT_NONE;
    data = 0;
    if (frameEvents > 0) {
        --frameEvents;
        event = KVZ7_EVENT_FRAME_READY;
        data = frameSeq;
        return KVZ7_OK;
    }
    if (statusEvent) {
        statusEvent = false;
        event = KVZ7_EVENT_STATUS;
        return KVZ7_OK;
    }
    return broken;
}

int32_t ModuleSession::recv(uint32_t *words, uint32_t count, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                [&] { return fifoWords > 0 || broken != 0; });
    if (fifoWords == 0)
        return broken;
    const bool wasFull = fifoWords >= kFifoLimitWords || fifo.size() >= kFifoLimitChunks;
    // Small pieces are copied at once. From the first large one on, the chunks are taken out of
    // the queue and copied with the lock released, so that the reader queues the next messages
    // meanwhile instead of waiting for the copy.
    uint32_t got = 0;   // words copied with the lock held
    uint32_t later = 0; // words of the taken chunks this call copies
    Chunk taken[kMaxTakenChunks];
    size_t nTaken = 0;
    while (got + later < count && !fifo.empty() && nTaken < kMaxTakenChunks) {
        Chunk &c = fifo.front();
        const size_t left = c.size - c.pos;
        const size_t n = std::min<size_t>(count - got - later, left);
        if (nTaken == 0 && n < kUnlockedCopyWords) {
            std::memcpy(words + got, c.buf.words.get() + c.pos, n * sizeof(uint32_t));
            c.pos += n;
            got += uint32_t(n);
            fifoWords -= n;
            if (c.pos == c.size) {
                recycle(std::move(c.buf));
                fifo.pop_front();
            }
            continue;
        }
        fifoWords -= left;
        later += uint32_t(n);
        taken[nTaken++] = std::move(c);
        fifo.pop_front();
    }
    if (wasFull && fifoWords < kFifoLimitWords && fifo.size() < kFifoLimitChunks)
        cv.notify_all();
    if (nTaken == 0)
        return int32_t(got);
    const uint64_t discardsBefore = discards;
    lock.unlock();
    for (size_t k = 0; k < nTaken; ++k) {
        Chunk &c = taken[k];
        const size_t n = std::min<size_t>(count - got, c.size - c.pos);
        std::memcpy(words + got, c.buf.words.get() + c.pos, n * sizeof(uint32_t));
        c.pos += n;
        got += uint32_t(n);
    }
    lock.lock();
    // What the last one still holds goes back to the head of the queue, unless a discard
    // dropped the queue meanwhile.
    Chunk &last = taken[nTaken - 1];
    if (last.pos < last.size && discards == discardsBefore) {
        fifoWords += last.size - last.pos;
        fifo.push_front(std::move(last));
    }
    for (size_t k = 0; k < nTaken; ++k) {
        if (taken[k].buf.words)
            recycle(std::move(taken[k].buf));
    }
    return int32_t(got);
}

uint32_t ModuleSession::lastWordIntervalMs()
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - lastWord)
                        .count();
    return ms < 0 ? 0u : ms > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(ms);
}

bool ModuleSession::setup(ConversionSetup &out)
{
    std::lock_guard<std::mutex> lock(mutex);
    out = conv;
    return convValid;
}

void ModuleSession::setSetup(const ConversionSetup &s)
{
    std::lock_guard<std::mutex> lock(mutex);
    conv.config = s.config;
    conv.adcFreq = s.adcFreq;
    convValid = true;
}

void ModuleSession::setZeroOffset(const double offsets[2])
{
    std::lock_guard<std::mutex> lock(mutex);
    conv.zeroOffset[0] = offsets[0];
    conv.zeroOffset[1] = offsets[1];
}

} // namespace kvz
