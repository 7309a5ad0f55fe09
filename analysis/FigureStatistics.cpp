/*
 * Collects the values of each figure frame by frame and summarises them on request. With no
 * window, add() folds a value into running totals and summary() merely reads them. With a window,
 * add() keeps the recent entries and summary() computes everything from them anew. The two modes
 * use different fields, which is why a change of window resets all figures.
 */
#include "FigureStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Neumaier's compensated sum.
class Sum
{
public:
    void add(double v)
    {
        const double t = s + v;
        // The rounding error is recovered from the larger operand. Adding 1e16, 1 and -1e16 leaves
        // s at 0 but c at 1, so value() gives 1 where a plain sum would lose it.
        c += std::fabs(s) >= std::fabs(v) ? (s - t) + v : (v - t) + s;
        s = t;
    }
    double value() const { return s + c; }

private:
    double s = 0.0, c = 0.0;
};

} // namespace

FigureStatistics::FigureStatistics(int frames) : windowFrames(std::max(0, frames)) {}

void FigureStatistics::setWindow(int frames)
{
    frames = std::max(0, frames);
    if (frames == windowFrames)
        return;
    windowFrames = frames;
    reset();
}

void FigureStatistics::reset()
{
    figures = {};
}

void FigureStatistics::add(NQFigure f, double value, NQFigureFault fault)
{
    const int index = static_cast<int>(f);
    if (index < 0 || index >= NQFigureCount)
        return;
    Running &r = figures[static_cast<std::size_t>(index)];
    if (fault == NQFigureFault::None && !std::isfinite(value))
        fault = NQFigureFault::LibraryError;
    // Recorded for failed frames too, whereas last keeps the latest value that held.
    r.lastFault = fault;
    const bool holds = fault == NQFigureFault::None;
    if (holds) {
        r.last = value;
        r.hasLast = true;
    }
    if (windowFrames > 0) {
        // A failed frame takes a slot as an empty entry, so the window counts frames, not values.
        // With a window of 3, the frames 5, failed, 7, 9 leave failed, 7, 9: count 2, leftOut 1.
        r.recent.push_back(holds ? std::optional<double>(value) : std::nullopt);
        while (r.recent.size() > static_cast<std::size_t>(windowFrames))
            r.recent.pop_front();
        return;
    }
    if (!holds) {
        ++r.leftOut;
        return;
    }
    // Welford's update.
    ++r.count;
    // delta uses the old mean, the m2 step also the new one. For 2 then 4: delta is 2, the mean
    // becomes 3, m2 grows by 2 * 1 = 2, and the deviation is sqrt(2 / 1), about 1.41.
    const double delta = value - r.mean;
    r.mean += delta / static_cast<double>(r.count);
    r.m2 += delta * (value - r.mean);
    r.min = r.count == 1 ? value : std::min(r.min, value);
    r.max = r.count == 1 ? value : std::max(r.max, value);
}

void FigureStatistics::addFrame(const std::array<double, NQFigureCount> &values,
                                const NQFigureValidity &validity)
{
    for (int i = 0; i < NQFigureCount; ++i) {
        const auto f = static_cast<NQFigure>(i);
        add(f, values[static_cast<std::size_t>(i)], validity.fault(f));
    }
}

FigureSummary FigureStatistics::summary(NQFigure f) const
{
    FigureSummary s;
    const int index = static_cast<int>(f);
    if (index < 0 || index >= NQFigureCount)
        return s;
    const Running &r = figures[static_cast<std::size_t>(index)];
    // May be older than the window: it survives when its frame has dropped out of recent.
    s.last = r.hasLast ? r.last : notANumber;
    s.lastFault = r.lastFault;
    if (windowFrames > 0) {
        Sum total;
        long long count = 0;
        double lo = 0.0, hi = 0.0;
        for (const auto &v : r.recent) {
            if (!v) {
                ++s.leftOut;
                continue;
            }
            total.add(*v);
            lo = count == 0 ? *v : std::min(lo, *v);
            hi = count == 0 ? *v : std::max(hi, *v);
            ++count;
        }
        s.count = count;
        if (count == 0) {
            s.mean = s.stdDev = s.min = s.max = notANumber;
            return s;
        }
        const double mean = total.value() / static_cast<double>(count);
        // Second pass: the deviations need the finished mean of the first.
        Sum squares;
        for (const auto &v : r.recent) {
            if (v)
                squares.add((*v - mean) * (*v - mean));
        }
        s.mean = mean;
        s.min = lo;
        s.max = hi;
        s.stdDev = count >= 2 ? std::sqrt(squares.value() / static_cast<double>(count - 1)) : notANumber;
        return s;
    }
    s.count = r.count;
    s.leftOut = r.leftOut;
    if (r.count == 0) {
        s.mean = s.stdDev = s.min = s.max = notANumber;
        return s;
    }
    s.mean = r.mean;
    s.min = r.min;
    s.max = r.max;
    s.stdDev = r.count >= 2 ? std::sqrt(r.m2 / static_cast<double>(r.count - 1)) : notANumber;
    return s;
}
