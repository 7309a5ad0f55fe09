#pragma once

#include "NQModuleId.h"

#include <kvz7api.h>

#include <QMetaType>

#include <array>

// What a recording keeps of one module besides its frames: who it is, the ADC configuration it ran
// with and the sample rate that configuration gives. Written once, when the recording starts, into
// the module's group; the reader gives it back the same.
struct RecordingModule
{
    NQModuleId id;             // serial (the group's name), crate serial and slot
    TKVZ7_CONFIG config{};     // the configuration applied to the module (FrameSize, HistSize,
                               // SyncMode and every other field); all zeros = never configured
    double sampleRateHz = 0.0; // samples per second of each channel, after the clock divider and the
                               // decimation (the handle's AdcFreq after KVZ7_SetADC)
    std::array<bool, 2> recordChannel{}; // channel 1, 2: their samples are recorded ("ch1", "ch2")
    bool recordDataBit = false;          // the extra data bit of the recorded channels ("databit")

    // The usual description: the enabled channels are recorded, and the data bit when either
    // recorded channel gives it a meaning (DataBitMode not KVZ7_DATABIT_ZERO).
    static RecordingModule fromConfig(const NQModuleId &id, const TKVZ7_CONFIG &config,
                                      double sampleRateHz)
    {
        RecordingModule m;
        m.id = id;
        m.config = config;
        m.sampleRateHz = sampleRateHz;
        for (int c = 0; c < 2; ++c) {
            m.recordChannel[c] = config.Channels[c].Enabled != 0;
            if (m.recordChannel[c] && config.Channels[c].DataBitMode != KVZ7_DATABIT_ZERO)
                m.recordDataBit = true;
        }
        return m;
    }

    int frameSize() const { return static_cast<int>(config.FrameSize); }
};

Q_DECLARE_METATYPE(RecordingModule)
