#pragma once
// Frames made ahead of time: in unthrottled continuous mode the frames of a run follow each
// other back to back, so the next few are made by worker threads while the current one is on
// the socket. The workers stay for the whole run (threads started for every frame spend much of
// their life being scheduled) and share the groups of the oldest frames first. The words are
// exactly those a frame made when it is needed would have.

#include "Frame.h"
#include "FrameBuilder.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace emu {

class ReadyFrames
{
public:
    // depth: frames made ahead (at least 1); workers: threads making them (at least 1).
    ReadyFrames(const FrameBuilder &builder, unsigned depth, unsigned workers);
    ~ReadyFrames(); // finishes the group each worker is making, then stops the workers
    ReadyFrames(const ReadyFrames &) = delete;
    ReadyFrames &operator=(const ReadyFrames &) = delete;

    // Gives f (a continuous frame: trigger at its start, no status word, nothing injected) its
    // words for configuration cfg of generation `generation`, from a frame made ahead when one
    // matches (waiting for it to be complete), else made now on the calling thread; then queues
    // the frames that follow it every frameLen samples. Called from one thread at a time.
    void fill(Frame &f, const TKVZ7_CONFIG &cfg, double fs, uint32_t generation, int64_t frameLen);

private:
    struct Job
    {
        Frame frame;
        uint32_t generation = 0;
        std::unique_ptr<FrameBuilder::Plan> plan;
        int64_t groups = 0;
        int64_t nextGroup = 0; // the next group a worker takes
        int64_t groupsDone = 0;
    };
    void workerLoop();
    // Takes the next group of j and makes it without the lock (held on entry and on return).
    void makeGroup(std::unique_lock<std::mutex> &lock, Job &j);
    // Waits (with the lock) until no worker is making a group of j.
    void waitIdle(std::unique_lock<std::mutex> &lock, const Job &j);

    const FrameBuilder &builder;
    const unsigned depth;
    std::mutex mutex;
    std::condition_variable work; // a group to make, or the end
    std::condition_variable done; // a group made
    std::deque<std::unique_ptr<Job>> jobs; // by start, ascending
    bool stopping = false;
    std::vector<std::thread> workers;
};

} // namespace emu
