#pragma once
// The crate server: listens on 127.0.0.1, keeps the crates and their modules, and serves each
// client connection on threads of its own.

#include "EmulatorConfig.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace emu {

class Connection;
class Module;

struct Crate
{
    CrateSetup setup;
    // The crate's clock: every module's sample index counts from here, so modules of one crate
    // sampling at one rate see the same instants (and the same signals) at the same index.
    std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Module>> modules; // KVZ7 modules only
};

struct ServerOptions
{
    uint16_t port = 11111;
    bool verbose = false;
    bool unthrottled = false;
    // Client connections served at once (each has two threads); more are closed at accept. Enough
    // for a client on every slot of 16 full crates and their listings.
    unsigned maxConnections = kDefaultMaxConnections;
    static constexpr unsigned kDefaultMaxConnections = 320;
};

class Server
{
public:
    Server(const EmulatorConfig &config, const ServerOptions &options);
    ~Server();

    // Binds 127.0.0.1:port (0 picks a free port). False with a message on failure.
    bool listen(std::string &error);
    uint16_t port() const { return boundPort; }
    // Accepts and serves connections until `stop` turns true.
    void run(const std::atomic<bool> &stop);

    void log(const std::string &line);
    // A line on stderr whether or not the log is on (a refused client is never silent).
    void warn(const std::string &line);
    bool verbose() const { return options.verbose; }
    bool unthrottled() const { return options.unthrottled; }

    std::vector<std::string> crateSerials() const;
    Crate *findCrate(const std::string &serial);
    // Type of the crate; codes[i] gets the module type of slot i + 1.
    uint8_t crateModules(const Crate &crate, uint16_t codes[16]) const;
    int32_t openModule(const std::string &crateSerial, uint16_t slot, Connection *owner, Module *&out);
    Module *findModule(const std::string &crateSerial, uint16_t slot);

    // One line of the control channel (tests' fault injection); the answer line.
    std::string control(const std::string &line);

private:
    ServerOptions options;
    std::vector<std::unique_ptr<Crate>> crates;
    int listenFd = -1;
    uint16_t boundPort = 0;
    std::mutex logMutex;
    // The control channel runs on a thread of its own until the process ends; this keeps it
    // away from the crates while they are taken down.
    std::mutex controlMutex;
    bool closed = false;
    std::mutex connMutex;
    std::list<std::unique_ptr<Connection>> connections;
    uint32_t nextConn = 1;
    uint64_t refusedSinceWarning = 0;
    std::chrono::steady_clock::time_point lastRefusalWarning{};
};

} // namespace emu
