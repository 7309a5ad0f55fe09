// The thread body of QKvz7: its receive loop and the dispatch of each converted frame.
#include "QKvz7.h"

#include "ChannelSplit.h"

#include <QCoreApplication>

namespace {
constexpr const char *CtxStop = QT_TRANSLATE_NOOP("QKvz7", "Ошибка останова модуля");
} // namespace

void QKvz7::run()
{
    runFrames = 0; // frame numbers count from 0 in every run
    ReceiveLoop loop(module, inFlight, stopRequest, [this] { return procFlags(); }, waits);
    const qint32 err = loop.run([this](const ReceivedFrame &frame) { return dispatchFrame(frame); });

    const qint32 stopRes = KVZ7_Stop(module.get());
    if (err == 0) {
        reportMessage(QxtLogger::InfoLevel, tr("Сбор данных остановлен"));
        if (stopRes != 0)
            reportError(tr(CtxStop), stopRes);
    } else {
        reportError(tr(loop.context()), err);
    }

    // Back to the application's thread, so the owner may delete, reconnect and start us again.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && thread() == QThread::currentThread() && thread() != app->thread())
        moveToThread(app->thread());
}

qint32 QKvz7::dispatchFrame(const ReceivedFrame &frame)
{
    NQChFrameParams rec[2];
    ChannelSplit::stamp(rec, frame, moduleId(), runFrames++);
    qint32 result = 0;
    if (frame.status.Result == 0) {
        const TKVZ7_CONFIG &cfg = frame.cfg.config;
        if (ChannelSplit::testMode(cfg) && ChannelSplit::counterMismatch(frame.words, frame.count))
            result = ErrTestCounter;
        if (inFlight.roomForSamples()) {
            if (!ChannelSplit::fill(rec, frame, inFlight.admit(true, ChannelSplit::frameBytes(cfg))))
                return KVZ7_ERR_OUT_OF_MEMORY; // the frame is lost: say so, rather than go on
        } else {
            ChannelSplit::thin(rec, inFlight.admit(false, sizeof(double)));
            ++skipped;
        }
    }
    emit frameRecvd(rec[0], rec[1], frame.status, frame.procFlags);
    return result;
}
