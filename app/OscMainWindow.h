#pragma once

#include "AcqSession.h"
#include "AnalysisLanes.h"
#include "AppLanguage.h"
#include "AppTheme.h"
#include "DevCfgUi.h"

#include "NQChFrameParams.h"
#include "PendingPlots.h"
#include "QKvz7.h"
#include "SignalProcessing.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QRect>
#include <QMainWindow>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QCloseEvent;
class QEvent;
class QMenu;
class QProgressDialog;
class QSettings;
class NQGraphWgt;
class NQxtTableLoggerEngine;
class QLedIndicator;
class FrameHandOver;
class RecordingControl;
class ReplayControl;
class SignalParamsPanel;
class SpectrumControl;

namespace Ui {
class OscMainWindow;
}

// The main window: owns the form, the graphs, the panels, the log engine, the analysis lanes, the
// acquisition session (which owns the module workers and runs start and stop), and one DevCfgUi
// record per module in use.
//
// The class is implemented in several source files, one per responsibility:
//   OscMainWindow.cpp             construction, shutdown, closeDevices, refresh of the module list
//   OscMainWindowTree.cpp         addDevice and the module tree entry
//   OscMainWindowFirmware.cpp     firmware loading and its progress dialog
//   OscMainWindowDevices.cpp      getDevList (module search and selection)
//   OscMainWindowAcquisition.cpp  the controls into the session's configuration, start/stop
//                                 through the session, frame start, frequencies, errors
//   OscMainWindowDisplay.cpp      graph set-up, frame display, redraw throttling
//   OscMainWindowSettings.cpp     reading and writing the settings store
//   OscMainWindowFirstStart.cpp   the window's size and dock layout when nothing is stored
//   OscMainWindowReplay.cpp       recording the frames of a run, replaying a recording
//   OscMainWindowLanguage.cpp     language and theme: their menus, the stored choice, new texts
// The spectrum graph's choices (window, averaging and holds, units, statistics) are SpectrumControl's.
//
// The order of the slots below is the order of the meta-object and must not change.
class OscMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit OscMainWindow(QWidget *parent = nullptr);
    ~OscMainWindow() override;

    // Organisation, application name, domain and version of the application object; they select
    // the settings store and make the window title. Call before the window is constructed.
    static void setApplicationIdentity();

    // Seam for tests: when set, asks for the firmware file instead of the file dialog.
    // Arguments: parent, caption, initial selection, filter; returns the chosen name or empty.
    using FileChooser =
        std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    static inline FileChooser fpgaFileChooser;

public slots:
    void getDevList();

private slots:
    void on_actionStart_triggered();
    void onFrameRecv(QKvz7 *dev, NQChFrameParams ch1, NQChFrameParams ch2, TKVZ7_FRAME_STATUS status);
    void onError(QString errTitle, int err);
    void onLoadFpgaStart(quint32 size);
    void onLoadFpgaProgr(quint32 done_size, quint32 total_size);
    void onLoadFpgaDone(qint32 err);
    int setDevConfig();
    void configUiEnable(bool en);
    void addDevice(QKvz7 *dev);
    void on_actionStop_triggered();
    void on_actionFrameStart_triggered();
    void on_actionLoadFPGA_triggered();
    void on_actionRefreshDevList_triggered();
    void on_actionSetADC_triggered();
    void on_showCodes_toggled(bool checked);
    void onColorChanged(int row, QColor color);
    void onPlotEnChanged(int row, bool en);
    void onAdcSetChanged();
    void graphUpdate();
    void paramsChanged();
    void on_afcCorrect_toggled(bool checked);
    void on_setAdcFreq_clicked();
    void on_setFrameFreq_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    // First start: sizes the docks once the window is shown (OscMainWindowFirstStart.cpp).
    void showEvent(QShowEvent *event) override;
    // LanguageChange: every text of the window is set again in the new language.
    void changeEvent(QEvent *event) override;

private:
    // Tests reach the members through a class of this name that they define themselves.
    friend class OscMainWindowTestAccess;

private:
    // --- OscMainWindow.cpp ---
    // Releases every module: close, disconnect, clear its plots, delete worker and record;
    // then redraws, clears the tree and the parameters panel. Only while no acquisition runs.
    void closeDevices();
    // Position of dev in devUis, or -1 when it is not (or no longer) in use.
    int devIndex(const QKvz7 *dev) const;
    // Position of the module with this identity in devUis, or -1.
    int devIndex(const NQModuleId &module) const;
    // Stops the analysis lanes after the frames queued to them (releasing their hand-overs first).
    void stopAnalysis();

    // --- OscMainWindowTree.cpp ---
    // Sets every text of a module's tree entry again (language change); values stay.
    void retranslateDevice(DevCfgUi *d);
    // The two fixed colour sets of the module indicators (green is also the indicator's default).
    enum class LedPalette { Green, Red };
    static void setLedPalette(QLedIndicator *led, LedPalette palette);

    // --- OscMainWindowDisplay.cpp ---
    // Builds the three graphs with their ranges, the x-axis links of the time and extra-bit graphs
    // and the central layout; fills timeGraph, dinGraph, fftGraph and graphs. Called once by the
    // constructor, before readSettings() restores the graphs' own settings into them.
    void setupGraphs();
    // Titles and units of the graphs' axes in the current language; the time graph's Y in volts
    // or in ADC codes.
    void setAxisUnits(bool volts);
    // clearPlot(plot) on every graph, no redraw.
    void clearPlots(int plot);
    // Shows one channel record of the module as plot index `plot` (channel index ch = 0 or 1).
    void plotChannel(const NQModuleId &module, int plot, int ch, const NQChFrameParams &rec);
    // Draws what pendingPlots holds (the newest frame of every plot since the last redraw).
    void showPendingPlots();
    // Takes a lane's batch of analysed frames and handles each in order: a frame's module is the
    // one whose identity its records carry (a frame of a module no longer in use is released
    // without being shown); during a replay the frames go to the replay.
    void onFramesReady(FrameHandOver *handOver);
    // Counts, plots and releases one frame of the module at position i (-1: not in use). A thinned
    // frame (sent without samples because the display lagged) is only counted.
    void handleFrame(int i, NQChFrameParams &ch1, NQChFrameParams &ch2,
                     TKVZ7_FRAME_STATUS status, bool thinned);
    // The panel's figures of rec in the row of the module's channel ch.
    void showFigures(const NQModuleId &module, int ch, const NQChFrameParams &rec);
    // A redraw within GraphUpdateDelayMs unless one is scheduled already.
    void scheduleGraphUpdate();
    // Name of a curve in read-outs and cursor boxes: module serial and channel (ch = 0 or 1).
    static QString curveName(const QString &serial, int ch);
    // X extent of the frame a graph last fitted itself to (data units: ms or Hz).
    struct FrameExtent
    {
        double hi = 0.0;
        bool valid = false;
    };
    // Fits g's X axis (and linked's, which shares it) to 0 .. hi on the first frame of a run
    // unless the user has zoomed since the last fit, and whenever the extent of the frame changes
    // (frame size, clock, decimation). Graphs with X auto scale fit themselves and are left alone.
    void followFrame(NQGraphWgt *g, NQGraphWgt *linked, FrameExtent &last, double hi, bool runStart);

    // --- OscMainWindowFirstStart.cpp ---
    // The window's geometry on a first start: about 85 % of the available area, centred.
    static QRect firstStartGeometry(const QRect &available);
    // Size and dock layout on a first start (nothing stored) for a screen of `available` area:
    // graphs taking most of the window, the parameters table with all its columns, the module tree
    // at least half the configuration panel, the log panel shown.
    void applyFirstStartLayout(const QRect &available);
    // The dock sizes of the first start; needs the window's final size, so it runs once shown.
    void sizeFirstStartDocks();
    // First start: widens the configuration panel to the module tree's entries.
    void fitConfigPanelWidth();
    // On a first start, once the first figures are shown: parameters table columns fitted.
    void fitFirstStartColumns();

    // --- OscMainWindowAcquisition.cpp ---
    // The session has stopped (on request, after a failed start, or when its last receive loop
    // ended): the window goes back to idle.
    void onSessionStopped();
    // The crate server could not be reached at a configuration: one box for every module.
    void onServerLost(int err);

    // --- OscMainWindowReplay.cpp ---
    // The recording and replay controls, their actions and their connections.
    void setupRecordingAndReplay();
    // A recording's modules become the sources of the panel and the plots, and back.
    void onReplayOpened(const QList<NQModuleId> &modules);
    void onReplayClosed();
    // An analysed frame while a recording is open: shown when it is one of the replay's.
    void showReplayFrame(NQChFrameParams &ch1, NQChFrameParams &ch2);
    // Whether live acquisition is off because a recording is open.
    bool replayActive() const;

    // --- OscMainWindowSettings.cpp ---
    // Writes every key of the main window (groups MainWindow, AdcCfg, DevCfg<i>, last_devs, log_lvl).
    // A failed write is logged; returns false then, with the store's file in *file.
    bool writeSettings(QString *file = nullptr);
    // Restores groups "MainWindow" and "AdcCfg" into the window and the controls, once the
    // constructor has built the graphs and the panel. Stored values outside a control's range fall
    // back to the default.
    void readSettings();
    // Byte budget of the frames in flight, MiB (key AdcCfg/frames_in_flight_mb): the default, an
    // eighth of the physical memory within [64, 1024], and the range a stored value must lie in.
    static int defaultFrameBudgetMiB();
    static constexpr int MinFrameBudgetMiB = 16;
    static constexpr int MaxFrameBudgetMiB = 1 << 20;
    // Shares the budget out among the workers in use, equally.
    void applyFrameBudget();

    // The stored log level (key log_lvl, default 4; invalid -> 4), read by the constructor before
    // it creates the log engine.
    int readLogLevel() const;
    // Restores the widgets of d for a module that addDevice() is adding at position `pos` in
    // devUis; reads group "DevCfg" followed by min(pos, entry count of last_devs), so that a
    // module takes the settings of the module last used at its position.
    void readDevSettings(int pos, DevCfgUi *d);

    // --- OscMainWindowLanguage.cpp ---
    // The stored language and theme (group "MainWindow", keys "language" and "theme"), applied to
    // the application; called before the form is built, so that it comes out in that language.
    // false when the stored language could not be loaded (the interface stays Russian).
    static bool applyStoredLanguageAndTheme();
    // The menus "Язык / Language" and "Тема" at the end of the "Окна" menu.
    void setupLanguageAndThemeMenus();
    // A choice from those menus: applied at once and stored.
    void chooseLanguage(AppLanguage::Language language);
    void chooseTheme(AppTheme::Theme theme);
    // The graphs take the colours of the application's theme.
    void applyGraphTheme();
    // Texts that the form does not set: window title, progress label, module tree, own menus.
    void retranslateWindow();

    // Members, in this order.
    std::unique_ptr<Ui::OscMainWindow> ui;
    QLedIndicator *toolBarLed = nullptr;
    bool graphUpdatePending = false;
    NQGraphWgt *timeGraph = nullptr;
    NQGraphWgt *fftGraph = nullptr;
    NQGraphWgt *dinGraph = nullptr;
    QList<NQGraphWgt *> graphs;     // TimeGraph, DinGraph, FftGraph; not owned
    QList<DevCfgUi *> devUis;       // owned: deleted by closeDevices; position i = session module i
    bool acqRunning = false;
    QProgressDialog *fpgaProgress = nullptr;
    SignalParamsPanel *sigParamsPanel = nullptr;
    NQxtTableLoggerEngine *logEngine = nullptr;
    AnalysisLanes analysis;         // analysis threads; a module's frames stay on one lane
    QList<FrameHandOver *> handOvers; // one per lane, children of the window: batches to the window
    PendingPlots pendingPlots;      // display data waiting for the next redraw
    AcqSession session;             // the module workers and their acquisition
    FrameExtent timeExtent;         // X extent last fitted on the time and extra-bit graphs
    FrameExtent fftExtent;          // X extent last fitted on the spectrum graph
    bool firstStart = false;        // no window geometry was stored (set by readSettings)
    bool fitColumnsPending = false; // first start: fit the table's columns to the first figures
    bool sizeDocksPending = false;  // first start: size the docks once shown
    // After the session: they close the recording and the replay before the session goes.
    std::unique_ptr<RecordingControl> recording; // "Запись" and its status bar field
    std::unique_ptr<ReplayControl> replay;       // "Открыть запись…" and the replay bar
    QElapsedTimer sinceRedraw;      // since the last redraw (invalid before the first)
    int frameBudgetMiB = 0;         // frames in flight of all modules, MiB (from the settings)
    bool textsReady = false;        // the window is built: a language change may set its texts
    QMenu *languageMenu = nullptr;  // in menu_3; owned by it
    QMenu *themeMenu = nullptr;
    QActionGroup *languageGroup = nullptr; // children of the window
    QActionGroup *themeGroup = nullptr;
    SpectrumControl *spectrumControl = nullptr; // window, averaging, units, statistics; child
};
