#pragma once

#include "Kvz7Constants.h"
#include "kvz7api.h"

#include <QtGlobal>

// The acquisition settings as the user sets them (the values the controls show, not the encoded
// fields of the module record). A window fills them from its controls, a program without a window
// from its own configuration; moduleRecord() turns them into the module library's record.

// One channel of one module.
struct AcqChannelConfig
{
    bool enabled = true;
    int range = 0;        // input range index 0..4 = 10, 5, 2, 1, 0.5 V
    int mode = 0;         // 0 DC input, 1 AC input, 2 own zero
    int dataBitMode = 1;  // meaning of the extra data bit
    double syncLevelL = 0.0; // lower synchronisation level, V
    double syncLevelH = 0.0; // upper synchronisation level, V
};

// One module: its two channels and its synchronisation.
struct AcqModuleConfig
{
    AcqChannelConfig channels[2]; // index 0 = channel 1
    int syncMode = 0;             // 0 software start ... 7 periodic, 8 continuous
    int groupMode = 0;            // 0 alone, 1 master, 2 slave
};

// The settings common to every module.
struct AcqCommonConfig
{
    int frameSize = 1000;
    int histSize = 0;
    int adcFreqDiv = 1;         // divider of the 10 MHz ADC clock, 1 = undivided
    int adcDcm = 1;             // decimation, 1 = none
    int frameFreqDiv = 1000000; // divider of the 1 MHz periodic frame clock
    int intfTransfRate = 0;     // index of the interface transfer rate
    bool testMode = false;
    bool keepaliveStatus = true; // periodic status words
    bool writeAutoSusp = true;   // automatic write suspension when the module memory is full
    // Conversions of every frame (the worker's options, read for every frame).
    bool adcCodes = false;
    bool afcCorrection = true;
    bool zeroOffsCorrection = false;
};

namespace AcqConfig {

// The module record of one module: every byte 0 first, then the common fields and the module's
// own. The dividers are stored minus one; test mode forces both ADC dividers to 0 and carries the
// counter words on channel 1 alone.
TKVZ7_CONFIG moduleRecord(const AcqCommonConfig &common, const AcqModuleConfig &module);

// Whether a module with this record starts its frames by software (software start, not a slave).
bool softwareFrameStart(const TKVZ7_CONFIG &cfg);

} // namespace AcqConfig
