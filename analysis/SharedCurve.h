#pragma once

#include "NQFrameArray.h"

#include <span>
#include <vector>

// One curve of an averager (average, peak or minimum hold) that records take as shares instead of
// copies. While no record holds the current array it is written in place; once a record holds it,
// the next frame goes into another array (a spare no record holds any more, or a new one), so a
// record's curve never changes after it was taken. Used by one thread (the averager's); the shares
// may travel to other threads.
class SharedCurve
{
public:
    // Where the next frame's values go: prev holds the curve so far (null when it was empty or of
    // another length), next the array to write (it may be prev itself). next is null only when the
    // memory could not be had (the curve is then empty).
    struct Step
    {
        const double *prev = nullptr;
        double *next = nullptr;
    };
    // Makes the curve m points long and writable for one frame; see Step.
    Step beginWrite(qsizetype m);

    bool empty() const { return current.isNull(); }
    qsizetype size() const { return current.count(); }
    std::span<const double> values() const
    {
        return {current.get(), static_cast<std::size_t>(current.count())};
    }
    // A share of the current array for a record (null when empty).
    NQFrameArray share() const { return current; }
    // Empties the curve; records keep their shares.
    void clear() { current.reset(); }

private:
    // Whether no record holds a (only this object does).
    static bool unheld(const NQFrameArray &a);
    // An array of m points no record holds: a spare, or a new one from the frame pool (null when
    // memory is short).
    NQFrameArray freeArray(qsizetype m);

    NQFrameArray current;
    // Arrays handed out earlier, reused once their records are gone (at most MaxSpares).
    std::vector<NQFrameArray> spares;
    static constexpr std::size_t MaxSpares = 2;
};
