#pragma once

#include "NQFigureValidity.h"

#include <array>
#include <deque>
#include <optional>

// Statistics of one figure over frames.
struct FigureSummary
{
    double last = 0.0;   // the most recent value that held (NaN before the first)
    double mean = 0.0;   // NaN when count is 0
    double stdDev = 0.0; // sample standard deviation (divisor count - 1); NaN when count < 2
    double min = 0.0;    // NaN when count is 0
    double max = 0.0;    // NaN when count is 0
    long long count = 0;    // frames whose figure held
    long long leftOut = 0;  // frames whose figure did not hold (not in the statistics)
    NQFigureFault lastFault = NQFigureFault::NotAnalysed; // fault of the most recent frame
};

// Last, mean, standard deviation, minimum, maximum and count of every figure (NQFigure) of one
// channel over the frames since the last reset, or over the last N frames. A frame whose figure
// does not hold is left out of that figure's statistics and counted apart. Numerically sound:
// Welford's update since a reset; over the last N frames the mean and the spread are computed from
// the kept values in two passes with compensated sums. Not thread-safe (one thread feeds it).
class FigureStatistics
{
public:
    // frames 0: since the last reset; N > 0: over the last N frames (valid or not). Changing it
    // resets.
    explicit FigureStatistics(int frames = 0);
    void setWindow(int frames);
    int window() const { return windowFrames; }

    // One frame's value of figure f and whether it holds (a non-finite value never holds: it is
    // counted as left out with fault LibraryError when the frame said it held).
    void add(NQFigure f, double value, NQFigureFault fault);
    // All figures of one frame: values in NQFigure order.
    void addFrame(const std::array<double, NQFigureCount> &values, const NQFigureValidity &validity);

    FigureSummary summary(NQFigure f) const;
    void reset();

private:
    struct Running
    {
        long long count = 0;
        long long leftOut = 0;
        double mean = 0.0;
        double m2 = 0.0; // sum of squared deviations from the mean
        double min = 0.0;
        double max = 0.0;
        double last = 0.0;
        bool hasLast = false;
        NQFigureFault lastFault = NQFigureFault::NotAnalysed;
        std::deque<std::optional<double>> recent; // window mode: the last N frames
    };

    int windowFrames = 0;
    std::array<Running, NQFigureCount> figures;
};
