/*
 * nmath: signal measurement library of kvz7-osc.
 *
 * DC and AC estimation, windowing, amplitude (and phase) spectrum, peak search and the spectral
 * figures of an ADC test bench: SNR, THD, SINAD, SFDR and ENOB.
 *
 * Conventions for every call:
 *   - Every call returns an int status: NMATH_OK (0) on success, a negative NMATH_ERR_* code on
 *     failure (nmath_error_string() gives its text). On failure the output values are set to 0
 *     where the call says so and are otherwise left untouched; output arrays may hold partial
 *     results.
 *   - Sample and point counts are int and must be at least 1; null pointers for required
 *     arguments are errors (NMATH_ERR_NULL_POINTER), never crashes.
 *   - Amplitudes are in the unit of the samples (volts, ADC codes, ...); frequencies in Hz;
 *     times in seconds; the five spectral figures in dB (ENOB in bits).
 *   - Spectra are one-sided: a signal of n samples gives n / 2 + 1 points (integer division),
 *     point k at frequency k * df, df = 1 / (n * dt). For even n the last point is the Nyquist
 *     frequency.
 *
 * Threads: every call may be made from any thread, also concurrently. FFTW plans and window
 * tables are cached per size inside the library; the cache is guarded by a lock of the library,
 * under which every FFTW plan is also created and destroyed (FFTW's planner is not thread-safe);
 * the wisdom calls take the same lock.
 * Another user of FFTW in the same process must not create or destroy plans concurrently with
 * this library's calls. Executing a cached plan holds no lock.
 */
#ifndef NMATH_H
#define NMATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- status codes ---- */
#define NMATH_OK 0
#define NMATH_ERR_NULL_POINTER (-1)  /* a required pointer argument is null */
#define NMATH_ERR_SIZE (-2)          /* a sample or point count is below 1, or a scratch array
                                        is smaller than the call needs */
#define NMATH_ERR_WINDOW_TYPE (-3)   /* unknown window type */
#define NMATH_ERR_ARGUMENT (-4)      /* bad flags, non-finite or non-positive dt / df, bad limits */
#define NMATH_ERR_WINDOW_INFO (-5)   /* window description not filled by nmath_scaled_window, or
                                        its sample count does not match the spectrum's points */
#define NMATH_ERR_TOO_SHORT (-6)     /* spectrum too short to separate DC, fundamental and noise */
#define NMATH_ERR_FUNDAMENTAL (-7)   /* fundamental closer than main_lobe_bins + 1 bins to DC or
                                        to Nyquist (8 bins for window type 7) */
#define NMATH_ERR_NO_SIGNAL (-8)     /* nothing above zero / above the noise floor to measure */
#define NMATH_ERR_NO_MEMORY (-9)     /* allocation or FFTW planning failed */

/* ---- window types (argument `type` of nmath_scaled_window) ----
 * All are cosine-sum windows in periodic (DFT-even) form, w[i] = sum_k (-1)^k a_k cos(2 pi k i / n),
 * i = 0 .. n-1; "lobe" is the main-lobe half width in bins (the first null). */
#define NMATH_WINDOW_RECTANGULAR 0      /* a0 = 1;                         lobe 1, ENBW 1.00 bins */
#define NMATH_WINDOW_HANN 1             /* 0.5, 0.5;                       lobe 2, ENBW 1.50 */
#define NMATH_WINDOW_HAMMING 2          /* 0.54, 0.46;                     lobe 2, ENBW 1.36 */
#define NMATH_WINDOW_BLACKMAN 3         /* 0.42, 0.5, 0.08;                lobe 3, ENBW 1.73 */
#define NMATH_WINDOW_BLACKMAN_HARRIS_4 4 /* 4-term, -92 dB sidelobes;      lobe 4, ENBW 2.00 */
#define NMATH_WINDOW_FLAT_TOP 5         /* 5-term flat top, near-zero scalloping; lobe 5, ENBW 3.77 */
#define NMATH_WINDOW_NUTTALL_4 6        /* 4-term Blackman-Nuttall, -98 dB; lobe 4, ENBW 1.98 */
#define NMATH_WINDOW_BLACKMAN_HARRIS_7 7 /* 7-term Blackman-Harris, -180 dB sidelobes;
                                            lobe 7, ENBW 2.63 bins: for 16-bit and better ADCs */

/* ---- flags ---- */
#define NMATH_SPECTRUM_RMS 0   /* nmath_amp_pha_spectrum: each point the RMS amplitude (A / sqrt 2) */
#define NMATH_SPECTRUM_PEAK 1  /* nmath_amp_pha_spectrum: each point the peak amplitude (A) */

/* Limit of the figures: each dB figure is clamped to [-NMATH_DB_LIMIT, +NMATH_DB_LIMIT], so that
 * a noiseless or distortion-free synthetic signal gives a finite number. */
#define NMATH_DB_LIMIT 200.0

#define NMATH_WINDOW_INFO_MAGIC 0x4E4D5749u /* "NMWI" */

/*
 * Description of a window applied by nmath_scaled_window. Callers hand it back unchanged, by
 * value, to nmath_find_peak_freq_spectrum and nmath_calc_spectrum_params; they need not read it.
 * Exactly 64 bytes.
 */
typedef struct nmath_window_info {
    uint32_t magic;         /* NMATH_WINDOW_INFO_MAGIC once filled */
    int32_t type;           /* NMATH_WINDOW_* */
    int32_t n;              /* number of samples windowed */
    int32_t main_lobe_bins; /* main-lobe half width in bins (first null); 7 for type 7 */
    double coherent_gain;   /* mean of the window before scaling */
    double enbw_bins;       /* equivalent noise bandwidth, bins: n * sum(w^2) / (sum w)^2 */
    double scale;           /* factor applied to the window: 1 / coherent_gain */
    double reserved[3];     /* 0 */
} nmath_window_info;

#ifdef __cplusplus
static_assert(sizeof(nmath_window_info) == 64, "nmath_window_info must be 64 bytes");
#else
_Static_assert(sizeof(nmath_window_info) == 64, "nmath_window_info must be 64 bytes");
#endif

/*
 * Mean and AC RMS of n samples: *dc = sum(x) / n, *ac = sqrt(sum((x - dc)^2) / n) (divisor n).
 * Blocked, compensated sums about a shift taken from the first samples (a second pass about the
 * mean when that shift is far from it): accurate to a few units in the last place also for
 * 16 million samples with a large DC part.
 *   x   samples, n of them (unit: any)
 *   n   >= 1
 *   dc, ac  outputs, unit of x
 * Errors: NULL_POINTER, SIZE.
 */
int nmath_acdc_estimation(const double *x, int n, double *dc, double *ac);

/*
 * Multiplies n samples by a window of the given type, scaled to unit coherent gain (the window's
 * mean is 1), so that the amplitude of a sine centred on a bin reads true in the spectrum.
 *   x      samples, n of them; not modified (x and out may be the same array)
 *   n      >= 1
 *   type   NMATH_WINDOW_*; type 7 for ADC measurements
 *   flags  must be 0 (reserved)
 *   info   output: the window's description, needed by the peak search and the figures
 *   out    output array of n doubles: x[i] * w[i] / coherent_gain
 * The window table is computed once per (type, n) and cached.
 * Errors: NULL_POINTER, SIZE, WINDOW_TYPE, ARGUMENT (flags), NO_MEMORY.
 */
int nmath_scaled_window(const double *x, int n, int type, int flags, nmath_window_info *info,
                        double *out);

/*
 * One-sided amplitude spectrum of n samples (usually windowed by nmath_scaled_window).
 *   x      samples, n of them, sampled every dt seconds; not modified
 *   n      >= 1
 *   dt     sample period, s, finite and > 0
 *   flags  NMATH_SPECTRUM_RMS (0): each point is the RMS amplitude of its component, i.e. a sine
 *          of amplitude A centred on bin k reads A / sqrt(2) at k; NMATH_SPECTRUM_PEAK (1): it
 *          reads A. In both, point 0 is |mean| and the Nyquist point (even n) |X[n/2]| / n.
 *   amp    output array of n / 2 + 1 doubles, unit of x
 *   pha    null, or an output array of n / 2 + 1 doubles: arg of each DFT point in radians,
 *          (-pi, pi], time origin at x[0], cosine reference (A cos(w t + p) gives p)
 *   df     output: frequency step 1 / (n * dt), Hz
 * FFTW real-to-complex transform, or for sizes FFTW transforms slowly Rader's or Bluestein's
 * method (see "FFT planning" below; agrees with FFTW's transform to 1e-12 of the largest point); the plan is
 * made once per n and reused: no planning and no allocation per call once a size has been seen. The
 * samples are copied into a buffer of the library and transformed there in place, or read where
 * they are by an out-of-place plan (see "Kinds of plan" below); any alignment of x takes the same
 * plan, except an unaligned x for a size planned out of place.
 * Errors: NULL_POINTER, SIZE, ARGUMENT, NO_MEMORY.
 */
int nmath_amp_pha_spectrum(const double *x, int n, double dt, int flags, double *amp, double *pha,
                           double *df);

/*
 * Frequency of the largest component outside the DC main lobe (bins 0 .. main_lobe_bins), i.e. of
 * the signal's fundamental, interpolated between bins by the power centroid over the peak's main
 * lobe (peak bin +- main_lobe_bins, clipped to the spectrum).
 *   amp       amplitude spectrum from nmath_amp_pha_spectrum, npts points (linear, not dB)
 *   npts      number of points; must be info.n / 2 + 1
 *   df        frequency step, Hz, finite and > 0
 *   fmin      lowest frequency searched, Hz (>= 0; 0.0: everything above the DC lobe)
 *   info      the window description from nmath_scaled_window
 * Within 2 * main_lobe_bins bins of DC the peak's lobe shares bins with the DC lobe, so a large DC
 * part pulls the interpolated frequency down; likewise near Nyquist with the tone's mirror image.
 *   freq      output: peak frequency, Hz
 *   peak_amp  null, or output: the component's amplitude from its main-lobe power
 *             (sqrt(sum amp^2 / enbw_bins)), unit of amp
 * Errors: NULL_POINTER, SIZE, ARGUMENT, WINDOW_INFO, TOO_SHORT (no bin above the DC lobe and
 * fmin), NO_SIGNAL (every searched point is 0). On error *freq (and *peak_amp) are set to 0.
 */
int nmath_find_peak_freq_spectrum(const double *amp, int npts, double df, double fmin,
                                  nmath_window_info info, double *freq, double *peak_amp);

/*
 * Spectral figures of a sine measurement, following IEEE Std 1241. With L = info.main_lobe_bins
 * (7 for window type 7) and P[k] = amp[k]^2:
 *   - DC: bins 0 .. L. Fundamental: bins round(freq / df) +- L. Harmonic h = 2 .. max_harmonic:
 *     its frequency h * freq folded into the first Nyquist zone, bins round(fh / df) +- L. Bins
 *     are clipped to the spectrum; a bin belongs to the first of fundamental, DC, harmonics 2, 3,
 *     ... that claims it.
 *   - Noise floor pn: mean power per bin of the bins that belong to none of these (the DC and
 *     Nyquist bins count half, as they hold half the noise of the others).
 *   - Power of the fundamental S and of each harmonic H_h: the sum of P over its bins minus pn
 *     for each bin (noise in those bins taken out); H_h at least 0.
 *   - Noise N: pn times the whole band (n / 2 bins), i.e. the noise bins plus the noise filled in
 *     for the bins taken out. Everything but DC and the fundamental: D = N + sum of H_h.
 *   - The window's noise bandwidth scales every power alike and drops out of the ratios.
 *   - A fundamental within 2 L bins of DC shares bins with the DC lobe; they count as the
 *     fundamental's, so a large DC part then raises S by its leakage.
 * Figures, all in dB except ENOB:
 *   snr   = 10 log10(S / N)            positive for a signal above the noise
 *   thd   = 10 log10(sum H_h / S)      negative: -80 means harmonics 80 dB below the fundamental
 *   sinad = 10 log10(S / D)            positive
 *   sfdr  = 10 log10(S / Spur)         positive; Spur: the power over +- L bins (noise taken out)
 *                                      of the largest point outside DC and the fundamental,
 *                                      harmonic or not
 *   enob  = (sinad - 1.76) / 6.02      bits
 * dB figures are clamped to +- NMATH_DB_LIMIT (a zero harmonic power gives thd = -200).
 *   amp           linear amplitude spectrum, npts points (RMS or peak scaling alike)
 *   npts          must be info.n / 2 + 1
 *   df            frequency step, Hz, finite and > 0
 *   freq          fundamental frequency, Hz (from nmath_find_peak_freq_spectrum)
 *   max_harmonic  highest harmonic counted, 2 .. 100 (the analysis passes 7)
 *   info          the window description from nmath_scaled_window
 *   snr, thd, sinad, sfdr, enob   outputs; all set to 0 on error
 * Errors: NULL_POINTER, SIZE, ARGUMENT, WINDOW_INFO, FUNDAMENTAL, TOO_SHORT (no noise bin left, or
 * no bin for a spur), NO_SIGNAL (the fundamental does not rise above the noise floor).
 */
int nmath_calc_spectrum_params(const double *amp, int npts, double df, double freq,
                               int max_harmonic, nmath_window_info info, double *snr,
                               double *thd, double *sinad, double *sfdr, double *enob);

/*
 * Converts npts linear amplitudes in place to decibels: amp[i] = 20 log10(amp[i] / ref).
 * An amplitude of 0 becomes -infinity, a negative one or NaN becomes NaN. Accurate to 1e-12 dB;
 * vectorised, several times faster than calling log10 per point.
 *   ref   reference amplitude (0 dB), finite and > 0
 * Errors: NULL_POINTER, SIZE, ARGUMENT.
 */
int nmath_amp_to_db(double *amp, int npts, double ref);

/* ---- one channel in one call ----
 * The whole chain of the frame analysis with its passes fused: DC, AC, the largest sample and the
 * window in one pass over the samples; the amplitudes, their dB, their total power and the maxima
 * the peak search and the figures need in one pass over the transform. The results equal those of
 * the separate calls (nmath_acdc_estimation, nmath_scaled_window, nmath_amp_pha_spectrum with RMS
 * scaling, nmath_find_peak_freq_spectrum with fmin 0, nmath_calc_spectrum_params): DC, AC, the
 * amplitudes, the peak and the figures bit for bit on the same processor. The figures are computed
 * from the linear amplitudes.
 * The spectrum in dB is converted block by block right after the amplitudes, while they are in
 * cache: its logarithm has no division (a polynomial of degree 13 in the mantissa) and lies within
 * 1e-10 dB of 20 log10 of the amplitude (largest error found 3.1e-11 dB; nmath_amp_to_db: 1e-12);
 * zero, subnormal, infinite and NaN amplitudes give what nmath_amp_to_db gives (a block of 1024
 * points holding one, or an amplitude above 1e154, is converted by nmath_amp_to_db's logarithm).
 */
typedef struct nmath_channel_result {
    double dc, ac;          /* nmath_acdc_estimation */
    double df;              /* frequency step, Hz */
    double freq, peak_amp;  /* nmath_find_peak_freq_spectrum */
    double snr, thd, sinad, sfdr, enob; /* nmath_calc_spectrum_params (0 when figures_rc fails) */
    int32_t figures_rc;     /* status of the figures: NMATH_OK or their error code */
    int32_t reserved;       /* 0 */
    nmath_window_info info; /* the window's description */
    double abs_max;         /* largest |x[i]| (NaN samples not counted; 0 for none), set with dc, ac */
    double total_power;     /* sum of amp[k]^2 over all n / 2 + 1 points, blocked and compensated
                               as nmath_calc_spectrum_params sums it (the same value); set once the
                               transform is done, else 0 */
} nmath_channel_result;

/*
 * Analyses n samples x taken every dt seconds: DC, AC and the largest sample, window
 * `window_type`, RMS amplitude spectrum, peak, the figures with harmonics up to max_harmonic, and
 * the spectrum in dB relative to db_ref (20 log10(a / db_ref); the analysis passes full scale /
 * sqrt 2).
 *   work      n doubles of scratch (the windowed samples, unless the size's plan transforms in
 *             place in the library's buffer; then the linear amplitudes; x and work must not
 *             overlap)
 *   spectrum  output, n / 2 + 1 doubles: in dB once the transform is done (also when the peak
 *             search then fails); when the window or the transform fails, untouched
 *   result    output: every value, zero-filled first
 * Returns NMATH_OK, or the error of the first failing step among the estimation, the window, the
 * transform and the peak search (the chain stops there; dc, ac and abs_max are set once the
 * arguments checked first have passed, df and total_power once the transform is done). A failure
 * of the figures does not stop the chain: it is returned in result->figures_rc.
 * Errors: NULL_POINTER, SIZE, ARGUMENT (db_ref not finite and > 0 or max_harmonic outside 2 .. 100,
 * checked first; dt not finite and > 0, the transform's step), WINDOW_TYPE, NO_MEMORY, TOO_SHORT,
 * NO_SIGNAL.
 */
int nmath_analyse_channel(const double *x, int n, double dt, int window_type, int max_harmonic,
                          double db_ref, double *work, double *spectrum,
                          nmath_channel_result *result);

/*
 * nmath_analyse_channel that also hands out the linear amplitudes, for a caller that judges or
 * averages them after the chain (they are made in the same pass as the dB, no extra pass).
 *   amp   null (as nmath_analyse_channel), or output of n / 2 + 1 doubles: the RMS amplitudes as
 *         nmath_amp_pha_spectrum gives them with NMATH_SPECTRUM_RMS, bit for bit, once the
 *         transform is done. May be work itself (the transform has read work by then; work then
 *         holds them at its start); must not be spectrum, nor overlap x or spectrum otherwise.
 * Every other argument, the results and the errors as nmath_analyse_channel; amp == spectrum is
 * ARGUMENT.
 */
int nmath_analyse_channel_amp(const double *x, int n, double dt, int window_type, int max_harmonic,
                              double db_ref, double *work, double *spectrum, double *amp,
                              nmath_channel_result *result);

/*
 * Doubles of scratch that nmath_analyse_channel_inplace needs for n samples: 2 (n / 2 + 1), i.e.
 * n + 2 for even n, n + 1 for odd n (the n / 2 + 1 complex points of the transform); 0 for n < 1.
 * Thread-safe.
 */
long nmath_inplace_work_size(int n);

/*
 * nmath_analyse_channel_amp with the transform made in the caller's scratch array: the windowed
 * samples are written into work and transformed there in place, and the amplitude pass reads the
 * points from work. The transform then needs no buffer of the library (16 bytes per point less
 * memory per transforming thread, and one array less in cache during the chain); the preferred
 * call for repeated analysis. It executes the size's one plan, as nmath_analyse_channel_amp and
 * nmath_amp_pha_spectrum do (see "Kinds of plan" below: a plan made by nmath_prepare_fft or taken
 * from wisdom included): where that plan is out of place (a thoroughly planned size that FFTW
 * transforms faster so), and for sizes with a large prime factor, the windowed samples are read
 * from work and transformed into a buffer of the library, as in the other calls.
 *   work       scratch of work_size doubles, SIMD-aligned for speed (as from malloc or new; another
 *              alignment takes an estimated in-place plan of its own, which gives the same
 *              points to rounding, not bit for bit); must not overlap x or spectrum. On return it
 *              holds, when amp is null, the linear amplitudes at its start (n / 2 + 1 doubles,
 *              once the transform is done), else the transform's points or scratch
 *   work_size  number of doubles at work: at least nmath_inplace_work_size(n) = 2 (n / 2 + 1)
 *   amp        null or work: the linear RMS amplitudes go into work's first n / 2 + 1 doubles;
 *              else an output array of n / 2 + 1 doubles of its own (must not overlap x, work or
 *              spectrum)
 * The amplitudes, the spectrum in dB and every result equal those of nmath_analyse_channel_amp
 * bit for bit for a work array of the same alignment (the same plan, the same arithmetic).
 * Every other argument, the results, the errors and the threads as nmath_analyse_channel_amp
 * (calls from several threads at once need a work array each); in addition SIZE when work_size
 * is below 2 (n / 2 + 1), checked after the null pointers and n (result zero-filled, nothing
 * computed).
 */
int nmath_analyse_channel_inplace(const double *x, int n, double dt, int window_type,
                                  int max_harmonic, double db_ref, double *work, long work_size,
                                  double *spectrum, double *amp, nmath_channel_result *result);

/* ---- window properties and fitness ----
 * Measured properties of each window (large n; they change by less than 0.01 dB from n = 1024 on):
 *
 *   type                 lobe  ENBW   highest   scallop  leakage   fit for SNR, THD, SINAD, ENOB of a
 *                        bins  bins   sidelobe  loss dB  beyond    non-coherent tone up to (rule of
 *                                     dB                 lobe dBc  nmath_window_fit, noise as level)
 *   0 rectangular         1    1.00   -13.26    3.92     -8.4      nothing (coherent tones only)
 *   1 Hann                2    1.50   -31.47    1.42     -33.0     SNR 18 dB (about 3 bits)
 *   2 Hamming             2    1.36   -42.67    1.75     -31.5     SNR 16 dB
 *   3 Blackman            3    1.73   -58.11    1.10     -55.0     SNR 40 dB (about 6.3 bits)
 *   4 Blackman-Harris 4   4    2.00   -92.01    0.83     -86.5     SNR 71 dB (about 11.5 bits)
 *   5 flat top            5    3.77   -93.01    0.01     -79.6     SNR 64 dB; levels to 0.01 dB
 *   6 Nuttall 4           4    1.98   -98.14    0.85     -82.3     SNR 67 dB
 *   7 Blackman-Harris 7   7    2.63   -179.9    0.49     -161.4    any ADC (SNR 146 dB)
 *
 * Every window is fit for the level and the frequency of a peak (leakage below -30 dBc) except
 * the rectangular one.
 * "leakage beyond lobe": the power a tone halfway between two bins (the worst case) leaves outside
 * the lobe_bins bins either side of its centre bin, relative to the tone's power; it is the error
 * the window adds to a figure that sums the rest of the spectrum as noise. The exact figures are
 * returned by nmath_window_properties(). A window is fit for a figure when this leakage lies at
 * least 15 dB below the level the figure must resolve (nmath_window_fit()). Hann, for example,
 * leaks at -33 dBc, far above the noise of a 14-bit converter (about -86 dBc), so THD or SNR of a
 * non-coherent signal measured with Hann are not fit. A coherent tone (an integer number of periods
 * in the frame) leaks nothing with any window.
 */

/* Figures for nmath_window_fit (argument `figure`). */
#define NMATH_FIGURE_LEVEL 0  /* amplitude of a component (peak_amp of the peak search) */
#define NMATH_FIGURE_FREQ 1   /* interpolated frequency of the peak */
#define NMATH_FIGURE_SNR 2
#define NMATH_FIGURE_THD 3
#define NMATH_FIGURE_SINAD 4
#define NMATH_FIGURE_SFDR 5
#define NMATH_FIGURE_ENOB 6
#define NMATH_FIGURE_COUNT 7

/* Properties of one window type (large n), as nmath_window_properties() computes them. */
typedef struct nmath_window_props {
    int32_t type;                /* NMATH_WINDOW_* */
    int32_t main_lobe_bins;      /* main-lobe half width, bins (first null); the figures' regions */
    double enbw_bins;            /* equivalent noise bandwidth, bins */
    double coherent_gain;        /* mean of the unscaled window */
    double highest_sidelobe_db;  /* highest sidelobe relative to the main lobe's peak, dB (< 0) */
    double scallop_loss_db;      /* drop of a tone's peak bin at half a bin offset, dB (>= 0) */
    double leakage_dbc;          /* power outside +- main_lobe_bins of a half-bin tone, dBc (< 0) */
    double peak_leakage_dbc;     /* largest single bin of that leakage, dBc (< 0): a false spur */
} nmath_window_props;

/*
 * Properties of window type `type` (see the table above), computed once from the window's
 * coefficients (a zero-padded transform of a 1024-point window) and then returned from memory.
 *   props  output
 * Errors: NULL_POINTER, WINDOW_TYPE, NO_MEMORY. Thread-safe.
 */
int nmath_window_properties(int type, nmath_window_props *props);

/*
 * Whether window `type` is fit for `figure`, i.e. its leakage cannot change the figure by more
 * than about 0.14 dB.
 *   figure     NMATH_FIGURE_*
 *   level_dbc  the smallest level, relative to the fundamental's power in dB (< 0), that the figure
 *              must resolve: the noise power (-SNR) for SNR, SINAD and ENOB; the harmonics' power
 *              (THD) or the largest spur (-SFDR) for THD and SFDR, or the noise power when these are
 *              not known yet. Ignored for LEVEL and FREQ, which need the leakage below -30 dBc
 *              (0.004 dB).
 *   coherent   nonzero: the tone lies on a bin (integer number of periods), no window leaks: fit
 *   fit        output: 1 fit, 0 not fit
 * Rule: SNR, THD, SINAD, ENOB: leakage_dbc <= level_dbc - 15; SFDR: peak_leakage_dbc <=
 * level_dbc - 15.
 * Errors: NULL_POINTER, WINDOW_TYPE, ARGUMENT (unknown figure, level not finite); *fit = 0 then.
 */
int nmath_window_fit(int type, int figure, double level_dbc, int coherent, int *fit);

/* ---- FFT planning ----
 * A size is planned on its first use with FFTW_ESTIMATE (a few microseconds), or from the wisdom in
 * memory when it holds a better plan for that size. nmath_prepare_fft() plans a size with a more
 * thorough planner: FFTW then times candidate algorithms on this machine and the library keeps the
 * plan for the size (FFTW_MEASURE takes about 2 s at n = 10^5 and 20 s at 10^6; on a loaded machine
 * its timings, and so its choice, can be off).
 * Kinds of plan: FFTW plans, and keeps wisdom for, in-place and out-of-place transforms apart. A
 * size has one plan, which every call of the size executes (for arrays of its alignment): an
 * estimated plan transforms in place; nmath_prepare_fft plans both kinds with the effort asked for
 * (longer than one kind: with MEASURE 2.2 s against 1.5 s at 10^5, 17 s against 14 s at 10^6 on
 * a 15-core EPYC; the in-place kind plans faster), times both on this machine and keeps the
 * faster (FFTW's measured in-place plan of 10^5 points is some 10 % slower than its out-of-place
 * one; at 10^6 the two lie within 10 % and either may win). A size planned later from wisdom that
 * holds both kinds times them likewise (four executions of each, once per size, under the cache's
 * lock: up to a second at 16 million points). Wisdom that holds one kind only (files written by
 * an out-of-place-only library) gives that kind.
 * Planning is serialised by the library's planner lock; executing plans from several threads at
 * once is safe (each call transforms in its own buffer or the caller's scratch). Planning with
 * MEASURE or PATIENT takes from milliseconds up to minutes for large primes: never call these
 * from a GUI thread.
 *
 * Sizes with a large prime factor: FFTW transforms a prime factor p by Rader's method, a cyclic
 * convolution of length p - 1, which is slow when p - 1 itself has a large prime factor (999983 =
 * 2 * 499991 + 1: 180 ms with FFTW's best plan against 4.5 ms at 10^6). Rule: a size n >= 2048
 * with a prime factor p > 1000 whose p - 1 has a prime factor > 100 is transformed by a
 * convolution of our own instead (4099, 10007, 100003, 131071, 999983, 1000003 and their multiples;
 * not 65537 or 1009 * 1024, whose p - 1 is smooth); every other size by FFTW's own plan. A prime n
 * takes Rader's method with the real input's symmetry: two real convolutions of (n - 1) / 2 points,
 * zero-padded to the smallest M = 2^a 3^b 5^c >= n - 2 (10^6 for 999983) and made by FFTW's real
 * transforms of length M (four per call). Memory per cached size: 24 M bytes (24 MB at 999983)
 * plus 32 M bytes (32 MB) for each thread transforming that size at the same moment. A composite n
 * takes Bluestein's method: a circular convolution with a chirp, made by two complex FFTW
 * transforms of the smallest M = 2^a 3^b 5^c >= n + n / 2; memory 16 n + 16 M bytes per cached
 * size plus 16 M bytes per thread at the same moment. The kernels are computed once per size and
 * cached with its plans. Such sizes plan their length-M transforms with the effort asked for
 * (FFTW_MEASURE: several seconds, up to half a minute, at n = 999983) and take them from wisdom
 * like any other plan; nmath_fft_plan_effort reports that effort.
 */
#define NMATH_PLAN_ESTIMATE 0
#define NMATH_PLAN_MEASURE 1
#define NMATH_PLAN_PATIENT 2

/*
 * Plans n-point transforms (for SIMD-aligned input, as from malloc or new) with the given effort,
 * unless the size already has a plan at least as thorough, and keeps the plan for later calls of
 * nmath_amp_pha_spectrum and the nmath_analyse_channel calls: both kinds of plan are made and the
 * faster kept (see "Kinds of plan" above). The result goes into FFTW's wisdom (see
 * nmath_export_wisdom).
 *   n       >= 1
 *   effort  NMATH_PLAN_*
 * Errors: SIZE, ARGUMENT (effort), NO_MEMORY (allocation or planning failed).
 */
int nmath_prepare_fft(int n, int effort);

/* Effort of the cached plan of size n for aligned input: NMATH_PLAN_* , or -1 if the size has no
 * cached plan. Thread-safe. */
int nmath_fft_plan_effort(int n);

/*
 * Reads FFTW wisdom from the file at path (UTF-8 file name) and adds it to the wisdom in memory;
 * sizes planned afterwards use it. Plans already cached are not changed.
 * Errors: NULL_POINTER, ARGUMENT (no such file, or not FFTW wisdom; nothing is imported then).
 */
int nmath_import_wisdom(const char *path);

/*
 * Writes all wisdom in memory to the file at path, replacing it (written to path + ".tmp" first,
 * then renamed, so that a crash never leaves a truncated file). The folder must exist.
 * Errors: NULL_POINTER, ARGUMENT (the file cannot be written).
 */
int nmath_export_wisdom(const char *path);

/* Text of a status code (English, static storage; never null). Unknown codes give
 * "unknown nmath error". */
const char *nmath_error_string(int code);

/* Number of FFTW plans the library has created since it was loaded (diagnostics: a size seen
 * before creates none). Thread-safe. */
long nmath_plans_created(void);

/* Drops every cached plan and window table that no call is using at the moment (memory of a
 * frame size no longer in use). Thread-safe; later calls rebuild what they need. */
void nmath_release_cache(void);

#ifdef __cplusplus
}
#endif

#endif /* NMATH_H */
