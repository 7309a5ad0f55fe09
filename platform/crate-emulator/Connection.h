#pragma once
// One client connection of the crate server: a reader thread that handles the client's
// requests and a writer thread that sends replies and module data from a queue, so that no
// lock is held while the socket is written.

#include "Frame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/uio.h>

namespace emu {

class Server;
class Module;
struct Crate;

class Connection
{
public:
    Connection(Server &server, int fd, uint32_t id);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void start();
    bool finished() const { return done.load(); }
    uint32_t id() const { return connId; }

    // Queues a reply or status message.
    void send(std::vector<uint8_t> msg);
    // Replies (and status words) queued towards one client before the reader stops taking its
    // requests: a client that sends and never reads then meets a full socket, not a growing queue.
    static constexpr size_t kMaxQueuedReplies = size_t(256) << 10;
    // Queues a data message of frame `seq` carrying words[offset .. offset + n - 1] (n 1 ..
    // kvzp::kMaxDataWords), frameBegins on its first; the words are shared, not copied, and sent
    // straight from `words` with the message's header in one gathered write. Waits while too
    // much is queued (the client's pace). False once the connection is closing or `abort` turns
    // true.
    bool sendData(uint32_t seq, bool frameBegins, std::shared_ptr<const FrameWords> words,
                  size_t offset, uint32_t n, const std::atomic<bool> &abort);
    // Drops queued data messages (a stop: nothing of the run may follow its reply).
    void dropQueuedData();
    // Breaks the connection at once (a shutdown).
    void kill();
    // Sends what is queued, then breaks the connection (an injected fault).
    void closeAfterFlush();

private:
    void readerLoop();
    void writerLoop();
    // Handles one request by its type (a table of handlers, kHandlers).
    void handle(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload);
    // The protocol version and a connection not yet open, as every open request needs; replies
    // with the error and returns false when either fails.
    bool acceptsOpen(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload);
    void openServerOrCrate(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload);
    void listCrates(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload);
    void crateInfo(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload);
    void openModule(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload);
    void closeModule(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload);
    void moduleRequest(uint16_t type, uint32_t id, const std::vector<uint8_t> &payload);
    struct Handler;
    static const Handler kHandlers[];
    void reply(uint16_t type, uint32_t id, int32_t status);
    // Waits while the replies queued exceed their bound; false once the connection closes.
    bool waitForReplyRoom();

    Server &server;
    int fd;
    uint32_t connId;
    std::thread reader, writer;
    std::atomic<bool> done{false};
    std::atomic<bool> closing{false};
    bool flushThenClose = false; // under qMutex

    std::mutex qMutex;
    std::condition_variable qCv;
    struct Out
    {
        std::vector<uint8_t> bytes; // a whole reply, or a data message's header
        bool data;
        // A data message's words, after `bytes`.
        std::shared_ptr<const FrameWords> words;
        size_t offset = 0;
        uint32_t count = 0;
        size_t size() const { return bytes.size() + size_t(count) * 4; }
    };
    // Writes each message of the batch (its bytes, then its words) to the socket in order, in
    // as few calls as the socket allows; false when the connection is lost. Writer thread only.
    bool write(const std::vector<Out> &batch);
    std::vector<iovec> pieces; // write()'s gather list, kept for the next batch
    std::deque<Out> queue;
    size_t queuedDataBytes = 0;
    size_t queuedReplyBytes = 0;

    // What the client addressed: nothing yet, the server, a crate or a module.
    enum class Role { None, Server, Crate, Module } role = Role::None;
    Crate *crate = nullptr;
    Module *module = nullptr;
};

} // namespace emu
