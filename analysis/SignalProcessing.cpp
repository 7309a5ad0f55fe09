#include "SignalProcessing.h"

#include "NQFigureRules.h"
#include "NQWorkerObject.h"
#include "nmath.h"

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace {

constexpr int MaxHarmonic = 7;

} // namespace

SignalProcessing::SignalProcessing(QObject *parent) : QObject(parent) {}

double SignalProcessing::rangeFullScale(int range)
{
    return nqRangeFullScale(range);
}

void SignalProcessing::toDecibels(double *spectrum, int count, double fullScale)
{
    if (count < 1)
        return;
    // Full scales are positive constants, so the library cannot refuse them.
    nmath_amp_to_db(spectrum, count, fullScale / std::numbers::sqrt2);
}

void SignalProcessing::setWindowType(int type)
{
    if (!NQFigureRules::windowShape(type) || type == window)
        return;
    window = type;
    averaging.clear();
}

void SignalProcessing::setAveraging(AveragingConfig config)
{
    averaging.setConfig(config);
}

void SignalProcessing::resetAverages()
{
    averaging.resetAverages();
}

void SignalProcessing::resetPeakHolds()
{
    averaging.resetPeakHolds();
}

void SignalProcessing::resetMinHolds()
{
    averaging.resetMinHolds();
}

void SignalProcessing::analyseFrame(NQChFrameParams ch1, NQChFrameParams ch2)
{
    for (NQChFrameParams *ch : {&ch1, &ch2}) {
        ch->window_type = window;
        analyseChannel(ch, &averaging);
    }
    emit frameAnalysed(ch1, ch2);
}

int SignalProcessing::processFrame(NQChFrameParams ch1, NQChFrameParams ch2,
                                   TKVZ7_FRAME_STATUS status, int proc_flags)
{
    QKvz7 *dev = NQWorkerObject::worker(sender());
    if (!dev)
        return 0;
    for (NQChFrameParams *ch : {&ch1, &ch2}) {
        ch->frame_result = status.Result;
        ch->frame_flags = status.Flags;
        ch->window_type = window;
        // Failures of a channel are not reported: the frame goes on with what was computed.
        if (ch->size != 0)
            processChData(dev, ch, proc_flags);
        else
            analyseChannel(ch);
    }
    emit frameProcessed(dev, ch1, ch2, status);
    return 0;
}

int SignalProcessing::processChData(QKvz7 *dev, NQChFrameParams *ch, int proc_flags)
{
    if (!dev || !ch)
        return NMATH_ERR_NULL_POINTER;
    ch->proc_flags = proc_flags;
    return analyseChannel(ch, &averaging);
}

int SignalProcessing::analyseChannel(NQChFrameParams *ch)
{
    return analyseChannel(ch, nullptr);
}

int SignalProcessing::analyseChannel(NQChFrameParams *ch, ChannelAveraging *averaging)
{
    if (!ch)
        return NMATH_ERR_NULL_POINTER;
    const int n = ch->size;
    if (n == 0) {
        // Nothing to analyse: the record stays as it came, its figures marked.
        ch->validity.setAll(NQFigureFault::NotAnalysed);
        return 0;
    }
    if ((ch->proc_flags & ProcFlagVolts) != 0)
        ch->full_scale = ch->full_scale_v > 0.0 ? ch->full_scale_v : rangeFullScale(ch->range);
    else
        ch->full_scale = CodesFullScale;
    ch->spectrum_size = n > 0 ? n / 2 + 1 : 0;
    ch->clipped = false;
    ch->validity.setAll(NQFigureFault::LibraryError);
    ch->enbw_bins = 0.0;
    ch->spectrum_avg.reset();
    ch->spectrum_peak.reset();
    ch->spectrum_min.reset();
    ch->averaged_frames = 0;
    ch->figures_from_average = false;
    const NQFigureRules::WindowShape *shapePtr = NQFigureRules::windowShape(ch->window_type);
    if (!shapePtr)
        return NMATH_ERR_WINDOW_TYPE;
    const NQFigureRules::WindowShape &shape = *shapePtr;

    // The samples must be there for every count the record claims.
    if (n < 0)
        return NMATH_ERR_SIZE;
    if (ch->data.isNull() || ch->data.count() < n)
        return NMATH_ERR_NULL_POINTER;
    const std::span<const double> samples(ch->data.get(), static_cast<std::size_t>(n));
    if (n <= MinSpectrumSamples) {
        const int rc = nmath_acdc_estimation(ch->data.get(), n, &ch->avg, &ch->rms);
        if (rc != NMATH_OK)
            return rc;
        ch->clipped = NQFigureRules::isClipped(samples, ch->full_scale);
        ch->validity.setAll(NQFigureFault::TooFewSamples);
        return 0;
    }

    // The windowed copy, transformed in place, then the linear amplitudes at its start; arrays
    // of the frame pool, so that the next frame of this size finds their pages resident.
    const long workSize = nmath_inplace_work_size(n);
    const NQFrameArray work(static_cast<qsizetype>(workSize));
    ch->spectrum = NQFrameArray(ch->spectrum_size);
    if (work.isNull() || ch->spectrum.isNull()) {
        ch->spectrum.reset();
        return NMATH_ERR_NO_MEMORY;
    }
    double *spectrum = ch->spectrum.get();

    // The whole chain in one call: DC, AC, the largest sample, the spectrum in dB (the record's),
    // its linear amplitudes (into work, for the rules and the averages), its total power, the peak
    // and the figures.
    nmath_channel_result result;
    const int rc = nmath_analyse_channel_inplace(ch->data.get(), n, ch->dt, shape.type, MaxHarmonic,
                                                 ch->full_scale / std::numbers::sqrt2, work.get(),
                                                 workSize, spectrum, nullptr, &result);
    ch->avg = result.dc;
    ch->rms = result.ac;
    ch->clipped = ch->full_scale > 0.0
                  && result.abs_max >= ch->full_scale * (1.0 - NQFigureRules::ClipMargin);
    ch->df = result.df;
    ch->freq = result.freq;
    if (rc != NMATH_OK) {
        // What is in the array now is no spectrum to plot; drop it.
        ch->spectrum.reset();
        ch->validity.setAll(NQFigureRules::chainFault(rc));
        return rc;
    }
    const nmath_window_info &window = result.info;
    ch->enbw_bins = window.enbw_bins;
    ch->snr = result.snr;
    ch->thd = result.thd;
    ch->sinad = result.sinad;
    ch->sfdr = result.sfdr;
    ch->enob = result.enob;
    int paramsRc = result.figures_rc;

    // Averages and holds take the frame's linear amplitudes; with figuresFromAverage the figures
    // and the rules below look at the averaged spectrum (amplitudes again) instead of the frame's.
    std::span<const double> amp(work.get(), static_cast<std::size_t>(ch->spectrum_size));
    const SpectrumAverager *averager = nullptr;
    std::vector<double> averageAmp;
    if (averaging) {
        const SpectrumKey key{n, ch->dt > 0.0 ? 1.0 / ch->dt : 0.0, ch->window_type};
        averager = averaging->add(ch->module, ch->ch, amp, key);
    }
    if (averager && averaging->config().mode != AveragingMode::Off
        && averaging->config().figuresFromAverage && averager->averagedFrames() > 0) {
        const std::span<const double> p = averager->average();
        averageAmp.resize(p.size());
        for (std::size_t k = 0; k < p.size(); ++k)
            averageAmp[k] = std::sqrt(p[k]);
        double freq = 0.0;
        if (nmath_find_peak_freq_spectrum(averageAmp.data(), ch->spectrum_size, ch->df, 0.0, window,
                                          &freq, nullptr) == NMATH_OK) {
            ch->freq = freq;
            amp = averageAmp;
            ch->figures_from_average = true;
            paramsRc = nmath_calc_spectrum_params(amp.data(), ch->spectrum_size, ch->df, ch->freq,
                                                  MaxHarmonic, window, &ch->snr, &ch->thd,
                                                  &ch->sinad, &ch->sfdr, &ch->enob);
        }
    }
    // The figures' own failure (a fundamental too near DC or Nyquist, no signal) leaves them 0;
    // the rules below mark them, and the spectrum is still shown.
    const double k0 = ch->freq / ch->df;
    NQFigureRules::LobeFit lobe;
    if (paramsRc == NMATH_OK) {
        // Noise per bin from the SNR: N = pn n / 2, S about the lobe's power.
        double lobePower = 0.0;
        const int centre = static_cast<int>(std::lround(k0));
        for (int k = centre - shape.mainLobeBins(); k <= centre + shape.mainLobeBins(); ++k)
            if (k >= 0 && k < ch->spectrum_size)
                lobePower += amp[static_cast<std::size_t>(k)] * amp[static_cast<std::size_t>(k)];
        const double pn = lobePower / std::pow(10.0, ch->snr / 10.0) / (n / 2);
        lobe = NQFigureRules::fitLobe(amp, k0, pn, shape);
    }
    NQFigureRules::Frame frame;
    frame.n = n;
    frame.k0 = k0;
    frame.lobeBins = window.main_lobe_bins;
    // The frame's share from the chain's total power; an average's by its own sum.
    frame.shareAboveDc = ch->figures_from_average
                             ? NQFigureRules::shareAboveDcLobe(amp, window.main_lobe_bins,
                                                               window.enbw_bins, ch->rms)
                             : NQFigureRules::shareAboveDcLobe(amp, result.total_power,
                                                               window.main_lobe_bins,
                                                               window.enbw_bins, ch->rms);
    if (frame.shareAboveDc < NQFigureRules::LowFrequencyShare)
        frame.periods = NQFigureRules::periodsByCrossings(samples, ch->avg, 0.5 * ch->rms);
    frame.clipped = ch->clipped;
    ch->validity = NQFigureRules::judge(frame, paramsRc, ch->snr, lobe);
    NQFigureRules::judgeWindow(ch->window_type, k0, n, window.main_lobe_bins, MaxHarmonic, ch->snr,
                               ch->thd, ch->sfdr, &ch->validity);
    if (averager) {
        const AveragingConfig &cfg = averaging->config();
        // Shares of the averager's arrays, not copies: the averager writes a later frame into
        // another array while this record holds them.
        if (cfg.mode != AveragingMode::Off) {
            ch->spectrum_avg = averager->averageArray();
            ch->averaged_frames = ch->spectrum_avg ? averager->averagedFrames() : 0;
        }
        if (cfg.peakHold)
            ch->spectrum_peak = averager->peakHoldArray();
        if (cfg.minHold)
            ch->spectrum_min = averager->minHoldArray();
    }
    return 0;
}
