#pragma once

#include <QString>

#include <span>

// Units of a displayed spectrum, and the conversion of a power spectrum into them.
enum class SpectrumUnit : int {
    Dbfs = 0,       // dB relative to the full-scale sine's RMS power (full scale / sqrt 2)
    Dbv,            // dB relative to 1 V RMS
    Dbm50,          // dBm of the RMS power into 50 ohm: dBV + 10 log10(1000 / 50)
    VoltsPerRootHz, // noise density, V/sqrt(Hz), one-sided
};

// What the conversion needs to know of the frame the spectrum came from.
struct SpectrumScale
{
    double fullScale = 1.0;   // amplitude of a full-scale sine, in the unit of the samples
    double voltsPerUnit = 1.0; // volts per unit of the samples (1 for samples in volts)
    double df = 1.0;          // frequency step, Hz
    double enbwBins = 1.0;    // noise bandwidth of the window, bins (nmath_window_info)
    int samples = 0;          // frame length n: the point n / 2 is Nyquist for even n
};

class SpectrumUnits
{
public:
    // Converts power[k] (the square of the RMS amplitude spectrum of nmath, unit of the samples
    // squared) into unit and writes it to out (same length; out may be power). Decibel units give
    // -infinity for a power of 0. V/sqrt(Hz): sqrt(P / (enbwBins * df)) in volts, the DC and
    // Nyquist points doubled in power first (a one-sided spectrum holds half the noise there).
    // Returns false (out untouched) if the lengths differ or the scale is not finite and > 0.
    static bool fromPower(std::span<const double> power, SpectrumUnit unit, const SpectrumScale &scale,
                          std::span<double> out);

    // The same for one point k.
    static double pointFromPower(double power, int k, SpectrumUnit unit, const SpectrumScale &scale);

    // Axis title of a unit, translated: "дБFS", "дБВ", "дБм (50 Ом)", "В/√Гц".
    static QString axisTitle(SpectrumUnit unit);

    // dBm into 50 ohm of a power of 1 V RMS squared: 10 log10(1 V^2 / 50 ohm / 1 mW).
    static constexpr double Dbm50Offset = 13.010299956639813;
};
