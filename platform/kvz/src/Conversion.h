#pragma once
// KVZ7_ProcessData: raw frame words to samples.

#include "ModuleSession.h"
#include "kvz7api.h"

namespace kvz {

// The loops that convert runs of valid sample words: Best is chosen at run time from the
// processor (AVX-512F where present, else AVX2, else SSE2); the others are there for the tests,
// which compare every path bit for bit with the scalar one.
enum class ConversionPath { Best, Scalar, Sse2, Avx2, Avx512 };
bool conversionPathAvailable(ConversionPath path);

// Converts as documented for KVZ7_ProcessData, with the given configuration and offsets. info
// may be the words' memory: every path reads a word (a block's words) before it writes the
// records in their place.
int32_t convertFrame(const ConversionSetup &setup, const uint32_t *words, double *values,
                     int32_t *size, uint32_t flags, TKVZ7_FRAME_STATUS *status,
                     TKVZ7_DATA_INFO *info, ConversionPath path = ConversionPath::Best);

// Full scale in volts of a range index (10, 5, 2, 1, 0.5; an unknown index gives 10).
double rangeVolts(unsigned range);

} // namespace kvz
