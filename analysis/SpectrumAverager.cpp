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
    if (avg.empty())
        return 0;
    switch (averagingMode) {
    case AveragingMode::Off:
        return 1;
    case AveragingMode::Linear:
        return static_cast<int>(ring.size());
    case AveragingMode::Exponential:
        return static_cast<int>(std::min<long long>(averageCount, 1 << 30));
    }
    return 0;
}

bool SpectrumAverager::addAmplitudes(std::span<const double> amplitude, const SpectrumKey &key)
{
    scratch.resize(amplitude.size());
    for (std::size_t k = 0; k < amplitude.size(); ++k)
        scratch[k] = amplitude[k] * amplitude[k];
    return addPower(scratch, key);
}

bool SpectrumAverager::addPower(std::span<const double> power, const SpectrumKey &key)
{
    if (key.samples < 1 || !(std::isfinite(key.sampleRate) && key.sampleRate > 0.0) ||
        power.size() != static_cast<std::size_t>(key.samples / 2 + 1))
        return false;
    if (!(key == currentKey)) {
        reset();
        currentKey = key;
    }
    ++frameCount;
    accumulate(power);
    return true;
}

void SpectrumAverager::accumulate(std::span<const double> p)
{
    const std::size_t m = p.size();
    if (peak.empty()) {
        peak.assign(p.begin(), p.end());
    } else {
        for (std::size_t k = 0; k < m; ++k)
            peak[k] = std::max(peak[k], p[k]);
    }
    if (minimum.empty()) {
        minimum.assign(p.begin(), p.end());
    } else {
        for (std::size_t k = 0; k < m; ++k)
            minimum[k] = std::min(minimum[k], p[k]);
    }

    switch (averagingMode) {
    case AveragingMode::Off:
        avg.assign(p.begin(), p.end());
        averageCount = 1;
        break;
    case AveragingMode::Exponential: {
        ++averageCount;
        // A plain running mean while 1 / k is above the weight: the first frames are not
        // under-weighted against an arbitrary start.
        const double w = std::max(expWeight, 1.0 / static_cast<double>(averageCount));
        if (avg.empty()) {
            avg.assign(p.begin(), p.end());
        } else {
            for (std::size_t k = 0; k < m; ++k)
                avg[k] += w * (p[k] - avg[k]);
        }
        break;
    }
    case AveragingMode::Linear: {
        const auto length = static_cast<std::size_t>(linearLength);
        if (sum.empty())
            sum.assign(m, 0.0);
        if (ring.size() < length) {
            ring.emplace_back(p.begin(), p.end());
            for (std::size_t k = 0; k < m; ++k)
                sum[k] += p[k];
        } else {
            std::vector<double> &oldest = ring[ringNext];
            for (std::size_t k = 0; k < m; ++k) {
                sum[k] += p[k] - oldest[k];
                oldest[k] = p[k];
            }
            ringNext = (ringNext + 1) % length;
        }
        // The running sum drifts by rounding as frames come and go: summed anew once per N frames
        // (an added cost of one frame's addition in N), so its error stays that of N additions.
        if (++sinceResum >= linearLength) {
            sinceResum = 0;
            std::fill(sum.begin(), sum.end(), 0.0);
            for (const auto &frame : ring) {
                for (std::size_t k = 0; k < m; ++k)
                    sum[k] += frame[k];
            }
        }
        avg.resize(m);
        const double scale = 1.0 / static_cast<double>(ring.size());
        for (std::size_t k = 0; k < m; ++k)
            avg[k] = std::max(0.0, sum[k] * scale);
        averageCount = static_cast<long long>(ring.size());
        break;
    }
    }
}

void SpectrumAverager::resetAverage()
{
    avg.clear();
    ring.clear();
    sum.clear();
    ringNext = 0;
    sinceResum = 0;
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
