#pragma once

#include "kvz7api.h"

#include <QtGlobal>

#include <array>

// The KVZ7 module's fixed values as the application uses them, each taken from the module library's
// header so that no file of the application types a value of the module by hand.
namespace Kvz7 {

// Configuration flags (TKVZ7_CONFIG::Flags).
inline constexpr quint32 FlagStatusWords = KVZ7_FLAG_STATUS_WORDS; // periodic status words
inline constexpr quint32 FlagAutoSuspend = KVZ7_FLAG_AUTO_SUSPEND; // pause writing when memory is full
inline constexpr quint32 FlagTestMode = KVZ7_FLAG_TEST_MODE;       // words carry a 16-bit counter

// Synchronisation (TKVZ7_CONFIG::SyncMode) and group modes (TKVZ7_CONFIG::GroupMode) the
// application tells apart.
inline constexpr quint8 SyncSoftware = KVZ7_SYNC_SOFTWARE;
inline constexpr quint8 SyncContinuous = KVZ7_SYNC_CONTINUOUS;
inline constexpr quint8 GroupOff = KVZ7_GROUP_OFF;
inline constexpr quint8 GroupMaster = KVZ7_GROUP_MASTER;
inline constexpr quint8 GroupSlave = KVZ7_GROUP_SLAVE;

// The counter of test mode runs 0..TestCounterMax, then starts at 0 again.
inline constexpr quint32 TestCounterMax = 63948;

// Full scale in ADC codes (samples not converted to volts): +-FullScaleCodes.
inline constexpr double FullScaleCodes = KVZ7_FULL_SCALE_CODES;

// Full scale in volts of each input range index KVZ7_RANGE_10V..KVZ7_RANGE_0_5V.
inline constexpr std::array<double, 5> RangeFullScaleV{10.0, 5.0, 2.0, 1.0, 0.5};
static_assert(KVZ7_RANGE_10V == 0 && KVZ7_RANGE_0_5V == int(RangeFullScaleV.size()) - 1,
              "one full scale per range index");

} // namespace Kvz7

// Full scale in volts of a channel's input range index. An index outside the table (a corrupt
// configuration) reads as range 0. Shared by the worker, which stamps it into every record, and the
// analysis.
inline double nqRangeFullScale(int range)
{
    if (range < 0 || range >= static_cast<int>(Kvz7::RangeFullScaleV.size()))
        range = 0;
    return Kvz7::RangeFullScaleV[static_cast<std::size_t>(range)];
}

// Full scale in ADC codes (samples not converted to volts).
inline constexpr double NQCodesFullScale = Kvz7::FullScaleCodes;
