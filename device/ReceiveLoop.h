#pragma once

#include "FramePool.h"
#include "FrameValues.h"
#include "FramesInFlight.h"
#include "ModuleHandle.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// One converted frame as the receive loop hands it on: the run's buffers (valid during the call
// only), the converted size and what the frame was converted with. The values are the frame's
// own buffer, which the dispatcher may take over (FrameValues::release).
struct ReceivedFrame
{
    const quint32 *words = nullptr; // test mode only (else the records took the words' place)
    FrameValues *values = nullptr;
    const TKVZ7_DATA_INFO *info = nullptr;
    qint32 count = 0;              // converted samples
    TKVZ7_FRAME_STATUS status{};   // zero in the continuous branch
    ModuleConfigSnapshot cfg{};    // configuration at the conversion
    int procFlags = 0;             // conversions applied
    qint64 timeNs = 0;             // receipt: wall clock, ns since the epoch
    qint64 monoNs = 0;             // receipt: monotonic clock, ns
};

// The receive loop of one module's run: wait for a frame (or receive continuously), receive its
// words, have the library convert them and hand the frame to the dispatcher; watch the periodic
// status words; stop on request or at the first error.
//
// Before every frame it waits for room in the frames in flight (backpressure: nothing is received
// while the consumers hold too many frames or bytes, and no frame is dropped). Runs in the worker's
// thread; the buffer of words is sized with the handle's word count at the start of a run and
// takes the conversion's records in place of the words (4 bytes per word; test mode keeps its
// words for the counter check and has records of their own). It is kept from frame to frame up
// to KeptWordBytes; a larger one (frames of millions of samples, a frame or two a second) is
// given back after each frame, since it lies idle while that frame is analysed and shown. The
// values get a new buffer for every frame, which the dispatcher may take over as the frame's
// samples.
class ReceiveLoop
{
public:
    // The loop's own status codes.
    static constexpr qint32 ErrStatusTimeout = -0xFFFE; // no status words for too long
    static constexpr qint32 ErrFrameSize = -0xFFFD;     // wrong frame size or status Result 1

    // Event of KVZ7_WaitEvent meaning "frame data ready".
    static constexpr quint32 EventFrameReady = 2;
    // Timeouts handed to the library and the longest accepted interval since the last status word.
    static constexpr quint32 WaitEventTimeout = 500;
    static constexpr quint32 RecvTimeout = 200;
    static constexpr quint32 MaxLastWordInterval = 10000;
    // Longest step of a wait for room before a stop request is seen.
    static constexpr unsigned long BackpressureStepMs = 5;
    // Largest buffer of words kept between frames, bytes (the frame pool's largest block: up to
    // there a buffer given back would wait in the pool anyway).
    static constexpr std::size_t KeptWordBytes = FramePool::MaxPooledBytes;

    // Returns 0 to go on or an error code that ends the loop.
    using Dispatch = std::function<qint32(const ReceivedFrame &)>;

    // procFlags gives the conversions for the frame about to be converted; waits counts the
    // waits for room.
    ReceiveLoop(ModuleHandle &handle, FramesInFlight &inFlight, const std::atomic<bool> &stop,
                std::function<int()> procFlags, std::atomic<quint64> &waits);

    // Runs until a stop request (returns 0) or an error (returns its code); context() then
    // names the step that failed (a translatable text of the QKvz7 context).
    qint32 run(const Dispatch &dispatch);
    const char *context() const { return ctx; }

private:
    // One pass in each branch; 0 to go on.
    qint32 continuousPass(const Dispatch &dispatch, bool &ended);
    qint32 eventPass(const ModuleConfigSnapshot &cfg, const Dispatch &dispatch, bool &ended);
    // Receives the n words of a frame and converts them into `frame`; false when the frame stays
    // incomplete (stop request or error, err then holds the error).
    bool receiveFrame(TKVZ7_FRAME_STATUS *status, ReceivedFrame &frame, qint32 &err);
    // Waits while the frames in flight have no room for one more frame; false on a stop request.
    bool waitForRoom();
    // A missing status word counts only from the end of the last wait for room: meanwhile
    // nobody took words off the connection.
    quint32 silenceSinceWait(quint32 interval) const;

    ModuleHandle &handle;
    FramesInFlight &inFlight;
    const std::atomic<bool> &stopRequest;
    const std::function<int()> procFlags;
    std::atomic<quint64> &waits;

    const char *ctx = nullptr;
    quint32 n = 0;
    std::shared_ptr<quint32[]> words; // n words once a frame is received, from the frame pool
    FrameValues values;
    std::vector<TKVZ7_DATA_INFO> info;
    QElapsedTimer sinceWait;
};
