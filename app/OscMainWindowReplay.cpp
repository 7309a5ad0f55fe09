// Recording the frames of a run (RecordingControl) and replaying a recording (ReplayControl): the
// window's side — the modules of a recording as the sources of the panel and the plots, live
// acquisition off while a recording is open.
#include "OscMainWindow.h"
#include "ui_OscMainWindow.h"

#include "FrameHandOver.h"
#include "NQGraphWgt.h"
#include "RecordingControl.h"
#include "ReplayControl.h"
#include "SignalParamsPanel.h"

void OscMainWindow::setupRecordingAndReplay()
{
    recording = std::make_unique<RecordingControl>(this, session, ui->menu, ui->toolBar);
    replay = std::make_unique<ReplayControl>(this, ui->menu);
    // The replayed frames take the road of the live ones: the same analysis, then onFramesReady;
    // all on one lane, so that they stay in the recorded order.
    connect(replay.get(), &ReplayControl::toAnalysis, &analysis.lane(0), &SignalProcessing::analyseFrame);
    connect(replay.get(), &ReplayControl::opened, this, &OscMainWindow::onReplayOpened);
    connect(replay.get(), &ReplayControl::closed, this, &OscMainWindow::onReplayClosed);
    connect(&session, &AcqSession::started, replay.get(), [this] { replay->setAvailable(false); });
    connect(&session, &AcqSession::stopped, replay.get(), [this] { replay->setAvailable(true); });
}

bool OscMainWindow::replayActive() const
{
    return replay && replay->isOpen();
}

void OscMainWindow::onReplayOpened(const QList<NQModuleId> &modules)
{
    // The replay checks every frame against what it asked for, so each keeps its arrays.
    for (FrameHandOver *h : std::as_const(handOvers))
        h->setKeepEveryFrame(true);
    for (int p = 0; p < timeGraph->maxPlotCount(); ++p)
        clearPlots(p);
    sigParamsPanel->clear();
    for (const NQModuleId &m : modules)
        sigParamsPanel->addModule(m);
    for (QAction *a : {ui->actionStart, ui->actionLoadFPGA, ui->actionRefreshDevList, ui->actionSetADC})
        a->setEnabled(false);
    recording->setAvailable(false);
    graphUpdate();
}

void OscMainWindow::onReplayClosed()
{
    for (FrameHandOver *h : std::as_const(handOvers))
        h->setKeepEveryFrame(false);
    for (int p = 0; p < timeGraph->maxPlotCount(); ++p)
        clearPlots(p);
    sigParamsPanel->clear();
    for (const DevCfgUi *d : std::as_const(devUis))
        sigParamsPanel->addModule(d->dev->moduleId());
    ui->actionStart->setEnabled(!devUis.isEmpty());
    ui->actionLoadFPGA->setEnabled(!devUis.isEmpty());
    ui->actionRefreshDevList->setEnabled(true);
    ui->actionSetADC->setEnabled(true);
    recording->setAvailable(true);
    graphUpdate();
}

void OscMainWindow::showReplayFrame(NQChFrameParams &ch1, NQChFrameParams &ch2)
{
    const int i = replay->moduleIndex(ch1.module);
    if (i >= 0 && replay->takeAnalysed(ch1, ch2)) {
        pendingPlots.add(ch1.module, 2 * i, 0, ch1);
        pendingPlots.add(ch1.module, 2 * i + 1, 1, ch2);
        scheduleGraphUpdate();
        TKVZ7_FRAME_STATUS status{};
        status.Result = static_cast<quint8>(ch1.frame_result);
        status.Flags = static_cast<quint16>(ch1.frame_flags);
        sigParamsPanel->countFrame(ch1.module, status);
    }
    for (NQChFrameParams *rec : {&ch1, &ch2}) {
        rec->data.reset();
        rec->spectrum.reset();
        rec->din.reset();
    }
}
