/*
 * Keeps a separate averager for each pair of module and channel, created when the first spectrum
 * of that channel arrives. Configuration changes and resets go to the averagers that exist at that
 * moment; later ones take the stored configuration on creation.
 */
#include "ChannelAveraging.h"

void ChannelAveraging::apply(SpectrumAverager &a) const
{
    a.setMode(cfg.mode);
    a.setLength(cfg.length);
    a.setWeight(cfg.weight);
}

void ChannelAveraging::setConfig(const AveragingConfig &config)
{
    cfg = config;
    for (SpectrumAverager &a : channels)
        apply(a);
}

const SpectrumAverager *ChannelAveraging::add(const NQModuleId &module, int ch,
                                              std::span<const double> amplitude,
                                              const SpectrumKey &key)
{
    if (!cfg.active())
        return nullptr;
    auto it = channels.find({module, ch});
    if (it == channels.end()) {
        it = channels.insert({module, ch}, SpectrumAverager());
        // Without this the new averager would run on its own defaults, since setConfig() reached
        // only the channels known then.
        apply(*it);
    }
    // The pointer refers into the hash: use it before another channel is added or clear() is
    // called.
    return it->addAmplitudes(amplitude, key) ? &*it : nullptr;
}

void ChannelAveraging::resetAverages()
{
    for (SpectrumAverager &a : channels)
        a.resetAverage();
}

void ChannelAveraging::resetPeakHolds()
{
    for (SpectrumAverager &a : channels)
        a.resetPeakHold();
}

void ChannelAveraging::resetMinHolds()
{
    for (SpectrumAverager &a : channels)
        a.resetMinHold();
}
