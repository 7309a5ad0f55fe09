#pragma once

#include "SharedCurve.h"

#include <span>
#include <vector>

// What a spectrum's bins mean: a change of any of these restarts the averages and holds.
struct SpectrumKey
{
    int samples = 0;         // frame length n (the spectrum has n / 2 + 1 points)
    double sampleRate = 0.0; // Hz
    int windowType = 7;      // NMATH_WINDOW_*
    friend bool operator==(const SpectrumKey &, const SpectrumKey &) = default;
};

enum class AveragingMode : int {
    Off = 0,     // the average is the last frame
    Linear,      // mean of the last N frames (fewer until N have come)
    Exponential, // avg += w (P - avg), the first frames as a plain mean until 1 / k < w
};

// Average, peak hold and minimum hold of the power spectra of one channel (one averager per
// channel). Works on power, P[k] = amp[k]^2 of nmath's RMS amplitude spectrum, so that averaging
// lowers the variance of a noise floor without biasing it. Not thread-safe: one thread (the one
// analysing the channel) uses it; records take its curves as shares (SharedCurve), which later
// frames never change.
class SpectrumAverager
{
public:
    SpectrumAverager() = default;

    // Sets the mode; the length N (>= 1) of the linear average; the weight w (0 < w <= 1) of the
    // exponential one. Out-of-range values are clamped (N to 1 .. 10000, w to 1e-6 .. 1). A change
    // of mode or length restarts the average (the holds stay).
    void setMode(AveragingMode mode);
    void setLength(int frames);
    void setWeight(double weight);
    AveragingMode mode() const { return averagingMode; }
    int length() const { return linearLength; }
    double weight() const { return expWeight; }

    // Adds one frame given as its linear RMS amplitude spectrum (unit of the samples), which must
    // have key.samples / 2 + 1 points. A key other than the previous frame's restarts the average
    // and both holds. Returns false and changes nothing if the length does not match the key or
    // the key is invalid (samples < 1, rate not finite and > 0). Without memory for the curves it
    // returns false and everything restarts.
    bool addAmplitudes(std::span<const double> amplitude, const SpectrumKey &key);
    // The same for a power spectrum (amplitude squared).
    bool addPower(std::span<const double> power, const SpectrumKey &key);

    // Results, power per point (empty before the first frame). average(): per the mode (the linear
    // mean is formed from its running sum as each frame is added, in the same pass). A view is
    // valid until the next call that adds or resets.
    std::span<const double> average() const;
    std::span<const double> peakHold() const { return peak.values(); }
    std::span<const double> minHold() const { return minimum.values(); }
    // The same as shares for a record (null when empty): they keep their values whatever frames
    // come later, and cost no copy.
    NQFrameArray averageArray() const;
    NQFrameArray peakHoldArray() const { return peak.share(); }
    NQFrameArray minHoldArray() const { return minimum.share(); }
    // Frames in the average (for Linear at most N), and frames seen since the last restart.
    int averagedFrames() const;
    long long frames() const { return frameCount; }
    const SpectrumKey &key() const { return currentKey; }

    void resetAverage();
    void resetPeakHold();
    void resetMinHold();
    // Everything, as a change of key does.
    void reset();

private:
    bool add(std::span<const double> values, const SpectrumKey &key, bool amplitudes);
    // Adds frame p, given as power (squared == false) or as amplitudes to square (true).
    // Returns false when the memory for a curve could not be had.
    bool accumulate(std::span<const double> p, bool squared);

    AveragingMode averagingMode = AveragingMode::Off;
    int linearLength = 8;
    double expWeight = 0.125;

    SpectrumKey currentKey;
    long long frameCount = 0;
    long long averageCount = 0; // frames in the exponential average / since its restart
    SharedCurve avg;
    SharedCurve peak, minimum;
    // Linear: the last N power frames in one block (frame i at i * points), and their sum as a
    // compensated pair (sum + carry): frames come and go without the sum drifting by rounding.
    std::vector<double> ring;
    std::size_t ringFrames = 0, ringNext = 0;
    std::vector<double> sum, carry;
};
