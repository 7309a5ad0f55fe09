// Throughput of the module library with the crate emulator unthrottled:
//  1. words per second through KVZ7_Recv + KVZ7_ProcessData in continuous mode (goal: 50 Mwords/s);
//  2. the cost of KVZ7_ProcessData per word against a plain copy of the same bytes, same run.
#include "kvz7api.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The serial and slot must match the arguments of KVZ7_Open below, and the two channels are the
// ones enabled in the configuration.
const char *kConfig = R"({"crates": [{"serial": "BENCH", "type": 21, "modules": [
  {"slot": 1, "serial": "B1", "fpga_loaded": true, "adc_noise_codes": 0,
   "channels": [{"signal": "sine", "frequency": 12345, "amplitude": 1.0},
                {"signal": "sine", "frequency": 54321, "amplitude": 0.5}]}]}]})";

double nsPerWord(qint64 ns, double words) { return double(ns) / words; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryFile cfg;
    // The flush matters because another process reads the file by name. cfg is declared before
    // emu, so it is destroyed after it and the file outlasts the emulator.
    if (!cfg.open() || cfg.write(kConfig) < 0 || !cfg.flush())
        return 1;
    QProcess emu;
    emu.start(QStringLiteral(KVZ_EMULATOR_PATH),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--unthrottled"),
               QStringLiteral("--config"), cfg.fileName()});
    if (!emu.waitForStarted(5000) || !emu.waitForReadyRead(5000)) {
        std::fprintf(stderr, "emulator did not start\n");
        return 1;
    }
    const QByteArray first = emu.readLine().trimmed();
    // The emulator is started with port 0, so the actual port is read from its first output line,
    // as the text after the last colon: a line ending in ":40123" gives "40123".
    const QByteArray port = first.mid(first.lastIndexOf(':') + 1);
    // Has to be set before KVZ7_Open, which is given only the default server address.
    qputenv("KVZ_SERVER_ENDPOINT", "127.0.0.1:" + port);

    TKVZ7 h;
    KVZ7_Init(&h);
    int32_t rc = KVZ7_Open(&h, KVZ7_DEFAULT_SERVER_IP, KVZ7_DEFAULT_SERVER_PORT, "BENCH", 1);
    // Clears the whole configuration after opening, so every field not set below is zero when
    // KVZ7_SetADC receives it. Each later call runs only if the one before succeeded, and rc keeps
    // the first error.
    std::memset(&h.Config, 0, sizeof h.Config);
    h.Config.Channels[0].Enabled = h.Config.Channels[1].Enabled = 1;
    h.Config.Channels[0].Range = 2;
    h.Config.FrameSize = 131072;
    h.Config.SyncMode = KVZ7_SYNC_CONTINUOUS;
    if (rc == KVZ7_OK)
        rc = KVZ7_SetADC(&h);
    if (rc == KVZ7_OK)
        rc = KVZ7_Start(&h);
    if (rc != KVZ7_OK) {
        std::fprintf(stderr, "setup failed: %s\n", KVZ7_GetErrorString(rc));
        return 1;
    }
    // Read after the set-up calls; all buffers hold one entry per word of a frame.
    const uint32_t n = h.FrameWordCount;
    std::vector<uint32_t> words(n);
    std::vector<double> values(n);
    std::vector<TKVZ7_DATA_INFO> info(n);

    // 1. Streaming: receive and convert whole blocks for two seconds.
    for (const uint32_t flags : {uint32_t(KVZ7_PROC_VOLTS), uint32_t(KVZ7_PROC_VOLTS | KVZ7_PROC_ZERO_OFFSET | KVZ7_PROC_AFC)}) {
        // Each flag set gets its own timer, but the module is started once and keeps streaming
        // from one set to the next.
        QElapsedTimer t;
        t.start();
        double total = 0;
        // The time is checked between blocks, so the last block may end after 2000 ms. The rate
        // therefore divides by the time really elapsed.
        while (t.elapsed() < 2000 && rc == KVZ7_OK) {
            uint32_t got = 0;
            // A receive may deliver part of a block, so the rest is requested behind it: with n =
            // 1000 and 400 words received, the next call writes at index 400 and asks for 600. A
            // result of 0 just tries again.
            while (got < n) {
                const int32_t r = KVZ7_Recv(&h, words.data() + got, nullptr, n - got, 200);
                if (r < 0) {
                    rc = r;
                    break;
                }
                got += uint32_t(r);
            }
            int32_t size = int32_t(got);
            if (rc == KVZ7_OK)
                rc = KVZ7_ProcessData(&h, words.data(), values.data(), &size, flags, nullptr, info.data());
            total += got;
        }
        if (rc != KVZ7_OK) {
            std::fprintf(stderr, "streaming failed: %s\n", KVZ7_GetErrorString(rc));
            return 1;
        }
        std::printf("recv+process (flags 0x%x): %.1f Mwords/s (goal 50 Mwords/s per module)\n", flags,
                    total / (double(t.nsecsElapsed()) / 1e9) / 1e6);
    }
    // Stops the stream before the conversion is timed alone. The handle stays open because
    // KVZ7_ProcessData still needs it, and words keeps the last block as input.
    KVZ7_Stop(&h);

    // 2. ProcessData per word against a memcpy of the same bytes, on the last block; the best
    // of several rounds of each, interleaved, so that other load on the machine weighs little.
    std::vector<uint32_t> copy(n);
    const uint32_t flagSets[] = {0u, uint32_t(KVZ7_PROC_VOLTS), uint32_t(KVZ7_PROC_VOLTS | KVZ7_PROC_ZERO_OFFSET),
                                 uint32_t(KVZ7_PROC_VOLTS | KVZ7_PROC_ZERO_OFFSET | KVZ7_PROC_AFC)};
    const int reps = 20;
    // Starting at the largest value lets the first round always replace it through std::min.
    qint64 copyBest = std::numeric_limits<qint64>::max();
    qint64 best[4] = {copyBest, copyBest, copyBest, copyBest};
    QElapsedTimer t;
    for (int round = 0; round < 7; ++round) {
        t.restart();
        for (int i = 0; i < reps; ++i) {
            std::memcpy(copy.data(), words.data(), size_t(n) * 4);
            // The mask makes the right side 0, so the XOR leaves words unchanged and the
            // conversions below see the same input in each round.
            words[size_t(i) % n] ^= copy[size_t(i) % n] & 0; // keep the copies from being folded away
        }
        copyBest = std::min(copyBest, t.nsecsElapsed());
        for (int k = 0; k < 4; ++k) {
            t.restart();
            for (int i = 0; i < reps; ++i) {
                // Passed by pointer, so it is set again before each call.
                int32_t size = int32_t(n);
                KVZ7_ProcessData(&h, words.data(), values.data(), &size, flagSets[k], nullptr, info.data());
            }
            best[k] = std::min(best[k], t.nsecsElapsed());
        }
    }
    // A round handles n * reps words, hence the divisor: 40000 ns for 20 passes over 1000 words is
    // 2 ns per word. Printing an element of copy also gives the copied data a use.
    std::printf("memcpy: %.3f ns/word (checksum %u)\n", nsPerWord(copyBest, double(n) * reps), copy[n / 2]);
    for (int k = 0; k < 4; ++k)
        std::printf("KVZ7_ProcessData flags 0x%x: %.3f ns/word, %.1fx memcpy\n", flagSets[k],
                    nsPerWord(best[k], double(n) * reps), double(best[k]) / double(std::max<qint64>(copyBest, 1)));
    // The connection is closed while the emulator is still running. If it has not exited within 3
    // seconds of terminate(), the QProcess destructor kills it.
    KVZ7_Close(&h);
    emu.terminate();
    emu.waitForFinished(3000);
    return 0;
}
