#pragma once

#include "NQFigureValidity.h"
#include "NQFrameArray.h"
#include "NQModuleId.h"

#include <QMetaType>

// One channel of one frame: what the frame is (stamped by the module worker from the configuration it
// converted the frame with), its samples, extra data bit, spectrum and the computed figures. Every
// consumer (analysis, panel, display, recorder, replay) needs only this record, never the worker.
// A plain value record: a default record is all zeros (but window_type, the default window 7);
// copying copies every field and shares the
// arrays (never copies their contents).
struct NQChFrameParams
{
    // --- what the frame is (set by the worker or the replay, before the analysis) ---
    NQModuleId module;        // the module the frame comes from
    quint64 frame_number = 0; // running number within the run: 0 for the run's first frame, +1 for
                              // every frame the worker received (thinned and bad frames included)
    qint64 time_ns = 0;       // wall clock at receipt: ns since 1970-01-01T00:00:00Z
    qint64 mono_ns = 0;       // monotonic clock at receipt, ns (for intervals between frames only)
    qint32 range = 0;         // the channel's input range index (0..4)
    double full_scale_v = 0.0; // full scale of that range, volts (also when data holds ADC codes)
    qint32 mode = 0;          // the channel's input mode (KVZ7_MODE_*)
    qint32 proc_flags = 0;    // conversions applied: NQProcFlag bits
    qint32 frame_result = 0;  // the frame status's Result (0: good frame)
    quint32 frame_flags = 0;  // the frame status's Flags (KVZ7_FRAME_*)

    qint32 ch = 0;            // channel index: 0 = first channel, 1 = second
    qint32 size = 0;          // samples in data and din; 0 = the channel carries nothing this frame
    qint32 spectrum_size = 0; // points of spectrum: size / 2 + 1
    NQFrameArray data;        // samples in time order; volts or ADC codes (proc_flags bit 0)
    NQFrameBits din;          // extra data bit of each sample, 0 or 1 (a byte each)
    NQFrameArray spectrum;    // amplitude spectrum in dB relative to full_scale / sqrt(2)
    double df = 0.0;          // frequency step between spectrum points, Hz
    double dt = 0.0;          // sample period, s (stamped by the worker from the ADC frequency)
    double full_scale = 0.0;  // full scale in the unit of data: full_scale_v, or 13000 codes (analysis)
    double freq = 0.0;        // frequency of the spectral peak, Hz
    double avg = 0.0;         // DC level, unit of data
    double rms = 0.0;         // RMS of the AC part, unit of data
    double snr = 0.0;         // dB
    double thd = 0.0;         // dB
    double sinad = 0.0;       // dB
    double sfdr = 0.0;        // dB
    double enob = 0.0;        // bits

    // --- whether the figures hold (set by the analysis) ---
    NQFigureValidity validity{}; // per figure: None, or why it does not hold
    bool clipped = false;        // samples at the range's limit were found

    // --- window and averages (set by the analysis) ---
    qint32 window_type = 7;      // NMATH_WINDOW_* of the spectrum; 7 = 7-term Blackman-Harris
    double enbw_bins = 0.0;      // that window's noise bandwidth, bins (0: no spectrum taken)
    // Averages and holds as power per point (RMS amplitude squared, unit of data squared), not dB:
    // only the frames that are drawn need the logarithm (10 log10(P / (full_scale^2 / 2)) gives
    // the dB of spectrum). spectrum_size points each.
    NQFrameArray spectrum_avg;   // averaged power spectrum; null while averaging is off
    NQFrameArray spectrum_peak;  // peak hold of the power; null while it is off
    NQFrameArray spectrum_min;   // minimum hold of the power; null while it is off
    qint32 averaged_frames = 0;  // frames in spectrum_avg
    bool figures_from_average = false; // the spectral figures were computed from spectrum_avg
};

// Conversion flags that travel with a frame.
enum NQProcFlag : int {
    ProcFlagVolts = 0x1,          // samples in volts (clear: ADC codes)
    ProcFlagAfcCorrection = 0x2,  // frequency response correction applied
    ProcFlagZeroOffsCorrection = 0x4, // zero offset correction applied
};

Q_DECLARE_METATYPE(NQChFrameParams)
