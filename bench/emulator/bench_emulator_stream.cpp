// Stream rate of the unthrottled crate emulator in continuous mode, against plain loopback TCP
// carrying the same data messages from a sender that only copies prepared bytes. Both are read
// by the same raw protocol reader (no client library), so the ratio is the emulator's own cost.
// Goal: emulator / loopback >= 0.6, so that the emulator never bounds another benchmark.
// Usage: bench_emulator_stream [EMULATOR]   (default: the emulator of this build)
#include "Protocol.h"
#include "Socket.h"
#include "kvz7api.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryFile>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Two channels as the demo crate's first module has them: a sine with harmonics and a square,
// both with input noise, and the converter's own noise.
const char *kConfig = R"({"crates": [{"serial": "BENCH", "type": 21, "modules": [
  {"slot": 1, "serial": "B1", "fpga_loaded": true,
   "channels": [{"signal": "sine", "frequency": 12345, "amplitude": 1.0, "harmonics": [-70, -76], "noise_rms": 0.0002},
                {"signal": "square", "frequency": 5432, "amplitude": 0.5, "offset": 0.1, "noise_rms": 0.0002}]}]}]})";

constexpr uint32_t kFrameSize = 131072;
constexpr double kSeconds = 3.0;

struct Rate
{
    double bytes = 0;
    double seconds = 0;
    double mbPerS() const { return seconds > 0 ? bytes / seconds / 1e6 : 0; }
};

// Reads whole messages for kSeconds, counting the bytes of data messages.
Rate readStream(int fd)
{
    Rate r;
    const auto t0 = std::chrono::steady_clock::now();
    kvzp::Header h;
    std::vector<uint8_t> payload;
    for (;;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (elapsed >= kSeconds) {
            r.seconds = elapsed;
            return r;
        }
        if (kvzp::readMessage(fd, h, payload, 2000) != kvzp::kOk) {
            r.bytes = -1;
            return r;
        }
        if (h.type == kvzp::Data)
            r.bytes += double(kvzp::kHeaderSize + payload.size());
    }
}

bool request(int fd, kvzp::Writer &w, uint32_t id, std::vector<uint8_t> &reply)
{
    const std::vector<uint8_t> &m = w.finish();
    if (kvzp::sendAll(fd, m.data(), m.size()) != kvzp::kOk)
        return false;
    kvzp::Header h;
    do {
        if (kvzp::readMessage(fd, h, reply, 5000) != kvzp::kOk)
            return false;
    } while (h.id != id);
    kvzp::Reader r(reply.data(), reply.size());
    return r.i32() == KVZ7_OK;
}

Rate emulatorRate(uint16_t port)
{
    int fd = -1;
    if (kvzp::connectLoopback(port, 2000, fd) != kvzp::kOk)
        return {-1, 0};
    std::vector<uint8_t> reply;
    kvzp::Writer open(kvzp::ModuleOpen, 1);
    open.u32(kvzp::kVersion).serial("BENCH").u16(1);
    TKVZ7_CONFIG c;
    std::memset(&c, 0, sizeof c);
    c.Channels[0].Enabled = c.Channels[1].Enabled = 1;
    c.Channels[0].Range = KVZ7_RANGE_2V;
    c.Channels[1].Range = KVZ7_RANGE_2V;
    c.FrameSize = kFrameSize;
    c.SyncMode = KVZ7_SYNC_CONTINUOUS;
    kvzp::Writer set(kvzp::SetAdc, 2);
    set.bytes(&c, sizeof c);
    kvzp::Writer start(kvzp::Start, 3);
    if (!request(fd, open, 1, reply) || !request(fd, set, 2, reply) || !request(fd, start, 3, reply)) {
        kvzp::closeSocket(fd);
        return {-1, 0};
    }
    const Rate r = readStream(fd);
    kvzp::closeSocket(fd);
    return r;
}

// A server that sends prepared data messages of the emulator's size as fast as TCP takes them.
Rate loopbackRate()
{
    const int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listenFd, 1) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return {-1, 0};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        std::vector<uint32_t> words(kvzp::kMaxDataWords);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = uint32_t(i * 2654435761u);
        // A frame's worth of messages, built once; the emulator sends messages of this size.
        std::vector<std::vector<uint8_t>> frame;
        for (uint32_t sent = 0; sent < 2 * kFrameSize; sent += kvzp::kMaxDataWords)
            frame.push_back(kvzp::makeDataMessage(0, sent == 0, words.data(), kvzp::kMaxDataWords));
        while (!done)
            for (const auto &m : frame)
                if (kvzp::sendAll(fd, m.data(), m.size()) != kvzp::kOk)
                    done = true;
        ::close(fd);
    });
    int fd = -1;
    Rate r{-1, 0};
    if (kvzp::connectLoopback(ntohs(addr.sin_port), 2000, fd) == kvzp::kOk)
        r = readStream(fd);
    done = true;
    kvzp::closeSocket(fd);
    sender.join();
    ::close(listenFd);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryFile cfg;
    if (!cfg.open() || cfg.write(kConfig) < 0 || !cfg.flush())
        return 1;
    QProcess emu;
    // An emulator given on the command line (an older build, for a before/after comparison)
    // replaces the one built with this benchmark.
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KVZ_EMULATOR_PATH);
    emu.start(program, {QStringLiteral("--port"), QStringLiteral("0"),
                                                  QStringLiteral("--unthrottled"), QStringLiteral("--config"),
                                                  cfg.fileName()});
    if (!emu.waitForStarted(5000) || !emu.waitForReadyRead(5000)) {
        std::fprintf(stderr, "emulator did not start\n");
        return 1;
    }
    const QByteArray first = emu.readLine().trimmed();
    const uint16_t port = uint16_t(first.mid(first.lastIndexOf(':') + 1).toUInt());

    // Interleaved rounds, the median of each: other load on the machine weighs on both alike.
    std::vector<double> e, l;
    for (int round = 0; round < 3; ++round) {
        const Rate re = emulatorRate(port);
        const Rate rl = loopbackRate();
        if (re.bytes < 0 || rl.bytes < 0) {
            std::fprintf(stderr, "stream failed (emulator %s, loopback %s)\n", re.bytes < 0 ? "failed" : "ok",
                         rl.bytes < 0 ? "failed" : "ok");
            return 1;
        }
        e.push_back(re.mbPerS());
        l.push_back(rl.mbPerS());
    }
    std::sort(e.begin(), e.end());
    std::sort(l.begin(), l.end());
    const double em = e[e.size() / 2], lm = l[l.size() / 2];
    std::printf("unthrottled emulator, 2 channels x %u samples continuous: %.0f MB/s (%.1f Mwords/s)\n", kFrameSize,
                em, em / 4.0);
    std::printf("plain loopback TCP, same messages:                       %.0f MB/s (%.1f Mwords/s)\n", lm,
                lm / 4.0);
    std::printf("emulator / loopback: %.2f (goal >= 0.6)\n", em / lm);
    emu.terminate();
    emu.waitForFinished(3000);
    return 0;
}
