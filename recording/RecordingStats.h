#pragma once

#include <QMetaType>
#include <QtGlobal>

// Figures of a running recording for a status bar. Rates are over the last second or so; they are
// negative (not known yet) before the first second has passed.
struct RecordingStats
{
    quint64 framesWritten = 0;   // frames (both channels of every module) in the file
    quint64 framesFlushed = 0;   // of those, frames readers (and a file left by a killed writer) see
    quint64 bytesWritten = 0;    // sample and per-frame bytes written into the file
    quint64 droppedFrames = 0;   // frames the queue could not take, all modules
    quint64 queuedFrames = 0;    // frames waiting in the queue
    qint64 queuedBytes = 0;      // bytes those frames hold in memory
    double framesPerSecond = -1.0;
    double bytesPerSecond = -1.0;
};

Q_DECLARE_METATYPE(RecordingStats)
