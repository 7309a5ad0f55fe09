// kvz-crate-emulator: a crate server with emulated KVZ7 modules on 127.0.0.1.
#include "EmulatorConfig.h"
#include "Server.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

void usage(std::ostream &os)
{
    os << "usage: kvz-crate-emulator [--port N] [--address 127.0.0.1] [--config FILE] [--verbose] [--unthrottled]\n"
          "  --port N       TCP port (default 11111; 0 picks a free one)\n"
          "  --address A    listening address; only 127.0.0.1 is accepted\n"
          "  --config FILE  crates and modules (JSON, see README.md); default: the demo crate\n"
          "  --verbose      log requests and module events on stderr\n"
          "  --unthrottled  no transfer-rate limit, continuous mode as fast as the client reads\n"
          "The first line on stdout is \"listening 127.0.0.1:PORT\". Lines on stdin control faults:\n"
          "  fault CRATE SLOT NAME VALUE | clear CRATE SLOT | ping\n";
}

} // namespace

int main(int argc, char **argv)
{
    emu::ServerOptions options;
    std::string configPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) {
                std::cerr << "kvz-crate-emulator: " << a << " needs a value\n";
                std::exit(2);
            }
            out = argv[++i];
        };
        if (a == "--port") {
            std::string v;
            value(v);
            char *end = nullptr;
            const long p = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || p < 0 || p > 65535) {
                std::cerr << "kvz-crate-emulator: bad port " << v << "\n";
                return 2;
            }
            options.port = uint16_t(p);
        } else if (a == "--address") {
            std::string v;
            value(v);
            if (v != "127.0.0.1" && v != "localhost") {
                std::cerr << "kvz-crate-emulator: refusing to listen on " << v << ": only 127.0.0.1 is served\n";
                return 2;
            }
        } else if (a == "--config") {
            value(configPath);
        } else if (a == "--verbose") {
            options.verbose = true;
        } else if (a == "--unthrottled") {
            options.unthrottled = true;
        } else if (a == "--help" || a == "-h") {
            usage(std::cout);
            return 0;
        } else {
            std::cerr << "kvz-crate-emulator: unknown option " << a << "\n";
            usage(std::cerr);
            return 2;
        }
    }

    emu::EmulatorConfig config = emu::demoConfig();
    if (!configPath.empty()) {
        std::string error;
        if (!emu::loadConfig(configPath, config, error)) {
            std::cerr << "kvz-crate-emulator: " << error << "\n";
            return 2;
        }
    }

    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    emu::Server server(config, options);
    std::string error;
    if (!server.listen(error)) {
        std::cerr << "kvz-crate-emulator: " << error << "\n";
        return 1;
    }
    std::cout << "listening 127.0.0.1:" << server.port() << std::endl;
    server.log("serving " + std::to_string(config.crates.size()) + " crate(s)");

    // Control lines from stdin; the thread is left to the process end (it may block on read).
    std::thread control([&server] {
        std::string line;
        while (!stopRequested && std::getline(std::cin, line)) {
            const std::string answer = server.control(line);
            if (!answer.empty())
                std::cout << answer << std::endl;
        }
    });
    control.detach();

    server.run(stopRequested);
    server.log("stopping");
    return 0;
}
