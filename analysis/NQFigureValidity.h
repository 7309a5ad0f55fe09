#pragma once

#include <QtGlobal>

#include <array>

// The figures of a channel whose validity the analysis decides frame by frame. DC level and AC RMS
// always hold and have no entry.
enum class NQFigure : int {
    Freq = 0, // frequency of the spectral peak
    Snr,
    Thd,
    Sinad,
    Sfdr,
    Enob,
};
inline constexpr int NQFigureCount = 6;

// Why a figure does not hold for a frame (None: it holds). The analysis documents the thresholds
// behind each reason beside the code that decides them.
enum class NQFigureFault : quint8 {
    None = 0,
    NotAnalysed,        // the frame has not been through the analysis (or carries no samples)
    TooFewSamples,      // too few samples for a spectrum
    TooFewPeriods,      // fewer than about three periods of the fundamental in the frame
    FundamentalNearDc,  // the fundamental lies inside the DC lobe
    CloseComponents,    // another component lies within the window's main lobe of the fundamental
    NoClearFundamental, // no component stands clear of the noise
    Clipped,            // samples at the range's limit: the input is clipped
    WindowUnfit,        // the chosen window leaks above the noise floor for this figure
    LibraryError,       // the math library reported an error
    FundamentalNearNyquist, // the fundamental's main lobe meets its mirror image at Nyquist
};

// Validity of every figure of one channel of one frame.
struct NQFigureValidity
{
    std::array<NQFigureFault, NQFigureCount> faults{}; // all None

    NQFigureFault fault(NQFigure f) const { return faults[static_cast<int>(f)]; }
    bool holds(NQFigure f) const { return fault(f) == NQFigureFault::None; }
    void set(NQFigure f, NQFigureFault why) { faults[static_cast<int>(f)] = why; }
    // Marks every figure with why (None makes them all hold).
    void setAll(NQFigureFault why) { faults.fill(why); }
    friend bool operator==(const NQFigureValidity &, const NQFigureValidity &) = default;
};
