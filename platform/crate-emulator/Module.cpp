/*
 * Plays one module of a crate: answers its client's requests and, once started, produces frames on
 * a thread of its own and sends them to the connection that owns the module. request() dispatches
 * the commands, which need an order: firmware first, then a configuration through setAdc(), then
 * start(). acquisition() is the thread's loop: it gathers triggers as sample indices on the
 * crate's clock, books frames in a ModuleMemory and lets transfer() send the completed ones.
 * Requests and loop share the configuration, faults and trigger queues under mutex; wake cuts the
 * loop's short sleep. stop() ends the loop and joins it.
 */
#include "Module.h"

#include "Connection.h"
#include "FirmwareImage.h"
#include "Protocol.h"
#include "ModuleMemory.h"
#include "ReadyFrames.h"
#include "TriggerSource.h"
#include "Server.h"
#include "WordFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace emu {

namespace {

// Indexed by a channel's Range code; checkConfig() refuses codes that would reach past the end.
constexpr double kRangeVolts[5] = {10.0, 5.0, 2.0, 1.0, 0.5};
// Words per second, indexed by IntfTransfRate; transfer() multiplies them by the elapsed seconds.
constexpr double kTransfRate[KVZ7_TRANSF_RATE_COUNT] = {500000, 200000, 100000, 50000, 25000, 10000};
constexpr uint16_t kFlagSkipped = KVZ7_FRAME_SYNC_SKIPPED;
// Frames of fewer words are made by the acquisition thread itself, not ahead by workers.
constexpr uint64_t kMadeAheadMinWords = 2048;

// Reply bytes after the status.
class Extra
{
public:
    Extra() : w(0) {}
    kvzp::Writer &operator()() { return w; }
    void into(std::vector<uint8_t> &out)
    {
        const auto &m = w.finish();
        // finish() gives a whole message; the header is cut off so that the body alone is left for
        // the reply.
        out.assign(m.begin() + kvzp::kHeaderSize, m.end());
    }

private:
    kvzp::Writer w;
};

// The word count alone would not do: channel 0 alone and channel 1 alone give equal counts but
// different data. Enabled is compared as zero or non-zero, so 1 and 2 count as the same.
bool sameLayout(const TKVZ7_CONFIG &a, const TKVZ7_CONFIG &b)
{
    return Module::frameWordCount(a) == Module::frameWordCount(b) && a.FrameSize == b.FrameSize &&
           (a.Flags & KVZ7_FLAG_TEST_MODE) == (b.Flags & KVZ7_FLAG_TEST_MODE) &&
           (a.Channels[0].Enabled != 0) == (b.Channels[0].Enabled != 0) &&
           (a.Channels[1].Enabled != 0) == (b.Channels[1].Enabled != 0) &&
           (a.SyncMode == KVZ7_SYNC_CONTINUOUS) == (b.SyncMode == KVZ7_SYNC_CONTINUOUS) &&
           a.GroupMode == b.GroupMode;
}

double seconds(Module::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace


// The second argument of each source differs by channel and slot: slot 2 gets 0x1002 and 0x2002.
// The firmware state and faults start from the setup and then change as members of their own.
Module::Module(Server &s, Crate &c, const ModuleSetup &ms)
    : server(s), crate(c), setup(ms),
      sources{SignalSource(ms.channels[0], 0x1000u + ms.slot), SignalSource(ms.channels[1], 0x2000u + ms.slot)},
      fpgaLoaded(ms.fpgaLoaded), fpgaVersion(ms.fpgaVersion), fault(ms.faults)
{
    syncIn.frequency = ms.syncInFrequency;
    syncIn.duty = ms.syncInDuty;
}

Module::~Module()
{
    // Destroying a std::thread that is still joinable ends the program, and the worker uses this
    // object until it is joined.
    stop();
}

Module::Identity Module::identity()
{
    std::lock_guard<std::mutex> lock(mutex);
    return {setup.serial, fpgaLoaded ? fpgaVersion : uint16_t(0), setup.pldVersion, fpgaLoaded};
}

ModuleFaults Module::faults()
{
    std::lock_guard<std::mutex> lock(mutex);
    return fault;
}

void Module::setFaults(const ModuleFaults &f)
{
    std::lock_guard<std::mutex> lock(mutex);
    fault = f;
}

// One connection owns the module at a time; a second request is refused as busy even when it comes
// from the owner itself.
int32_t Module::acquire(Connection *o)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (fault.refuseOpen)
        return KVZ7_ERR_OPEN_REFUSED;
    if (owner)
        return KVZ7_ERR_MODULE_BUSY;
    owner = o;
    return KVZ7_OK;
}

void Module::release(Connection *o)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (owner != o)
            return;
    }
    // Called without the mutex, because stop() locks it and waits for a worker that locks it too.
    // The owner is cleared after this, as the worker sends through that connection until it ends.
    // Loaded firmware and the configuration stay for the next owner.
    stop();
    std::lock_guard<std::mutex> lock(mutex);
    owner = nullptr;
    fpgaLoading = false;
    fpgaImage.clear();
}

// Two enabled channels with FrameSize 1000 give 2001 words when triggered, the last for the
// status, and 2000 when continuous. Test mode counts two words a sample whatever is enabled, and a
// slave counts as triggered whatever its SyncMode.
uint32_t Module::frameWordCount(const TKVZ7_CONFIG &c)
{
    const bool test = (c.Flags & KVZ7_FLAG_TEST_MODE) != 0;
    const uint32_t channels = test ? 2u : uint32_t(c.Channels[0].Enabled != 0) + uint32_t(c.Channels[1].Enabled != 0);
    const bool continuous = c.SyncMode == KVZ7_SYNC_CONTINUOUS && c.GroupMode != KVZ7_GROUP_SLAVE;
    return channels * c.FrameSize + (continuous ? 0u : 1u);
}

// The order of the checks decides which code a configuration with several bad fields gets: single
// fields first, then the combinations.
int32_t Module::checkConfig(const TKVZ7_CONFIG &c)
{
    if (c.FrameSize < 1 || c.FrameSize > KVZ7_MAX_FRAME_SIZE)
        return KVZ7_ERR_BAD_FRAME_SIZE;
    // At least one sample must lie outside the history: FrameSize 1000 allows a HistSize of up to
    // 999.
    if (c.HistSize > KVZ7_MAX_FRAME_SIZE || c.HistSize >= c.FrameSize)
        return KVZ7_ERR_BAD_HIST_SIZE;
    if (c.SyncMode > KVZ7_SYNC_CONTINUOUS)
        return KVZ7_ERR_BAD_SYNC_MODE;
    if (c.GroupMode > KVZ7_GROUP_SLAVE)
        return KVZ7_ERR_BAD_GROUP_MODE;
    if (c.AdcFreqDiv > KVZ7_MAX_ADC_FREQ_DIV)
        return KVZ7_ERR_BAD_ADC_FREQ_DIV;
    if (c.AdcDcmCnt > KVZ7_MAX_ADC_DCM_CNT)
        return KVZ7_ERR_BAD_ADC_DCM_CNT;
    if (c.FrameFreqDiv > KVZ7_MAX_FRAME_FREQ_DIV)
        return KVZ7_ERR_BAD_FRAME_FREQ_DIV;
    if (c.Flags & ~(KVZ7_FLAG_STATUS_WORDS | KVZ7_FLAG_AUTO_SUSPEND | KVZ7_FLAG_TEST_MODE))
        return KVZ7_ERR_BAD_FLAGS;
    if (c.IntfTransfRate >= KVZ7_TRANSF_RATE_COUNT)
        return KVZ7_ERR_BAD_TRANSF_RATE;
    for (const TKVZ7_CHANNEL_CONFIG &ch : c.Channels) {
        if (ch.Range > KVZ7_RANGE_0_5V)
            return KVZ7_ERR_BAD_RANGE;
        if (ch.Mode > KVZ7_MODE_ZERO)
            return KVZ7_ERR_BAD_MODE;
        if (ch.DataBitMode > KVZ7_DATABIT_EVENT)
            return KVZ7_ERR_BAD_DATA_BIT_MODE;
        // isfinite() is needed beside the limit, since NaN compares false with everything and
        // would pass it.
        if (!std::isfinite(ch.SyncLevelL) || !std::isfinite(ch.SyncLevelH) || std::fabs(ch.SyncLevelL) > 10.0 ||
            std::fabs(ch.SyncLevelH) > 10.0)
            return KVZ7_ERR_BAD_SYNC_LEVEL;
    }
    if (!c.Channels[0].Enabled && !c.Channels[1].Enabled)
        return KVZ7_ERR_NO_CHANNEL;
    // Test mode wants channel 0 alone and both dividers at 0, which fits adcFreq() giving the base
    // clock there.
    if ((c.Flags & KVZ7_FLAG_TEST_MODE) &&
        (!c.Channels[0].Enabled || c.Channels[1].Enabled || c.AdcFreqDiv != 0 || c.AdcDcmCnt != 0))
        return KVZ7_ERR_TEST_MODE_CONFIG;
    return KVZ7_OK;
}

// Both fields hold a divisor less one: AdcFreqDiv 1 with AdcDcmCnt 4 divides the clock by 2 * 5 =
// 10. Swapped values give the same rate, so setAdc() does not take them for a change of clock.
double Module::adcFreq(const TKVZ7_CONFIG &c) const
{
    if (c.Flags & KVZ7_FLAG_TEST_MODE)
        return KVZ7_BASE_CLOCK_HZ;
    return KVZ7_BASE_CLOCK_HZ / (double(c.AdcFreqDiv + 1) * double(c.AdcDcmCnt + 1));
}

// Returns the status of the reply; extra is filled by the commands that answer with data, and then
// on success.
int32_t Module::request(uint16_t type, const std::vector<uint8_t> &payload, std::vector<uint8_t> &extra)
{
    kvzp::Reader r(payload.data(), payload.size());
    switch (type) {
    case kvzp::FpgaQuery: {
        std::lock_guard<std::mutex> lock(mutex);
        Extra e;
        e().u8(fpgaLoaded ? 1 : 0).u8(0).u16(fpgaLoaded ? fpgaVersion : 0);
        e.into(extra);
        return KVZ7_OK;
    }
    case kvzp::FpgaBegin: {
        const uint32_t total = r.u32();
        std::lock_guard<std::mutex> lock(mutex);
        if (running)
            return KVZ7_ERR_STARTED;
        if (total < kvzp::kFirmwareMinSize || total > kvzp::kMaxFpgaImage)
            return KVZ7_ERR_FPGA_FILE_INVALID;
        // Loading clears the FPGA: no firmware and no configuration until the load succeeds.
        fpgaLoaded = false;
        configured = false;
        fpgaImage.clear();
        // The total was checked against the largest image just before, so this reservation is
        // bounded.
        fpgaImage.reserve(total);
        fpgaTotal = total;
        fpgaLoading = true;
        server.log(setup.serial + ": firmware load of " + std::to_string(total) + " bytes");
        return KVZ7_OK;
    }
    case kvzp::FpgaData: {
        const uint32_t offset = r.u32();
        std::lock_guard<std::mutex> lock(mutex);
        const size_t n = payload.size() - 4;
        // Parts must come in order and without gaps: after 600 of 1000 bytes the next offset is
        // 600 and its part has at most 400 bytes. The stored size never passes fpgaTotal, so the
        // subtraction cannot wrap.
        if (!fpgaLoading || offset != fpgaImage.size() || n > fpgaTotal - fpgaImage.size())
            return KVZ7_ERR_PROTOCOL;
        fpgaImage.insert(fpgaImage.end(), payload.begin() + 4, payload.end());
        return KVZ7_OK;
    }
    case kvzp::FpgaEnd: {
        std::lock_guard<std::mutex> lock(mutex);
        if (!fpgaLoading || fpgaImage.size() != fpgaTotal)
            return KVZ7_ERR_PROTOCOL;
        // The load is over whatever the outcome below; after a failure the client has to begin
        // again with FpgaBegin.
        fpgaLoading = false;
        uint16_t version = 0;
        const bool valid = kvzp::checkFirmwareImage(fpgaImage.data(), fpgaImage.size(), version);
        fpgaImage.clear();
        fpgaImage.shrink_to_fit();
        // The injected failure is asked before the image's validity, so it also hides the error of
        // a bad image.
        if (fault.failFpga)
            return KVZ7_ERR_FPGA_LOAD_FAILED;
        if (!valid)
            return KVZ7_ERR_FPGA_FILE_INVALID;
        fpgaLoaded = true;
        fpgaVersion = version;
        server.log(setup.serial + ": firmware loaded, version " + std::to_string(version));
        Extra e;
        e().u16(version).u16(0);
        e.into(extra);
        return KVZ7_OK;
    }
    case kvzp::SetAdc:
        return setAdc(payload, extra);
    case kvzp::Start:
        return start();
    case kvzp::Stop:
        // Stopping a module that is not running succeeds too.
        stop();
        return KVZ7_OK;
    case kvzp::FrameStart:
        return frameStart();
    case kvzp::MeasZero:
        return measZero(extra);
    default:
        return KVZ7_ERR_NOT_IMPLEMENTED;
    }
}

int32_t Module::setAdc(const std::vector<uint8_t> &payload, std::vector<uint8_t> &extra)
{
    TKVZ7_CONFIG c;
    // Copied, not cast, because the payload's bytes need not be aligned for the structure.
    std::memcpy(&c, payload.data(), sizeof c);
    std::lock_guard<std::mutex> lock(mutex);
    if (!fpgaLoaded)
        return KVZ7_ERR_FPGA_NOT_LOADED;
    // Comes before the real check, so a valid configuration is refused as well; the one in force
    // stays.
    if (fault.refuseConfig)
        return fault.refuseConfig;
    const int32_t rc = checkConfig(c);
    if (rc != KVZ7_OK)
        return rc;
    // While acquiring, the frame layout and the clock stay; the rest applies from the next frame.
    if (running && (!sameLayout(c, config) || adcFreq(c) != adcFreq(config)))
        return KVZ7_ERR_STARTED;
    config = c;
    configured = true;
    // The running loop compares this number with its own copy to learn that it must take the new
    // configuration.
    ++configGeneration;
    wake.notify_all();
    Extra e;
    // The reply tells the client what it will get: words per frame, sampling rate and frame clock.
    // A FrameFreqDiv of 9 divides the frame clock by 10.
    e().u32(frameWordCount(c)).f64(adcFreq(c)).f64(KVZ7_FRAME_CLOCK_HZ / (double(c.FrameFreqDiv) + 1.0));
    e.into(extra);
    return KVZ7_OK;
}

int32_t Module::start()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!fpgaLoaded)
        return KVZ7_ERR_FPGA_NOT_LOADED;
    if (!configured)
        return KVZ7_ERR_BAD_CONFIG;
    // A repeated start succeeds and leaves the current run as it is.
    if (running)
        return KVZ7_OK;
    // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
    // joined first, with the mutex released because the worker may need it to finish.
    if (worker.joinable()) {
        lock.unlock();
        worker.join();
        lock.lock();
    }
    stopFlag = false;
    running = true;
    runStart = Clock::now();
    softStarts.clear();
    groupTriggers.clear();
    testCounter = 0;
    // Holds back all words of the run until startReplied(); triggers are collected in the
    // meantime.
    holdData = true;
    // Started with the mutex held: the worker waits at its first lock until start() has returned,
    // and then sees all the values set above.
    worker = std::thread([this] { acquisition(); });
    server.log(setup.serial + ": acquisition started");
    return KVZ7_OK;
}

void Module::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopFlag = true;
        wake.notify_all();
    }
    // Joined without the mutex, which the loop takes in each pass.
    if (worker.joinable())
        worker.join();
    std::lock_guard<std::mutex> lock(mutex);
    if (running) {
        running = false;
        // Noted just when a run really ended; masterTrigger() compares it with the start of the
        // master's run.
        lastStop = Clock::now();
        missedSync = false;
        server.log(setup.serial + ": acquisition stopped");
    }
}

int32_t Module::frameStart()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!running)
        return KVZ7_ERR_NOT_STARTED;
    if (config.SyncMode != KVZ7_SYNC_SOFTWARE || config.GroupMode == KVZ7_GROUP_SLAVE)
        return KVZ7_ERR_WRONG_SYNC_MODE;
    // Stores the moment of the request, which the loop turns into a sample index, so the trigger
    // does not shift with the loop's timing.
    softStarts.push_back(Clock::now());
    wake.notify_all();
    return KVZ7_OK;
}

// Runs on the master's thread but under this module's mutex. Modules that are not configured as
// slaves ignore it.
void Module::masterTrigger(int64_t sample, double masterFs, Clock::time_point masterStart)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!configured || config.GroupMode != KVZ7_GROUP_SLAVE)
        return;
    if (running) {
        groupTriggers.push_back({sample, masterFs});
        wake.notify_all();
    } else if (lastStop < masterStart) {
        // Marks a trigger missed when this module has not run since before the master started; its
        // next run then reports the skipped flag. A slave stopped during the master's run is not
        // marked.
        missedSync = true;
    }
}

void Module::startReplied()
{
    std::lock_guard<std::mutex> lock(mutex);
    holdData = false;
    wake.notify_all();
}

int32_t Module::measZero(std::vector<uint8_t> &extra)
{
    TKVZ7_CONFIG c;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!fpgaLoaded)
            return KVZ7_ERR_FPGA_NOT_LOADED;
        if (!configured)
            return KVZ7_ERR_BAD_CONFIG;
        if (running)
            return KVZ7_ERR_STARTED;
        // Works on a copy, so the mutex is free during the 131072 conversions below.
        c = config;
    }
    // The input is shorted inside the module; the mean of many codes is the converter's zero.
    static std::atomic<int64_t> base{int64_t(1) << 40};
    // Each call takes a block of 1048576 indices of its own, more than the 65536 used, so repeated
    // measurements do not reuse noise samples. The counter is shared by all modules.
    const int64_t n0 = base.fetch_add(1 << 20);
    const int count = 65536;
    Extra e;
    for (int ch = 0; ch < 2; ++ch) {
        const double range = kRangeVolts[c.Channels[ch].Range];
        double sum = 0.0;
        // The mean of 65536 independent codes has 1/256 of the noise of one, about 0.002 codes for
        // 0.5 codes RMS.
        for (int i = 0; i < count; ++i)
            sum += SignalSource::code(0.0, range, setup.zeroOffset[ch], setup.adcNoiseCodes, n0 + i, 0x3000u + ch);
        e().f64(sum / count);
    }
    e.into(extra);
    return KVZ7_OK;
}

void Module::acquisition()
{
    TKVZ7_CONFIG cfg;
    uint32_t generation;
    Connection *out;
    uint16_t pendingFlags = 0;
    Clock::time_point t0, started;
    {
        std::lock_guard<std::mutex> lock(mutex);
        cfg = config;
        generation = configGeneration;
        // Taken once for the whole run; release() joins this thread before it gives up the owner.
        out = owner;
        t0 = crate.epoch;
        started = runStart;
        if (missedSync)
            pendingFlags |= kFlagSkipped;
        missedSync = false;
    }
    if (!out)
        return;
    const double fs = adcFreq(cfg);
    const bool test = (cfg.Flags & KVZ7_FLAG_TEST_MODE) != 0;
    // A slave follows its master's triggers, so its own SyncMode, even continuous, has no effect.
    const bool slave = cfg.GroupMode == KVZ7_GROUP_SLAVE;
    const bool continuous = cfg.SyncMode == KVZ7_SYNC_CONTINUOUS && !slave;
    const bool fast = server.unthrottled();
    // Test mode has two words for each sample of FrameSize, and the frame's length here counts
    // those words.
    const int64_t frameLen = int64_t(cfg.FrameSize) * (test ? 2 : 1);
    const uint64_t frameWords = frameWordCount(cfg);
    // Unthrottled, continuous frames are made ahead by worker threads of the run, a few frames
    // at once and each by several workers, so that the signals keep up with the socket; at the
    // interface's rate one thread has time to spare. Enough frames ahead to keep every worker
    // busy (a frame has a group of work per 65536 samples), within 32 Mi words of frames ahead
    // (but at least 3 frames, as big as they are). A frame of fewer than kMadeAheadMinWords
    // words costs less to make than waking a worker for it: such frames are made here, when due.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Half of the cores, between 1 and 8: 8 cores give 4 workers, and a single core still gives 1.
    const unsigned workers = std::clamp(cores / 2, 1u, 8u);
    // Rounds up: 65536 samples are one group, 65537 are two.
    const uint64_t groupsPerFrame = std::max<uint64_t>(1, (uint64_t(frameLen) + 65535) / 65536);
    const uint64_t byMemory = std::max<uint64_t>(3, (uint64_t(32) << 20) / std::max<uint64_t>(frameWords, 1));
    // With 4 workers and 2 groups a frame this is (4 + 2 - 1) / 2 + 1 = 3 frames; with one group a
    // frame it is 5. The result is at most 16.
    const unsigned aheadDepth =
        unsigned(std::min<uint64_t>({(workers + groupsPerFrame - 1) / groupsPerFrame + 1, byMemory, 16}));
    // Stays null when frames are not made ahead; transfer() then builds each frame itself. Test
    // frames belong there because their counter runs on from frame to frame.
    std::unique_ptr<ReadyFrames> ready;
    if (fast && continuous && !test && frameWords >= kMadeAheadMinWords)
        ready = std::make_unique<ReadyFrames>(builder, aheadDepth, workers);

    // Sample indices count on the crate's clock; the run begins at startIdx.
    const int64_t startIdx = int64_t(seconds(started - t0) * fs);
    // A run that starts 2.5 s after the crate's epoch begins at index 25000000 at 10 MHz.
    int64_t contNext = startIdx;
    TriggerSource own(sources, syncIn, cfg, fs, startIdx, seconds(started - t0));
    ModuleMemory memory(setup.memoryWords, frameWords, frameLen, startIdx);
    memory.addPendingFlags(pendingFlags);
    Interface io{out, fast, continuous, 0.0, started, 0};
    Clock::time_point nextStatus = started + std::chrono::milliseconds(setup.statusPeriodMs);

    // Each pass copies the shared state under the mutex and then works on the copies, so requests
    // are not kept waiting while frames are made and sent.
    while (!stopFlag) {
        const Clock::time_point now = Clock::now();
        ModuleFaults faultNow;
        std::vector<int64_t> triggers;
        bool configChanged = false;
        bool held = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (configGeneration != generation) {
                // Levels, modes, ranges and dividers of triggers take effect from here on.
                cfg = config;
                generation = configGeneration;
                configChanged = true;
            }
            faultNow = fault;
            held = holdData;
            if (slave) {
                // The first own sample at or after the master's: the same index on the same clock.
                for (const GroupTrigger &g : groupTriggers) {
                    // At different rates the index is scaled and rounded up: master sample 1001 at
                    // 10 MHz is 500.5 at 5 MHz, so the slave takes 501. The small subtraction
                    // keeps a rounding error just above a whole number from costing a sample.
                    const int64_t s = g.fs == fs ? g.sample
                                                 : int64_t(std::ceil(double(g.sample) * (fs / g.fs) - 1e-6));
                    triggers.push_back(std::max(startIdx, s));
                }
                groupTriggers.clear();
            } else if (cfg.SyncMode == KVZ7_SYNC_SOFTWARE) {
                for (Clock::time_point t : softStarts)
                    triggers.push_back(std::max(startIdx, int64_t(seconds(t - t0) * fs)));
                softStarts.clear();
            }
        }
        const int64_t nowS = int64_t(seconds(now - t0) * fs);
        // Must come before collect(), so that this pass already looks for triggers with the new
        // settings.
        if (configChanged)
            own.reconfigure(cfg, nowS);
        if (!slave)
            own.collect(cfg, nowS, triggers);
        // Frames are booked, and triggers passed to the slaves, in ascending order of samples.
        std::sort(triggers.begin(), triggers.end());
        for (int64_t s : triggers) {
            // This module's mutex is not held here, so the locks of two modules are never nested.
            if (cfg.GroupMode == KVZ7_GROUP_MASTER) {
                for (auto &m : crate.modules)
                    if (m.get() != this)
                        m->masterTrigger(s, fs, started);
            }
            memory.trigger(s, cfg.HistSize, (cfg.Flags & KVZ7_FLAG_AUTO_SUSPEND) != 0);
        }
        // Continuous: blocks back to back; unthrottled, the block clock runs as fast as the
        // client takes the words.
        if (continuous) {
            // At the interface's rate this books each block whose time has passed: with blocks of
            // 1000, contNext 5000 and nowS 7300, those at 5000 and 6000 are booked and 7000 waits.
            while (fast ? memory.idle() : contNext + frameLen <= nowS) {
                if (!memory.block(contNext, (cfg.Flags & KVZ7_FLAG_AUTO_SUSPEND) != 0)) {
                    if (cfg.Flags & KVZ7_FLAG_AUTO_SUSPEND) {
                        contNext = nowS; // paused: writing resumes when there is room
                        break;
                    }
                    // Without auto suspend a block that finds no room is lost but keeps its place
                    // in time, so later blocks stay on the same grid.
                    contNext += frameLen;
                    continue;
                }
                contNext += frameLen;
                // Slaves are triggered at the block's first sample, hence the step back by
                // frameLen. A block that found no room triggers none.
                if (cfg.GroupMode == KVZ7_GROUP_MASTER) {
                    for (auto &m : crate.modules)
                        if (m.get() != this)
                            m->masterTrigger(contNext - frameLen, fs, started);
                }
                if (fast)
                    break;
            }
        }
        // Frames whose last sample has been taken wait for the interface; a triggered frame
        // carries the one-shot faults set when it was complete.
        memory.complete(nowS, continuous && fast, [&](Frame &f) {
            // Continuous frames take none of these faults, so they stay set for a later triggered
            // frame.
            if (continuous)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            // Read from fault, not from the copy made earlier in the pass, so that reading and
            // clearing are one locked step and a setting made in between is not wiped unused.
            f.sizeDelta = fault.wrongSize;
            fault.wrongSize = 0;
            f.result = uint8_t(fault.badStatus);
            fault.badStatus = 0;
            f.breakCounter = fault.breakCounter && test;
            if (test)
                fault.breakCounter = false;
        });
        // False means the connection is finished with. The thread ends here, but running stays set
        // until stop().
        if (!transfer(io, memory, cfg, fs, generation, frameLen, faultNow, ready.get(), held, now))
            return;
        // Periodic status words keep the client's last-word interval short.
        if ((cfg.Flags & KVZ7_FLAG_STATUS_WORDS) && !held && now >= nextStatus) {
            // Counted from now, so a late pass sends one status word and not a burst to catch up.
            nextStatus = now + std::chrono::milliseconds(setup.statusPeriodMs);
            if (!faultNow.stallStatus) {
                kvzp::Writer w(kvzp::StatusWord);
                w.u32(kvzw::statusWord(0, 0));
                out->send(w.finish());
            }
        }
        // More can be sent at once, so the wait is skipped.
        if (fast && !held && (continuous || memory.hasWaiting()))
            continue;
        std::unique_lock<std::mutex> lock(mutex);
        // The short limit is needed because samples, triggers and sending allowance fall due by
        // time alone, without a notification. Waking early does no harm, as each pass looks at
        // everything afresh.
        wake.wait_for(lock, std::chrono::milliseconds(1));
    }
}

// Sends as much of the waiting frames as the rate allows; a frame may take several passes, with
// f.sent keeping the place. Returns false when the run has to end: sendData() failed or an
// injected drop was due.
bool Module::transfer(Interface &io, ModuleMemory &memory, const TKVZ7_CONFIG &cfg, double fs, uint32_t generation,
                      int64_t frameLen, const ModuleFaults &faultNow, ReadyFrames *ready, bool held,
                      Clock::time_point now)
{
    // Words leave at the configured rate.
    if (!io.fast) {
        const double rate = kTransfRate[std::min<unsigned>(cfg.IntfTransfRate, KVZ7_TRANSF_RATE_COUNT - 1)];
        // Tokens are words that may be sent now. The cap limits the burst after a pause: 500000
        // words/s allow 10000 words, 20 ms worth, while slow rates are raised to 2048.
        io.tokens = std::min(io.tokens + rate * seconds(now - io.lastTokens), std::max(2048.0, rate * 0.02));
    }
    io.lastTokens = now;
    // Nothing of the run goes out before the reply to its start.
    while (!held && memory.hasWaiting() && !stopFlag && (io.fast || io.tokens >= 1.0)) {
        Frame &f = memory.front();
        // Words are made once, when the frame's transfer begins; later passes find outgoing set.
        if (!f.outgoing) {
            if (f.words.empty()) {
                if (ready)
                    ready->fill(f, cfg, fs, generation, frameLen);
                else
                    builder.build(f, cfg, fs, testCounter);
            }
            // Moved, not copied, into shared storage, so the connection's queue can go on reading
            // the words after popFront() has removed the frame.
            f.outgoing = std::make_shared<const FrameWords>(std::move(f.words));
            f.words.clear();
        }
        const FrameWords &words = *f.outgoing;
        uint64_t n = std::min<uint64_t>(words.size() - f.sent, kvzp::kMaxDataWords);
        if (!io.fast)
            n = std::min<uint64_t>(n, uint64_t(io.tokens));
        bool drop = false;
        // With a limit of 1000, 800 words sent and 500 due, the last send is cut to 200 words. The
        // min() covers a limit set below what has already gone out: n becomes 0 and the connection
        // closes at once.
        if (faultNow.dropAfterWords >= 0 && io.sentWords + n >= uint64_t(faultNow.dropAfterWords)) {
            n = uint64_t(faultNow.dropAfterWords) - std::min<uint64_t>(io.sentWords, uint64_t(faultNow.dropAfterWords));
            drop = true;
        }
        if (n > 0 &&
            !io.out->sendData(f.seq, f.sent == 0, f.outgoing, f.sent, uint32_t(n), stopFlag))
            return false;
        if (drop) {
            server.log(setup.serial + ": connection dropped (injected) after " + std::to_string(io.sentWords + n) +
                       " words");
            std::lock_guard<std::mutex> lock(mutex);
            // Cleared so that the next run is not cut off by the same setting.
            fault.dropAfterWords = -1;
            io.out->closeAfterFlush();
            return false;
        }
        f.sent += n;
        io.sentWords += n;
        io.tokens -= double(n);
        if (f.sent == words.size()) {
            memory.popFront();
            // Goes back to the loop after one frame, which books the next block once the memory is
            // idle.
            if (io.fast && io.continuous)
                break;
        }
    }
    return true;
}

} // namespace emu
