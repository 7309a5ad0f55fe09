/*
 * Turns a snapshot of a recording's figures into text and prints it to the given stream. show()
 * picks barLine() or plainLine(); both are put together from framesText(), rateText() and
 * timeText(), so the two forms share their wording and units. The text functions are static and
 * hold no state. The one thing remembered between calls is whether a redrawn line is still open,
 * which finish() asks before it ends that line.
 */
#include "RecorderProgress.h"

#include <algorithm>
#include <cmath>

QString RecorderProgress::timeText(double seconds)
{
    // The negated comparison also catches NaN, for which >= is false; the upper limit keeps the
    // cast below inside qint64.
    if (!(seconds >= 0.0) || !std::isfinite(seconds) || seconds > 1e9)
        return QStringLiteral("--");
    // Rounds up, so that 0:00 means nothing is left: 59.2 s becomes 60 and reads 1:00.
    const qint64 s = static_cast<qint64>(std::ceil(seconds));
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (s >= 3600)
        return QString::number(s / 3600) + QLatin1Char(':') + two(s / 60 % 60) + QLatin1Char(':') + two(s % 60);
    return QString::number(s / 60) + QLatin1Char(':') + two(s % 60);
}

QString RecorderProgress::rateText(double bytesPerSecond)
{
    if (!(bytesPerSecond >= 0.0) || !std::isfinite(bytesPerSecond))
        return tr("-- МБ/с");
    return tr("%1 МБ/с").arg(bytesPerSecond / 1e6, 0, 'f', 2);
}

QString RecorderProgress::framesText(const Figures &f)
{
    if (f.targetFrames > 0)
        return tr("%1/%2 кадров").arg(f.frames).arg(f.targetFrames);
    return tr("%1 кадров").arg(f.frames);
}

QString RecorderProgress::barLine(const Figures &f, int barWidth)
{
    QString bar(barWidth, QLatin1Char('.'));
    if (f.fraction >= 0.0) {
        // Cut down, not rounded: at width 30 a fraction of 0.99 gives 29 marks, and only 1.0 fills
        // the bar.
        const int full = static_cast<int>(std::clamp(f.fraction, 0.0, 1.0) * barWidth);
        for (int i = 0; i < full; ++i)
            bar[i] = QLatin1Char('#');
    }
    QString line = QLatin1Char('[') + bar + QStringLiteral("] ") + framesText(f) + QStringLiteral("  ")
                   + rateText(f.bytesPerSecond) + QStringLiteral("  ")
                   + tr("осталось %1").arg(timeText(f.secondsLeft));
    if (f.dropped > 0)
        line += QStringLiteral("  ") + tr("потеряно %1").arg(f.dropped);
    return line;
}

QString RecorderProgress::plainLine(const Figures &f)
{
    return framesText(f) + QStringLiteral(", ") + rateText(f.bytesPerSecond) + QStringLiteral(", ")
           + tr("осталось %1").arg(timeText(f.secondsLeft)) + QStringLiteral(", ")
           + tr("потеряно %1").arg(f.dropped);
}

void RecorderProgress::show(const Figures &f)
{
    if (terminal) {
        // Carriage return, the line, then erase what a longer earlier line left.
        std::fprintf(out, "\r%s\033[K", qPrintable(barLine(f, 30)));
        drawn = true;
    } else {
        std::fprintf(out, "%s\n", qPrintable(plainLine(f)));
    }
    std::fflush(out);
}

void RecorderProgress::finish()
{
    if (terminal && drawn) {
        std::fputc('\n', out);
        std::fflush(out);
    }
    drawn = false;
}
