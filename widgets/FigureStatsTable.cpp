/*
 * Gathers statistics of each channel's figures and shows them in a table, one block of
 * RowsPerChannel rows per channel. addModule() adds the rows, two channel entries and one module
 * entry together, and all row numbers are worked out from those positions, so the three must stay
 * in step. addFrame() just feeds the accumulators and sets the stale flag. The statistics reach
 * the cells in refresh(), which runs when the table is shown, when the window changes and after a
 * reset; frames added in between stay unseen until its next call.
 */
#include "FigureStatsTable.h"

#include <QEvent>
#include <QHeaderView>
#include <QLocale>

#include <cmath>

namespace {

const QString Dash = QStringLiteral("—");

// The figure of each row that may fail (DC and AC RMS always hold).
NQFigure figureOfRow(int row)
{
    switch (row) {
    case FigureStatsTable::RowFreq:
        return NQFigure::Freq;
    case FigureStatsTable::RowSnr:
        return NQFigure::Snr;
    case FigureStatsTable::RowThd:
        return NQFigure::Thd;
    case FigureStatsTable::RowSinad:
        return NQFigure::Sinad;
    case FigureStatsTable::RowSfdr:
        return NQFigure::Sfdr;
    // Also catches RowDc and RowRms, so summary() has to deal with those two before it asks here.
    default:
        return NQFigure::Enob;
    }
}

// Decimals shown per row: levels and frequency by significant digits, dB figures 2, ENOB 2.
int decimalsOfRow(int row)
{
    // -1 makes setStatCell() use seven significant digits instead of a fixed number of decimals.
    return row == FigureStatsTable::RowDc || row == FigureStatsTable::RowRms
                   || row == FigureStatsTable::RowFreq
               ? -1
               : 2;
}

// Built anew from the default locale at each call, so a changed default takes effect the next time
// cells are written.
QLocale tableLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

FigureStatsTable::FigureStatsTable(QWidget *parent) : NQTableWidget(parent)
{
    setObjectName(QStringLiteral("FigureStatsTable"));
    setColumnCount(ColumnCount);
    // The columns must exist by now, because header labels are set for existing columns only.
    setTexts();
    setCopyHeaderRow(true);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void FigureStatsTable::addModule(const NQModuleId &module, const QString &name)
{
    // A module added twice keeps its rows, statistics and first name; setModuleName() is the way
    // to rename it.
    if (modules.contains(module))
        return;
    for (int ch = 0; ch < 2; ++ch) {
        for (int f = 0; f < RowsPerChannel; ++f) {
            const int row = rowCount();
            insertRow(row);
            setItem(row, ColModule, new QTableWidgetItem(name));
            setItem(row, ColChannel, new QTableWidgetItem(QString::number(ch + 1)));
            setItem(row, ColFigure, new QTableWidgetItem(rowName(f, false)));
            for (int c = ColLast; c < ColumnCount; ++c)
                setItem(row, c, new QTableWidgetItem(Dash));
        }
        Channel c;
        // A new channel starts with the window length set last, like the channels already there.
        c.figures.setWindow(windowFrames);
        c.dc.setWindow(windowFrames);
        c.rms.setWindow(windowFrames);
        channels.push_back(std::move(c));
    }
    modules.append(module);
}

void FigureStatsTable::setModuleName(const NQModuleId &module, const QString &name)
{
    const int m = static_cast<int>(modules.indexOf(module));
    if (m < 0)
        return;
    // Module m owns two channel blocks, from row 2 * m * RowsPerChannel up to the first row of
    // module m + 1.
    for (int row = 2 * m * RowsPerChannel; row < 2 * (m + 1) * RowsPerChannel; ++row) {
        if (QTableWidgetItem *item = this->item(row, ColModule))
            item->setText(name);
    }
}

// The window length is kept and applies to modules added later.
void FigureStatsTable::clear()
{
    setRowCount(0);
    modules.clear();
    channels.clear();
}

int FigureStatsTable::channelIndex(const NQModuleId &module, int ch) const
{
    const qsizetype m = modules.indexOf(module);
    if (m < 0 || ch < 0 || ch > 1)
        return -1;
    // Channel 1 of the second module gives 2 * 1 + 1 = 3; its rows start at 3 * RowsPerChannel.
    return static_cast<int>(2 * m + ch);
}

void FigureStatsTable::addFrame(const NQChFrameParams &rec)
{
    const int i = channelIndex(rec.module, rec.ch);
    if (i < 0)
        return;
    Channel &c = channels[static_cast<std::size_t>(i)];
    c.figures.addFrame({rec.freq, rec.snr, rec.thd, rec.sinad, rec.sfdr, rec.enob}, rec.validity);
    // DC level and AC RMS hold for every analysed frame; a channel without samples has neither.
    const NQFigureFault levels = rec.size > 0 ? NQFigureFault::None : NQFigureFault::NotAnalysed;
    const bool codes = (rec.proc_flags & ProcFlagVolts) == 0;
    // A frame without samples cannot switch the unit, since its levels are not counted either. The
    // dB figures do not depend on the unit and keep their history.
    if (rec.size > 0 && codes != c.codes) {
        // Volts and codes in one mean would be no figure at all.
        c.dc.reset();
        c.rms.reset();
        c.codes = codes;
        for (int f : {int(RowDc), int(RowRms)}) {
            if (QTableWidgetItem *item = this->item(i * RowsPerChannel + f, ColFigure))
                item->setText(rowName(f, codes));
        }
    }
    // The two level accumulators each use a single slot. NQFigure::Freq is just the place where
    // the level is kept, and summary() has to read the same one.
    c.dc.add(NQFigure::Freq, rec.avg, levels);
    c.rms.add(NQFigure::Freq, rec.rms, levels);
    stale = true;
}

QString FigureStatsTable::rowName(int row, bool codes)
{
    switch (row) {
    case RowDc:
        return codes ? tr("DC, код") : tr("DC, В");
    case RowRms:
        return codes ? tr("RMS, код") : tr("RMS, В");
    case RowFreq:
        return tr("Частота, Гц");
    case RowSnr:
        return tr("SNR, дБ");
    case RowThd:
        return tr("THD, дБ");
    case RowSinad:
        return tr("SINAD, дБ");
    case RowSfdr:
        return tr("SFDR, дБ");
    default:
        return tr("ENOB, бит");
    }
}

void FigureStatsTable::setTexts()
{
    setHorizontalHeaderLabels({tr("Модуль"), tr("Канал"), tr("Параметр"), tr("Последнее"),
                               tr("Среднее"), tr("СКО"), tr("Мин."), tr("Макс."), tr("Кадров"),
                               tr("Пропущено")});
    // The row names are rebuilt with each channel's present unit, so a language change does not
    // turn codes back into volts.
    for (int i = 0; i < static_cast<int>(channels.size()); ++i) {
        for (int f = 0; f < RowsPerChannel; ++f) {
            if (QTableWidgetItem *item = this->item(i * RowsPerChannel + f, ColFigure))
                item->setText(rowName(f, channels[static_cast<std::size_t>(i)].codes));
        }
    }
}

void FigureStatsTable::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        setTexts();
    NQTableWidget::changeEvent(event);
}

void FigureStatsTable::showEvent(QShowEvent *event)
{
    // Brings the cells up to date before the table appears, as frames may have come in while it
    // was hidden.
    refresh();
    NQTableWidget::showEvent(event);
}

FigureSummary FigureStatsTable::summary(const NQModuleId &module, int ch, int row) const
{
    const int i = channelIndex(module, ch);
    // An unknown module, channel or row gives a default summary instead of an access outside the
    // lists.
    if (i < 0 || row < 0 || row >= RowsPerChannel)
        return {};
    const Channel &c = channels[static_cast<std::size_t>(i)];
    if (row == RowDc)
        return c.dc.summary(NQFigure::Freq);
    if (row == RowRms)
        return c.rms.summary(NQFigure::Freq);
    return c.figures.summary(figureOfRow(row));
}

void FigureStatsTable::setStatCell(int row, int column, double value, int decimals)
{
    QTableWidgetItem *item = this->item(row, column);
    if (!item)
        return;
    // NaN and infinity show as a dash but are copied as an empty field, so no dash ends up among
    // copied numbers.
    if (!std::isfinite(value)) {
        item->setText(Dash);
        item->setData(CopyRole, QString());
        return;
    }
    const QLocale locale = tableLocale();
    item->setText(decimals < 0 ? locale.toString(value, 'g', 7) : locale.toString(value, 'f', decimals));
    // Copied with every digit that matters, in the locale's decimal separator.
    item->setData(CopyRole, locale.toString(value, 'g', 15));
}

void FigureStatsTable::refresh()
{
    if (!stale)
        return;
    stale = false;
    const QLocale locale = tableLocale();
    for (int i = 0; i < static_cast<int>(channels.size()); ++i) {
        // Undoes channelIndex(): channel entry 3 is module 3 / 2 = 1, channel 3 % 2 = 1.
        const NQModuleId &module = modules.at(i / 2);
        for (int f = 0; f < RowsPerChannel; ++f) {
            const int row = i * RowsPerChannel + f;
            const FigureSummary s = summary(module, i % 2, f);
            const int decimals = decimalsOfRow(f);
            setStatCell(row, ColLast, s.last, decimals);
            // Mean, minimum and maximum need one counted value and the standard deviation needs
            // two. NAN stands for "not there yet" and becomes a dash in setStatCell().
            setStatCell(row, ColMean, s.count > 0 ? s.mean : NAN, decimals);
            // The spread of the dB figures and ENOB gets three decimals, one more than the figures
            // themselves.
            setStatCell(row, ColStdDev, s.count > 1 ? s.stdDev : NAN, decimals < 0 ? -1 : 3);
            setStatCell(row, ColMin, s.count > 0 ? s.min : NAN, decimals);
            setStatCell(row, ColMax, s.count > 0 ? s.max : NAN, decimals);
            for (const auto &[column, value] :
                 {std::pair{int(ColCount), s.count}, std::pair{int(ColLeftOut), s.leftOut}}) {
                if (QTableWidgetItem *item = this->item(row, column)) {
                    item->setText(locale.toString(value));
                    item->setData(CopyRole, QString::number(value));
                }
            }
        }
    }
}

void FigureStatsTable::setWindow(int frames)
{
    windowFrames = frames < 0 ? 0 : frames;
    for (Channel &c : channels) {
        c.figures.setWindow(windowFrames);
        c.dc.setWindow(windowFrames);
        c.rms.setWindow(windowFrames);
    }
    // Without this refresh() would return at once and the cells would keep the values of the old
    // window.
    stale = true;
    refresh();
}

void FigureStatsTable::resetStatistics()
{
    for (Channel &c : channels) {
        c.figures.reset();
        c.dc.reset();
        c.rms.reset();
    }
    stale = true;
    refresh();
}
