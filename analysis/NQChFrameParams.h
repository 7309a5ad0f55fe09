#pragma once

#include "NQFrameArray.h"

#include <QMetaType>

// One channel of one frame: samples, extra data bit, spectrum and the computed figures.
// A plain value record: a default record is all zeros; copying copies every field and shares the
// arrays (never copies their contents).
struct NQChFrameParams
{
    qint32 ch = 0;            // channel index: 0 = first channel, 1 = second
    qint32 size = 0;          // samples in data and din; 0 = the channel carries nothing this frame
    qint32 spectrum_size = 0; // points of spectrum: size / 2 + 1
    NQFrameArray data;        // samples in time order; volts or ADC codes (proc_flags bit 0)
    NQFrameArray din;         // extra data bit of each sample, 0.0 or 1.0
    NQFrameArray spectrum;    // amplitude spectrum in dB relative to full_scale / sqrt(2)
    double df = 0.0;          // frequency step between spectrum points, Hz
    double dt = 0.0;          // sample period, s
    double full_scale = 0.0;  // full scale in the unit of data: range in volts, or 13000 codes
    double freq = 0.0;        // frequency of the spectral peak, Hz
    double avg = 0.0;         // DC level, unit of data
    double rms = 0.0;         // RMS of the AC part, unit of data
    double snr = 0.0;         // dB
    double thd = 0.0;         // dB
    double sinad = 0.0;       // dB
    double sfdr = 0.0;        // dB
    double enob = 0.0;        // bits
};

// Conversion flags that travel with a frame.
enum NQProcFlag : int {
    ProcFlagVolts = 0x1,          // samples in volts (clear: ADC codes)
    ProcFlagAfcCorrection = 0x2,  // frequency response correction applied
    ProcFlagZeroOffsCorrection = 0x4, // zero offset correction applied
};

Q_DECLARE_METATYPE(NQChFrameParams)
