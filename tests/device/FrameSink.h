#pragma once

#include "QKvz7.h"

#include <QList>
#include <QObject>

// Receives a worker's frames in the test thread (queued, as the analysis would) and keeps them.
// With keepArrays false the sample arrays are let go on arrival, as the display does.
class FrameSink : public QObject
{
    Q_OBJECT

public:
    struct Frame
    {
        NQChFrameParams ch1;
        NQChFrameParams ch2;
        TKVZ7_FRAME_STATUS status;
        int procFlags;
    };

    explicit FrameSink(QKvz7 *dev, bool keepArrays = true);

    QList<Frame> frames;
    QList<QPair<QString, int>> errors;
    // Mean of the second channel's samples of every frame (0 without samples).
    QList<double> ch2Means;

    // Lets go of every kept array.
    void releaseAll();

public slots:
    void onFrame(NQChFrameParams ch1, NQChFrameParams ch2, TKVZ7_FRAME_STATUS status, int proc_flags);
    void onError(QString errTitle, int err);

private:
    bool keep;
};
