/*
 * Receives frames from the module until a stop request or an error, and passes each converted
 * frame to the dispatcher. Each pass first waits for room downstream, then takes either the
 * continuous path, which reads words straight away, or the event path, which waits for the
 * module's event first; both get the frame through receiveFrame. The word, value and info buffers
 * are shared by the passes, so a frame's pointers are good just for the duration of the dispatch
 * call. A return of 0 means the loop was stopped, and after an error ctx gives the text to report
 * with it.
 */
#include "ReceiveLoop.h"

#include "ChannelSplit.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace {

// Both texts are stored untranslated in ctx, which is set ahead of the step it describes;
// QKvz7::run translates it when it reports the error.
constexpr const char *CtxRecv = QT_TRANSLATE_NOOP("QKvz7", "Ошибка приема данных");
constexpr const char *CtxProcess = QT_TRANSLATE_NOOP("QKvz7", "Ошибка обработки данных");

constexpr quint8 SyncContinuous = 8;
constexpr quint8 GroupSlave = 2;
constexpr quint32 FlagStatusWords = 0x1;

// Pause of a continuous run whose frames have no words, so the loop does not spin a core while
// it waits for a stop request.
constexpr unsigned long EmptyFramePauseMs = 10;

bool continuous(const TKVZ7_CONFIG &c)
{
    return c.SyncMode == SyncContinuous && c.GroupMode != GroupSlave;
}

} // namespace

ReceiveLoop::ReceiveLoop(ModuleHandle &h, FramesInFlight &frames, const std::atomic<bool> &stop,
                         std::function<int()> flags, std::atomic<quint64> &waitCount)
    : handle(h), inFlight(frames), stopRequest(stop), procFlags(std::move(flags)), waits(waitCount)
{
}

qint32 ReceiveLoop::run(const Dispatch &dispatch)
{
    ctx = CtxRecv;
    // The frame length is read once, so a length changed during the run takes effect at the next
    // one.
    n = handle.frameWords();
    words.reset();
    sinceWait.invalidate();

    qint32 err = 0;
    bool ended = false;
    while (!ended && !stopRequest.load()) {
        // False here means a stop request; err is still 0, so the run ends as a normal stop.
        if (!waitForRoom())
            break;
        const ModuleConfigSnapshot cfg = handle.snapshot();
        err = continuous(cfg.config) ? continuousPass(dispatch, ended)
                                     : eventPass(cfg, dispatch, ended);
        values = {}; // what the dispatcher left (a bad or thinned frame) goes before any wait
        // A large word block is not held between passes; receiveFrame allocates a new one when
        // words is empty.
        if (std::size_t(n) * sizeof(quint32) > KeptWordBytes)
            words.reset();
        if (err != 0)
            break;
    }
    words.reset();
    values = {};
    info = {};
    return err;
}

qint32 ReceiveLoop::continuousPass(const Dispatch &dispatch, bool &ended)
{
    if (n == 0) {
        QThread::msleep(EmptyFramePauseMs);
        return 0;
    }
    ReceivedFrame frame;
    qint32 err = 0;
    if (!receiveFrame(nullptr, frame, err)) {
        // Set for a stop request as well, where err is 0 and would not end the loop by itself.
        ended = true;
        return err;
    }
    return dispatch(frame);
}

qint32 ReceiveLoop::eventPass(const ModuleConfigSnapshot &cfg, const Dispatch &dispatch, bool &ended)
{
    quint32 event = 0;
    quint32 unused = 0;
    const qint32 res = KVZ7_WaitEvent(handle.get(), &event, &unused, WaitEventTimeout);
    if (res != 0)
        return res;
    if (event == EventFrameReady) {
        if (n == 0)
            return 0;
        ReceivedFrame frame;
        qint32 err = 0;
        if (!receiveFrame(&frame.status, frame, err)) {
            ended = true;
            return err;
        }
        // With status words requested, a complete frame yields one sample fewer than its words:
        // for n = 1025 the count must be 1024.
        if (frame.count != static_cast<qint32>(n) - 1 || frame.status.Result == 1)
            return ErrFrameSize;
        return dispatch(frame);
    }
    if (!(cfg.config.Flags & FlagStatusWords))
        return 0;
    ctx = CtxRecv;
    quint32 interval = 0;
    const qint32 r = KVZ7_GetLastWordInterval(handle.get(), &interval);
    if (r != 0)
        return r;
    return silenceSinceWait(interval) > MaxLastWordInterval ? ErrStatusTimeout : 0;
}

// Time spent waiting for room must not count as silence of the module, so the interval is capped
// by the milliseconds since the last such wait ended. An interval of 5000 with the wait over for
// 200 gives 200; before the first wait of a run the interval is used as it is.
quint32 ReceiveLoop::silenceSinceWait(quint32 interval) const
{
    return sinceWait.isValid() ? quint32(std::min<qint64>(interval, sinceWait.elapsed())) : interval;
}

bool ReceiveLoop::receiveFrame(TKVZ7_FRAME_STATUS *status, ReceivedFrame &frame, qint32 &err)
{
    if (!words) {
        ctx = CtxRecv;
        words = FramePool::instance().allocate<quint32>(n);
        if (!words) {
            err = KVZ7_ERR_OUT_OF_MEMORY;
            return false;
        }
    }
    quint32 got = 0;
    // A frame may arrive in pieces: with n = 1000, results of 600, 0 and 400 complete it, and the
    // 0 just leads to another look at the stop request. A stop midway drops the words received so
    // far and returns false with err 0.
    while (err == 0 && !stopRequest.load()) {
        ctx = CtxRecv;
        const qint32 res = KVZ7_Recv(handle.get(), words.get() + got, nullptr, n - got, RecvTimeout);
        if (res < 0) {
            err = res;
            break;
        }
        // The cap keeps n - got from wrapping around, as both are unsigned.
        got = std::min<quint32>(n, got + static_cast<quint32>(res));
        if (got < n)
            continue;

        using namespace std::chrono;
        frame.timeNs = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
        frame.monoNs = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
        // The records describe the frame with the configuration it is converted with now,
        // whatever the GUI thread applies while it travels.
        frame.cfg = handle.snapshot();
        // Read once per frame, so the flags sent with the records are those the conversion used.
        frame.procFlags = procFlags();
        ctx = CtxProcess;
        if (!values.allocate(got)) {
            err = KVZ7_ERR_OUT_OF_MEMORY;
            return false;
        }
        // The records replace the words, which are not needed afterwards, except for the counter
        // check of test mode: its frames keep their words and get records of their own.
        TKVZ7_DATA_INFO *records = reinterpret_cast<TKVZ7_DATA_INFO *>(words.get());
        if (ChannelSplit::testMode(frame.cfg.config)) {
            info.resize(n);
            records = info.data();
        }
        qint32 size = static_cast<qint32>(got);
        const qint32 r = KVZ7_ProcessData(handle.get(), words.get(), values.data(), &size,
                                          static_cast<quint32>(frame.procFlags), status, records);
        if (r != 0) {
            err = r;
            return false;
        }
        // The library never reports more samples than words; keep within the buffers whatever
        // it says.
        frame.count = std::clamp<qint32>(size, 0, static_cast<qint32>(n));
        // Outside test mode the records have overwritten the words, so no word pointer is handed
        // on.
        frame.words = records == info.data() ? words.get() : nullptr;
        frame.values = &values;
        frame.info = records;
        return true;
    }
    return false;
}

bool ReceiveLoop::waitForRoom()
{
    // The size is estimated from the present configuration, before the frame is received.
    const qint64 next = ChannelSplit::frameBytes(handle.snapshot().config);
    if (inFlight.hasRoom(next))
        return true;
    ++waits;
    if (!inFlight.waitForRoom(next, stopRequest, BackpressureStepMs))
        return false;
    sinceWait.start();
    return true;
}
