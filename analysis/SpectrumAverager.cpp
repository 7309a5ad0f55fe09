#include "SpectrumAverager.h"

#include <algorithm>
#include <cmath>

void SpectrumAverager::setMode(AveragingMode mode)
{
    if (mode == averagingMode)
        return;
    averagingMode = mode;
    resetAverage();
}

void SpectrumAverager::setLength(int frames)
{
    frames = std::clamp(frames, 1, 10000);
    if (frames == linearLength)
        return;
    linearLength = frames;
    resetAverage();
}

void SpectrumAverager::setWeight(double weight)
{
    expWeight = std::isfinite(weight) ? std::clamp(weight, 1e-6, 1.0) : 1.0;
}

int SpectrumAverager::averagedFrames() const
{
    if (averageCount == 0)
        return 0;
    switch (averagingMode) {
    case AveragingMode::Off:
        return 1;
    case AveragingMode::Linear:
        return static_cast<int>(ringFrames);
    case AveragingMode::Exponential:
        return static_cast<int>(std::min<long long>(averageCount, 1 << 30));
    }
    return 0;
}

bool SpectrumAverager::addAmplitudes(std::span<const double> amplitude, const SpectrumKey &key)
{
    return add(amplitude, key, true);
}

bool SpectrumAverager::addPower(std::span<const double> power, const SpectrumKey &key)
{
    return add(power, key, false);
}

bool SpectrumAverager::add(std::span<const double> values, const SpectrumKey &key, bool amplitudes)
{
    if (key.samples < 1 || !(std::isfinite(key.sampleRate) && key.sampleRate > 0.0) ||
        values.size() != static_cast<std::size_t>(key.samples / 2 + 1))
        return false;
    if (!(key == currentKey)) {
        reset();
        currentKey = key;
    }
    ++frameCount;
    accumulate(values, amplitudes);
    return true;
}

const std::vector<double> &SpectrumAverager::average() const
{
    if (avgStale) {
        avgStale = false;
        const double scale = 1.0 / static_cast<double>(ringFrames);
        avg.resize(sum.size());
        for (std::size_t k = 0; k < sum.size(); ++k)
            avg[k] = std::max(0.0, (sum[k] - carry[k]) * scale);
    }
    return avg;
}

void SpectrumAverager::accumulate(std::span<const double> in, bool squared)
{
    // One loop per mode over the points, holds included: the frame is read once.
    const std::size_t m = in.size();
    const double *v = in.data();
    auto power = [v, squared](std::size_t k) { return squared ? v[k] * v[k] : v[k]; };
    const bool first = peak.empty() || minimum.empty();
    if (first) {
        // A hold that was reset starts from this frame; the other keeps going.
        const bool newPeak = peak.empty(), newMin = minimum.empty();
        if (newPeak)
            peak.resize(m);
        if (newMin)
            minimum.resize(m);
        for (std::size_t k = 0; k < m; ++k) {
            const double p = power(k);
            peak[k] = newPeak ? p : std::max(peak[k], p);
            minimum[k] = newMin ? p : std::min(minimum[k], p);
        }
    }
    double *hi = peak.data();
    double *lo = minimum.data();

    switch (averagingMode) {
    case AveragingMode::Off:
        avg.resize(m);
        for (std::size_t k = 0; k < m; ++k) {
            const double p = power(k);
            avg[k] = p;
            hi[k] = hi[k] > p ? hi[k] : p;
            lo[k] = lo[k] < p ? lo[k] : p;
        }
        averageCount = 1;
        break;
    case AveragingMode::Exponential: {
        ++averageCount;
        // A plain running mean while 1 / k is above the weight: the first frames are not
        // under-weighted against an arbitrary start.
        const double w = std::max(expWeight, 1.0 / static_cast<double>(averageCount));
        if (avg.size() != m)
            avg.assign(m, 0.0);
        double *a = avg.data();
        for (std::size_t k = 0; k < m; ++k) {
            const double p = power(k);
            a[k] += w * (p - a[k]);
            hi[k] = hi[k] > p ? hi[k] : p;
            lo[k] = lo[k] < p ? lo[k] : p;
        }
        break;
    }
    case AveragingMode::Linear: {
        const auto length = static_cast<std::size_t>(linearLength);
        if (ring.size() != length * m) {
            ring.assign(length * m, 0.0);
            sum.assign(m, 0.0);
            carry.assign(m, 0.0);
            ringFrames = ringNext = 0;
        }
        // The slot of the oldest frame (zeros while the ring fills) gives way to this one.
        double *slot = ring.data() + ringNext * m;
        double *s = sum.data();
        double *c = carry.data();
        auto step = [&](auto sq) {
#pragma omp simd
            for (std::size_t k = 0; k < m; ++k) {
                const double p = sq(k);
                const double d = p - slot[k];
                slot[k] = p;
                // Kahan's step: the carry holds (minus) the rounding error of the sum so far.
                const double y = d - c[k];
                const double t = s[k] + y;
                c[k] = (t - s[k]) - y;
                s[k] = t;
                hi[k] = hi[k] > p ? hi[k] : p;
                lo[k] = lo[k] < p ? lo[k] : p;
            }
        };
        if (squared)
            step([v](std::size_t k) { return v[k] * v[k]; });
        else
            step([v](std::size_t k) { return v[k]; });
        ringNext = (ringNext + 1) % length;
        ringFrames = std::min(ringFrames + 1, length);
        averageCount = static_cast<long long>(ringFrames);
        avgStale = true;
        break;
    }
    }
}

void SpectrumAverager::resetAverage()
{
    avg.clear();
    avgStale = false;
    ring.clear();
    sum.clear();
    carry.clear();
    ringFrames = ringNext = 0;
    averageCount = 0;
}

void SpectrumAverager::resetPeakHold() { peak.clear(); }

void SpectrumAverager::resetMinHold() { minimum.clear(); }

void SpectrumAverager::reset()
{
    resetAverage();
    resetPeakHold();
    resetMinHold();
    frameCount = 0;
    currentKey = SpectrumKey{};
}
