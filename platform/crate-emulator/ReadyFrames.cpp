#include "ReadyFrames.h"

#include <algorithm>

namespace emu {

ReadyFrames::ReadyFrames(const FrameBuilder &b, unsigned d, unsigned w) : builder(b), depth(std::max(d, 1u))
{
    for (unsigned i = 0; i < std::max(w, 1u); ++i)
        workers.emplace_back([this] { workerLoop(); });
}

ReadyFrames::~ReadyFrames()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    work.notify_all();
    for (std::thread &t : workers)
        t.join();
}

void ReadyFrames::workerLoop()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // The oldest frame with a group nobody has taken yet.
        Job *j = nullptr;
        work.wait(lock, [&] {
            if (stopping)
                return true;
            for (auto &job : jobs)
                if (job->nextGroup < job->groups) {
                    j = job.get();
                    return true;
                }
            return false;
        });
        if (stopping)
            return;
        makeGroup(lock, *j);
    }
}

void ReadyFrames::makeGroup(std::unique_lock<std::mutex> &lock, Job &j)
{
    const int64_t g = j.nextGroup++;
    lock.unlock();
    builder.buildGroup(*j.plan, j.frame, g);
    lock.lock();
    if (++j.groupsDone == j.groups)
        builder.finish(*j.plan, j.frame);
    done.notify_all();
}

void ReadyFrames::waitIdle(std::unique_lock<std::mutex> &lock, const Job &j)
{
    // Every group taken is being made or made: the job is idle once those are done.
    done.wait(lock, [&] { return j.groupsDone == j.nextGroup; });
}

void ReadyFrames::fill(Frame &f, const TKVZ7_CONFIG &cfg, double fs, uint32_t generation, int64_t frameLen)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Frames made for another configuration or for places already passed are of no use: their
    // groups not yet taken are dropped, those being made are waited for.
    while (!jobs.empty() && (jobs.front()->frame.start != f.start || jobs.front()->generation != generation)) {
        Job &j = *jobs.front();
        j.groups = j.nextGroup;
        waitIdle(lock, j);
        jobs.pop_front();
    }
    if (!jobs.empty()) {
        // The caller makes the groups of its frame that no worker has taken yet, then waits for
        // those being made.
        Job &j = *jobs.front();
        while (j.nextGroup < j.groups)
            makeGroup(lock, j);
        done.wait(lock, [&] { return j.groupsDone == j.groups; });
        f.words = std::move(j.frame.words);
        jobs.pop_front();
    } else {
        lock.unlock();
        uint32_t unusedCounter = 0; // test mode is never made ahead
        builder.build(f, cfg, fs, unusedCounter);
        lock.lock();
    }
    // The frames to follow are planned (their words sized) without the lock: only this thread
    // adds or removes jobs.
    int64_t next = jobs.empty() ? f.start + frameLen : jobs.back()->frame.start + frameLen;
    const size_t missing = depth - std::min<size_t>(depth, jobs.size());
    lock.unlock();
    for (size_t i = 0; i < missing; ++i, next += frameLen) {
        auto job = std::make_unique<Job>();
        job->frame.start = job->frame.trigger = next;
        job->generation = generation;
        job->plan = builder.plan(job->frame, cfg, fs, 0);
        job->groups = FrameBuilder::groups(*job->plan);
        if (job->groups == 0)
            builder.finish(*job->plan, job->frame);
        const int64_t groups = job->groups;
        lock.lock();
        jobs.push_back(std::move(job));
        lock.unlock();
        // One worker per group: a small frame of one group wakes one worker, not all of them.
        if (groups == 1)
            work.notify_one();
        else if (groups > 1)
            work.notify_all();
    }
}

} // namespace emu
