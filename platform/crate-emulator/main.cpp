// kvz-crate-emulator: a crate server with emulated KVZ7 modules on 127.0.0.1.
#include "EmulatorConfig.h"
#include "Server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Written by the signal handler and read by the stdin thread as well as handed to the server's run
// loop, so it has to be atomic and live outside main.
std::atomic<bool> stopRequested{false};

// Sets the flag and nothing more: a handler can interrupt any code, so logging, allocating or
// locking here could deadlock.
void onSignal(int) { stopRequested = true; }

// Exit status for a bad command line and for a configuration that fails to load; a failed listen
// gives 1 instead.
constexpr int kBadUsage = 2;

// Reads the command line into options; kBadUsage with a message on stderr, 0 after --help or
// --version, -1 to go on serving.
int parseOptions(const QStringList &arguments, emu::ServerOptions &options, std::string &configPath)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A crate server with emulated KVZ7 modules on 127.0.0.1.\n"
        "The first line on stdout is \"listening 127.0.0.1:PORT\". Lines on stdin control faults:\n"
        "  fault CRATE SLOT NAME VALUE | clear CRATE SLOT | ping"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port (default 11111; 0 picks a free one)."),
                                  QStringLiteral("N"), QStringLiteral("11111"));
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Listening address; only 127.0.0.1 is accepted."),
                                     QStringLiteral("A"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Crates and modules (JSON, see README.md); default: the demo crate."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Log requests and module events on stderr."));
    const QCommandLineOption unthrottled(QStringLiteral("unthrottled"),
                                         QStringLiteral("No transfer-rate limit; continuous mode as fast as the client reads."));
    const QCommandLineOption maxConnections(
        QStringLiteral("max-connections"),
        QStringLiteral("Client connections served at once (default %1); more are refused.")
            .arg(emu::ServerOptions::kDefaultMaxConnections),
        QStringLiteral("N"), QString::number(emu::ServerOptions::kDefaultMaxConnections));
    parser.addOptions({help, version, port, address, config, verbose, unthrottled, maxConnections});

    auto fail = [&](const QString &message) {
        std::cerr << "kvz-crate-emulator: " << message.toStdString() << "\n" << parser.helpText().toStdString();
        return kBadUsage;
    };
    // parse() only reports errors, where process() would print and exit by itself; so help,
    // version and the exit status are handled here by hand.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
    // Tested before the option values are checked, so --help with --port 99999 still prints the
    // help and returns 0, while an unknown option has already failed above.
    if (parser.isSet(help)) {
        std::cout << parser.helpText().toStdString();
        return 0;
    }
    if (parser.isSet(version)) {
        std::cout << "kvz-crate-emulator " KVZ_EMULATOR_VERSION "\n";
        return 0;
    }
    bool ok = false;
    // toUInt clears ok for text, a negative number or an empty value. The range test must come
    // before the narrowing to 16 bits: 65536 would turn into 0, which means "pick a free port".
    const uint p = parser.value(port).toUInt(&ok);
    if (!ok || p > 65535) {
        std::cerr << "kvz-crate-emulator: bad port " << parser.value(port).toStdString() << "\n";
        return kBadUsage;
    }
    options.port = uint16_t(p);
    // The address is only checked and not stored in options; localhost passes as well as
    // 127.0.0.1.
    const QString a = parser.value(address);
    if (a != QLatin1String("127.0.0.1") && a != QLatin1String("localhost")) {
        std::cerr << "kvz-crate-emulator: refusing to listen on " << a.toStdString() << ": only 127.0.0.1 is served\n";
        return kBadUsage;
    }
    const uint limit = parser.value(maxConnections).toUInt(&ok);
    if (!ok || limit < 1 || limit > 4096) {
        std::cerr << "kvz-crate-emulator: bad connection limit " << parser.value(maxConnections).toStdString()
                  << " (1..4096)\n";
        return kBadUsage;
    }
    options.maxConnections = limit;
    options.verbose = parser.isSet(verbose);
    options.unthrottled = parser.isSet(unthrottled);
    configPath = parser.value(config).toStdString();
    // main takes an empty path to mean that no file was given, so an explicit empty --config has
    // to be refused here or the demo crate would be served unnoticed.
    if (parser.isSet(config) && configPath.empty()) {
        std::cerr << "kvz-crate-emulator: --config needs a file name\n";
        return kBadUsage;
    }
    // Negative, so that main can tell it from the exit statuses 0 and 2.
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    // The program name must stay the first element, because the parser skips it.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    emu::ServerOptions options;
    std::string configPath;
    const int parsed = parseOptions(arguments, options, configPath);
    if (parsed >= 0)
        return parsed;

    emu::EmulatorConfig config = emu::demoConfig();
    if (!configPath.empty()) {
        std::string error;
        if (!emu::loadConfig(configPath, config, error)) {
            std::cerr << "kvz-crate-emulator: " << error << "\n";
            return kBadUsage;
        }
    }

    // Zeroed flags leave SA_RESTART off, so a blocking call interrupted by a signal can return
    // with EINTR instead of resuming.
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Without this, writing to a connection the client has closed would kill the process; now the
    // write fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    emu::Server server(config, options);
    std::string error;
    if (!server.listen(error)) {
        std::cerr << "kvz-crate-emulator: " << error << "\n";
        return 1;
    }
    // Printed after listen() succeeds, because port 0 gets its real number only then; endl
    // flushes, so a parent reading a pipe sees the line at once.
    std::cout << "listening 127.0.0.1:" << server.port() << std::endl;
    server.log("serving " + std::to_string(config.crates.size()) + " crate(s)");

    // Control lines from stdin; the thread is left to the process end (it may block on read).
    std::thread control([&server] {
        std::string line;
        // The flag is looked at only between lines. End of input ends this thread alone; the
        // server goes on serving.
        while (!stopRequested && std::getline(std::cin, line)) {
            // Runs on this thread while the main thread is in run().
            const std::string answer = server.control(line);
            if (!answer.empty())
                std::cout << answer << std::endl;
        }
    });
    // Destroying a thread that is still joinable would call std::terminate.
    control.detach();

    server.run(stopRequested);
    server.log("stopping");
    return 0;
}
