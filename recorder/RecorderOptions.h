#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>

// What the command line of kvz7-record asks for. A value not given is empty (std::nullopt): the
// window's settings store (with --settings) or the recorder's defaults fill it in.
struct RecorderOptions
{
    QString outPath;
    QStringList modules;        // serials; empty = every KVZ7 found
    quint64 frames = 0;         // frames of each module; 0 = by duration
    double durationS = 0.0;     // seconds; used when frames is 0
    std::optional<int> frameSize;
    std::optional<int> adcFreqDiv;   // clock divider 1..10 and decimation 1..256 that give --adc-freq
    std::optional<int> adcDcm;
    std::optional<int> frameFreqDiv; // divider of the 1 MHz frame clock that gives --frame-freq
    std::optional<int> syncMode;     // 0 software, 7 periodic, 8 continuous
    bool useSettings = false;
};

// Parses the command line. Outcomes: Run (options filled in), Exit (--help or --version printed,
// exit code 0) or Error (text for stderr, exit code 2).
class RecorderCommandLine
{
    Q_DECLARE_TR_FUNCTIONS(RecorderCommandLine)

public:
    enum Outcome { Run, Exit, Error };

    Outcome parse(const QStringList &arguments);
    const RecorderOptions &options() const { return opts; }
    QString errorText() const { return error; }

    // The 10 MHz ADC clock and the 1 MHz frame clock of the module.
    static constexpr double AdcClockHz = 10e6;
    static constexpr double FrameClockHz = 1e6;
    static constexpr int MaxAdcFreqDiv = 10;
    static constexpr int MaxAdcDcm = 256;
    static constexpr int MaxFrameFreqDiv = 2000000000;

    // Clock divider and decimation whose product divides the ADC clock down to hz exactly (the
    // divider as large as it goes, the rest by decimation); false when no pair gives hz.
    static bool adcDividers(double hz, int *div, int *dcm);
    // Divider of the frame clock that gives hz exactly; false when none does.
    static bool frameDivider(double hz, int *div);

private:
    RecorderOptions opts;
    QString error;
};
