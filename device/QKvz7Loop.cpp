// The receive loop of QKvz7 and the splitting of a converted frame into its two channel records.
#include "QKvz7.h"

#include "NQInputRange.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr const char *CtxRecv = QT_TRANSLATE_NOOP("QKvz7", "Ошибка приема данных");
constexpr const char *CtxProcess = QT_TRANSLATE_NOOP("QKvz7", "Ошибка обработки данных");
constexpr const char *CtxStop = QT_TRANSLATE_NOOP("QKvz7", "Ошибка останова модуля");

constexpr quint8 SyncContinuous = 8;
constexpr quint8 GroupSlave = 2;
constexpr quint32 FlagStatusWords = 0x1;
constexpr quint32 FlagTestMode = 0x100;
constexpr quint32 TestCounterMax = 63948;

// Pause of a continuous run whose frames have no words, so the loop does not spin a core while
// it waits for a stop request.
constexpr unsigned long EmptyFramePauseMs = 10;

} // namespace

// The three buffers of one run, sized once with the frame's word count.
struct QKvz7::LoopBuffers
{
    explicit LoopBuffers(quint32 n) : words(n), values(n), info(n) {}
    std::vector<quint32> words;
    std::vector<double> values;
    std::vector<TKVZ7_DATA_INFO> info;
};

void QKvz7::setContext(const char *text)
{
    context = text;
}

void QKvz7::run()
{
    setContext(CtxRecv);
    qint32 err = 0;
    const quint32 n = frameWords.load();
    runFrames = 0; // frame numbers count from 0 in every run
    {
        LoopBuffers buf(n);
        sinceWait.invalidate();
        while (!stopRequest.load()) {
            if (!waitForRoom())
                break;
            const AdcSnapshot cfg = adcSnapshot();
            if (cfg.config.SyncMode == SyncContinuous && cfg.config.GroupMode != GroupSlave) {
                if (n == 0) {
                    msleep(EmptyFramePauseMs);
                    continue;
                }
                qint32 size = 0;
                if (!receiveFrame(buf, n, nullptr, size, err))
                    break;
                const TKVZ7_FRAME_STATUS status{};
                err = dispatchFrame(buf, size, lastProcFlags, status);
                if (err != 0)
                    break;
                continue;
            }

            quint32 event = 0;
            quint32 unused = 0;
            const qint32 res = KVZ7_WaitEvent(&hnd, &event, &unused, WaitEventTimeout);
            if (res != 0) {
                err = res;
                break;
            }
            if (event == EventFrameReady) {
                if (n == 0)
                    continue;
                TKVZ7_FRAME_STATUS status{};
                qint32 size = 0;
                if (!receiveFrame(buf, n, &status, size, err))
                    break;
                if (size != static_cast<qint32>(n) - 1 || status.Result == 1)
                    err = ErrFrameSize;
                else
                    err = dispatchFrame(buf, size, lastProcFlags, status);
                if (err != 0)
                    break;
            } else if (cfg.config.Flags & FlagStatusWords) {
                setContext(CtxRecv);
                quint32 interval = 0;
                const qint32 r = KVZ7_GetLastWordInterval(&hnd, &interval);
                // While the worker waited at the total bound nobody took words off the
                // connection, so the module's silence only counts from the end of the wait.
                if (sinceWait.isValid())
                    interval = std::min<qint64>(interval, sinceWait.elapsed());
                if (r != 0)
                    err = r;
                else if (interval > MaxLastWordInterval)
                    err = ErrStatusTimeout;
                if (err != 0)
                    break;
            }
        }
    }

    const qint32 stopRes = KVZ7_Stop(&hnd);
    if (err == 0) {
        setContext(CtxStop);
        reportMessage(QxtLogger::InfoLevel, tr("Сбор данных остановлен"));
        if (stopRes != 0)
            reportError(tr(context), stopRes);
    } else {
        reportError(tr(context), err);
    }
    inFlight.clear();
    thinnedInFlight.clear();

    // Back to the application's thread, so the owner may delete, reconnect and start us again.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && thread() == QThread::currentThread() && thread() != app->thread())
        moveToThread(app->thread());
}

bool QKvz7::receiveFrame(LoopBuffers &buf, quint32 n, TKVZ7_FRAME_STATUS *status, qint32 &size,
                         qint32 &err)
{
    quint32 got = 0;
    while (err == 0 && !stopRequest.load()) {
        setContext(CtxRecv);
        const qint32 res = KVZ7_Recv(&hnd, buf.words.data() + got, nullptr, n - got, RecvTimeout);
        if (res < 0) {
            err = res;
            break;
        }
        got = std::min<quint32>(n, got + static_cast<quint32>(res));
        if (got == n) {
            using namespace std::chrono;
            frameTimeNs = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
            frameMonoNs = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
            // The records describe the frame with the configuration it is converted with now,
            // whatever the GUI thread applies while it travels.
            frameCfg = adcSnapshot();
            lastProcFlags = procFlags();
            setContext(CtxProcess);
            size = static_cast<qint32>(got);
            const qint32 r = KVZ7_ProcessData(&hnd, buf.words.data(), buf.values.data(), &size,
                                              static_cast<quint32>(lastProcFlags), status,
                                              buf.info.data());
            if (r != 0) {
                err = r;
                return false;
            }
            // The library never reports more samples than words; keep the loop within its
            // buffers whatever it says.
            size = std::clamp<qint32>(size, 0, static_cast<qint32>(n));
            return true;
        }
    }
    return false;
}

bool QKvz7::frameSlotFree()
{
    // A share that only this worker still holds belongs to a frame every consumer has released.
    std::erase_if(inFlight, [](const NQFrameArray &a) { return a.useCount() <= 1; });
    return static_cast<int>(inFlight.size()) < maxInFlight.load();
}

int QKvz7::framesInFlight(bool compact)
{
    const auto released = [](const NQFrameArray &a) { return a.useCount() <= 1; };
    std::erase_if(inFlight, released);
    // Thinned frames travel one road and are mostly released in order: the oldest first.
    while (!thinnedInFlight.empty() && released(thinnedInFlight.front()))
        thinnedInFlight.pop_front();
    if (compact)
        std::erase_if(thinnedInFlight, released);
    return static_cast<int>(inFlight.size() + thinnedInFlight.size());
}

bool QKvz7::waitForRoom()
{
    const int bound = maxTotalInFlight.load();
    if (framesInFlight(false) < bound)
        return true;
    ++waits;
    while (!stopRequest.load()) {
        if (framesInFlight(true) < bound) {
            sinceWait.start();
            return true;
        }
        msleep(BackpressureStepMs);
    }
    return false;
}

qint32 QKvz7::dispatchFrame(const LoopBuffers &buf, qint32 count, int flags,
                            const TKVZ7_FRAME_STATUS &status)
{
    const TKVZ7_CONFIG &cfg = frameCfg.config;
    NQChFrameParams rec[2];
    const NQModuleId id = moduleId();
    const double dt = frameCfg.adcFreq > 0.0 && std::isfinite(frameCfg.adcFreq) ? 1.0 / frameCfg.adcFreq
                                                                               : 0.0;
    for (int ch = 0; ch < 2; ++ch) {
        NQChFrameParams &r = rec[ch];
        r.ch = ch;
        r.module = id;
        r.frame_number = runFrames;
        r.time_ns = frameTimeNs;
        r.mono_ns = frameMonoNs;
        r.dt = dt;
        r.range = cfg.Channels[ch].Range;
        r.full_scale_v = nqRangeFullScale(r.range);
        r.mode = cfg.Channels[ch].Mode;
        r.proc_flags = flags;
        r.frame_result = status.Result;
        r.frame_flags = status.Flags;
    }
    ++runFrames;
    qint32 result = 0;

    if (status.Result == 0) {
        const bool testMode = cfg.Flags & FlagTestMode;
        if (testMode) {
            // The counter in the upper 16 bits runs 0..TestCounterMax and wraps to 0.
            for (qint32 i = 1; i < count; ++i) {
                const quint32 prev = buf.words[i - 1] >> 16;
                const quint32 expected = prev >= TestCounterMax ? 0 : prev + 1;
                if ((buf.words[i] >> 16) != expected)
                    result = ErrTestCounter;
            }
        }
        if (frameSlotFree()) {
            const qsizetype frameSize = cfg.FrameSize;
            if (testMode) {
                rec[0].data = NQFrameArray(2 * frameSize);
                rec[0].din = NQFrameArray(2 * frameSize);
            } else {
                for (NQChFrameParams &r : rec) {
                    r.data = NQFrameArray(frameSize);
                    r.din = NQFrameArray(frameSize);
                }
            }
            for (qint32 i = 0; i < count; ++i) {
                const quint8 ch = buf.info[i].Channel;
                if (ch > 1)
                    continue; // not a channel of this module
                NQChFrameParams &r = rec[ch];
                if (r.size >= r.data.count())
                    continue; // more samples than the configured frame holds
                r.data[r.size] = buf.values[i];
                r.din[r.size] = (buf.info[i].DataBit & 1) ? 1.0 : 0.0;
                ++r.size;
            }
            inFlight.push_back(rec[0].data);
        } else {
            // No samples; a token whose shares tell when the frame has been released.
            rec[0].din = NQFrameArray(1);
            thinnedInFlight.push_back(rec[0].din);
            ++skipped;
        }
    }

    emit frameRecvd(rec[0], rec[1], status, flags);
    return result;
}
