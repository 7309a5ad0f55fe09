#pragma once
// The KVZ7 input's analog frequency response: a gentle first-order low-pass, -0.5 dB at 2 MHz.
// The emulation applies it to every tone it generates; the conversion's correction inverts it.

#include <cmath>

namespace kvzw {

// Corner frequency giving |H(2 MHz)| = -0.5 dB: fc = 2 MHz / sqrt(10^(0.05) - 1).
inline double frontEndCornerHz() { return 2.0e6 / std::sqrt(std::pow(10.0, 0.05) - 1.0); }

// |H(f)|, f in Hz.
inline double frontEndGain(double f)
{
    const double x = f / frontEndCornerHz();
    return 1.0 / std::sqrt(1.0 + x * x);
}

// Phase of H(f) in radians (negative: a delay).
inline double frontEndPhase(double f) { return -std::atan(f / frontEndCornerHz()); }

} // namespace kvzw
