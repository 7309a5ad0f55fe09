/*
 * Passes analysed frames from a lane to the GUI thread through a bounded queue under one mutex.
 * Adding a frame strips arrays from queued frames it supersedes, then signals if no batch is
 * announced; taking removes frames from the front and wakes a waiting adder. Frames are tracked by
 * running numbers, which stay valid while the front of the queue moves.
 */
#include "FrameHandOver.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {
bool holdsArrays(const NQChFrameParams &r)
{
    return r.data || r.din || r.spectrum || r.spectrum_avg || r.spectrum_peak || r.spectrum_min;
}

bool holdsArrays(const FrameHandOver::Frame &f)
{
    return holdsArrays(f.ch1) || holdsArrays(f.ch2);
}

// Moves the record's arrays into `dropped` (freed by the caller once the lock is let go).
void dropSamples(NQChFrameParams &r, std::vector<NQChFrameParams> &dropped)
{
    // Records without samples are skipped, so no empty entry goes into the list.
    if (!r.data && !r.din)
        return;
    NQChFrameParams held;
    held.data = std::exchange(r.data, NQFrameArray{});
    held.din = std::exchange(r.din, NQFrameBits{});
    dropped.push_back(std::move(held));
}

void dropSpectra(NQChFrameParams &r, std::vector<NQChFrameParams> &dropped)
{
    NQChFrameParams held;
    for (auto [from, to] : {std::pair{&r.spectrum, &held.spectrum}, std::pair{&r.spectrum_avg, &held.spectrum_avg},
                            std::pair{&r.spectrum_peak, &held.spectrum_peak}, std::pair{&r.spectrum_min, &held.spectrum_min}})
        *to = std::exchange(*from, NQFrameArray{});
    dropped.push_back(std::move(held));
}
} // namespace

FrameHandOver::FrameHandOver(QObject *parent) : QObject(parent) {}

void FrameHandOver::add(const NQChFrameParams &ch1, const NQChFrameParams &ch2)
{
    // Must be worked out before the dropping below, which would make any good frame look thinned.
    Frame f{ch1, ch2, ch1.frame_result == 0 && ch1.data.isNull()};
    std::vector<NQChFrameParams> dropped;
    bool announce = false;
    {
        std::unique_lock guard(lock);
        // After release() the wait ends at once, so the queue may then grow past MaxFrames.
        room.wait(guard, [this] { return frames.size() < MaxFrames || released; });
        if (!keepAll) {
            // A thinned frame supersedes nothing: the older frames keep their arrays and can still
            // be drawn.
            if (f.thinned) {
                for (NQChFrameParams *r : {&f.ch1, &f.ch2}) {
                    dropSamples(*r, dropped);
                    dropSpectra(*r, dropped);
                }
            } else {
                dropSuperseded(f, dropped);
            }
        }
        frames.push_back(std::move(f));
        if (!keepAll && holdsArrays(frames.back()))
            holding.push_back(firstNumber + frames.size() - 1);
        // Noted under the lock but emitted after it, so a directly connected slot can call take()
        // without deadlock.
        announce = !announced;
        announced = true;
    }
    dropped.clear(); // a worker's frame leaves its count here, outside the lock
    if (announce)
        emit framesReady();
}

// Runs with the lock held and before the newer frame is queued, so it never meets that frame in
// the list. The list is compacted in place as it is walked.
void FrameHandOver::dropSuperseded(const Frame &newer, std::vector<NQChFrameParams> &dropped)
{
    auto keep = holding.begin();
    for (std::size_t i : holding) {
        // Running number to queue index: with firstNumber 10, frame 12 is frames[2].
        Frame &older = frames[i - firstNumber];
        if (older.ch1.module == newer.ch1.module) {
            const NQChFrameParams *now[2] = {&newer.ch1, &newer.ch2};
            NQChFrameParams *before[2] = {&older.ch1, &older.ch2};
            for (int c = 0; c < 2; ++c) {
                // The newer record replaces the curves; an older spectrum is shown only while
                // the newer record has samples but no spectrum of its own.
                dropSamples(*before[c], dropped);
                if (now[c]->size == 0 || now[c]->spectrum)
                    dropSpectra(*before[c], dropped);
            }
        }
        // A frame that lost its samples but kept a spectrum stays listed, so that a later frame
        // with its own spectrum can still clear it.
        if (holdsArrays(older))
            *keep++ = i;
    }
    holding.erase(keep, holding.end());
}

std::vector<FrameHandOver::Frame> FrameHandOver::take(std::size_t max, bool *more)
{
    std::vector<Frame> batch;
    bool left = false;
    {
        std::lock_guard guard(lock);
        const std::size_t n = std::min(max, frames.size());
        batch.reserve(n);
        std::move(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n), std::back_inserter(batch));
        frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n));
        // Advances by exactly the number erased, which keeps the numbers in the list pointing at
        // the same frames.
        firstNumber += n;
        // The frames taken are the GUI thread's now: no later frame drops their arrays.
        std::erase_if(holding, [this](std::size_t i) { return i < firstNumber; });
        left = !frames.empty();
        // While frames are left, add() stays silent and the caller has to come back for them.
        announced = left;
    }
    room.notify_all();
    if (more)
        *more = left;
    return batch;
}

void FrameHandOver::setKeepEveryFrame(bool keep)
{
    std::lock_guard guard(lock);
    // Frames queued while this is on are not entered in the holding list, so they keep their
    // arrays even after it is turned off.
    keepAll = keep;
}

void FrameHandOver::release()
{
    {
        std::lock_guard guard(lock);
        // Set under the lock so that an adder between its check and its sleep cannot miss the
        // wake-up. Nothing here resets it.
        released = true;
    }
    room.notify_all();
}

std::size_t FrameHandOver::pending() const
{
    std::lock_guard guard(lock);
    return frames.size();
}
