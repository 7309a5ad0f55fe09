/*
 * Wraps one KVZ7 handle so that a test gets from opening a module to decoded samples in a few
 * calls. Opening, firmware, configuration and start run in that order, and each step hands back
 * the library's code for the test to compare. After the start, raw words come in through receive,
 * nextFrame or drainFor, and convert turns them into values with per-sample information. They all
 * work on the same public handle h, which tests also pass to the library directly.
 */
#include "Kvz7TestModule.h"

#include <QDeadlineTimer>

#include <cstring>

Kvz7TestModule::Kvz7TestModule()
{
    KVZ7_Init(&h);
}

Kvz7TestModule::~Kvz7TestModule()
{
    // The results are ignored: a test may have closed h itself, and then these calls just return
    // an error code.
    if (opened) {
        KVZ7_Stop(&h);
        KVZ7_Close(&h);
    }
}

int32_t Kvz7TestModule::open(const QString &crate, int slot)
{
    const int32_t rc = KVZ7_Open(&h, KVZ7_DEFAULT_SERVER_IP, KVZ7_DEFAULT_SERVER_PORT, crate.toUtf8().constData(),
                                 uint16_t(slot));
    opened = rc == KVZ7_OK;
    return rc;
}

int32_t Kvz7TestModule::ensureFirmware()
{
    if (KVZ7_FPGAIsLoaded(&h) == KVZ7_OK)
        return KVZ7_OK;
    return KVZ7_LoadFPGA(&h, "", nullptr, nullptr);
}

int32_t Kvz7TestModule::configure(const TKVZ7_CONFIG &cfg)
{
    std::memcpy(&h.Config, &cfg, sizeof cfg);
    return KVZ7_SetADC(&h);
}

int32_t Kvz7TestModule::startWith(const QString &crate, int slot, const TKVZ7_CONFIG &cfg)
{
    // A step runs only after the one before it gave KVZ7_OK, so rc ends up as the code of the
    // first failure.
    int32_t rc = open(crate, slot);
    if (rc == KVZ7_OK)
        rc = ensureFirmware();
    if (rc == KVZ7_OK)
        rc = configure(cfg);
    if (rc == KVZ7_OK)
        rc = KVZ7_Start(&h);
    return rc;
}

TKVZ7_CONFIG Kvz7TestModule::config(uint32_t frameSize, bool bothChannels)
{
    TKVZ7_CONFIG c;
    std::memset(&c, 0, sizeof c);
    c.Channels[0].Enabled = 1;
    c.Channels[1].Enabled = bothChannels ? 1 : 0;
    c.FrameSize = frameSize;
    return c;
}

int32_t Kvz7TestModule::receive(std::vector<uint32_t> &words, uint32_t count, int timeoutMs)
{
    words.assign(count, 0);
    QDeadlineTimer deadline(timeoutMs);
    uint32_t got = 0;
    while (got < count) {
        if (deadline.hasExpired())
            return KVZ7_ERR_TIMEOUT;
        // Asks only for the words still missing: with count 1001 and 600 received, it writes from
        // words[600] and asks for 401. The 200 ms slice lets the loop look at the deadline between
        // calls.
        const int32_t r = KVZ7_Recv(&h, words.data() + got, nullptr, count - got, 200);
        if (r < 0)
            return r;
        got += uint32_t(r);
    }
    return KVZ7_OK;
}

int32_t Kvz7TestModule::nextFrame(std::vector<uint32_t> &words, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        uint32_t event = 0;
        // A wait that ends without an event still returns KVZ7_OK, so the loop goes on until the
        // deadline.
        const int32_t rc = KVZ7_WaitEvent(&h, &event, nullptr, 100);
        if (rc != KVZ7_OK)
            return rc;
        if (event == KVZ7_EVENT_FRAME_READY)
            break;
        if (deadline.hasExpired())
            return KVZ7_ERR_TIMEOUT;
    }
    // An event that comes late still leaves a second for the words: at 2800 of 3000 ms the limit
    // is 1000 ms, not 200.
    return receive(words, h.FrameWordCount, int(qMax<qint64>(1000, deadline.remainingTime())));
}

int64_t Kvz7TestModule::drainFor(int ms, std::vector<uint32_t> *keep)
{
    QDeadlineTimer deadline(ms);
    std::vector<uint32_t> buf(65536);
    int64_t total = 0;
    while (!deadline.hasExpired()) {
        // The deadline can pass after the loop test, so the wait is held to at least 1 ms.
        const int32_t r = KVZ7_Recv(&h, buf.data(), nullptr, uint32_t(buf.size()),
                                    uint32_t(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
        if (r < 0)
            return r;
        if (keep)
            keep->insert(keep->end(), buf.begin(), buf.begin() + r);
        total += r;
    }
    return total;
}

Kvz7TestModule::Frame Kvz7TestModule::convert(const std::vector<uint32_t> &words, uint32_t flags, bool withStatus)
{
    Frame f;
    f.size = int32_t(words.size());
    f.values.assign(words.size(), 0.0);
    f.info.assign(words.size(), TKVZ7_DATA_INFO{});
    // f.size goes in as the word count and comes back as the sample count: 1001 words with a
    // status word give 1000 samples. The arrays are then cut to match.
    f.rc = KVZ7_ProcessData(&h, words.data(), f.values.data(), &f.size, flags, withStatus ? &f.status : nullptr,
                            f.info.data());
    f.values.resize(size_t(std::max(0, f.size)));
    f.info.resize(size_t(std::max(0, f.size)));
    return f;
}

std::vector<double> Kvz7TestModule::Frame::channel(int ch) const
{
    std::vector<double> out;
    for (size_t i = 0; i < values.size(); ++i)
        if (info[i].Channel == ch)
            out.push_back(values[i]);
    return out;
}

std::vector<int> Kvz7TestModule::Frame::bits(int ch) const
{
    std::vector<int> out;
    for (size_t i = 0; i < values.size(); ++i)
        if (info[i].Channel == ch)
            out.push_back(info[i].DataBit & 1);
    return out;
}
