#pragma once
// One open KVZ7 module: its connection to the crate server and the thread that reads it.
//
// The reader thread takes every message off the socket (read ahead in large pieces): replies go to the caller waiting for
// them (by request id), frame words into a bounded FIFO, frame starts and status words into
// event counters. Control calls (GUI thread) and data calls (worker thread) meet only under
// `mutex`, which is never held while a socket is read or a condition is awaited.

#include "Protocol.h"
#include "SocketReader.h"
#include "kvz7api.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvz {

// What the conversion needs of the applied configuration.
struct ConversionSetup
{
    TKVZ7_CONFIG config{};
    double zeroOffset[2] = {0.0, 0.0};
    double adcFreq = 0.0;
};

class ModuleSession
{
public:
    struct OpenInfo
    {
        char serial[16] = {};
        uint16_t fpgaVersion = 0;
        uint8_t pldVersion = 0;
        bool fpgaLoaded = false;
    };

    // Connects, opens the module and starts the reader thread.
    static int32_t open(uint16_t port, const std::string &crate, uint16_t slot, OpenInfo &info,
                        std::shared_ptr<ModuleSession> &out);
    ~ModuleSession();
    ModuleSession(const ModuleSession &) = delete;
    ModuleSession &operator=(const ModuleSession &) = delete;

    // Sends a request built by the caller (type and payload) and waits for its reply; the reply
    // payload (status first) goes to `reply`. Returns the reply's status or a transport code;
    // KVZ7_ERR_TIMEOUT after timeoutMs without any message from the server, or after 4 x timeoutMs
    // in all while data messages keep arriving in front of the reply.
    // With acceptDataOnReply the reader itself ends a discard when the reply arrives, so that no
    // word sent after the reply is lost while the caller is still waking up.
    int32_t request(uint16_t type, const std::vector<uint8_t> &payload, std::vector<uint8_t> &reply,
                    int timeoutMs, bool acceptDataOnReply = false);

    // Drops queued words and events and ignores data until the next call of acceptData() (or
    // the reply of a request that accepts data). After a discard the queue starts again only
    // at the beginning of a frame, never with the tail of a frame whose start was dropped.
    void discardData();
    void acceptData();
    void resetEvents();

    int32_t waitEvent(uint32_t &event, uint32_t &data, uint32_t timeoutMs);
    int32_t recv(uint32_t *words, uint32_t count, uint32_t timeoutMs);
    uint32_t lastWordIntervalMs();

    // The applied configuration for the conversion; false when none was applied yet.
    bool setup(ConversionSetup &out);
    void setSetup(const ConversionSetup &s);
    void setZeroOffset(const double offsets[2]);

    // Sends the close request (best effort) and ends the connection.
    void shutdown();

private:
    ModuleSession() = default;
    int32_t sendMessage(const std::vector<uint8_t> &msg);

    // The reader thread: one message at a time, by its header's type to the data path or the
    // control path. Each step returns KVZ7_OK to go on, kReaderClosed when shutdown() ends the
    // session, or the code the session fails with (fail()).
    static constexpr int32_t kReaderClosed = 1;
    void readerLoop();
    void fail(int32_t code);
    struct Chunk;
    // Data path: words into the receive queue, frame starts into events.
    int32_t takeDataMessage(const kvzp::Header &h);
    int32_t readDataMessage(const kvzp::Header &h, uint32_t &seq, uint32_t &flags, Chunk &chunk); // no lock
    int32_t queueData(Chunk &&chunk, uint32_t seq, uint32_t flags); // waits for queue space
    // Control path: replies to their waiting callers, status words into events.
    int32_t takeControlMessage(const kvzp::Header &h);
    int32_t deliverControl(const kvzp::Header &h, std::vector<uint8_t> &&payload);

    struct Pending
    {
        bool done = false;
        bool acceptsData = false;
        uint16_t type = 0;
        std::vector<uint8_t> payload;
    };
    // Words of one data message. The storage is not value-initialised (the socket fills it)
    // and comes from a small pool of buffers the data thread has emptied.
    struct Buffer
    {
        std::unique_ptr<uint32_t[]> words;
        uint32_t capacity = 0;
    };
    struct Chunk
    {
        Buffer buf;
        uint32_t size = 0;
        size_t pos = 0;
    };
    // A buffer for n words: from the pool when one fits, else a new one; empty when out of memory.
    Buffer takeBuffer(uint32_t n);
    void recycle(Buffer &&b); // with `mutex` held

    int fd = -1;
    std::thread reader;
    // The reader thread's view of the socket: messages are taken from what one receive call
    // brought, many small ones per call.
    kvzp::SocketReader in;

    std::mutex sendMutex; // serialises whole messages on the socket (short writes of requests)
    std::mutex mutex;
    std::condition_variable cv;
    std::map<uint32_t, Pending> pending;
    uint32_t nextId = 1;
    std::deque<Chunk> fifo;
    std::vector<Buffer> pool; // emptied buffers, kept for the next messages
    size_t fifoWords = 0;
    uint64_t discards = 0; // discardData() calls: what recv() took out returns to the queue only if none came
    // Chunks one recv() call copies with the lock released, at most.
    static constexpr size_t kMaxTakenChunks = 32;
    uint32_t frameEvents = 0;
    bool statusEvent = false;
    bool discarding = false;
    bool awaitFrameBegin = false; // set by a discard: words are dropped until a frame begins
    bool closing = false; // set by shutdown(): the reader ends at its next wait
    int32_t broken = 0; // 0 while the connection is alive, else the code to report
    std::chrono::steady_clock::time_point lastWord = std::chrono::steady_clock::now();
    uint32_t frameSeq = 0;
    ConversionSetup conv;
    bool convValid = false;
};

} // namespace kvz
