#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstdio>

// The progress of a recording on standard output: on a terminal one line redrawn in place (a bar,
// frames, MB/s, time left), otherwise one plain line per call (the caller calls once a second).
// A figure not known yet is shown as "--", never as a number.
class RecorderProgress
{
    Q_DECLARE_TR_FUNCTIONS(RecorderProgress)

public:
    struct Figures
    {
        quint64 frames = 0;          // frames in the recording, every module
        quint64 targetFrames = 0;    // frames the run is to record; 0 = the run is timed
        double fraction = -1.0;      // 0..1 of the run done; negative = not known
        double bytesPerSecond = -1.0;
        double secondsLeft = -1.0;
        quint64 dropped = 0;
    };

    RecorderProgress(std::FILE *out, bool terminal) : out(out), terminal(terminal) {}
    void show(const Figures &f);
    // Ends the redrawn line, so that what follows starts on a line of its own.
    void finish();

    // The texts, apart from the output (the tests of the format use them).
    static QString barLine(const Figures &f, int barWidth);
    static QString plainLine(const Figures &f);
    static QString timeText(double seconds); // "1:02:03", "2:03"; "--" when not known

private:
    static QString rateText(double bytesPerSecond);
    static QString framesText(const Figures &f);

    std::FILE *out;
    bool terminal;
    bool drawn = false;
};
