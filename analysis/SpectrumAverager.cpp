#include "SpectrumAverager.h"

#include <algorithm>
#include <cmath>
#include <new>

// The per-point loop of accumulate() compiled for AVX2 with FMA as well as for the baseline; the
// loader picks the version the processor runs (half the instructions per point). As the math
// library's clones: GCC on x86-64 only, none under ThreadSanitizer.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KVZ_AVERAGER_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KVZ_AVERAGER_CLONES
#endif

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
    if (!accumulate(values, amplitudes)) {
        // No memory for the curves: everything restarts rather than holding half a frame.
        reset();
        return false;
    }
    ++frameCount;
    return true;
}

std::span<const double> SpectrumAverager::average() const
{
    return avg.values();
}

NQFrameArray SpectrumAverager::averageArray() const
{
    return avg.share();
}

KVZ_AVERAGER_CLONES bool SpectrumAverager::accumulate(std::span<const double> in, bool squared)
{
    // One loop per mode over the points, holds included: the frame is read once. Each curve is
    // read from its previous array and written to the one beginWrite gives (the same array while
    // no record holds it).
    const std::size_t m = in.size();
    const auto points = static_cast<qsizetype>(m);
    const double *v = in.data();
    auto power = [v, squared](std::size_t k) { return squared ? v[k] * v[k] : v[k]; };
    const SharedCurve::Step hiStep = peak.beginWrite(points);
    const SharedCurve::Step loStep = minimum.beginWrite(points);
    if (!hiStep.next || !loStep.next)
        return false;
    double *hi = hiStep.next;
    double *lo = loStep.next;
    // A hold that was reset (or restarted) starts from this frame; the other keeps going.
    const double *hiPrev = hiStep.prev ? hiStep.prev : nullptr;
    const double *loPrev = loStep.prev ? loStep.prev : nullptr;
    if (!hiPrev || !loPrev) {
        for (std::size_t k = 0; k < m; ++k) {
            const double p = power(k);
            hi[k] = hiPrev ? std::max(hiPrev[k], p) : p;
            lo[k] = loPrev ? std::min(loPrev[k], p) : p;
        }
        hiPrev = hi;
        loPrev = lo;
    }

    switch (averagingMode) {
    case AveragingMode::Off: {
        const SharedCurve::Step a = avg.beginWrite(points);
        if (!a.next)
            return false;
        double *out = a.next;
        for (std::size_t k = 0; k < m; ++k) {
            const double p = power(k);
            out[k] = p;
            hi[k] = hiPrev[k] > p ? hiPrev[k] : p;
            lo[k] = loPrev[k] < p ? loPrev[k] : p;
        }
        averageCount = 1;
        break;
    }
    case AveragingMode::Exponential: {
        const SharedCurve::Step a = avg.beginWrite(points);
        if (!a.next)
            return false;
        // The average restarts when it was empty or of another length.
        averageCount = a.prev ? averageCount + 1 : 1;
        // A plain running mean while 1 / k is above the weight: the first frames are not
        // under-weighted against an arbitrary start (the first frame is taken as it is).
        const double w = std::max(expWeight, 1.0 / static_cast<double>(averageCount));
        const double *prev = a.prev ? a.prev : a.next;
        double *out = a.next;
        for (std::size_t k = 0; k < m; ++k) {
            const double p = power(k);
            const double before = a.prev ? prev[k] : 0.0;
            out[k] = before + w * (p - before);
            hi[k] = hiPrev[k] > p ? hiPrev[k] : p;
            lo[k] = loPrev[k] < p ? loPrev[k] : p;
        }
        break;
    }
    case AveragingMode::Linear: {
        const auto length = static_cast<std::size_t>(linearLength);
        try {
            if (ring.size() != length * m) {
                ring.assign(length * m, 0.0);
                sum.assign(m, 0.0);
                carry.assign(m, 0.0);
                ringFrames = ringNext = 0;
            }
        } catch (const std::bad_alloc &) {
            return false;
        }
        // The mean goes out in the same loop, while the sum is in registers: every record of an
        // averaged channel takes it, and a pass of its own would read the sums again.
        const SharedCurve::Step a = avg.beginWrite(points);
        if (!a.next)
            return false;
        const std::size_t frames = std::min(ringFrames + 1, length);
        const double scale = 1.0 / static_cast<double>(frames);
        // The slot of the oldest frame (zeros while the ring fills) gives way to this one.
        double *slot = ring.data() + ringNext * m;
        double *s = sum.data();
        double *c = carry.data();
        double *out = a.next;
        auto step = [&](auto sq) {
#pragma omp simd
            for (std::size_t k = 0; k < m; ++k) {
                const double p = sq(k);
                const double old = slot[k];
                slot[k] = p;
                // The sum is s + c. Both steps keep their rounding errors exactly (Knuth's
                // two-sum, no branches): the frame leaving is subtracted as exactly as the one
                // coming is added, so the low bits of small values survive a large value
                // passing through the ring, however far apart they are.
                const double d = p - old;
                const double pr = d + old;
                const double e1 = (p - pr) + (-old - (d - pr));
                const double t = s[k] + d;
                const double dr = t - s[k];
                const double e2 = (s[k] - (t - dr)) + (d - dr);
                const double carried = c[k] + (e1 + e2);
                // The carry folded into the sum as far as it goes (it stays below half a unit
                // of the sum's last place): its own rounding stays that small too.
                const double total = t + carried;
                s[k] = total;
                c[k] = carried - (total - t);
                // Rounding can leave a tiny negative mean where every frame was 0.
                const double mean = total * scale;
                out[k] = 0.0 < mean ? mean : 0.0;
                hi[k] = hiPrev[k] > p ? hiPrev[k] : p;
                lo[k] = loPrev[k] < p ? loPrev[k] : p;
            }
        };
        if (squared)
            step([v](std::size_t k) { return v[k] * v[k]; });
        else
            step([v](std::size_t k) { return v[k]; });
        ringNext = (ringNext + 1) % length;
        ringFrames = frames;
        averageCount = static_cast<long long>(ringFrames);
        break;
    }
    }
    return true;
}

void SpectrumAverager::resetAverage()
{
    avg.clear();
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
