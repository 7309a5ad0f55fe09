#pragma once

#include "NQChFrameParams.h"
#include "QKvz7.h"

#include <QObject>

// Completes every frame of the module workers with the DC level, AC RMS, amplitude spectrum (in dB
// relative to full scale / sqrt 2), peak frequency, SNR, THD, SINAD, SFDR and ENOB of each
// non-empty channel, and passes it on with frameProcessed().
//
// Holds no state. Lives in the analysis thread; frames arrive through queued connections from
// QKvz7::frameRecvd, one at a time in queue order. The sending module's configuration and ADC
// frequency are read through one QKvz7::adcSnapshot() per channel, so a reconfiguration in the GUI
// thread applies from the next analysed frame on.
//
// Arrays: the records' arrays are shared handles; the samples are never copied (the window writes
// into one work array per channel), the spectrum array is allocated here and travels on with the
// record. Math library errors are not reported; a channel whose analysis fails keeps what was set
// before the failing step.
class SignalProcessing : public QObject
{
    Q_OBJECT

public:
    // Full scale in ADC codes (samples not converted to volts).
    static constexpr double CodesFullScale = 13000.0;
    // Above this many samples a channel gets a spectrum and the spectral figures.
    static constexpr int MinSpectrumSamples = 16;

    explicit SignalProcessing(QObject *parent = nullptr);

    // Full scale in volts of input range index range (0 -> 10, 1 -> 5, 2 -> 2, 3 -> 1, 4 -> 0.5).
    // An index outside the table (a corrupt configuration) reads as range 0.
    static double rangeFullScale(int range);

    // The channel analysis of processChData() for a given configuration snapshot (used by it, and
    // by tests that cannot configure a module). Returns 0 or a math library error code.
    static int analyseChannel(const QKvz7::AdcSnapshot &adc, NQChFrameParams *ch, int proc_flags);

    // Converts count linear amplitudes in place to 20 log10(a / (fullScale / sqrt 2)): a sine of
    // amplitude fullScale reads 0 dB; an amplitude of 0 becomes minus infinity.
    static void toDecibels(double *spectrum, int count, double fullScale);

public slots:
    // Analyses both channels of a frame sent by a module worker and emits frameProcessed() with the
    // completed records and status unchanged. A call whose sender is not a QKvz7 is ignored
    // (nothing analysed, nothing emitted). Always returns 0.
    int processFrame(NQChFrameParams ch1, NQChFrameParams ch2, TKVZ7_FRAME_STATUS status,
                     int proc_flags);
    // Analyses one channel record in place for module dev. Returns 0 or the math library's error
    // code (NMATH_ERR_NULL_POINTER for a null dev or ch, or a record without samples).
    int processChData(QKvz7 *dev, NQChFrameParams *ch, int proc_flags);

signals:
    void frameProcessed(QKvz7 *dev, NQChFrameParams ch1, NQChFrameParams ch2,
                        TKVZ7_FRAME_STATUS status);
};
