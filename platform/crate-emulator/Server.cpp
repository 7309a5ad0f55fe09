/*
 * Builds the crates and their modules from the configuration, accepts loopback clients and hands
 * each one to a Connection of its own. listen() has to succeed before run(), whose loop both
 * accepts clients and removes finished connections. Opening a module goes from findCrate() through
 * findModule() to the module's acquire(), while control lines reach the same modules to change
 * their injected faults. Separate mutexes guard the connection list, the stderr output, and
 * control commands against teardown.
 */
#include "Server.h"

#include "Connection.h"
#include "Module.h"
#include "kvz7api.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace emu {

Server::Server(const EmulatorConfig &config, const ServerOptions &opts) : options(opts)
{
    for (const CrateSetup &cs : config.crates) {
        // Each crate has its own heap allocation because its modules keep a reference to it, which
        // must survive growth of the vector.
        auto crate = std::make_unique<Crate>();
        crate->setup = cs;
        // Other module types get no Module object but stay in the setup: crateModules() still
        // lists them, while opening one gives KVZ7_ERR_NO_MODULE.
        for (const ModuleSetup &ms : cs.modules)
            if (ms.type == 0xD2D2)
                crate->modules.push_back(std::make_unique<Module>(*this, *crate, ms));
        crates.push_back(std::move(crate));
    }
}

Server::~Server()
{
    {
        // Taking the lock waits for a control command in progress; a later one sees closed before
        // it looks at a crate.
        std::lock_guard<std::mutex> lock(controlMutex);
        closed = true;
    }
    {
        std::lock_guard<std::mutex> lock(connMutex);
        for (auto &c : connections)
            c->kill();
    }
    // Connections go before the crates, since openModule() has given them plain pointers to
    // modules the crates own.
    connections.clear();
    crates.clear();
    if (listenFd >= 0)
        ::close(listenFd);
}

bool Server::listen(std::string &error)
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never another interface
    if (::bind(listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd, 256) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + std::strerror(errno);
        return false;
    }
    // With port 0 the system picks the port, so the real number is read back from the socket.
    socklen_t len = sizeof addr;
    ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    boundPort = ntohs(addr.sin_port);
    return true;
}

void Server::run(const std::atomic<bool> &stop)
{
    while (!stop) {
        // The 100 ms timeout lets the loop notice stop and remove finished connections even when
        // no client arrives.
        pollfd p{listenFd, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        {
            // Finished connections are joined here, outside their own threads.
            std::lock_guard<std::mutex> lock(connMutex);
            connections.remove_if([](const std::unique_ptr<Connection> &c) { return c->finished(); });
        }
        if (r <= 0)
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(connMutex);
        // The client is accepted before it is turned away, which takes it off the listen queue;
        // left there, it would make every poll() return at once.
        if (connections.size() >= options.maxConnections) {
            ::close(fd);
            // One line a second at most, however hard the clients push.
            ++refusedSinceWarning;
            const auto now = std::chrono::steady_clock::now();
            // After a quiet spell, 50 refusals in a burst print one line counting 1; the other 49
            // are held until a refusal at least a second later, which reports 50.
            if (now - lastRefusalWarning >= std::chrono::seconds(1)) {
                warn("connection refused: " + std::to_string(options.maxConnections) +
                     " connections are served already (" + std::to_string(refusedSinceWarning) +
                     " refused since the last line)");
                refusedSinceWarning = 0;
                lastRefusalWarning = now;
            }
            continue;
        }
        // Small replies leave at once instead of waiting for earlier data to be acknowledged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const uint32_t id = nextConn++;
        connections.push_back(std::make_unique<Connection>(*this, fd, id));
        connections.back()->start();
        log("connection " + std::to_string(id) + " accepted");
    }
}

void Server::log(const std::string &line)
{
    if (!options.verbose)
        return;
    std::lock_guard<std::mutex> lock(logMutex);
    std::cerr << "kvz-crate-emulator: " << line << std::endl;
}

void Server::warn(const std::string &line)
{
    // run() calls this while holding connMutex, so code under logMutex must not take connMutex.
    std::lock_guard<std::mutex> lock(logMutex);
    std::cerr << "kvz-crate-emulator: " << line << std::endl;
}

std::vector<std::string> Server::crateSerials() const
{
    std::vector<std::string> out;
    for (const auto &c : crates)
        out.push_back(c->setup.serial);
    return out;
}

Crate *Server::findCrate(const std::string &serial)
{
    for (auto &c : crates)
        if (c->setup.serial == serial)
            return c.get();
    return nullptr;
}

uint8_t Server::crateModules(const Crate &crate, uint16_t codes[16]) const
{
    for (int i = 0; i < 16; ++i)
        codes[i] = 0;
    for (const ModuleSetup &m : crate.setup.modules)
        codes[m.slot - 1] = m.type;
    return crate.setup.type;
}

Module *Server::findModule(const std::string &crateSerial, uint16_t slot)
{
    Crate *c = findCrate(crateSerial);
    if (!c)
        return nullptr;
    for (auto &m : c->modules)
        if (m->slot() == slot)
            return m.get();
    return nullptr;
}

int32_t Server::openModule(const std::string &crateSerial, uint16_t slot, Connection *owner, Module *&out)
{
    // Checked separately because findModule() returns null for an unknown crate and an empty slot
    // alike. `out` is written only when the result is KVZ7_OK.
    if (!findCrate(crateSerial))
        return KVZ7_ERR_NO_CRATE;
    Module *m = findModule(crateSerial, slot);
    if (!m)
        return KVZ7_ERR_NO_MODULE;
    const int32_t rc = m->acquire(owner);
    if (rc == KVZ7_OK) {
        out = m;
        log("module " + crateSerial + "/" + std::to_string(slot) + " opened");
    }
    return rc;
}

std::string Server::control(const std::string &line)
{
    // Held for the whole command, so two fault commands cannot interleave between reading a
    // module's faults and writing them back.
    std::lock_guard<std::mutex> guard(controlMutex);
    if (closed)
        return "error shutting down";
    std::istringstream in(line);
    std::string cmd, crate;
    unsigned slot = 0;
    in >> cmd;
    if (cmd.empty())
        return "";
    if (cmd == "ping")
        return "ok pong";
    if (cmd != "fault" && cmd != "clear")
        return "error unknown command " + cmd + " (fault CRATE SLOT NAME VALUE | clear CRATE SLOT | ping)";
    if (!(in >> crate >> slot))
        return "error usage: " + cmd + " CRATE SLOT ...";
    Module *m = findModule(crate, uint16_t(slot));
    if (!m)
        return "error no KVZ7 module in crate " + crate + " slot " + std::to_string(slot);
    if (cmd == "clear") {
        m->setFaults(ModuleFaults{});
        return "ok";
    }
    std::string name, value;
    if (!(in >> name >> value))
        return "error usage: fault CRATE SLOT NAME VALUE";
    // The change is made on a copy: a name or value applyFault() rejects leaves the module's
    // faults as they were, and an accepted one keeps the faults set earlier.
    ModuleFaults f = m->faults();
    std::string err;
    if (!applyFault(f, name, value, err))
        return "error " + err;
    m->setFaults(f);
    log("fault " + name + "=" + value + " on " + crate + "/" + std::to_string(slot));
    return "ok";
}

} // namespace emu
