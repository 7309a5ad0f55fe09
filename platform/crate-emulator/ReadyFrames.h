#pragma once
// Frames made ahead of time: in unthrottled continuous mode the frames of a run follow each
// other back to back, so the next few are made on threads of their own while the current one
// is on the socket. The words are exactly those a frame made when it is needed would have.

#include "Frame.h"
#include "FrameBuilder.h"

#include <deque>
#include <memory>
#include <thread>

namespace emu {

class ReadyFrames
{
public:
    // depth: frames made ahead; threadsPerFrame: threads making each of them.
    ReadyFrames(const FrameBuilder &builder, unsigned depth, unsigned threadsPerFrame);
    ~ReadyFrames(); // waits for the frames being made
    ReadyFrames(const ReadyFrames &) = delete;
    ReadyFrames &operator=(const ReadyFrames &) = delete;

    // Gives f (a continuous frame: trigger at its start, no status word, nothing injected) its
    // words for configuration cfg of generation `generation`, from a frame made ahead when one
    // matches, else made now; then starts making the frames that follow it every frameLen samples.
    void fill(Frame &f, const TKVZ7_CONFIG &cfg, double fs, uint32_t generation, int64_t frameLen);

private:
    struct Job
    {
        Frame frame;
        uint32_t generation = 0;
        std::thread thread;
    };
    void launch(int64_t start, const TKVZ7_CONFIG &cfg, double fs, uint32_t generation);

    const FrameBuilder &builder;
    const unsigned depth;
    const unsigned threadsPerFrame;
    std::deque<std::unique_ptr<Job>> jobs; // by start, ascending
};

} // namespace emu
