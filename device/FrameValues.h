#pragma once

#include <QtGlobal>

#include <cstdlib>
#include <memory>

// The converted samples of one frame. The conversion fills the buffer in the order of the words
// (the channels interleaved); the split then moves the first channel's samples to its front and
// hands it over as that channel's sample array, giving the memory beyond them back. So a frame's
// samples exist once, not as a conversion buffer plus the records' arrays.
//
// A buffer of the frame pool's range (FramePool: frames up to about 10^6 samples per channel) is a
// pool block, handed over whole: the next frame finds its pages resident instead of faulting them
// in again. Larger buffers come from the ordinary allocator and give their memory back as above.
//
// One thread at a time (the worker's); what release() returns may travel to any thread.
class FrameValues
{
public:
    // A buffer for count doubles (at least one), not initialised; false when memory is short
    // (the earlier buffer, if any, is gone either way).
    bool allocate(qsizetype count);
    double *data() const { return pooled ? pooled.get() : buffer.get(); }
    qsizetype count() const { return size; }

    // The values [from, to) are read and will not be needed again: their whole pages go back to
    // the system now (they read as 0.0 afterwards). Indices are clamped to the buffer. Nothing
    // happens to a pool block, which keeps its pages for the next frame.
    void discard(qsizetype from, qsizetype to);

    // Hands the buffer over as an array of keep doubles (at least one): the first values stay,
    // the memory beyond them goes back to the system, and values added by growing are not
    // initialised. Null when there is no buffer or memory is short. The buffer is empty afterwards.
    // A pool block is handed over whole when it holds keep values.
    std::shared_ptr<double[]> release(qsizetype keep);

private:
    struct Free
    {
        void operator()(double *p) const { std::free(p); }
    };
    std::unique_ptr<double, Free> buffer; // from the ordinary allocator, or
    std::shared_ptr<double[]> pooled;     // a block of the frame pool
    qsizetype size = 0;
};
