#pragma once

#include "NQModuleId.h"
#include "SpectrumAverager.h"

#include <QHash>
#include <QMetaType>

#include <span>
#include <utility>

// How the spectra of every channel are averaged and held.
struct AveragingConfig
{
    AveragingMode mode = AveragingMode::Off;
    int length = 8;            // frames of the linear average
    double weight = 0.125;     // weight of the newest frame in the exponential average
    bool peakHold = false;
    bool minHold = false;
    bool figuresFromAverage = false; // the spectral figures from the averaged spectrum
    friend bool operator==(const AveragingConfig &, const AveragingConfig &) = default;
    // Whether any spectrum besides the frame's own is kept.
    bool active() const { return mode != AveragingMode::Off || peakHold || minHold; }
};

// One SpectrumAverager per channel of every module, in the analysis thread. Frames of one module
// reach it in their order (the analysis takes a module's frames one at a time), so each channel's
// average is that of its frames as they came. Not thread-safe.
class ChannelAveraging
{
public:
    // A new configuration applies to every channel; a change of mode or length restarts their
    // averages (the holds stay).
    void setConfig(const AveragingConfig &config);
    const AveragingConfig &config() const { return cfg; }

    // Adds one frame's linear RMS amplitude spectrum of channel ch of module. Returns the channel's
    // averager, or null when nothing is kept (configuration inactive) or the frame was refused.
    const SpectrumAverager *add(const NQModuleId &module, int ch, std::span<const double> amplitude,
                                const SpectrumKey &key);

    void resetAverages();
    void resetPeakHolds();
    void resetMinHolds();
    // Forgets every channel.
    void clear() { channels.clear(); }

private:
    void apply(SpectrumAverager &a) const;

    AveragingConfig cfg;
    QHash<std::pair<NQModuleId, int>, SpectrumAverager> channels;
};

Q_DECLARE_METATYPE(AveragingConfig)
