// KVZ7API entry points. A handle holds only a session number; the sessions live in a registry
// here, so a stale or garbage handle never reaches freed memory, and a session stays alive
// while any thread is inside a call on it (shared ownership: withSession holds a reference).
#include "kvz7api.h"

#include "Conversion.h"
#include "Endpoint.h"
#include "ErrorText.h"
#include "FirmwareFile.h"
#include "Frequency.h"
#include "HandleRegistry.h"
#include "ModuleSession.h"
#include "Protocol.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Written by KVZ7_Init and compared by checkHandle before the session number is used. The low byte
// comes first on a little-endian machine: 4B 56 5A 37 reads as K, V, Z, 7.
constexpr uint32_t kMagic = 0x375A564Bu; // "KVZ7"

using Session = kvz::ModuleSession;

// Entries are shared pointers so that visit only has to copy a pointer under the lock; a slow
// request on one module then does not hold up calls on another.
kvz::HandleRegistry<std::shared_ptr<Session>> registry;

// KVZ7_OK for a handle KVZ7_Init has prepared, otherwise the code of what is wrong with it.
int32_t checkHandle(const TKVZ7 *dev)
{
    if (!dev)
        return KVZ7_ERR_BAD_ARGUMENT;
    if (dev->Magic != kMagic)
        return KVZ7_ERR_NOT_INITIALISED;
    return KVZ7_OK;
}

// The pointer is copied while the registry lock is held, so a concurrent KVZ7_Close can remove the
// entry but cannot destroy the session before out lets go of it. On failure out is left as it was.
int32_t sessionOf(const TKVZ7 *dev, std::shared_ptr<Session> &out)
{
    if (const int32_t rc = checkHandle(dev); rc != KVZ7_OK)
        return rc;
    if (!registry.visit(dev->Session, [&](const std::shared_ptr<Session> &s) { out = s; }))
        return KVZ7_ERR_NOT_OPEN;
    return KVZ7_OK;
}

// Runs f(Session &) on an open handle's session and returns its result, or the code of what is
// wrong with the handle. The reference held here keeps the session alive for the whole call,
// even when another thread closes the handle meanwhile.
template <typename F>
int32_t withSession(const TKVZ7 *dev, F f)
{
    std::shared_ptr<Session> s;
    if (const int32_t rc = sessionOf(dev, s); rc != KVZ7_OK)
        return rc;
    return f(*s);
}

// A request with the usual reply timeout; the reply payload (status first) goes to `reply`.
int32_t call(Session &s, uint16_t type, std::vector<uint8_t> &reply,
             const kvzp::PayloadWriter &payload = {})
{
    return s.request(type, payload.payload(), reply, int(KVZ7_REPLY_TIMEOUT_MS));
}

} // namespace

extern "C" {

// Zeroing leaves Session at 0, a number the registry never gives out, so the handle counts as not
// open. Do not call it on an open handle: the number is lost and KVZ7_Close can no longer find the
// session.
int32_t KVZ7_Init(TKVZ7 *dev)
{
    if (!dev)
        return KVZ7_ERR_BAD_ARGUMENT;
    std::memset(dev, 0, sizeof *dev);
    dev->Magic = kMagic;
    return KVZ7_OK;
}

// All arguments are checked before connecting, and the handle is written only after the session
// has opened, so a failed call leaves it unchanged.
int32_t KVZ7_Open(TKVZ7 *dev, uint32_t ip, uint16_t port, const char *crateSerial, uint16_t slot)
{
    if (!dev || !crateSerial)
        return KVZ7_ERR_BAD_ARGUMENT;
    if (dev->Magic != kMagic)
        return KVZ7_ERR_NOT_INITIALISED;
    if (ip != KVZ7_DEFAULT_SERVER_IP || slot < 1 || slot > 16)
        return KVZ7_ERR_BAD_ARGUMENT;
    // The bounded scan never reads past 16 characters. A serial of 15 characters passes; 16
    // characters without a terminator give len 16 and are refused.
    const size_t len = strnlen(crateSerial, 16);
    if (len == 0 || len >= 16)
        return KVZ7_ERR_BAD_ARGUMENT;
    // Only a number still in the registry blocks the call; 0 or the number of a closed session
    // does not.
    if (registry.contains(dev->Session))
        return KVZ7_ERR_ALREADY_OPEN;
    // The environment override wins over the caller's port, and the handle records the port really
    // used.
    const uint16_t realPort = kvz::serverPort(port);
    Session::OpenInfo info;
    std::shared_ptr<Session> s;
    const int32_t rc = Session::open(realPort, std::string(crateSerial, len), slot, info, s);
    if (rc != KVZ7_OK)
        return rc;
    std::memcpy(dev->Serial, info.serial, sizeof dev->Serial);
    dev->FpgaVersion = info.fpgaLoaded ? info.fpgaVersion : 0;
    dev->PldVersion = info.pldVersion;
    dev->ServerIp = ip;
    dev->ServerPort = realPort;
    dev->Slot = slot;
    std::memset(dev->CrateSerial, 0, sizeof dev->CrateSerial);
    std::memcpy(dev->CrateSerial, crateSerial, len);
    dev->Session = registry.add(std::move(s));
    return KVZ7_OK;
}

// take finds and removes the entry under one lock, so when two threads close the same session only
// one gets it and the other sees KVZ7_ERR_NOT_OPEN.
int32_t KVZ7_Close(TKVZ7 *dev)
{
    if (const int32_t rc = checkHandle(dev); rc != KVZ7_OK)
        return rc;
    std::shared_ptr<Session> s;
    if (!registry.take(dev->Session, s))
        return KVZ7_ERR_NOT_OPEN;
    dev->Session = 0;
    // Called explicitly because other threads inside a call may still hold references, so dropping
    // this one need not end the session.
    s->shutdown();
    return KVZ7_OK;
}

int32_t KVZ7_FPGAIsLoaded(TKVZ7 *dev)
{
    return withSession(dev, [&](Session &s) -> int32_t {
        std::vector<uint8_t> reply;
        const int32_t rc = call(s, kvzp::FpgaQuery, reply);
        if (rc != KVZ7_OK)
            return rc;
        kvzp::Reader r = kvzp::replyFields(reply);
        const bool loaded = r.u8() != 0;
        // This byte is not used, but it must be read to bring the reader to the version.
        r.u8();
        const uint16_t version = r.u16();
        dev->FpgaVersion = loaded ? version : 0;
        // A successful query of an unloaded FPGA still returns an error code; FpgaVersion is 0 in
        // that case.
        return loaded ? KVZ7_OK : KVZ7_ERR_FPGA_NOT_LOADED;
    });
}

int32_t KVZ7_LoadFPGA(TKVZ7 *dev, const char *fileName, TKVZ7_LOAD_PROGRESS progress, void *context)
{
    return withSession(dev, [&](Session &s) -> int32_t {
        const std::string path = (fileName && *fileName) ? std::string(fileName) : kvz::defaultFirmwarePath();
        std::vector<uint8_t> image;
        uint16_t version = 0;
        // The file is read and checked before FpgaBegin, so a missing or invalid image never
        // disturbs the module.
        int32_t rc = kvz::readFirmwareFile(path, image, version);
        if (rc != KVZ7_OK)
            return rc;
        const uint32_t total = uint32_t(image.size());
        std::vector<uint8_t> reply;
        rc = call(s, kvzp::FpgaBegin, reply, kvzp::PayloadWriter().u32(total));
        if (rc != KVZ7_OK)
            return rc;
        if (progress)
            progress(context, 0, 0, total);
        for (uint32_t done = 0; done < total;) {
            // Each chunk carries its offset. An image of two and a half chunks goes out as two
            // full requests and one half-size one.
            const uint32_t n = std::min<uint32_t>(kvzp::kMaxFpgaChunk, total - done);
            rc = call(s, kvzp::FpgaData, reply, kvzp::PayloadWriter().u32(done).bytes(image.data() + done, n));
            if (rc != KVZ7_OK)
                return rc;
            done += n;
            // The last report (done == total) comes only once the module has accepted the image.
            if (progress && done < total)
                progress(context, 0, done, total);
        }
        rc = call(s, kvzp::FpgaEnd, reply);
        if (rc != KVZ7_OK) {
            dev->FpgaVersion = 0;
            return rc;
        }
        dev->FpgaVersion = kvzp::replyFields(reply).u16();
        if (progress)
            progress(context, 0, total, total);
        return KVZ7_OK;
    });
}

int32_t KVZ7_SetADC(TKVZ7 *dev)
{
    return withSession(dev, [&](Session &s) -> int32_t {
        kvz::ConversionSetup setup;
        // The session later keeps this same copy that is sent, so edits to dev->Config during the
        // call cannot make the two differ.
        std::memcpy(&setup.config, &dev->Config, sizeof setup.config);
        std::vector<uint8_t> reply;
        const int32_t rc =
            call(s, kvzp::SetAdc, reply, kvzp::PayloadWriter().bytes(&setup.config, sizeof setup.config));
        if (rc != KVZ7_OK)
            return rc;
        kvzp::Reader r = kvzp::replyFields(reply);
        const uint32_t words = r.u32();
        const double adcFreq = r.f64();
        const double frameFreq = r.f64();
        setup.adcFreq = adcFreq;
        // Stored only after the module has accepted the configuration, since KVZ7_ProcessData
        // prefers this setup to the handle's record.
        s.setSetup(setup);
        dev->FrameWordCount = words;
        dev->AdcFreq = adcFreq;
        dev->FrameFreq = frameFreq;
        return KVZ7_OK;
    });
}

int32_t KVZ7_Start(TKVZ7 *dev)
{
    return withSession(dev, [](Session &s) -> int32_t {
        // Words are dropped until acceptData below. Keep early returns out from between the two,
        // or the session would go on dropping data.
        s.discardData();
        std::vector<uint8_t> reply;
        const int32_t rc = s.request(kvzp::Start, {}, reply, int(KVZ7_REPLY_TIMEOUT_MS), true);
        s.acceptData(); // also after a failure or a timeout
        return rc;
    });
}

int32_t KVZ7_Stop(TKVZ7 *dev)
{
    return withSession(dev, [](Session &s) -> int32_t {
        // Unread words are dropped from here on, so the reader can always reach the reply.
        s.discardData();
        std::vector<uint8_t> reply;
        // There is no acceptData here; KVZ7_Start calls it for the next run.
        return call(s, kvzp::Stop, reply);
    });
}

int32_t KVZ7_FrameStart(TKVZ7 *dev)
{
    return withSession(dev, [](Session &s) -> int32_t {
        std::vector<uint8_t> reply;
        return call(s, kvzp::FrameStart, reply);
    });
}

int32_t KVZ7_MeasAdcZeroOffset(TKVZ7 *dev, uint32_t flags)
{
    return withSession(dev, [&](Session &s) -> int32_t {
        if (flags != 0)
            return KVZ7_ERR_BAD_ARGUMENT;
        std::vector<uint8_t> reply;
        const int32_t rc = call(s, kvzp::MeasZero, reply);
        if (rc != KVZ7_OK)
            return rc;
        kvzp::Reader r = kvzp::replyFields(reply);
        double off[2];
        off[0] = r.f64();
        off[1] = r.f64();
        // Both values are tested before either is stored, so one NaN or infinity leaves the
        // earlier offsets in place for both channels.
        if (!std::isfinite(off[0]) || !std::isfinite(off[1]))
            return KVZ7_ERR_ZERO_OFFSET_FAILED;
        s.setZeroOffset(off);
        dev->ZeroOffset[0] = off[0];
        dev->ZeroOffset[1] = off[1];
        return KVZ7_OK;
    });
}

int32_t KVZ7_WaitEvent(TKVZ7 *dev, uint32_t *event, uint32_t *eventData, uint32_t timeoutMs)
{
    if (!event)
        return KVZ7_ERR_BAD_ARGUMENT;
    return withSession(dev, [&](Session &s) -> int32_t {
        uint32_t data = 0;
        const int32_t rc = s.waitEvent(*event, data, timeoutMs);
        // Written on failure too; data starts at 0, so the caller never reads an uninitialised
        // value.
        if (eventData)
            *eventData = data;
        return rc;
    });
}

int32_t KVZ7_Recv(TKVZ7 *dev, uint32_t *words, void *reserved, uint32_t count, uint32_t timeoutMs)
{
    // The upper limit keeps count within the range of the int32_t result.
    if (!words || reserved || count > uint32_t(INT32_MAX))
        return KVZ7_ERR_BAD_ARGUMENT;
    return withSession(dev, [&](Session &s) -> int32_t {
        // A zero count still has its handle checked, but returns without calling recv.
        return count == 0 ? 0 : s.recv(words, count, timeoutMs);
    });
}

int32_t KVZ7_ProcessData(TKVZ7 *dev, const uint32_t *words, double *values, int32_t *size,
                         uint32_t flags, TKVZ7_FRAME_STATUS *status, TKVZ7_DATA_INFO *info)
{
    if (const int32_t rc = checkHandle(dev); rc != KVZ7_OK)
        return rc;
    kvz::ConversionSetup setup;
    std::shared_ptr<Session> s;
    // The order matters: s is null when sessionOf fails, and the short circuit keeps it from being
    // dereferenced. Conversion therefore also works on a closed handle.
    if (sessionOf(dev, s) != KVZ7_OK || !s->setup(setup)) {
        // Not open, or never configured: the handle's own record.
        std::memcpy(&setup.config, &dev->Config, sizeof setup.config);
        setup.zeroOffset[0] = dev->ZeroOffset[0];
        setup.zeroOffset[1] = dev->ZeroOffset[1];
        setup.adcFreq = dev->AdcFreq;
    }
    // Works on the local copy of the setup, so a KVZ7_SetADC in another thread cannot change it
    // halfway through a frame.
    return kvz::convertFrame(setup, words, values, size, flags, status, info);
}

int32_t KVZ7_GetLastWordInterval(TKVZ7 *dev, uint32_t *intervalMs)
{
    if (!intervalMs)
        return KVZ7_ERR_BAD_ARGUMENT;
    return withSession(dev, [&](Session &s) -> int32_t {
        *intervalMs = s.lastWordIntervalMs();
        return KVZ7_OK;
    });
}

int32_t KVZ7_FillAdcFreq(TKVZ7_CONFIG *cfg, double hz, uint32_t, double *actualHz)
{
    // NaN is refused because its comparisons in the fit are all false, and no divider pair would
    // be chosen.
    if (!cfg || std::isnan(hz))
        return KVZ7_ERR_BAD_ARGUMENT;
    const kvz::FreqFit fit = kvz::fitAdcFreq(hz);
    // Both fields hold the divider minus 1: values 2 and 0 mean the base clock divided by 3. Only
    // the record changes; the module sees it at KVZ7_SetADC.
    cfg->AdcFreqDiv = uint16_t(fit.first);
    cfg->AdcDcmCnt = fit.second;
    if (actualHz)
        *actualHz = fit.hz;
    return KVZ7_OK;
}

int32_t KVZ7_FillFrameFreq(TKVZ7_CONFIG *cfg, double hz, double *actualHz)
{
    if (!cfg || std::isnan(hz))
        return KVZ7_ERR_BAD_ARGUMENT;
    // If the frame clock divided by hz is 2.5, dividers 2 and 3 are compared; 3 is nearer in Hz,
    // so FrameFreqDiv becomes 2. Zero or negative hz gives the largest divider.
    const kvz::FreqFit fit = kvz::fitFrameFreq(hz);
    cfg->FrameFreqDiv = fit.first;
    if (actualHz)
        *actualHz = fit.hz;
    return KVZ7_OK;
}

// Needs no handle, so it also works after a failed KVZ7_Init or KVZ7_Open.
const char *KVZ7_GetErrorString(int32_t code) { return kvz::errorText(code); }

} // extern "C"
