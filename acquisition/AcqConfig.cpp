/*
 * Turns the user's acquisition settings into the record the module library takes, and tells from
 * such a record whether software starts the frames. Both functions work only on their arguments
 * and keep no state, so the same settings give the same record.
 */
#include "AcqConfig.h"

#include <cstring>

namespace AcqConfig {

TKVZ7_CONFIG moduleRecord(const AcqCommonConfig &common, const AcqModuleConfig &module)
{
    TKVZ7_CONFIG cfg;
    // Clears padding and any field not assigned below, so no stack garbage reaches the record.
    std::memset(&cfg, 0, sizeof cfg);
    const bool testMode = common.testMode;
    cfg.FrameSize = static_cast<quint32>(common.frameSize);
    cfg.HistSize = static_cast<quint32>(common.histSize);
    // Dividers must be at least 1: the default 1 is stored as 0, and a frameFreqDiv of 1000000 as
    // 999999. A 0 would wrap round in the unsigned field.
    cfg.AdcDcmCnt = testMode ? 0 : static_cast<quint32>(common.adcDcm - 1);
    cfg.AdcFreqDiv = testMode ? 0 : static_cast<quint16>(common.adcFreqDiv - 1);
    cfg.FrameFreqDiv = static_cast<quint32>(common.frameFreqDiv - 1);
    cfg.IntfTransfRate = static_cast<quint8>(common.intfTransfRate);
    cfg.Flags = 0;
    if (testMode)
        cfg.Flags |= Kvz7::FlagTestMode;
    if (common.keepaliveStatus)
        cfg.Flags |= Kvz7::FlagStatusWords;
    if (common.writeAutoSusp)
        cfg.Flags |= Kvz7::FlagAutoSuspend;

    for (int c = 0; c < 2; ++c) {
        const AcqChannelConfig &src = module.channels[c];
        TKVZ7_CHANNEL_CONFIG &ch = cfg.Channels[c];
        // Test mode carries the counter words on channel 1 alone.
        if (testMode)
            ch.Enabled = c == 0 ? 1 : 0;
        else
            ch.Enabled = src.enabled ? 1 : 0;
        ch.Range = static_cast<quint8>(src.range);
        ch.Mode = static_cast<quint8>(src.mode);
        ch.DataBitMode = static_cast<quint8>(src.dataBitMode);
        ch.SyncLevelL = src.syncLevelL;
        ch.SyncLevelH = src.syncLevelH;
    }
    cfg.SyncMode = static_cast<quint8>(module.syncMode);
    cfg.GroupMode = static_cast<quint8>(module.groupMode);
    return cfg;
}

bool softwareFrameStart(const TKVZ7_CONFIG &cfg)
{
    return cfg.SyncMode == Kvz7::SyncSoftware && cfg.GroupMode != Kvz7::GroupSlave;
}

} // namespace AcqConfig
