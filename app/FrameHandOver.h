#pragma once

#include "NQChFrameParams.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

// The analysed frames of one analysis lane on their way to the GUI thread, handed over in batches.
//
// A lane analyses frames far faster than the GUI thread could take them one queued event at a
// time, and the GUI thread may be away for a redraw. So the lane appends every analysed frame
// here (add(), in the lane's thread) and the GUI thread takes all of them at once (take()): one
// queued framesReady() per batch, none while a batch is already announced and not yet taken.
// Every frame stays in the batch, in the order of adding, for the counters and the statistics.
// The GUI thread may take a batch in parts (take(max)), so that no single event keeps it from its
// timers and input for long; the batch stays announced until its last part is taken.
//
// Arrays: only what the GUI can still draw keeps its arrays. The display draws the newest frame of
// each module (PendingPlots), so when a newer frame of a module arrives the older frames of that
// module let go of their samples and extra bits (a worker's frame leaves its frames-in-flight
// count with them, so the worker does not wait for the GUI thread) and of their spectra unless the
// newer record has no spectrum of its own (then the newest older spectrum is still shown). Thinned
// frames (good status, no samples) keep no array at all. With keepEveryFrame (a replay, which
// checks each frame against what it asked for) every record keeps its arrays.
//
// A batch holds at most MaxFrames frames: beyond that add() waits until the GUI thread takes them,
// so a GUI thread that is away for long holds the lane back instead of letting the memory grow.
// release() ends such waits for good (the lanes are stopping).
//
// Threads: add() from one lane thread at a time; take(), release() and setKeepEveryFrame() from
// any thread (the GUI thread). framesReady() is emitted in the adding thread.
class FrameHandOver : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t MaxFrames = 4096;

    struct Frame
    {
        NQChFrameParams ch1;
        NQChFrameParams ch2;
        // A good frame that the worker sent without samples (the display lagged): it is counted
        // and otherwise leaves the plots and figures alone. Decided before any array was dropped.
        bool thinned = false;
    };

    explicit FrameHandOver(QObject *parent = nullptr);

    // Appends one analysed frame (the records carry their module and status).
    void add(const NQChFrameParams &ch1, const NQChFrameParams &ch2);
    // The oldest frames added and not yet taken, at most max of them, oldest first. more tells
    // whether frames are left: then the batch stays announced and the caller takes the rest later;
    // otherwise the next add announces a new batch.
    std::vector<Frame> take(std::size_t max = MaxFrames, bool *more = nullptr);
    // Frames added from now on keep all their arrays (true) or only the drawable ones (false).
    void setKeepEveryFrame(bool keep);
    // add() no longer waits for room (the lane must be able to finish).
    void release();

    // Frames waiting to be taken (for tests and diagnostics).
    std::size_t pending() const;

signals:
    // A batch is there to take; emitted once per batch.
    void framesReady();

private:
    // Moves the arrays of the module's older frames that `newer` makes undrawable into dropped.
    void dropSuperseded(const Frame &newer, std::vector<NQChFrameParams> &dropped);

    mutable std::mutex lock;
    std::condition_variable room;
    std::deque<Frame> frames;
    std::size_t firstNumber = 0; // running number (since construction) of frames.front()
    // Running numbers of the frames that still hold arrays; few (at most about two per module).
    std::vector<std::size_t> holding;
    bool announced = false;
    bool keepAll = false;
    bool released = false;
};
