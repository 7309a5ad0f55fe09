#pragma once

#include "FramePool.h"

#include <QtGlobal>

#include <memory>

// A frame's array: samples and spectra as doubles (NQFrameArray), extra bits as one byte each, 0 or
// 1 (NQFrameBits). Copies of a channel record share one array, so the
// record can travel by value through queued connections without copying samples; the array is
// freed when the last copy of the record goes, also for a frame that is dropped on the way or still
// queued when the application ends. Copies may be handed between threads; the contents are written
// by one thread at a time (the thread that holds the frame).
template <typename T>
class NQFrameArrayOf
{
public:
    NQFrameArrayOf() = default;

    // Allocates count elements from the frame pool (FramePool), not initialised (frames of
    // millions of samples are filled at once). A count below 1, or memory that cannot be had,
    // gives an empty array (isNull()); no exception.
    explicit NQFrameArrayOf(qsizetype count)
        : NQFrameArrayOf(FramePool::instance().allocate<T>(count), count, nullptr)
    {
    }

    // As above; the array also keeps `owner` alive until its last copy goes. A worker hands every
    // array of a frame one share of a ticket that counts the frame in flight, so the frame is
    // released when its last array is.
    NQFrameArrayOf(qsizetype count, std::shared_ptr<const void> owner)
        : NQFrameArrayOf(FramePool::instance().allocate<T>(count), count, std::move(owner))
    {
    }

    // Takes on `array` of count elements, allocated and filled by the caller (for example from
    // memory it has already released in part); with `owner` as above. A null array or a count
    // below 1 gives an empty array.
    NQFrameArrayOf(std::shared_ptr<T[]> array, qsizetype count, std::shared_ptr<const void> owner)
        : length(array && count > 0 ? count : 0)
    {
        if (length == 0)
            return;
        if (!owner) {
            values = std::move(array);
            return;
        }
        struct Holder
        {
            std::shared_ptr<const void> owner;
            std::shared_ptr<T[]> values;
        };
        T *p = array.get();
        bare = array;
        values = std::shared_ptr<T[]>(std::make_shared<Holder>(Holder{std::move(owner), std::move(array)}), p);
    }

    T *get() const { return values.get(); }
    qsizetype count() const { return length; }
    bool isNull() const { return !values; }
    explicit operator bool() const { return static_cast<bool>(values); }
    T &operator[](qsizetype i) const { return values[static_cast<std::size_t>(i)]; }

    // A share of the values alone, without the owner: for a holder that must not keep the owner
    // alive (the graphs keep what they show, which is bounded by their plots, not by the frames
    // in flight). The values stay until the last share of either kind goes.
    std::shared_ptr<const T[]> storage() const { return bare ? bare : values; }

    // Lets go of this copy's share; the array is freed when no copy holds it any more.
    void reset()
    {
        values.reset();
        bare.reset();
        length = 0;
    }

    // Number of copies that share the array and keep its owner alive (0 for an empty array); an
    // array without owner also counts its storage() shares. For tests, diagnostics and reuse.
    long useCount() const { return values.use_count(); }

private:
    std::shared_ptr<T[]> values; // keeps the owner (if any) alive
    std::shared_ptr<T[]> bare;   // the same values without the owner; null without one
    qsizetype length = 0;
};

using NQFrameArray = NQFrameArrayOf<double>;
using NQFrameBits = NQFrameArrayOf<quint8>;
