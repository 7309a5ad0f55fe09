#pragma once

#include "kvz7api.h"

#include <QByteArray>
#include <QColor>
#include <QDockWidget>
#include <QList>
#include <QStringList>

class NQTableWidget;
class QKvz7;
class QTableWidgetItem;

// The dock panel "Параметры сигналов": per module in use two table rows (one per channel) with the
// figures of the channel's last analysed frame, the colour of its plots, a check box showing or
// hiding them, and per-module counters of frames and of three kinds of frame events.
//
// The module at position k (in the order of addDevice since the last clear) owns rows 2k and 2k + 1.
// Modules are told apart by their name (QKvz7::name()); calls for a module that was not added, or for
// a channel other than 0 and 1, change nothing. GUI thread only.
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

    // The operations below by module name; the QKvz7 slots use the worker's name.
    void addDeviceByName(const QString &name);
    void showParamsByName(const QString &name, int ch, double avg, double rms, double freq,
                          double snr, double thd, double sinad, double sfdr, double enob);
    void clearParamsByName(const QString &name, int ch);
    void updateFrameCntrByName(const QString &name, TKVZ7_FRAME_STATUS status);

signals:
    void colorChanged(int row, QColor color);
    void plotEnChanged(int row, bool show);

public slots:
    // Colours and check states of rows created later, index = table row.
    void setColors(QList<QColor> colors);
    void setChEnabled(QList<bool> en);
    // Appends the module's two rows.
    void addDevice(QKvz7 *dev);
    // Empties every parameter cell and zeroes every counter (white background again).
    void resetParams();
    // Removes every row and forgets the modules; colours and check states stay.
    void clear();
    // Shows one channel's figures (locale formatting, 6/6/0/2/2/2/2/2 decimals).
    void showParams(QKvz7 *dev, int ch, double avg, double rms, double freq, double snr, double thd,
                    double sinad, double sfdr, double enob);
    // Empties one channel's parameter cells.
    void clearParams(QKvz7 *dev, int ch);
    // Counts one frame of the module, and its overlap, skipped-sync and pre-history flags.
    void updateFrameCntr(QKvz7 *dev, TKVZ7_FRAME_STATUS status);
    NQTableWidget *table();

private slots:
    void on_itemDoubleClicked(QTableWidgetItem *item);
    void on_itemChanged(QTableWidgetItem *item);

private:
    // Row of channel ch of the named module, or -1.
    int rowOf(const QString &name, int ch) const;
    void bumpCounter(int row, int column, const QColor *background);
    void setCounter(int row, int column, qulonglong value);

    NQTableWidget *tableWgt; // child of the panel, its dock widget
    QStringList devNames;
    QList<QColor> colors;
    QList<bool> chEnabled;
};
