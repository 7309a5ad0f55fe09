// Throughput of the module worker's receive loop against the same library calls made in a plain
// loop, both in one run with the crate emulator unthrottled (continuous mode, two channels).
// Prints words per second of each and their ratio; the worker's figure includes splitting the
// samples into the channel records and handing them to a consumer thread that lets them go.
#include "EmulatorProcess.h"
#include "FrameMetaTypes.h"
#include "QKvz7.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const QString Config = QStringLiteral(R"({"crates": [{"serial": "BENCH", "type": 21, "modules": [
  {"slot": 1, "serial": "BW1", "fpga_loaded": true,
   "channels": [{"signal": "sine", "frequency": 12345, "amplitude": 1.0},
                {"signal": "sine", "frequency": 54321, "amplitude": 0.5}]}]}]})");

constexpr qint64 RunMs = 3000;

TKVZ7_CONFIG continuousConfig(quint32 frameSize)
{
    TKVZ7_CONFIG c;
    std::memset(&c, 0, sizeof c);
    c.Channels[0].Enabled = c.Channels[1].Enabled = 1;
    c.Channels[0].Range = c.Channels[1].Range = KVZ7_RANGE_2V;
    c.FrameSize = frameSize;
    c.SyncMode = KVZ7_SYNC_CONTINUOUS;
    return c;
}

// The plain loop: receive whole blocks and convert them, nothing else.
double rawWordsPerSecond(quint32 frameSize)
{
    TKVZ7 h;
    KVZ7_Init(&h);
    int32_t rc = KVZ7_Open(&h, KVZ7_DEFAULT_SERVER_IP, KVZ7_DEFAULT_SERVER_PORT, "BENCH", 1);
    h.Config = continuousConfig(frameSize);
    if (rc == KVZ7_OK)
        rc = KVZ7_SetADC(&h);
    if (rc == KVZ7_OK)
        rc = KVZ7_Start(&h);
    const uint32_t n = h.FrameWordCount;
    std::vector<uint32_t> words(n);
    std::vector<double> values(n);
    std::vector<TKVZ7_DATA_INFO> info(n);
    QElapsedTimer t;
    t.start();
    double total = 0;
    while (rc == KVZ7_OK && t.elapsed() < RunMs) {
        uint32_t got = 0;
        while (got < n && rc == KVZ7_OK) {
            const int32_t r = KVZ7_Recv(&h, words.data() + got, nullptr, n - got, 200);
            if (r < 0)
                rc = r;
            else
                got += uint32_t(r);
        }
        int32_t size = int32_t(got);
        if (rc == KVZ7_OK)
            rc = KVZ7_ProcessData(&h, words.data(), values.data(), &size, KVZ7_PROC_VOLTS, nullptr, info.data());
        total += got;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    KVZ7_Stop(&h);
    KVZ7_Close(&h);
    if (rc != KVZ7_OK) {
        std::fprintf(stderr, "plain loop failed: %s\n", KVZ7_GetErrorString(rc));
        return 0.0;
    }
    return total / seconds;
}

// Takes the worker's frames in a thread of its own and lets their arrays go at once.
class Consumer : public QObject
{
public:
    std::atomic<qint64> samples{0};
    std::atomic<qint64> frames{0};
    void take(NQChFrameParams ch1, NQChFrameParams ch2)
    {
        samples += ch1.size + ch2.size;
        ++frames;
        ch1.data.reset();
        ch2.data.reset();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerFrameMetaTypes();
    EmulatorProcess emu(QStringList{QStringLiteral("--unthrottled")}, Config);
    if (!emu.start()) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(emu.errorString()));
        return 1;
    }

    for (const quint32 frameSize : {256u, 4096u, 131072u}) {
        const double raw = rawWordsPerSecond(frameSize);

        QThread consumerThread;
        Consumer consumer;
        consumer.moveToThread(&consumerThread);
        consumerThread.start();
        QKvz7 dev(0, QStringLiteral("BENCH"), QString());
        QObject::connect(&dev, &QKvz7::frameRecvd, &consumer,
                         [&consumer](NQChFrameParams ch1, NQChFrameParams ch2, TKVZ7_FRAME_STATUS, int) {
                             consumer.take(ch1, ch2);
                         });
        if (dev.setADC(continuousConfig(frameSize)) != 0 || dev.startModule() != 0) {
            std::fprintf(stderr, "worker set-up failed\n");
            return 1;
        }
        const quint32 n = dev.handle().FrameWordCount;
        QElapsedTimer t;
        t.start();
        dev.moveToThread(&dev);
        dev.start();
        QThread::msleep(RunMs);
        dev.requestStop();
        dev.wait();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        consumerThread.quit();
        consumerThread.wait();
        dev.close();
        const double emitted = double(consumer.frames.load());
        const double worker = emitted * n / seconds;
        std::printf("frame %u samples/channel: plain loop %.1f Mwords/s, worker %.1f Mwords/s, "
                    "ratio %.2f; frames %.0f, thinned for a slow consumer %llu\n",
                    frameSize, raw / 1e6, worker / 1e6, raw > 0 ? worker / raw : 0.0, emitted,
                    static_cast<unsigned long long>(dev.skippedFrames()));
    }
    return 0;
}
