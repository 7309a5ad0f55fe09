#pragma once

#include "FigureStatistics.h"
#include "NQChFrameParams.h"
#include "NQTableWidget.h"

#include <QList>
#include <QString>

#include <vector>

// The statistics view of the parameters panel: for every channel of every module in use, one row
// per figure (DC level, AC RMS, frequency, SNR, THD, SINAD, SFDR, ENOB) with the last value, mean,
// standard deviation, minimum, maximum and count of the frames whose figure held, and the count of
// frames left out because it did not (FigureStatistics). Over every frame since the last reset, or
// over the last N frames (setWindow). A statistic that does not exist yet (no frame, or fewer than
// two for the deviation) shows "—". DC and AC RMS are in the unit of the channel's samples (volts or
// ADC codes, named in the row); a frame in the other unit starts them again, so that the two never
// mix in one statistic. Copying (Ctrl+C) gives a header row and plain numbers, empty
// fields for "—". GUI thread only.
class FigureStatsTable : public NQTableWidget
{
    Q_OBJECT

public:
    enum Column {
        ColModule = 0,
        ColChannel,
        ColFigure,
        ColLast,
        ColMean,
        ColStdDev,
        ColMin,
        ColMax,
        ColCount,
        ColLeftOut,
        ColumnCount
    };
    // Rows of one channel, in this order.
    enum Row { RowDc = 0, RowRms, RowFreq, RowSnr, RowThd, RowSinad, RowSfdr, RowEnob, RowsPerChannel };

    explicit FigureStatsTable(QWidget *parent = nullptr);

    // Appends the module's rows (two channels); name is what the table shows for it.
    void addModule(const NQModuleId &module, const QString &name);
    // Shows name for the module's rows (after a language change).
    void setModuleName(const NQModuleId &module, const QString &name);
    // Removes every row and forgets the modules.
    void clear();

    // Adds one frame of channel rec.ch of rec.module (a module not added, a channel other than 0
    // and 1: nothing). The cells follow at the next refresh() (the window calls it with its redraws)
    // or when the table is shown, not with every frame.
    void addFrame(const NQChFrameParams &rec);
    // Writes the statistics into the cells.
    void refresh();

    // Frames per statistic: 0 = since the last reset, N > 0 = the last N frames. Resets.
    void setWindow(int frames);
    int window() const { return windowFrames; }
    // Forgets every frame (the rows stay).
    void resetStatistics();

    // The statistics of one row's figure (row: RowDc .. RowEnob) of channel ch of module; a summary
    // with count 0 when there is none.
    FigureSummary summary(const NQModuleId &module, int ch, int row) const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // One channel: the figures that may fail, and DC / AC RMS, which always hold.
    struct Channel
    {
        FigureStatistics figures;
        FigureStatistics dc;
        FigureStatistics rms;
        bool codes = false; // unit of dc and rms: ADC codes, else volts
    };
    int channelIndex(const NQModuleId &module, int ch) const;
    void setStatCell(int row, int column, double value, int decimals);
    // Header and figure names in the current language and each channel's unit.
    void setTexts();
    static QString rowName(int row, bool codes);

    QList<NQModuleId> modules;
    std::vector<Channel> channels; // 2 per module, module order
    int windowFrames = 0;
    bool stale = false;
};
