#pragma once
// KVZ7_ProcessData: raw frame words to samples.

#include "ModuleSession.h"
#include "kvz7api.h"

namespace kvz {

// Converts as documented for KVZ7_ProcessData, with the given configuration and offsets.
int32_t convertFrame(const ConversionSetup &setup, const uint32_t *words, double *values,
                     int32_t *size, uint32_t flags, TKVZ7_FRAME_STATUS *status,
                     TKVZ7_DATA_INFO *info);

// Full scale in volts of a range index (10, 5, 2, 1, 0.5; an unknown index gives 10).
double rangeVolts(unsigned range);

} // namespace kvz
