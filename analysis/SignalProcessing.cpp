#include "SignalProcessing.h"

#include "nmath.h"

#include <array>
#include <cmath>
#include <new>
#include <numbers>

namespace {

constexpr std::array<double, 5> rangeVolts{10.0, 5.0, 2.0, 1.0, 0.5};
constexpr int WindowType = NMATH_WINDOW_BLACKMAN_HARRIS_7;
constexpr int MaxHarmonic = 7;

} // namespace

SignalProcessing::SignalProcessing(QObject *parent) : QObject(parent) {}

double SignalProcessing::rangeFullScale(int range)
{
    if (range < 0 || range >= static_cast<int>(rangeVolts.size()))
        range = 0;
    return rangeVolts[static_cast<std::size_t>(range)];
}

void SignalProcessing::toDecibels(double *spectrum, int count, double fullScale)
{
    if (count < 1)
        return;
    // Full scales are positive constants, so the library cannot refuse them.
    nmath_amp_to_db(spectrum, count, fullScale / std::numbers::sqrt2);
}

int SignalProcessing::processFrame(NQChFrameParams ch1, NQChFrameParams ch2,
                                   TKVZ7_FRAME_STATUS status, int proc_flags)
{
    QKvz7 *dev = qobject_cast<QKvz7 *>(sender());
    if (!dev)
        return 0;
    // Failures of a channel are not reported: the frame goes on with what was computed.
    if (ch1.size != 0)
        processChData(dev, &ch1, proc_flags);
    if (ch2.size != 0)
        processChData(dev, &ch2, proc_flags);
    emit frameProcessed(dev, ch1, ch2, status);
    return 0;
}

int SignalProcessing::processChData(QKvz7 *dev, NQChFrameParams *ch, int proc_flags)
{
    if (!dev || !ch)
        return NMATH_ERR_NULL_POINTER;
    return analyseChannel(dev->adcSnapshot(), ch, proc_flags);
}

int SignalProcessing::analyseChannel(const QKvz7::AdcSnapshot &adc, NQChFrameParams *ch,
                                     int proc_flags)
{
    if (!ch)
        return NMATH_ERR_NULL_POINTER;
    const int n = ch->size;
    if ((proc_flags & ProcFlagVolts) != 0) {
        // A record names channel 0 or 1; anything else has no range of its own.
        const int range = ch->ch == 0 || ch->ch == 1 ? adc.config.Channels[ch->ch].Range : 0;
        ch->full_scale = rangeFullScale(range);
    } else {
        ch->full_scale = CodesFullScale;
    }
    ch->spectrum_size = n > 0 ? n / 2 + 1 : 0;
    // A module that was never configured has no frequency yet: dt stays unknown (0).
    ch->dt = adc.adcFreq > 0.0 && std::isfinite(adc.adcFreq) ? 1.0 / adc.adcFreq : 0.0;

    // The samples must be there for every count the record claims.
    if (n > 0 && (ch->data.isNull() || ch->data.count() < n))
        return NMATH_ERR_NULL_POINTER;
    int rc = nmath_acdc_estimation(ch->data.get(), n, &ch->avg, &ch->rms);
    if (rc != NMATH_OK)
        return rc;
    if (n <= MinSpectrumSamples)
        return 0;

    // The windowed copy; an array of the record's kind, which large frames allocate cheaply.
    NQFrameArray work;
    try {
        work = NQFrameArray(n);
        ch->spectrum = NQFrameArray(ch->spectrum_size);
    } catch (const std::bad_alloc &) {
        return NMATH_ERR_NO_MEMORY;
    }
    double *spectrum = ch->spectrum.get();

    nmath_window_info window;
    rc = nmath_scaled_window(ch->data.get(), n, WindowType, 0, &window, work.get());
    if (rc == NMATH_OK)
        rc = nmath_amp_pha_spectrum(work.get(), n, ch->dt, 0, spectrum, nullptr, &ch->df);
    if (rc == NMATH_OK)
        rc = nmath_find_peak_freq_spectrum(spectrum, ch->spectrum_size, ch->df, 0.0, window,
                                           &ch->freq, nullptr);
    if (rc != NMATH_OK) {
        // What is in the array now is no spectrum in dB; drop it rather than have it plotted.
        ch->spectrum.reset();
        return rc;
    }
    // The figures' own failure (a fundamental too near DC or Nyquist, a frame too short) leaves
    // them 0 and does not stop the spectrum from being shown.
    nmath_calc_spectrum_params(spectrum, ch->spectrum_size, ch->df, ch->freq, MaxHarmonic, window,
                               &ch->snr, &ch->thd, &ch->sinad, &ch->sfdr, &ch->enob);
    // After the figures, which need the linear amplitudes.
    toDecibels(spectrum, ch->spectrum_size, ch->full_scale);
    return 0;
}
