// Cost of the module library's client side against its anchors, side by side:
//  1. KVZ7_ProcessData per word against a memcpy that reads the same input and writes the same
//     output bytes (values and sample records) once (goal: at most 2x);
//  2. KVZ7_Recv + KVZ7_ProcessData against plain loopback TCP, both fed by a zero-cost server in
//     this process that streams pre-built data messages with the real protocol framing
//     (goal: at least 0.7 of the plain TCP word rate).
// Rounds of each figure are interleaved and the best round counts, so that other load on the
// machine weighs little.
#include "Protocol.h"
#include "Socket.h"
#include "WordFormat.h"
#include "kvz7api.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kFrameWords = 131072;
constexpr uint32_t kMessageWords = kvzp::kMaxDataWords;
constexpr double kAdcFreq = 10e6;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::vector<uint32_t> sampleWords(uint32_t n)
{
    std::vector<uint32_t> w(n);
    for (uint32_t i = 0; i < n; ++i)
        w[i] = kvzw::sampleWord(int32_t(i % 26001) - 13000, i & 1u, (i >> 3) & 1u);
    return w;
}

// Listens on a free loopback port; each accepted connection is served by one call of serve().
class Listener
{
public:
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    int accept() { return ::accept(fd, nullptr, nullptr); }
    int fd = -1;
    uint16_t port = 0;
};

// The zero-cost server: the bytes of many data messages, built once, sent again and again.
std::vector<uint8_t> prebuiltStream()
{
    const std::vector<uint32_t> words = sampleWords(kMessageWords);
    std::vector<uint8_t> out;
    for (uint32_t m = 0; m < 16; ++m) {
        const auto msg = kvzp::makeDataMessage(m, m == 0, words.data(), kMessageWords);
        out.insert(out.end(), msg.begin(), msg.end());
    }
    return out;
}

// Plain TCP: a client that only receives the server's stream for `seconds`; words per second
// (the payload words of the data messages the bytes carry).
double plainTcpRate(const std::vector<uint8_t> &stream, double seconds)
{
    Listener l;
    std::atomic<bool> stop{false};
    std::thread server([&] {
        const int c = l.accept();
        while (!stop && kvzp::sendAll(c, stream.data(), stream.size()) == kvzp::kOk) {
        }
        ::close(c);
    });
    int fd = -1;
    kvzp::connectLoopback(l.port, 3000, fd);
    std::vector<uint8_t> buf(256 * 1024);
    double bytes = 0;
    const auto t = Clock::now();
    while (secondsSince(t) < seconds) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        bytes += double(n);
    }
    const double elapsed = secondsSince(t);
    stop = true;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    server.join();
    const double wordsPerByte = double(kMessageWords) / double(kvzp::kHeaderSize + 8 + 4 * kMessageWords);
    return bytes * wordsPerByte / elapsed;
}

// A module of the protocol's own: answers open, configuration, start, stop and close, and
// streams the pre-built messages from the start reply on.
void serveModule(Listener &l, const std::vector<uint8_t> &stream)
{
    const int c = l.accept();
    std::mutex sendMutex;
    std::atomic<bool> streaming{false}, done{false};
    std::thread pump([&] {
        while (!done) {
            if (!streaming) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::lock_guard<std::mutex> lock(sendMutex);
            if (kvzp::sendAll(c, stream.data(), stream.size()) != kvzp::kOk)
                break;
        }
    });
    for (;;) {
        kvzp::Header h;
        std::vector<uint8_t> payload;
        if (kvzp::readMessage(c, h, payload, -1) != kvzp::kOk)
            break;
        kvzp::Writer reply(uint16_t(h.type | kvzp::ReplyBit), h.id);
        reply.i32(KVZ7_OK);
        if (h.type == kvzp::ModuleOpen)
            reply.serial("BENCH1").u16(1).u8(1).u8(1);
        else if (h.type == kvzp::SetAdc)
            reply.u32(kFrameWords).f64(kAdcFreq).f64(kAdcFreq / kFrameWords);
        if (h.type == kvzp::Stop)
            streaming = false;
        {
            std::lock_guard<std::mutex> lock(sendMutex);
            const auto &r = reply.finish();
            kvzp::sendAll(c, r.data(), r.size());
        }
        if (h.type == kvzp::Start)
            streaming = true;
        if (h.type == kvzp::ModuleClose)
            break;
    }
    done = true;
    ::shutdown(c, SHUT_RDWR);
    pump.join();
    ::close(c);
}

// The library's client: words per second through KVZ7_Recv + KVZ7_ProcessData (volts).
double libraryRate(const std::vector<uint8_t> &stream, double seconds)
{
    Listener l;
    std::thread server([&] { serveModule(l, stream); });
    const std::string endpoint = "127.0.0.1:" + std::to_string(l.port);
    ::setenv(KVZ7_SERVER_ENDPOINT_ENV, endpoint.c_str(), 1);
    TKVZ7 h;
    KVZ7_Init(&h);
    int32_t rc = KVZ7_Open(&h, KVZ7_DEFAULT_SERVER_IP, KVZ7_DEFAULT_SERVER_PORT, "BENCH", 1);
    std::memset(&h.Config, 0, sizeof h.Config);
    h.Config.Channels[0].Enabled = h.Config.Channels[1].Enabled = 1;
    h.Config.FrameSize = kFrameWords / 2;
    h.Config.SyncMode = KVZ7_SYNC_CONTINUOUS;
    if (rc == KVZ7_OK)
        rc = KVZ7_SetADC(&h);
    if (rc == KVZ7_OK)
        rc = KVZ7_Start(&h);
    std::vector<uint32_t> words(kFrameWords);
    std::vector<double> values(kFrameWords);
    std::vector<TKVZ7_DATA_INFO> info(kFrameWords);
    double total = 0;
    const auto t = Clock::now();
    while (rc == KVZ7_OK && secondsSince(t) < seconds) {
        const int32_t r = KVZ7_Recv(&h, words.data(), nullptr, kFrameWords, 1000);
        if (r < 0) {
            rc = r;
            break;
        }
        int32_t size = r;
        rc = KVZ7_ProcessData(&h, words.data(), values.data(), &size, KVZ7_PROC_VOLTS, nullptr, info.data());
        total += r;
    }
    const double elapsed = secondsSince(t);
    if (rc != KVZ7_OK)
        std::fprintf(stderr, "library client failed: %s\n", KVZ7_GetErrorString(rc));
    KVZ7_Stop(&h);
    KVZ7_Close(&h);
    server.join();
    return rc == KVZ7_OK ? total / elapsed : -1.0;
}

} // namespace

int main()
{
    // 1. Conversion against its memcpy anchor.
    const uint32_t n = kFrameWords;
    const std::vector<uint32_t> words = sampleWords(n);
    std::vector<double> values(n);
    std::vector<TKVZ7_DATA_INFO> info(n);
    TKVZ7 h;
    KVZ7_Init(&h);
    h.Config.Channels[0].Enabled = h.Config.Channels[1].Enabled = 1;
    h.Config.Channels[0].Range = 2;
    h.AdcFreq = kAdcFreq;
    const uint32_t flagSets[] = {0u, uint32_t(KVZ7_PROC_VOLTS), uint32_t(KVZ7_PROC_VOLTS | KVZ7_PROC_ZERO_OFFSET),
                                 uint32_t(KVZ7_PROC_VOLTS | KVZ7_PROC_ZERO_OFFSET | KVZ7_PROC_AFC)};
    const int reps = 20;
    double anchorBest = std::numeric_limits<double>::max();
    double best[4] = {anchorBest, anchorBest, anchorBest, anchorBest};
    for (int round = 0; round < 9; ++round) {
        auto t = Clock::now();
        for (int i = 0; i < reps; ++i) {
            // Reads the input once and writes the output bytes (values, then records) once.
            auto *out = reinterpret_cast<uint8_t *>(values.data());
            std::memcpy(out, words.data(), size_t(n) * 4);
            std::memcpy(out + size_t(n) * 4, words.data(), size_t(n) * 4);
            std::memcpy(info.data(), words.data(), size_t(n) * 4);
        }
        anchorBest = std::min(anchorBest, secondsSince(t));
        for (int k = 0; k < 4; ++k) {
            t = Clock::now();
            for (int i = 0; i < reps; ++i) {
                int32_t size = int32_t(n);
                KVZ7_ProcessData(&h, words.data(), values.data(), &size, flagSets[k], nullptr, info.data());
            }
            best[k] = std::min(best[k], secondsSince(t));
        }
    }
    const double perWord = 1e9 / (double(n) * reps);
    std::printf("%-44s %10s %10s %8s\n", "figure", "ns/word", "anchor", "ratio");
    for (int k = 0; k < 4; ++k)
        std::printf("KVZ7_ProcessData flags 0x%x%-18s %10.3f %10.3f %7.2fx  (goal <= 2x for 0x1)\n", flagSets[k], "",
                    best[k] * perWord, anchorBest * perWord, best[k] / anchorBest);

    // 2. Receive + conversion against plain TCP from the same zero-cost server.
    const std::vector<uint8_t> stream = prebuiltStream();
    double plainBest = 0, libBest = 0;
    for (int round = 0; round < 3; ++round) {
        plainBest = std::max(plainBest, plainTcpRate(stream, 1.0));
        const double lib = libraryRate(stream, 1.0);
        if (lib < 0)
            return 1;
        libBest = std::max(libBest, lib);
    }
    std::printf("%-44s %10s %10s %8s\n", "figure", "Mwords/s", "TCP", "ratio");
    std::printf("%-44s %10.1f %10.1f %8.2f  (goal >= 0.7)\n", "KVZ7_Recv + KVZ7_ProcessData (volts)", libBest / 1e6,
                plainBest / 1e6, libBest / plainBest);
    return 0;
}
