/*
 * Both worker signals come through queued connections, so frames and errors are appended when the
 * sink's thread runs its event loop, not at the moment of emission.
 */
#include "FrameSink.h"

FrameSink::FrameSink(QKvz7 *dev, bool keepArrays) : keep(keepArrays)
{
    connect(dev, &QKvz7::frameRecvd, this, &FrameSink::onFrame, Qt::QueuedConnection);
    connect(dev, &QKvz7::error, this, &FrameSink::onError, Qt::QueuedConnection);
}

void FrameSink::onFrame(NQChFrameParams ch1, NQChFrameParams ch2, TKVZ7_FRAME_STATUS status,
                        int proc_flags)
{
    frames.append({ch1, ch2, status, proc_flags});
    double sum = 0.0;
    for (int i = 0; i < ch2.size; ++i)
        sum += ch2.data[i];
    // Taken before the arrays may be dropped below, so the mean survives with keepArrays false; an
    // empty record gives 0.0 instead of a division by zero.
    ch2Means.append(ch2.size > 0 ? sum / ch2.size : 0.0);
    if (!keep) {
        Frame &f = frames.last();
        for (NQChFrameParams *r : {&f.ch1, &f.ch2}) {
            r->data.reset();
            r->din.reset();
        }
    }
}

void FrameSink::onError(QString errTitle, int err)
{
    errors.append({errTitle, err});
}

void FrameSink::releaseAll()
{
    for (Frame &f : frames) {
        for (NQChFrameParams *r : {&f.ch1, &f.ch2}) {
            r->data.reset();
            r->din.reset();
        }
    }
}
