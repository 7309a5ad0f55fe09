#include "ReadyFrames.h"

namespace emu {

ReadyFrames::ReadyFrames(const FrameBuilder &b, unsigned d, unsigned t) : builder(b), depth(d), threadsPerFrame(t) {}

ReadyFrames::~ReadyFrames()
{
    for (auto &j : jobs)
        j->thread.join();
}

void ReadyFrames::launch(int64_t start, const TKVZ7_CONFIG &cfg, double fs, uint32_t generation)
{
    auto job = std::make_unique<Job>();
    job->frame.start = job->frame.trigger = start;
    job->generation = generation;
    Job *j = job.get();
    j->thread = std::thread([this, j, cfg, fs] {
        uint32_t unusedCounter = 0; // test mode is never made ahead
        builder.build(j->frame, cfg, fs, unusedCounter, threadsPerFrame);
    });
    jobs.push_back(std::move(job));
}

void ReadyFrames::fill(Frame &f, const TKVZ7_CONFIG &cfg, double fs, uint32_t generation, int64_t frameLen)
{
    // Frames made for another configuration or for places already passed are of no use.
    while (!jobs.empty() && (jobs.front()->frame.start != f.start || jobs.front()->generation != generation)) {
        jobs.front()->thread.join();
        jobs.pop_front();
    }
    if (!jobs.empty()) {
        jobs.front()->thread.join();
        f.words = std::move(jobs.front()->frame.words);
        jobs.pop_front();
    } else {
        uint32_t unusedCounter = 0;
        builder.build(f, cfg, fs, unusedCounter, threadsPerFrame);
    }
    int64_t next = jobs.empty() ? f.start + frameLen : jobs.back()->frame.start + frameLen;
    while (jobs.size() < depth) {
        launch(next, cfg, fs, generation);
        next += frameLen;
    }
}

} // namespace emu
