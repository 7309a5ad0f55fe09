#pragma once

#include <cstdint>

namespace kvz {

// Result of a divider fit: the record values (divider minus 1) and the frequency they give.
struct FreqFit
{
    uint32_t first = 0;   // AdcFreqDiv, or FrameFreqDiv
    uint32_t second = 0;  // AdcDcmCnt (ADC fit only)
    double hz = 0.0;
};

// Nearest reachable sampling frequency (ties: smaller decimation); hz must not be NaN.
FreqFit fitAdcFreq(double hz);
// Nearest reachable periodic frame frequency (ties: smaller divider); hz must not be NaN.
FreqFit fitFrameFreq(double hz);

double adcFreqOf(uint32_t adcFreqDiv, uint32_t adcDcmCnt);
double frameFreqOf(uint32_t frameFreqDiv);

} // namespace kvz
