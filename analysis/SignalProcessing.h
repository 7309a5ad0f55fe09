#pragma once

#include "ChannelAveraging.h"
#include "NQChFrameParams.h"
#include "Kvz7Constants.h"
#include "kvz7api.h"

#include <QObject>

class QKvz7;

// Completes every frame with the DC level, AC RMS, amplitude spectrum (in dB relative to full scale
// / sqrt 2), peak frequency, SNR, THD, SINAD, SFDR and ENOB of each non-empty channel, decides for
// every figure whether it holds and why not (NQFigureRules), and passes the frame on.
//
// Works from the record alone: sample period, range, full scale and conversions are what the worker
// stamped into the record when it converted the frame (or what a replay read back), so a frame still
// queued while the user changes the range is analysed with its own full scale. Nothing of a module
// worker is read, so the workers may go while their frames are still queued. Lives in the analysis
// thread; frames arrive through queued connections, one at a time in queue order.
//
// State: the window the spectra are taken with (stamped into every record it analyses, type 7
// until setWindowType) and the averages and holds of every channel's spectrum (ChannelAveraging),
// which the frames of each module reach in their order. Averages and holds travel in the record
// as power (converted to dB only for the frames drawn); with figuresFromAverage the figures are
// those of the averaged spectrum.
//
// Two roads, the same analysis:
//  - analyseFrame(ch1, ch2) -> frameAnalysed(ch1, ch2): records only (the worker's frameRecvd
//    connects to it directly; a replay feeds it the same way). The frame status travels in the
//    records (frame_result, frame_flags).
//  - processFrame(ch1, ch2, status, proc_flags) -> frameProcessed(dev, ch1, ch2, status): the
//    worker-based interface; it takes the sending worker from sender(), which stays valid only while
//    the worker lives: a caller that deletes a worker must first let its queued frames through.
//
// Arrays: the records' arrays are shared handles; the samples are never copied (the window writes
// into one work array per channel), the spectrum array is allocated here and travels on with the
// record. Nothing is logged per frame: what failed is in the record's validity.
class SignalProcessing : public QObject
{
    Q_OBJECT

public:
    // Full scale in ADC codes (samples not converted to volts).
    static constexpr double CodesFullScale = NQCodesFullScale;
    // Above this many samples a channel gets a spectrum and the spectral figures.
    static constexpr int MinSpectrumSamples = 16;

    explicit SignalProcessing(QObject *parent = nullptr);

    // Full scale in volts of input range index range (0 -> 10, 1 -> 5, 2 -> 2, 3 -> 1, 4 -> 0.5).
    // An index outside the table (a corrupt configuration) reads as range 0.
    static double rangeFullScale(int range);

    // Analyses one channel record in place from its own fields (size, data, dt, proc_flags,
    // full_scale_v, or range when full_scale_v is not set) and sets its validity and clipped.
    // Returns 0 or a math library error code (NMATH_ERR_NULL_POINTER for a null record or one that
    // claims more samples than it holds). A record of size 0 is marked NotAnalysed and returns 0.
    static int analyseChannel(NQChFrameParams *ch);
    // The same, adding the channel's spectrum to averaging (null: no averages or holds) and taking
    // the figures from its average when its configuration says so.
    static int analyseChannel(NQChFrameParams *ch, ChannelAveraging *averaging);

    // Converts count linear amplitudes in place to 20 log10(a / (fullScale / sqrt 2)): a sine of
    // amplitude fullScale reads 0 dB; an amplitude of 0 becomes minus infinity.
    static void toDecibels(double *spectrum, int count, double fullScale);

    int windowType() const { return window; }
    const AveragingConfig &averagingConfig() const { return averaging.config(); }

public slots:
    // The window of the spectra from the next frame on (NMATH_WINDOW_*; an unknown type is ignored).
    // A change restarts the averages and holds of every channel (their bins change meaning).
    void setWindowType(int type);
    // Averaging and holds from the next frame on (see ChannelAveraging::setConfig).
    void setAveraging(AveragingConfig config);
    void resetAverages();
    void resetPeakHolds();
    void resetMinHolds();

    // Analyses both records of a frame and emits frameAnalysed() with them completed.
    void analyseFrame(NQChFrameParams ch1, NQChFrameParams ch2);

    // Analyses both channels of a frame sent by a module worker and emits frameProcessed() with the
    // completed records and status unchanged. A call whose sender is not a QKvz7 is ignored
    // (nothing analysed, nothing emitted). status and proc_flags are also written into the records.
    // Always returns 0.
    int processFrame(NQChFrameParams ch1, NQChFrameParams ch2, TKVZ7_FRAME_STATUS status,
                     int proc_flags);
    // Analyses one channel record in place; dev only names the module (null is refused with
    // NMATH_ERR_NULL_POINTER), proc_flags is written into the record. Returns as analyseChannel().
    int processChData(QKvz7 *dev, NQChFrameParams *ch, int proc_flags);

signals:
    void frameAnalysed(NQChFrameParams ch1, NQChFrameParams ch2);
    void frameProcessed(QKvz7 *dev, NQChFrameParams ch1, NQChFrameParams ch2,
                        TKVZ7_FRAME_STATUS status);

private:
    int window = 7;
    ChannelAveraging averaging;
};
