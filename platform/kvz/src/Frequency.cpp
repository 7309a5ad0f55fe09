// Divider fitting of KVZ7_FillAdcFreq / KVZ7_FillFrameFreq.
#include "Frequency.h"

#include "kvz7api.h"

#include <cmath>

namespace kvz {

FreqFit fitAdcFreq(double hz)
{
    FreqFit best;
    double bestErr = INFINITY;
    // Decimation outer, so that among equal distances the smaller decimation is met first and kept.
    for (uint32_t dcm = 0; dcm <= KVZ7_MAX_ADC_DCM_CNT; ++dcm) {
        for (uint32_t div = 0; div <= KVZ7_MAX_ADC_FREQ_DIV; ++div) {
            const double f = adcFreqOf(div, dcm);
            const double err = std::fabs(f - hz);
            if (err < bestErr) {
                bestErr = err;
                best = {div, dcm, f};
            }
        }
    }
    return best;
}

FreqFit fitFrameFreq(double hz)
{
    const double minDiv = 1.0, maxDiv = double(KVZ7_MAX_FRAME_FREQ_DIV) + 1.0;
    double d0 = hz > 0.0 ? KVZ7_FRAME_CLOCK_HZ / hz : maxDiv;
    if (!(d0 >= minDiv))
        d0 = minDiv;
    if (d0 > maxDiv)
        d0 = maxDiv;
    const double lo = std::floor(d0), hi = std::ceil(d0);
    const double fLo = KVZ7_FRAME_CLOCK_HZ / lo, fHi = KVZ7_FRAME_CLOCK_HZ / hi;
    // Distances in Hz; a tie keeps the smaller divider.
    const double d = (std::fabs(fHi - hz) < std::fabs(fLo - hz)) ? hi : lo;
    return {uint32_t(d - 1.0), 0, KVZ7_FRAME_CLOCK_HZ / d};
}

double adcFreqOf(uint32_t adcFreqDiv, uint32_t adcDcmCnt)
{
    return KVZ7_BASE_CLOCK_HZ / (double(adcFreqDiv + 1) * double(adcDcmCnt + 1));
}

double frameFreqOf(uint32_t frameFreqDiv)
{
    return KVZ7_FRAME_CLOCK_HZ / (double(frameFreqDiv) + 1.0);
}

} // namespace kvz
