// KVZ7API entry points (first version: handle preparation, frequency fitting, texts).
#include "kvz7api.h"

#include "ErrorText.h"
#include "Frequency.h"

#include <cmath>
#include <cstring>

extern "C" {

int32_t KVZ7_Init(TKVZ7 *dev)
{
    if (!dev)
        return KVZ7_ERR_BAD_ARGUMENT;
    std::memset(dev, 0, sizeof *dev);
    return KVZ7_OK;
}

int32_t KVZ7_Open(TKVZ7 *, uint32_t, uint16_t, const char *, uint16_t) { return KVZ7_ERR_NOT_IMPLEMENTED; }
int32_t KVZ7_Close(TKVZ7 *) { return KVZ7_ERR_NOT_IMPLEMENTED; }
int32_t KVZ7_FPGAIsLoaded(TKVZ7 *) { return KVZ7_ERR_NOT_IMPLEMENTED; }
int32_t KVZ7_LoadFPGA(TKVZ7 *, const char *, TKVZ7_LOAD_PROGRESS, void *) { return KVZ7_ERR_NOT_IMPLEMENTED; }
int32_t KVZ7_SetADC(TKVZ7 *) { return KVZ7_ERR_NOT_IMPLEMENTED; }
int32_t KVZ7_Start(TKVZ7 *) { return KVZ7_ERR_NOT_IMPLEMENTED; }
int32_t KVZ7_Stop(TKVZ7 *) { return KVZ7_ERR_NOT_IMPLEMENTED; }
int32_t KVZ7_FrameStart(TKVZ7 *) { return KVZ7_ERR_NOT_IMPLEMENTED; }
int32_t KVZ7_MeasAdcZeroOffset(TKVZ7 *, uint32_t) { return KVZ7_ERR_NOT_IMPLEMENTED; }
int32_t KVZ7_WaitEvent(TKVZ7 *, uint32_t *, uint32_t *, uint32_t) { return KVZ7_ERR_NOT_IMPLEMENTED; }
int32_t KVZ7_Recv(TKVZ7 *, uint32_t *, void *, uint32_t, uint32_t) { return KVZ7_ERR_NOT_IMPLEMENTED; }
int32_t KVZ7_ProcessData(TKVZ7 *, const uint32_t *, double *, int32_t *, uint32_t, TKVZ7_FRAME_STATUS *,
                         TKVZ7_DATA_INFO *)
{
    return KVZ7_ERR_NOT_IMPLEMENTED;
}
int32_t KVZ7_GetLastWordInterval(TKVZ7 *, uint32_t *) { return KVZ7_ERR_NOT_IMPLEMENTED; }

int32_t KVZ7_FillAdcFreq(TKVZ7_CONFIG *cfg, double hz, uint32_t, double *actualHz)
{
    if (!cfg || std::isnan(hz))
        return KVZ7_ERR_BAD_ARGUMENT;
    const kvz::FreqFit fit = kvz::fitAdcFreq(hz);
    cfg->AdcFreqDiv = uint16_t(fit.first);
    cfg->AdcDcmCnt = fit.second;
    if (actualHz)
        *actualHz = fit.hz;
    return KVZ7_OK;
}

int32_t KVZ7_FillFrameFreq(TKVZ7_CONFIG *cfg, double hz, double *actualHz)
{
    if (!cfg || std::isnan(hz))
        return KVZ7_ERR_BAD_ARGUMENT;
    const kvz::FreqFit fit = kvz::fitFrameFreq(hz);
    cfg->FrameFreqDiv = fit.first;
    if (actualHz)
        *actualHz = fit.hz;
    return KVZ7_OK;
}

const char *KVZ7_GetErrorString(int32_t code) { return kvz::errorText(code); }

} // extern "C"
