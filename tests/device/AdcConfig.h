#pragma once

#include "kvz7api.h"

#include <QtGlobal>

#include <cstring>

// Configurations of the emulated module used by the worker tests.
namespace adccfg {

// 10 kHz sampling (10 MHz / 10 / 100), both channels on the ±10 V range, DC input; periodic
// frames at 1 MHz / (frameFreqDiv + 1); the first channel's comparator (±0.2 V) drives its extra
// bit, the second channel's extra bit is always zero.
inline TKVZ7_CONFIG periodic(quint32 frameSize = 1000, quint32 frameFreqDiv = 99999)
{
    TKVZ7_CONFIG c;
    std::memset(&c, 0, sizeof c);
    for (TKVZ7_CHANNEL_CONFIG &ch : c.Channels) {
        ch.Enabled = 1;
        ch.Range = KVZ7_RANGE_10V;
        ch.Mode = KVZ7_MODE_DC;
        ch.DataBitMode = KVZ7_DATABIT_ZERO;
        ch.SyncLevelL = -0.2;
        ch.SyncLevelH = 0.2;
    }
    c.Channels[0].DataBitMode = KVZ7_DATABIT_CH1;
    c.FrameSize = frameSize;
    c.HistSize = 0;
    c.SyncMode = KVZ7_SYNC_PERIODIC;
    c.GroupMode = KVZ7_GROUP_OFF;
    c.AdcFreqDiv = 9;
    c.AdcDcmCnt = 99;
    c.FrameFreqDiv = frameFreqDiv;
    c.Flags = 0;
    c.IntfTransfRate = 0;
    return c;
}

// Test mode: counter words of the first channel only, dividers 0.
inline TKVZ7_CONFIG testMode(quint32 frameSize = 1000)
{
    TKVZ7_CONFIG c = periodic(frameSize);
    c.Channels[1].Enabled = 0;
    c.AdcFreqDiv = 0;
    c.AdcDcmCnt = 0;
    c.Flags = KVZ7_FLAG_TEST_MODE;
    return c;
}

} // namespace adccfg
