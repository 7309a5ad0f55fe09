/*
 * Builds the spectrum menu and carries its choices (window, averaging and holds, unit, statistics)
 * to the analysis lanes, the graph and the parameters panel. A menu action calls a setter, which
 * keeps the new value or passes it on, updates the check marks where it has any, and stores all
 * settings. Window and averaging reach the lanes as queued calls, while the unit stays here and is
 * applied when a curve is drawn. Analysed records come in through plotSpectrum(), which draws a
 * channel's curve and its two holds with drawCurve(); the values drawn are kept for drawnCurve().
 * The menus have to exist before the settings are read, because reading ends by setting check
 * marks.
 */
#include "SpectrumControl.h"

#include "FigureStatsTable.h"
#include "FramePool.h"
#include "NQAxisUnit.h"
#include "NQGraphWgt.h"
#include "NQInputRange.h"
#include "SignalParamsPanel.h"
#include "SignalProcessing.h"

#include <QAction>
#include <QActionGroup>
#include <QInputDialog>
#include <QMenu>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// Opened by both readSettings() and writeSettings(); the keys inside it have to match between the
// two as well.
const QString Group = QStringLiteral("Spectrum");

// Holds drawn in a shade of the row's colour, so that each stays recognisable as its channel's.
constexpr int PeakShade = 160; // lighter
// QColor multiplies the HSV value by 1.6 for lighter(160) and divides it by 1.6 for darker(160): a
// row with value 120 gets a maximum curve at 192 and a minimum curve at 75.
constexpr int MinShade = 160;  // darker

// The Y axis of a unit: decibels as they are, the noise density with an SI prefix (мкВ/√Гц).
NQAxisUnit yAxis(SpectrumUnit unit)
{
    NQAxisUnit u;
    u.title = SpectrumControl::tr("Амплитуда");
    u.unit = SpectrumUnits::axisTitle(unit);
    // A prefix makes sense only on a linear quantity, so the three decibel units go without.
    u.siPrefix = unit == SpectrumUnit::VoltsPerRootHz;
    return u;
}


} // namespace

// The empty string for an unknown type doubles as the validity test: readSettings() and
// setWindowType() accept just the types that have a name here. A type added here also needs the
// upper bound of the menu loop in buildMenus() raised, or it could be set but not picked.
QString SpectrumControl::windowName(int type)
{
    switch (type) {
    case 0:
        return tr("Прямоугольное");
    case 1:
        return tr("Ханна");
    case 2:
        return tr("Хэмминга");
    case 3:
        return tr("Блэкмана");
    case 4:
        return tr("Блэкмана–Харриса, 4 члена");
    case 5:
        return tr("С плоской вершиной");
    case 6:
        return tr("Наттолла, 4 члена");
    case 7:
        return tr("Блэкмана–Харриса, 7 членов");
    default:
        return QString();
    }
}

SpectrumControl::SpectrumControl(QWidget *window, QMenu *windowsMenu, NQGraphWgt *fftGraph,
                                 const QList<SignalProcessing *> &analysis,
                                 SignalParamsPanel *paramsPanel)
    : QObject(window), graph(fftGraph), lanes(analysis), panel(paramsPanel)
{
    // The order matters: readSettings() finishes with syncActions(), which uses the action groups
    // and check actions that buildMenus() creates.
    buildMenus(window, windowsMenu);
    readSettings();
    // The holds are not labelled: their peaks sit on or beside the spectrum's own label.
    for (int row = 0; row < Rows; ++row) {
        graph->setPlotPeakMarked(PeakPlots + row, false);
        graph->setPlotPeakMarked(MinPlots + row, false);
    }
    // Colours and enables of the rows carry over to their holds.
    connect(panel, &SignalParamsPanel::colorChanged, this, [this](int row, QColor) {
        // The hold colours are derived from the row's colour, not shared with it, so they have to
        // be computed again after each change.
        followRow(row);
        graph->graphUpdate();
    });
    connect(panel, &SignalParamsPanel::plotEnChanged, this, [this](int row, bool) {
        followRow(row);
        graph->graphUpdate();
    });
}

SpectrumControl::~SpectrumControl() = default;

// Runs f(lane) in the thread each lane lives in and returns without waiting. Calls to one lane run
// in the order they were queued, so a reset queued after a new configuration finds that
// configuration in place. Since f runs later and perhaps in another thread, it must capture plain
// values, never this or a reference to a local. A call still pending when its lane is destroyed is
// dropped by Qt.
template<typename F>
void SpectrumControl::toLanes(F f) const
{
    for (SignalProcessing *lane : lanes)
        QMetaObject::invokeMethod(lane, [lane, f] { f(lane); }, Qt::QueuedConnection);
}

// The widget parameter window hides the member of the same name, which holds the FFT window type;
// the lambdas below that capture window get the widget, as parent for their dialogs.
void SpectrumControl::buildMenus(QWidget *window, QMenu *windowsMenu)
{
    spectrumMenu = new QMenu(window);
    named(spectrumMenu->menuAction(), QT_TR_NOOP("Спектр"));
    spectrumMenu->setObjectName(QStringLiteral("menuSpectrum"));

    QMenu *windows = namedMenu(spectrumMenu, QT_TR_NOOP("Окно спектра"));
    windows->setObjectName(QStringLiteral("menuSpectrumWindow"));
    // A QActionGroup is exclusive by default, so at most one of its actions is checked.
    windowGroup = new QActionGroup(this);
    for (int type = 0; type <= 7; ++type) {
        QAction *a = windows->addAction(windowName(type));
        a->setObjectName(QStringLiteral("actionWindow%1").arg(type));
        a->setCheckable(true);
        // The type travels with the action: syncActions() compares it to find the one to check,
        // and retranslate() looks the name up by it. That is why these actions are not registered
        // through named().
        a->setData(type);
        windowGroup->addAction(a);
        // Connected to triggered, here and for the other checkable actions, because setChecked()
        // does not emit it: syncActions() can set the marks without running the setters again.
        connect(a, &QAction::triggered, this, [this, type] { setWindowType(type); });
    }

    QMenu *averaging = namedMenu(spectrumMenu, QT_TR_NOOP("Усреднение"));
    averaging->setObjectName(QStringLiteral("menuAveraging"));
    modeGroup = new QActionGroup(this);
    const std::pair<AveragingMode, const char *> modes[] = {
        {AveragingMode::Off, QT_TR_NOOP("Без усреднения")},
        {AveragingMode::Linear, QT_TR_NOOP("Линейное по N кадрам")},
        {AveragingMode::Exponential, QT_TR_NOOP("Экспоненциальное")}};
    for (const auto &[mode, text] : modes) {
        QAction *a = named(averaging->addAction(QString()), text);
        a->setObjectName(QStringLiteral("actionAveraging%1").arg(int(mode)));
        a->setCheckable(true);
        a->setData(int(mode));
        modeGroup->addAction(a);
        // Starts from the configuration in force at the time of the click, so the other fields
        // keep their values. The mode is captured as a copy because the modes array is gone once
        // this method returns.
        connect(a, &QAction::triggered, this, [this, mode = mode] {
            AveragingConfig c = avg;
            c.mode = mode;
            setAveraging(c);
        });
    }
    averaging->addSeparator();
    QAction *length = named(averaging->addAction(QString()), QT_TR_NOOP("Число кадров…"));
    length->setObjectName(QStringLiteral("actionAveragingLength"));
    connect(length, &QAction::triggered, this, [this, window] {
        bool ok = false;
        // The limits 1 to 10000 are repeated in readSettings() and setAveraging(); all three have
        // to change together. A cancelled dialog leaves ok false and the configuration untouched.
        const int n = QInputDialog::getInt(window, tr("Усреднение"), tr("Кадров в среднем:"),
                                           avg.length, 1, 10000, 1, &ok);
        if (ok) {
            AveragingConfig c = avg;
            c.length = n;
            setAveraging(c);
        }
    });
    QAction *weight = named(averaging->addAction(QString()), QT_TR_NOOP("Вес нового кадра…"));
    weight->setObjectName(QStringLiteral("actionAveragingWeight"));
    connect(weight, &QAction::triggered, this, [this, window] {
        bool ok = false;
        // The lower limit is 1e-6, the smallest step six decimals can show, and not 0, since
        // setAveraging() takes only weights above zero.
        const double w = QInputDialog::getDouble(window, tr("Усреднение"),
                                                 tr("Вес нового кадра (0…1):"), avg.weight, 1e-6,
                                                 1.0, 6, &ok);
        if (ok) {
            AveragingConfig c = avg;
            c.weight = w;
            setAveraging(c);
        }
    });
    averaging->addSeparator();
    fromAverageAction = named(averaging->addAction(QString()), QT_TR_NOOP("Параметры по усреднённому спектру"));
    fromAverageAction->setObjectName(QStringLiteral("actionFiguresFromAverage"));
    fromAverageAction->setCheckable(true);
    connect(fromAverageAction, &QAction::triggered, this, [this](bool on) {
        AveragingConfig c = avg;
        c.figuresFromAverage = on;
        setAveraging(c);
    });
    QAction *resetAvg = named(averaging->addAction(QString()), QT_TR_NOOP("Сбросить усреднение"));
    resetAvg->setObjectName(QStringLiteral("actionResetAverage"));
    resetAvg->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    connect(resetAvg, &QAction::triggered, this, &SpectrumControl::resetAverages);

    peakAction = named(spectrumMenu->addAction(QString()), QT_TR_NOOP("Удержание максимума"));
    peakAction->setObjectName(QStringLiteral("actionPeakHold"));
    peakAction->setCheckable(true);
    connect(peakAction, &QAction::triggered, this, [this](bool on) {
        AveragingConfig c = avg;
        c.peakHold = on;
        setAveraging(c);
    });
    QAction *resetPeak = named(spectrumMenu->addAction(QString()), QT_TR_NOOP("Сбросить максимум"));
    resetPeak->setObjectName(QStringLiteral("actionResetPeakHold"));
    resetPeak->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    connect(resetPeak, &QAction::triggered, this, &SpectrumControl::resetPeakHolds);
    minAction = named(spectrumMenu->addAction(QString()), QT_TR_NOOP("Удержание минимума"));
    minAction->setObjectName(QStringLiteral("actionMinHold"));
    minAction->setCheckable(true);
    connect(minAction, &QAction::triggered, this, [this](bool on) {
        AveragingConfig c = avg;
        c.minHold = on;
        setAveraging(c);
    });
    QAction *resetMin = named(spectrumMenu->addAction(QString()), QT_TR_NOOP("Сбросить минимум"));
    resetMin->setObjectName(QStringLiteral("actionResetMinHold"));
    resetMin->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    connect(resetMin, &QAction::triggered, this, &SpectrumControl::resetMinHolds);

    QMenu *units = namedMenu(spectrumMenu, QT_TR_NOOP("Единицы спектра"));
    units->setObjectName(QStringLiteral("menuSpectrumUnits"));
    unitGroup = new QActionGroup(this);
    for (SpectrumUnit u : {SpectrumUnit::Dbfs, SpectrumUnit::Dbv, SpectrumUnit::Dbm50,
                           SpectrumUnit::VoltsPerRootHz}) {
        // As with the windows, the title comes from a lookup by the stored number and not from a
        // source text, so retranslate() handles this group separately.
        QAction *a = units->addAction(SpectrumUnits::axisTitle(u));
        a->setObjectName(QStringLiteral("actionUnit%1").arg(int(u)));
        a->setCheckable(true);
        a->setData(int(u));
        unitGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, u] { setUnit(u); });
    }

    spectrumMenu->addSeparator();
    statsAction = named(spectrumMenu->addAction(QString()), QT_TR_NOOP("Статистика параметров"));
    statsAction->setObjectName(QStringLiteral("actionShowStatistics"));
    statsAction->setCheckable(true);
    statsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    connect(statsAction, &QAction::triggered, this, &SpectrumControl::setStatisticsShown);
    QAction *statsFrames = named(spectrumMenu->addAction(QString()), QT_TR_NOOP("Кадров в статистике…"));
    statsFrames->setObjectName(QStringLiteral("actionStatisticsFrames"));
    connect(statsFrames, &QAction::triggered, this, [this, window] {
        bool ok = false;
        const int n = QInputDialog::getInt(
            window, tr("Статистика параметров"),
            tr("Последних кадров (0 — все с последнего сброса):"), statisticsFrames(), 0, 1000000,
            1, &ok);
        if (ok)
            setStatisticsFrames(n);
    });
    QAction *resetStats = named(spectrumMenu->addAction(QString()), QT_TR_NOOP("Сбросить статистику"));
    resetStats->setObjectName(QStringLiteral("actionResetStatistics"));
    resetStats->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+X")));
    connect(resetStats, &QAction::triggered, this, &SpectrumControl::resetStatistics);

    windowsMenu->addSeparator();
    windowsMenu->addMenu(spectrumMenu);
    // Shortcuts work while the menus are closed.
    const QList<QAction *> withKeys{resetAvg, resetPeak, resetMin, statsAction, resetStats};
    window->addActions(withKeys);
    // The graph's own menu offers what concerns the spectrum drawn.
    graph->setExtraMenuActions({windows->menuAction(), averaging->menuAction(), peakAction,
                                resetPeak, minAction, resetMin, units->menuAction()});
}

// Sets the text in the current language and remembers the untranslated source, from which
// retranslate() can make the text again in another language. Callers pass literals marked with
// QT_TR_NOOP, which live as long as the program and are found by the translation tools.
QAction *SpectrumControl::named(QAction *action, const char *source)
{
    action->setText(tr(source));
    sourceTexts.emplace_back(action, source);
    return action;
}

QMenu *SpectrumControl::namedMenu(QMenu *parent, const char *source)
{
    // Created without a title: a QMenu's title is the text of its menuAction(), so named() sets it
    // and registers the menu like any other action.
    QMenu *menu = parent->addMenu(QString());
    named(menu->menuAction(), source);
    return menu;
}

// Renews the texts from their three origins: registered source texts, window names and unit
// titles. The rows are followed again at the end because the names of the hold curves contain
// translated suffixes.
void SpectrumControl::retranslate()
{
    for (const auto &[action, source] : sourceTexts) {
        if (action)
            action->setText(tr(source));
    }
    for (QAction *a : windowGroup->actions())
        a->setText(windowName(a->data().toInt()));
    for (QAction *a : unitGroup->actions())
        a->setText(SpectrumUnits::axisTitle(SpectrumUnit(a->data().toInt())));
    for (int row = 0; row < Rows; ++row)
        followRow(row);
}

// Takes each stored value only if it converts and lies in its range, otherwise the default. An
// unfit number is not moved to the nearest limit: 20000 averaging frames read as 8, whereas
// setAveraging() would clamp them to 10000.
void SpectrumControl::readSettings()
{
    QSettings s;
    s.beginGroup(Group);
    bool ok = false;
    const int type = s.value(QStringLiteral("fft_window"), 7).toInt(&ok);
    // The name lookup rejects numbers outside 0 to 7; a stored 9 has no name and gives 7.
    window = ok && !SpectrumControl::windowName(type).isEmpty() ? type : 7;
    const int mode = s.value(QStringLiteral("averaging_mode"), 0).toInt(&ok);
    avg.mode = ok && mode >= 0 && mode <= 2 ? AveragingMode(mode) : AveragingMode::Off;
    const int length = s.value(QStringLiteral("averaging_frames"), 8).toInt(&ok);
    avg.length = ok && length >= 1 && length <= 10000 ? length : 8;
    const double weight = s.value(QStringLiteral("averaging_weight"), 0.125).toDouble(&ok);
    avg.weight = ok && weight > 0.0 && weight <= 1.0 ? weight : 0.125;
    avg.peakHold = s.value(QStringLiteral("peak_hold"), false).toBool();
    avg.minHold = s.value(QStringLiteral("min_hold"), false).toBool();
    avg.figuresFromAverage = s.value(QStringLiteral("figures_from_average"), false).toBool();
    const int unitIndex = s.value(QStringLiteral("spectrum_unit"), 0).toInt(&ok);
    spectrumUnit = ok && unitIndex >= 0 && unitIndex <= 3 ? SpectrumUnit(unitIndex) : SpectrumUnit::Dbfs;
    const int statsFrames = s.value(QStringLiteral("stats_frames"), 0).toInt(&ok);
    // Statistics settings go straight to the panel, as the setters of this class would also write
    // the settings back.
    panel->statistics()->setWindow(ok && statsFrames >= 0 ? statsFrames : 0);
    panel->setStatisticsShown(s.value(QStringLiteral("stats_shown"), false).toBool());
    s.endGroup();

    // Local copies, so that the queued lambda does not touch the members from a lane's thread.
    const int w = window;
    const AveragingConfig c = avg;
    toLanes([w, c](SignalProcessing *a) {
        a->setWindowType(w);
        a->setAveraging(c);
    });
    graph->setYAxisUnit(yAxis(spectrumUnit));
    syncActions();
}

// Writes the complete set on every call, so a setter need not know which key belongs to it. Modes
// and units are stored as their enum numbers; renumbering the enums would change the meaning of
// settings already saved.
void SpectrumControl::writeSettings() const
{
    QSettings s;
    s.beginGroup(Group);
    s.setValue(QStringLiteral("fft_window"), window);
    s.setValue(QStringLiteral("averaging_mode"), int(avg.mode));
    s.setValue(QStringLiteral("averaging_frames"), avg.length);
    s.setValue(QStringLiteral("averaging_weight"), avg.weight);
    s.setValue(QStringLiteral("peak_hold"), avg.peakHold);
    s.setValue(QStringLiteral("min_hold"), avg.minHold);
    s.setValue(QStringLiteral("figures_from_average"), avg.figuresFromAverage);
    s.setValue(QStringLiteral("spectrum_unit"), int(spectrumUnit));
    s.setValue(QStringLiteral("stats_frames"), panel->statistics()->window());
    s.setValue(QStringLiteral("stats_shown"), panel->statisticsShown());
    s.endGroup();
}

// Makes the check marks follow the state, whichever way it was changed: by the menu, by a direct
// call of a setter or by the settings read at the start.
void SpectrumControl::syncActions()
{
    for (QAction *a : windowGroup->actions())
        a->setChecked(a->data().toInt() == window);
    for (QAction *a : modeGroup->actions())
        a->setChecked(a->data().toInt() == int(avg.mode));
    for (QAction *a : unitGroup->actions())
        a->setChecked(a->data().toInt() == int(spectrumUnit));
    peakAction->setChecked(avg.peakHold);
    minAction->setChecked(avg.minHold);
    fromAverageAction->setChecked(avg.figuresFromAverage);
    statsAction->setChecked(panel->statisticsShown());
}

// An unknown type or the one already in force is ignored, which spares the lanes a needless call
// and the settings a write.
void SpectrumControl::setWindowType(int type)
{
    if (windowName(type).isEmpty() || type == window)
        return;
    window = type;
    toLanes([type](SignalProcessing *a) { a->setWindowType(type); });
    syncActions();
    writeSettings();
}

void SpectrumControl::setAveraging(const AveragingConfig &config)
{
    AveragingConfig c = config;
    c.length = std::clamp(c.length, 1, 10000);
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // too. The weight then stays as it was; the length above is clamped instead.
    if (!(c.weight > 0.0 && c.weight <= 1.0))
        c.weight = avg.weight;
    // Has to be worked out before avg is overwritten. Either hold going off clears both hold
    // curves of each row: with the maximum switched off and the minimum still on, the minimum
    // curve comes back when plotSpectrum() draws the next record.
    const bool holdsOff = (avg.peakHold && !c.peakHold) || (avg.minHold && !c.minHold);
    avg = c;
    toLanes([c](SignalProcessing *a) { a->setAveraging(c); });
    if (holdsOff) {
        // A hold switched off leaves the graph at once, not with the next frame.
        for (int r = 0; r < Rows; ++r)
            clearHolds(r);
        graph->graphUpdate();
    }
    syncActions();
    writeSettings();
}

// The lanes are not told: their results do not depend on the unit, and drawCurve() converts them.
// Curves take the new unit when plotSpectrum() next draws them.
void SpectrumControl::setUnit(SpectrumUnit unit)
{
    if (unit == spectrumUnit)
        return;
    spectrumUnit = unit;
    graph->setYAxisUnit(yAxis(unit));
    // The values change scale with the unit: the Y axis follows them from the next redraw.
    graph->setYAutoScale(true);
    syncActions();
    writeSettings();
}

// Sets the axis even when the unit has not changed, which setUnit() would skip, and leaves the
// scaling and the stored settings alone. The title is translated anew on each call.
void SpectrumControl::applyAxisUnit()
{
    graph->setYAxisUnit(yAxis(spectrumUnit));
}

bool SpectrumControl::statisticsShown() const
{
    return panel->statisticsShown();
}

void SpectrumControl::setStatisticsShown(bool on)
{
    panel->setStatisticsShown(on);
    syncActions();
    writeSettings();
}

// The panel's table is the only holder of this number; writeSettings() reads it from there as
// well.
int SpectrumControl::statisticsFrames() const
{
    return panel->statistics()->window();
}

// Zero means all frames since the last reset, and a negative count is taken as zero.
void SpectrumControl::setStatisticsFrames(int frames)
{
    panel->statistics()->setWindow(std::max(0, frames));
    writeSettings();
}

// Queued like the configuration, so a lane finishes what it is doing before it resets. The two
// hold resets below work the same way.
void SpectrumControl::resetAverages()
{
    toLanes([](SignalProcessing *a) { a->resetAverages(); });
}

void SpectrumControl::resetPeakHolds()
{
    toLanes([](SignalProcessing *a) { a->resetPeakHolds(); });
}

void SpectrumControl::resetMinHolds()
{
    toLanes([](SignalProcessing *a) { a->resetMinHolds(); });
}

// A direct call, unlike the resets above: the statistics belong to the panel and not to the lanes.
void SpectrumControl::resetStatistics()
{
    panel->statistics()->resetStatistics();
}

// Copies colour, enable and name of a channel's curve to its two holds, so they are shown and
// hidden together with it. Does not redraw; the signal handlers call graphUpdate() afterwards.
void SpectrumControl::followRow(int row)
{
    if (row < 0 || row >= Rows)
        return;
    const QColor c = graph->plotColor(row);
    const bool on = graph->plotIsEnabled(row);
    graph->setPlotColor(PeakPlots + row, c.lighter(PeakShade));
    graph->setPlotColor(MinPlots + row, c.darker(MinShade));
    graph->plotEnable(PeakPlots + row, on);
    graph->plotEnable(MinPlots + row, on);
    // Named after their channel's curve in the read-outs.
    const QString name = graph->plotName(row);
    // A row without a name gives holds without one, rather than a bare suffix.
    graph->setPlotName(PeakPlots + row, name.isEmpty() ? QString() : name + tr(", макс."));
    graph->setPlotName(MinPlots + row, name.isEmpty() ? QString() : name + tr(", мин."));
}

// Replaces one curve of the graph, converted to the chosen unit. With isPower the values are
// powers in sample units squared, as in the averages and holds; without it they are decibels
// relative to a full-scale sine. When there is nothing to draw or the conversion fails, the plot
// stays empty, as it was cleared first.
void SpectrumControl::drawCurve(int graphPlot, const NQChFrameParams &rec,
                                const NQFrameArray &values, bool isPower)
{
    // The curve drawn before goes first, so that a converted copy is never held twice.
    drawn.remove(graphPlot);
    graph->clearPlot(graphPlot);
    const int points = rec.spectrum_size;
    // The frame's own spectrum in dBFS is drawn as it is (shared, not copied); everything else
    // needs the full scale.
    const bool asIs = spectrumUnit == SpectrumUnit::Dbfs && !isPower;
    // The full scale is a divisor below, so a converted curve needs it above zero; the negated
    // test also refuses NaN. A spectrum drawn as it is does without it.
    if (!values || points < 1 || values.count() < points || (!asIs && !(rec.full_scale > 0.0)))
        return;
    if (asIs) {
        Drawn &d = drawn[graphPlot];
        d.values = values.storage();
        d.points = points;
        graph->plotData(graphPlot, d.values, points, rec.df, 0.0);
        return;
    }
    // From the frame pool: the next frame's copy finds the pages of this one resident.
    const std::shared_ptr<double[]> copy = FramePool::instance().allocate<double>(points);
    if (!copy)
        return;
    const std::span<double> out(copy.get(), std::size_t(points));
    std::copy(values.get(), values.get() + points, out.begin());
    // Power in volts squared: the record's dB are relative to full scale / sqrt 2 (in the unit of
    // the samples), its power in the unit of the samples squared.
    const double fsVolts = rec.full_scale_v > 0.0 ? rec.full_scale_v : nqRangeFullScale(rec.range);
    // A sine of amplitude A has the mean square A²/2, and 0 dB stands for a sine of full scale.
    // With 2 V full scale the reference is 2 V², so a value of -20 dB becomes 2 · 0.01 = 0.02 V².
    const double fsRmsPower = fsVolts * fsVolts / 2.0;
    const double voltsPerUnit = fsVolts / rec.full_scale;
    if (spectrumUnit == SpectrumUnit::Dbfs && isPower) {
        // The same reference in sample units: with a full scale of 1000 it is 500000, so a power
        // of 500000 gives 0 dB and one of 5000 gives -20 dB.
        const double ref = rec.full_scale * rec.full_scale / 2.0;
        for (double &v : out)
            v = 10.0 * std::log10(v / ref);
    } else if (spectrumUnit != SpectrumUnit::Dbfs) {
        // Both kinds of input end up in volts squared here, so one conversion serves the spectrum,
        // the averages and the holds. The factor is squared because it applies to a power: 2 V
        // over 1000 units is 0.002 V per unit, and a power of 500000 gives 2 V².
        for (double &v : out)
            v = isPower ? v * voltsPerUnit * voltsPerUnit : fsRmsPower * std::pow(10.0, v / 10.0);
        SpectrumScale scale;
        scale.fullScale = fsVolts;
        // The values are in volts already, so one unit is one volt; passing voltsPerUnit again
        // would scale them twice.
        scale.voltsPerUnit = 1.0;
        scale.df = rec.df;
        scale.enbwBins = rec.enbw_bins;
        scale.samples = rec.size;
        // Converts in place: the same span is input and output.
        if (!SpectrumUnits::fromPower(out, spectrumUnit, scale, out))
            return;
    }
    Drawn &d = drawn[graphPlot];
    // Only ownership moves; the buffer itself stays where it is.
    d.values = std::move(copy);
    d.points = points;
    graph->plotData(graphPlot, d.values, points, rec.df, 0.0);
}

// Draws the average in place of the frame's own spectrum when the record has one. Hold arrays may
// be absent from the record: drawCurve() then just clears their plots, so no separate check is
// needed.
void SpectrumControl::plotSpectrum(int plot, const NQChFrameParams &rec)
{
    if (plot < 0 || plot >= Rows)
        return;
    if (rec.spectrum_avg)
        drawCurve(plot, rec, rec.spectrum_avg, true);
    else
        drawCurve(plot, rec, rec.spectrum, false);
    // Done for each record, so the holds also pick up a name, colour or enable of the row that
    // changed without a signal.
    followRow(plot);
    drawCurve(PeakPlots + plot, rec, rec.spectrum_peak, true);
    drawCurve(MinPlots + plot, rec, rec.spectrum_min, true);
}

// Removes both the remembered values and the plots, so that drawnCurve() does not report a curve
// the graph no longer shows. The channel's own curve stays, and redrawing is left to the caller.
void SpectrumControl::clearHolds(int plot)
{
    if (plot < 0 || plot >= Rows)
        return;
    for (int p : {PeakPlots + plot, MinPlots + plot}) {
        drawn.remove(p);
        graph->clearPlot(p);
    }
}

// Returns a view of the values in the unit they were drawn in, empty if the plot has no curve. It
// owns nothing: use it before the plot is drawn again or cleared, and do not store it.
std::span<const double> SpectrumControl::drawnCurve(int graphPlot) const
{
    const auto it = drawn.constFind(graphPlot);
    if (it == drawn.cend())
        return {};
    return {it->values.get(), std::size_t(it->points)};
}

void SpectrumControl::addStatistics(const NQChFrameParams &rec)
{
    panel->addStatistics(rec);
}

// Refreshes the table only while it is shown; addStatistics() passes records on regardless, so
// this check decides about display and not about what is counted.
void SpectrumControl::refreshViews()
{
    if (panel->statisticsShown())
        panel->statistics()->refresh();
}
