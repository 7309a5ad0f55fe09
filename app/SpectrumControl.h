#pragma once

#include "ChannelAveraging.h"
#include "NQChFrameParams.h"
#include "SpectrumUnits.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <span>
#include <utility>
#include <vector>

class NQGraphWgt;
class QAction;
class QActionGroup;
class QMenu;
class QWidget;
class SignalParamsPanel;
class SignalProcessing;

// The spectrum graph's choices and what it draws beyond the frame's own spectrum: the window of
// the analysis, averaging with peak and minimum hold, the unit of the Y axis, and the statistics
// view of the parameters panel. Offers them in a submenu "Спектр" of the "Окна" menu and in the
// spectrum graph's context menu, keeps them in the settings store (group "Spectrum", written at
// every change), and hands window and averaging to every analysis lane (queued: each lives in its
// own thread, where the averages of its modules are computed for every frame in their order).
//
// Plots on the spectrum graph: row r (the channel's plot index) shows the frame's spectrum, or its
// average while averaging is on; plot PeakPlots + r the peak hold, MinPlots + r the minimum hold,
// in a lighter and a darker shade of the row's colour and shown or hidden with the row.
// GUI thread only.
class SpectrumControl : public QObject
{
    Q_OBJECT

public:
    static constexpr int Rows = 16;             // plot indices of the channels
    static constexpr int PeakPlots = Rows;      // first plot of the peak holds
    static constexpr int MinPlots = 2 * Rows;   // first plot of the minimum holds
    static constexpr int GraphPlots = 3 * Rows; // plots the spectrum graph needs

    // window: the main window (owner of the actions, for their shortcuts); windowsMenu: "Окна".
    // Reads the stored choices and hands them to the analysis and the graph.
    SpectrumControl(QWidget *window, QMenu *windowsMenu, NQGraphWgt *fftGraph,
                    const QList<SignalProcessing *> &analysis, SignalParamsPanel *panel);
    ~SpectrumControl() override;

    // --- drawing (called by the window's display code) ---
    // The spectrum of one channel record as row `plot`, with its holds; converted into the unit.
    void plotSpectrum(int plot, const NQChFrameParams &rec);
    // Empties row `plot`'s hold plots (the window clears the row itself).
    void clearHolds(int plot);
    // What plotSpectrum last drew into graph plot `graphPlot` (any of the three kinds), in the unit.
    // The graph shares these values; valid until the next plotSpectrum or clearHolds.
    std::span<const double> drawnCurve(int graphPlot) const;
    // One frame of a channel into the panel's statistics (every frame, drawn or not).
    void addStatistics(const NQChFrameParams &rec);
    // Brings the statistics view up to date (with the window's redraws).
    void refreshViews();

    // --- the choices (the actions call these; so may tests) ---
    int windowType() const { return window; }
    void setWindowType(int type);
    const AveragingConfig &averaging() const { return avg; }
    void setAveraging(const AveragingConfig &config);
    SpectrumUnit unit() const { return spectrumUnit; }
    void setUnit(SpectrumUnit unit);
    // Sets the graph's Y axis title and unit for the chosen unit again (after a language change).
    void applyAxisUnit();
    // Sets every text of the menus and the holds' curve names in the current language.
    void retranslate();
    bool statisticsShown() const;
    void setStatisticsShown(bool on);
    int statisticsFrames() const;
    void setStatisticsFrames(int frames);

    void resetAverages();
    void resetPeakHolds();
    void resetMinHolds();
    void resetStatistics();

    QMenu *menu() const { return spectrumMenu; }

    // Names of the windows in menu order (index = NMATH_WINDOW_* type).
    static QString windowName(int type);

private:
    void buildMenus(QWidget *window, QMenu *windowsMenu);
    // Sets the action's text to tr(source) and keeps source for retranslate().
    QAction *named(QAction *action, const char *source);
    // A submenu of parent titled tr(source), retranslated likewise.
    QMenu *namedMenu(QMenu *parent, const char *source);
    void readSettings();
    void writeSettings() const;
    void syncActions();
    void followRow(int row);
    // Runs f(lane) in every analysis lane's thread, queued behind the frames it holds.
    template<typename F>
    void toLanes(F f) const;
    // Draws values (dB of full scale, or power when isPower) of rec's spectrum in the unit.
    void drawCurve(int graphPlot, const NQChFrameParams &rec, const NQFrameArray &values,
                   bool isPower);

    NQGraphWgt *graph;
    QList<SignalProcessing *> lanes;
    SignalParamsPanel *panel;

    int window = 7;
    AveragingConfig avg;
    SpectrumUnit spectrumUnit = SpectrumUnit::Dbfs;

    QMenu *spectrumMenu = nullptr; // child of the main window
    QActionGroup *windowGroup = nullptr;
    QActionGroup *modeGroup = nullptr;
    QActionGroup *unitGroup = nullptr;
    QAction *peakAction = nullptr;
    QAction *minAction = nullptr;
    QAction *fromAverageAction = nullptr;
    QAction *statsAction = nullptr;
    // The curves drawn, shared with the graph: the record's own spectrum when it is drawn as it
    // is, else one converted copy.
    struct Drawn
    {
        std::shared_ptr<const double[]> values;
        int points = 0;
    };
    QHash<int, Drawn> drawn;
    // Untranslated texts of the actions and submenus built here.
    std::vector<std::pair<QPointer<QAction>, const char *>> sourceTexts;
};
