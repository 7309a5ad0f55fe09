#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// The frames of one worker that are still held downstream (queued events, the analysis, the
// display), counted so that a slow consumer cannot let frames pile up without limit.
//
// Every emitted frame takes a ticket (admit()) that its arrays keep alive; when the last array of
// the frame goes — whoever lets it go, in whatever thread — the ticket's destructor takes the frame
// off the counts and wakes a worker waiting for room. Nobody polls share counts. The counts live in
// a state the tickets share, so a frame still queued after its worker is gone releases safely.
//
// Three bounds:
// - frames with samples (maxWithSamples): beyond it a good frame goes out thinned (no samples, a
//   one-element token array); the worker asks roomForSamples() when it splits a frame;
// - all frames, thinned included (maxTotal), and
// - the bytes of the arrays in flight (maxBytes): at either of these the worker waits for room
//   before it receives the next frame (waitForRoom), so every frame still reaches the counters.
//   A frame larger than the whole budget still goes when nothing else is in flight.
//
// Threads: the limits are set before a run (any thread); admit(), roomForSamples() and
// waitForRoom() are called by the worker's thread; tickets are released from any thread.
class FramesInFlight
{
public:
    static constexpr int DefaultMaxWithSamples = 4;
    static constexpr int DefaultMaxTotal = 256;
    // Byte budget when none is set: an eighth of the physical memory, within [64 MiB, 1 GiB].
    static qint64 defaultMaxBytes();

    FramesInFlight();

    void setMaxWithSamples(int frames) { maxSamples = frames < 1 ? 1 : frames; }
    int maxWithSamples() const { return maxSamples.load(); }
    void setMaxTotal(int frames) { maxAll = frames < 1 ? 1 : frames; }
    int maxTotal() const { return maxAll.load(); }
    // Bytes of frame arrays in flight at most (at least 1).
    void setMaxBytes(qint64 bytes) { maxBytesInFlight = bytes < 1 ? 1 : bytes; }
    qint64 maxBytes() const { return maxBytesInFlight.load(); }

    // A share that counts one frame of `bytes` array bytes in flight until its last copy goes;
    // withSamples tells whether it counts against maxWithSamples.
    std::shared_ptr<const void> admit(bool withSamples, qint64 bytes);
    // Whether the next frame may carry samples.
    bool roomForSamples() const;
    // Whether one more frame of nextBytes bytes fits under maxTotal and maxBytes now.
    bool hasRoom(qint64 nextBytes) const;
    // Waits until it does; returns at once when it does. Wakes at every release and at least
    // every stepMs to look at stop; false when stop was set meanwhile.
    bool waitForRoom(qint64 nextBytes, const std::atomic<bool> &stop, unsigned long stepMs);

    // Current counts, for diagnostics and tests.
    int frames() const;
    int framesWithSamples() const;
    qint64 bytes() const;

private:
    struct State
    {
        mutable std::mutex lock;
        std::condition_variable released;
        int total = 0;
        int withSamples = 0;
        qint64 bytes = 0;
    };
    class Ticket;

    bool fits(const State &s, qint64 nextBytes) const;

    std::shared_ptr<State> state;
    std::atomic<int> maxSamples{DefaultMaxWithSamples};
    std::atomic<int> maxAll{DefaultMaxTotal};
    std::atomic<qint64> maxBytesInFlight;
};
