#pragma once

#include "SpectrumScan.h"
#include "nmath.h"

namespace nmath_detail {

// nmath_find_peak_freq_spectrum and nmath_calc_spectrum_params, reading the whole-spectrum
// quantities from scan when it is given (made for amp by SpectrumScan::build) instead of running
// over amp again.
int findPeak(const double *amp, int npts, double df, double fmin, const nmath_window_info &info,
             const SpectrumScan *scan, double *freq, double *peak_amp);
int spectrumFigures(const double *amp, int npts, double df, double freq, int max_harmonic,
                    const nmath_window_info &info, const SpectrumScan *scan, double *snr,
                    double *thd, double *sinad, double *sfdr, double *enob);

} // namespace nmath_detail
