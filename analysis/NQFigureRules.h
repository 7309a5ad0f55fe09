#pragma once

#include "NQFigureValidity.h"

#include <span>

// When the spectral figures of one channel of one frame hold, and why not.
//
// The analysis windows the frame (window type 7, 7-term Blackman-Harris), takes its amplitude
// spectrum and asks the math library for the peak frequency and the five figures. The library
// computes a number in almost every case; these rules decide whether that number measures the
// signal. With n samples, the spectrum's bin width df = 1 / (n dt), the fundamental at k0 = freq / df
// bins (= the periods of the fundamental in the frame), L the window's main-lobe half width in bins
// (first null; 7 for type 7) and M = n / 2 the Nyquist bin, in this order (the first that applies
// gives the reason):
//
//  1. n <= 16: no spectrum is taken (too few samples to separate DC, fundamental and noise): every
//     figure TooFewSamples.
//  2. The window, spectrum or peak search failed: LibraryError (NMATH_ERR_NO_SIGNAL, a silent
//     input, gives NoClearFundamental; NMATH_ERR_TOO_SHORT gives TooFewSamples).
//  3. k0 < 3 (MinPeriods): fewer than three periods in the frame; the "fundamental" is a trend of
//     the frame, and for windows of three or more terms it lies inside the DC lobe anyway. Every
//     figure TooFewPeriods. The peak search looks only above the DC lobe, so a fundamental inside it
//     shows as most of the AC power (the RMS) missing above the lobe: when less than half of it
//     lies above bin L (LowFrequencyShare), the periods are counted from the crossings of the mean
//     (two per period, through a band of half the AC RMS so that noise adds none) instead: below 3
//     TooFewPeriods, else FundamentalNearDc.
//  4. k0 <= 2 L: the fundamental's main lobe (k0 +- L) shares bins with the DC lobe (0 .. L); the DC
//     part then pulls the interpolated frequency and adds its leakage to the fundamental's power
//     (the library counts shared bins as the fundamental's). Every figure FundamentalNearDc.
//  5. k0 > M - L - 1: the lobe meets its own mirror image at Nyquist (2 M - k0): every figure
//     FundamentalNearNyquist.
//  6. No component clear of the noise (checked before rules 7 and 8): the fundamental's power S against the noise in one main
//     lobe's width, S / (pn (2 L + 1)) = SNR + 10 log10(M / (2 L + 1)) dB, is below 20 dB
//     (MinLobeSnrDb), or the library found no fundamental above the noise floor. Noise alone reaches
//     a few dB there (the largest of many lobes of noise); 20 dB leaves a wide margin, so the peak
//     of pure noise is never taken for a tone. Every figure NoClearFundamental.
//  7. Another component within the fundamental's main lobe (two tones closer than about 2 L bins):
//     the lobe's shape (P = amplitude^2 over k0 +- L) is compared with the window's own response
//     to one tone at the interpolated frequency, scaled to the same power; a single tone matches to
//     within the model's error (well below 1 %), a second component within the lobe bends the shape.
//     When the mismatch, sum |P - model| / sum P, exceeds 5 % (MaxLobeMismatch) plus the part that
//     noise alone can explain (2 sqrt(q) + q, q the noise's share of the lobe's power), every figure
//     CloseComponents: the frequency lies between the tones, and the second tone counts as the
//     fundamental's power instead of as a spur.
//  8. Clipped input: a sample within 0.2 % (ClipMargin) of full scale is at the converter's limit
//     (+-13000 codes; the margin covers the few codes of zero offset that the correction
//     subtracts). Clipping adds harmonics that are not the converter's: SNR, THD, SINAD, SFDR and
//     ENOB are Clipped; the frequency still holds.
//  9. The library's figure calculation failed otherwise: every figure LibraryError (without the
//     figures, rule 6 cannot tell a tone from noise).
// DC level and AC RMS always hold.
//
// 10. The window is not fit for the figure (after rules 1 to 9, for figures that still hold): the
//     power the window leaks beyond its main lobe from a tone off the bin grid would change the
//     figure by more than about 0.14 dB (nmath_window_fit: leakage 15 dB below the level the figure
//     resolves). The leakage shrinks as sin^2(pi d) for a tone d bins off the grid (the transform of
//     a cosine-sum window is sin(pi x) times a slowly varying part), so the level handed to
//     nmath_window_fit is raised by -20 log10(sin(pi |d|)), sin(pi |d|) against 1 at the
//     worst case d = 1/2; d = 0 is coherent. Levels: SNR, SINAD, ENOB the noise (-SNR); THD the
//     harmonics' power, but no lower than the noise in their bins (harmonics under the noise are
//     not resolved); SFDR the largest spur, no lower than the noise in one bin. The noise level is
//     taken no lower than that of an ideal converter of the module's resolution (ConverterSnrDb:
//     +-13000 codes, 14.67 bits, 90.05 dB): a finer level exists only in synthetic samples. Such figures are
//     WindowUnfit: Hann or Hamming on a non-coherent tone of a 14-bit converter, for example.
// The window enters through its main-lobe width, its response to one tone (WindowShape) and its
// leakage; the analysis takes the window type from the record (window type 7 by default).
class NQFigureRules
{
public:
    static constexpr int MinSpectrumSamples = 16;
    static constexpr double MinPeriods = 3.0;
    static constexpr double MinLobeSnrDb = 20.0;
    static constexpr double MaxLobeMismatch = 0.05;
    static constexpr double ClipMargin = 0.002;
    static constexpr double LowFrequencyShare = 0.5;
    // SNR of an ideal converter of 2 * 13000 codes: 6.02 log2(26000) + 1.76 dB.
    static constexpr double ConverterSnrDb = 90.05;

    // A cosine-sum window: w[i] = sum_k (-1)^k a[k] cos(2 pi k i / n).
    struct WindowShape
    {
        int type;                  // NMATH_WINDOW_*
        std::span<const double> a; // coefficients a[0] ..
        int mainLobeBins() const { return static_cast<int>(a.size()); } // first null
        // Power response to a tone x bins away, relative to the tone's own bin (1 at x = 0).
        double response(double x) const;
    };
    // Window type 7 (7-term Blackman-Harris), the default of the analysis.
    static const WindowShape &blackmanHarris7();
    // The shape of window type `type` (NMATH_WINDOW_*), or null for an unknown type.
    static const WindowShape *windowShape(int type);

    // Rule 10: marks the figures of v that still hold WindowUnfit where window `type` is not fit
    // for them. k0: the fundamental, bins; n: samples; maxHarmonic: highest harmonic in THD.
    static void judgeWindow(int type, double k0, int n, int lobeBins, int maxHarmonic, double snrDb,
                            double thdDb, double sfdrDb, NQFigureValidity *v);

    // Whether a sample lies within ClipMargin of fullScale (in the unit of the samples).
    static bool isClipped(std::span<const double> samples, double fullScale);

    // Mismatch of the lobe around bin peak against one tone at k0 bins (rule 7), and the part of it
    // that noise of mean power pn per bin can explain; amp is the linear amplitude spectrum.
    struct LobeFit
    {
        double mismatch = 0.0;
        double noiseShare = 0.0;
        bool singleTone() const;
    };
    static LobeFit fitLobe(std::span<const double> amp, double k0, double pn,
                           const WindowShape &window);

    // Share of the AC power (acRms^2) that the spectrum holds above the DC lobe (bins L + 1 ..),
    // the window's noise bandwidth enbwBins taken out.
    static double shareAboveDcLobe(std::span<const double> amp, int lobeBins, double enbwBins,
                                   double acRms);
    // The same from the spectrum's total power (the sum of amp^2 over every point, as the math
    // library's fused chain gives it), reading only the DC lobe's bins; equal to the above to
    // rounding.
    static double shareAboveDcLobe(std::span<const double> amp, double totalPower, int lobeBins,
                                   double enbwBins, double acRms);
    // Periods in the samples, counted from their crossings of mean (two per period) through a band
    // of +-hysteresis (the analysis takes half the AC RMS: a sine crosses it twice per period,
    // noise of a small part of it not at all).
    static double periodsByCrossings(std::span<const double> samples, double mean,
                                     double hysteresis);

    // What the rules look at besides the figures.
    struct Frame
    {
        int n = 0;                  // samples
        double k0 = 0.0;            // the fundamental, bins
        int lobeBins = 0;           // L
        double shareAboveDc = 1.0;  // shareAboveDcLobe()
        double periods = 0.0;       // periodsByCrossings()
        bool clipped = false;
    };
    // Rules 3 to 9 for a frame whose spectrum and peak were found, with the figures' return code,
    // SNR and the lobe fit.
    static NQFigureValidity judge(const Frame &frame, int paramsRc, double snrDb,
                                  const LobeFit &lobe);
    // Rule 2: the reason for a failed window, spectrum or peak search.
    static NQFigureFault chainFault(int rc);
};
