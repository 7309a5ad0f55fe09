/*
 * Forwards calls to the private members of a window it holds by reference. It owns and caches
 * nothing, so each call sees the window's current state, and the window must outlive this object.
 * Besides the getters, a few methods run the window's own private steps and do change it.
 */
#pragma once

#include "OscMainWindow.h"
#include "RecordingControl.h"
#include "ReplayControl.h"
#include "ui_OscMainWindow.h"

// Read access for tests to the main window's members (the window declares this class its friend).
class OscMainWindowTestAccess
{
public:
    explicit OscMainWindowTestAccess(OscMainWindow &window) : w(window) {}

    Ui::OscMainWindow *ui() const { return w.ui.get(); }
    QLedIndicator *toolBarLed() const { return w.toolBarLed; }
    NQGraphWgt *timeGraph() const { return w.timeGraph; }
    NQGraphWgt *dinGraph() const { return w.dinGraph; }
    NQGraphWgt *fftGraph() const { return w.fftGraph; }
    const QList<NQGraphWgt *> &graphs() const { return w.graphs; }
    // This is the window's live list, not a copy: closeDevices() empties it, so take what is
    // needed from it first.
    const QList<DevCfgUi *> &devUis() const { return w.devUis; }
    bool acqRunning() const { return w.acqRunning; }
    QProgressDialog *fpgaProgress() const { return w.fpgaProgress; }
    SignalParamsPanel *sigParamsPanel() const { return w.sigParamsPanel; }
    NQxtTableLoggerEngine *logEngine() const { return w.logEngine; }
    RecordingControl *recording() const { return w.recording.get(); }
    ReplayControl *replay() const { return w.replay.get(); }
    // The first analysis lane (the one of the first module) and its thread.
    SignalProcessing &sigProc() const { return w.analysis.lane(0); }
    QThread &sigProcThread() const { return w.analysis.thread(0); }
    AnalysisLanes &analysis() const { return w.analysis; }

    void addDevice(QKvz7 *dev) { w.addDevice(dev); }
    void closeDevices() { w.closeDevices(); }
    void configUiEnable(bool en) { w.configUiEnable(en); }
    void applyFirstStartLayout(const QRect &available) { w.applyFirstStartLayout(available); }
    // Static, so the geometry for a given screen area can be checked without creating a window.
    static QRect firstStartGeometry(const QRect &available)
    {
        return OscMainWindow::firstStartGeometry(available);
    }
    bool firstStart() const { return w.firstStart; }

private:
    // Constness does not pass through a reference, which lets the const getters return modifiable
    // objects.
    OscMainWindow &w;
};
