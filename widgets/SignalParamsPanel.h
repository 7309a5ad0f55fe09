#pragma once

#include "NQChFrameParams.h"
#include "kvz7api.h"

#include <QByteArray>
#include <QColor>
#include <QDockWidget>
#include <QList>
#include <QLocale>
#include <QStringList>

class FigureStatsTable;
class NQTableWidget;
class QStackedWidget;
class QKvz7;
class QTableWidgetItem;

// The dock panel "Параметры сигналов": per module in use two table rows (one per channel) with the
// figures of the channel's last analysed frame, the colour of its plots, a check box showing or
// hiding them, and per-module counters of frames and of three kinds of frame events.
//
// The module at position k (in the order of adding since the last clear) owns rows 2k and 2k + 1.
// Modules are told apart by their identity (NQModuleId), shown as serial, ", Слот ", slot; calls for
// a module that was not added, or for a channel other than 0 and 1, change nothing. The panel knows
// modules only by identity: the calls taking a QKvz7 are adapters that read the worker's identity.
//
// Figures: a figure whose validity says it does not hold shows "—" with the reason in the cell's
// tool tip; a clipped channel's row is marked (reddish background, tool tip on its channel cell).
// Numbers use the locale's decimal separator without digit grouping; the frequency carries its unit
// with an SI prefix (Гц, кГц, МГц) and 7 significant digits, the other units are in the headers.
// DC and AC RMS show the resolution of the record's range: in volts, down to a tenth of the code
// step (full_scale_v / 13000 codes), in ADC codes 2 decimals.
// Copying the table (Ctrl+C) puts a header row first and plain numbers in base units (Гц) that a
// spreadsheet of the same locale parses; a figure that does not hold copies as an empty field.
// A second view, shown in place of the values (setStatisticsShown), holds the statistics of every
// figure over frames (FigureStatsTable), fed by addStatistics for every frame.
// GUI thread only.
class SignalParamsPanel : public QDockWidget
{
    Q_OBJECT

public:
    // Table columns.
    enum Column {
        ColModule = 0,
        ColChannel,
        ColColor,
        ColDc,
        ColAcRms,
        ColFreq,
        ColSnr,
        ColThd,
        ColSinad,
        ColSfdr,
        ColEnob,
        ColFrames,
        ColOverlaps,
        ColSyncSkip,
        ColInvHist,
        ColumnCount
    };

    explicit SignalParamsPanel(QWidget *parent = nullptr);
    ~SignalParamsPanel() override;

    // State of the table's columns (order, widths) for the settings store, and the column count to
    // store with it.
    QByteArray columnsState() const;
    int columnsCount() const;
    // Restores a saved column state; refused (false, nothing changes) when state is empty or count
    // is not the panel's column count.
    bool restoreColumnsState(const QByteArray &state, int count);

    // Names of the modules in row order, and the lists given by setColors/setChEnabled (the check
    // boxes that the user changes are kept in the latter, picked colours in the former).
    QStringList deviceNames() const { return devNames; }
    QList<QColor> channelColors() const { return colors; }
    QList<bool> channelsEnabled() const { return chEnabled; }

    // Name of a module in the table: serial, ", Слот ", slot.
    static QString moduleName(const NQModuleId &module);
    // Text of a reason why a figure does not hold (translated).
    static QString faultText(NQFigureFault fault);
    // The frequency as the panel shows it: unit with SI prefix, 7 significant digits.
    static QString frequencyText(double hz, const QLocale &locale);

signals:
    void colorChanged(int row, QColor color);
    void plotEnChanged(int row, bool show);

public slots:
    // --- by module identity and record (what the window and a replay use) ---
    // Appends the module's two rows.
    void addModule(const NQModuleId &module);
    // Shows the figures of one channel record (rec.module, rec.ch), each figure as its validity says.
    void showFigures(const NQChFrameParams &rec);
    // Empties one channel's parameter cells.
    void clearFigures(const NQModuleId &module, int ch);
    // Counts one frame of the module, and its overlap, skipped-sync and pre-history flags.
    void countFrame(const NQModuleId &module, TKVZ7_FRAME_STATUS status);

    // --- the worker-based calls (adapters of the above, by the worker's identity) ---
    // Colours and check states of rows created later, index = table row.
    void setColors(QList<QColor> colors);
    void setChEnabled(QList<bool> en);
    // Appends the module's two rows.
    void addDevice(QKvz7 *dev);
    // Empties every parameter cell and zeroes every counter (white background again).
    void resetParams();
    // Removes every row and forgets the modules; colours and check states stay.
    void clear();
    // Shows one channel's figures, all taken as holding except values that are not finite
    // (locale formatting; the range is unknown here: DC and RMS 6 decimals in volts, 2 in codes;
    // 7 significant digits of the frequency, 2 decimals of the rest).
    void showParams(QKvz7 *dev, int ch, double avg, double rms, double freq, double snr, double thd,
                    double sinad, double sfdr, double enob);
    // Empties one channel's parameter cells.
    void clearParams(QKvz7 *dev, int ch);
    // Counts one frame of the module, and its overlap, skipped-sync and pre-history flags.
    void updateFrameCntr(QKvz7 *dev, TKVZ7_FRAME_STATUS status);
    NQTableWidget *table();

    // --- statistics over frames ---
    // Adds one channel record (rec.module, rec.ch) to the statistics.
    void addStatistics(const NQChFrameParams &rec);
    // Shows the statistics (true) or the values (false) in the panel.
    void setStatisticsShown(bool on);
    bool statisticsShown() const;
    FigureStatsTable *statistics() { return statsWgt; }

protected:
    // LanguageChange: title, headers, module names and channel labels in the new language.
    void changeEvent(QEvent *event) override;

private slots:
    void on_itemDoubleClicked(QTableWidgetItem *item);
    void on_itemChanged(QTableWidgetItem *item);

private:
    // Every text that does not change with the figures, in the current language.
    void retranslate();
    // Row of channel ch of the module, or -1.
    int rowOf(const NQModuleId &module, int ch) const;
    void setFigureCell(int row, int column, double value, NQFigureFault fault, int decimals);
    void markClipped(int row, bool clipped);
    void updateUnitHeaders(bool codes);
    void bumpCounter(int row, int column, const QColor *background);
    void setCounter(int row, int column, qulonglong value);

    QStackedWidget *views;     // the panel's dock widget: the values, the statistics
    NQTableWidget *tableWgt;   // child of views
    FigureStatsTable *statsWgt; // child of views
    QList<NQModuleId> devIds;
    QStringList devNames;
    bool codesInHeaders = false;
    QList<QColor> colors;
    QList<bool> chEnabled;
};
