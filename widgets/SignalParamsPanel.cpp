/*
 * Fills a dock widget with two stacked views: a table of the latest figures and frame counters,
 * two rows per module, and a table of statistics over many frames. Records arrive through
 * showFigures(), countFrame() and addStatistics(); the first two find their row with rowOf(),
 * which derives it from the module's position in devIds, so that list and the table rows must grow
 * and empty together. The methods taking a QKvz7 turn the device into a module id and pass it on.
 * User edits travel the other way: the table's item signals reach the on_ slots, which update the
 * stored colours and check states and emit the panel's own signals. Code that alters a channel
 * cell already in the table must block those signals, or it would look like a click.
 */
#include "SignalParamsPanel.h"

#include "FigureStatsTable.h"

#include "NQTableWidget.h"
#include "NQWorkerObject.h"

#include <QColorDialog>
#include <QEvent>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QStackedWidget>
#include <QLocale>
#include <QTableWidgetItem>

#include <algorithm>
#include <cmath>

namespace {

// The loops below run over these ranges, so the figure columns must stay adjacent in the Column
// enum, and the counters must be adjacent from ColFrames up to ColumnCount.
constexpr int FirstParamColumn = SignalParamsPanel::ColDc;
constexpr int LastParamColumn = SignalParamsPanel::ColEnob;
constexpr int FirstCounterColumn = SignalParamsPanel::ColFrames;

// The counter's value itself; the cell's text is only its formatted form.
constexpr int CounterRole = Qt::UserRole;
// Whether a channel's row is marked as clipped (on its channel cell).
constexpr int ClippedRole = Qt::UserRole + 1;

// Shown in place of a figure that does not hold.
const QString Dash = QStringLiteral("\u2014");
// Background of the parameter cells of a channel whose input clipped.
const QColor ClippedBackground(255, 205, 205);
// Significant digits of the frequency: the interpolated peak resolves a small fraction of a bin.
constexpr int FrequencyDigits = 7;

// The panel's locale: the system's, without digit grouping (a group separator "," reads as a
// decimal separator to many readers).
QLocale panelLocale()
{
    QLocale locale;
    // Changes this local copy only; the application's default locale keeps its own number options.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// A plain number for the clipboard: locale decimal separator, no grouping, enough digits.
QString plainNumber(double value, const QLocale &locale)
{
    // Twelve significant digits, more than the cells show; very small or very large values come
    // out with an exponent.
    return locale.toString(value, 'g', 12);
}

// Decimals of the DC and AC RMS cells: as fine as the range resolves, no finer. In volts, the
// first decimal below a tenth of the range's code step (full scale / 13000 codes: 10 V shows 5
// decimals, 0.5 V 6); in ADC codes, 2 (averages resolve fractions of a code). Without a known full
// scale, 6. The clipboard keeps every digit (CopyRole).
int levelDecimals(const NQChFrameParams &rec)
{
    if ((rec.proc_flags & ProcFlagVolts) == 0)
        return 2;
    // Written as a negated comparison so that a NaN full scale also lands here, as do zero and
    // negative values; the infinite one needs the second test.
    if (!(rec.full_scale_v > 0.0) || !std::isfinite(rec.full_scale_v))
        return 6;
    const double tenthOfStep = rec.full_scale_v / KVZ7_FULL_SCALE_CODES / 10.0;
    // The 1e-9 keeps an exact power of ten from being pushed up a decimal by rounding error: with
    // 13000 codes, 130 V gives a tenth of a step of 0.001, and a logarithm a hair above 3 still
    // yields 3 decimals, not 4.
    return std::clamp(int(std::ceil(-std::log10(tenthOfStep) - 1e-9)), 0, 9);
}

} // namespace

// Both tables take views as their parent, so views must be declared before them in the class:
// members are initialised in declaration order, whatever the order written here.
SignalParamsPanel::SignalParamsPanel(QWidget *parent)
    : QDockWidget(parent),
      views(new QStackedWidget(this)),
      tableWgt(new NQTableWidget(views)),
      statsWgt(new FigureStatsTable(views))
{
    setObjectName(QStringLiteral("SignalParamsPanel"));

    // The columns must exist before retranslate() runs: the table ignores a header item set
    // outside its range, and retranslate() then uses the frequency header item without a null
    // check.
    tableWgt->setColumnCount(ColumnCount);
    retranslate();
    tableWgt->setCopyHeaderRow(true);
    tableWgt->horizontalHeader()->setStretchLastSection(true);
    tableWgt->verticalHeader()->hide();
    tableWgt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    views->addWidget(tableWgt);
    views->addWidget(statsWgt);
    setWidget(views);

    // Connected last, so nothing done while the table is set up reaches the slots.
    connect(tableWgt, &QTableWidget::itemDoubleClicked, this,
            &SignalParamsPanel::on_itemDoubleClicked);
    connect(tableWgt, &QTableWidget::itemChanged, this, &SignalParamsPanel::on_itemChanged);
}

SignalParamsPanel::~SignalParamsPanel() = default;

// Serves both the constructor, where devIds is still empty and only the title and headers are set,
// and a language change, where the existing rows are renamed in place with their figures and
// counters kept.
void SignalParamsPanel::retranslate()
{
    setWindowTitle(tr("Параметры сигналов"));
    // Indexed by column number, so the order must follow the Column enum; the two empty strings
    // hold the places of the DC and AC RMS columns.
    const QString headers[] = {
        tr("Модуль"), tr("Канал"), tr("Цвет"), QString(), QString(), tr("Частота"),
        tr("SNR, дБ"), tr("THD, дБ"), tr("SINAD, дБ"), tr("SFDR, дБ"), tr("ENOB, бит"),
        tr("Кадров"), QStringLiteral("Overlaps"), QStringLiteral("Sync skip"),
        QStringLiteral("Inv. Hist")};
    for (int c = 0; c < ColumnCount; ++c) {
        if (c == ColDc || c == ColAcRms)
            continue; // their unit depends on the display: updateUnitHeaders
        QTableWidgetItem *item = tableWgt->horizontalHeaderItem(c);
        if (!item) {
            item = new QTableWidgetItem;
            tableWgt->setHorizontalHeaderItem(c, item);
        }
        item->setText(headers[c]);
    }
    // Fills the two headers skipped above, keeping the unit shown now.
    updateUnitHeaders(codesInHeaders);
    // The frequency cells carry their unit; copied, they are plain hertz.
    tableWgt->horizontalHeaderItem(ColFreq)->setData(NQTableWidget::CopyRole, tr("Частота, Гц"));

    // Rows already there: module names and channel labels (check states stay, and no change of
    // them is reported).
    const QSignalBlocker block(tableWgt);
    for (qsizetype k = 0; k < devIds.size(); ++k) {
        const int row = int(2 * k);
        devNames[k] = moduleName(devIds.at(k));
        if (QTableWidgetItem *item = tableWgt->item(row, ColModule))
            item->setText(devNames.at(k));
        if (statsWgt)
            statsWgt->setModuleName(devIds.at(k), devNames.at(k));
        for (int j = 0; j < 2; ++j) {
            if (QTableWidgetItem *item = tableWgt->item(row + j, ColChannel))
                item->setText(tr("Канал ") + QString::number(j + 1));
        }
    }
}

void SignalParamsPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDockWidget::changeEvent(event);
}

NQTableWidget *SignalParamsPanel::table()
{
    return tableWgt;
}

QByteArray SignalParamsPanel::columnsState() const
{
    return tableWgt->horizontalHeader()->saveState();
}

int SignalParamsPanel::columnsCount() const
{
    return tableWgt->columnCount();
}

// Accepts a state only if it was saved with the present number of columns, so the caller has to
// store columnsCount() beside columnsState(). On false for an empty state or another count, the
// header stays untouched.
bool SignalParamsPanel::restoreColumnsState(const QByteArray &state, int count)
{
    if (state.isEmpty() || count != ColumnCount)
        return false;
    return tableWgt->horizontalHeader()->restoreState(state);
}

// Indexed by table row, not by module. Rows already in the table keep their colour; the list is
// read when addModule() builds new ones, and a shorter list leaves the remaining colour cells
// without a background.
void SignalParamsPanel::setColors(QList<QColor> newColors)
{
    colors = std::move(newColors);
}

// Also indexed by table row and read by addModule(); check boxes already shown do not change.
void SignalParamsPanel::setChEnabled(QList<bool> en)
{
    chEnabled = std::move(en);
}

// Touches the headers only and converts no cell values. Creates the header items on the first
// call, from the constructor, and reuses them afterwards.
void SignalParamsPanel::updateUnitHeaders(bool codes)
{
    codesInHeaders = codes;
    const QString unit = codes ? tr("код") : tr("В");
    const QString dc = QStringLiteral("DC, ") + unit;
    const QString ac = QStringLiteral("AC (RMS), ") + unit;
    for (const auto &[column, text] : {std::pair{int(ColDc), dc}, std::pair{int(ColAcRms), ac}}) {
        QTableWidgetItem *item = tableWgt->horizontalHeaderItem(column);
        if (!item) {
            item = new QTableWidgetItem;
            tableWgt->setHorizontalHeaderItem(column, item);
        }
        item->setText(text);
    }
}

QString SignalParamsPanel::moduleName(const NQModuleId &module)
{
    return module.serial + tr(", Слот ") + QString::number(module.slot);
}

QString SignalParamsPanel::faultText(NQFigureFault fault)
{
    switch (fault) {
    case NQFigureFault::None:
        return QString();
    case NQFigureFault::NotAnalysed:
        return tr("Кадр не анализировался");
    case NQFigureFault::TooFewSamples:
        return tr("Слишком мало отсчётов для спектра");
    case NQFigureFault::TooFewPeriods:
        return tr("В кадре меньше трёх периодов основной частоты: увеличьте размер кадра");
    case NQFigureFault::FundamentalNearDc:
        return tr("Основная частота в главном лепестке постоянной составляющей: увеличьте размер "
                  "кадра");
    case NQFigureFault::CloseComponents:
        return tr("Другая составляющая в главном лепестке основной частоты");
    case NQFigureFault::NoClearFundamental:
        return tr("Нет составляющей, заметно превышающей шум");
    case NQFigureFault::Clipped:
        return tr("Входной сигнал ограничен: отсчёты на пределе диапазона");
    case NQFigureFault::WindowUnfit:
        return tr("Окно не подходит для этого измерения");
    case NQFigureFault::LibraryError:
        return tr("Ошибка математической библиотеки");
    case NQFigureFault::FundamentalNearNyquist:
        return tr("Основная частота слишком близка к половине частоты дискретизации");
    }
    // Reached only by a value that no case above names.
    return tr("Значение недостоверно");
}

// Picks the largest unit the value reaches and shows about seven significant digits. 12345.678 Hz
// is below the MHz limit and becomes 12.345678 kHz; two digits before the point leave five
// decimals, so the cell reads 12.34568 (with the locale's separator). The sign plays no part in
// choosing the unit.
QString SignalParamsPanel::frequencyText(double hz, const QLocale &locale)
{
    if (!std::isfinite(hz))
        return Dash;
    struct Prefix
    {
        double scale;
        const char *unit;
    };
    // QT_TR_NOOP only marks the units for translation; tr() looks them up at each use, so this
    // static table does not freeze the language of the first call.
    static const Prefix prefixes[] = {{1e6, QT_TR_NOOP("МГц")}, {1e3, QT_TR_NOOP("кГц")},
                                      {1.0, QT_TR_NOOP("Гц")}};
    const double magnitude = std::fabs(hz);
    for (const Prefix &p : prefixes) {
        const double v = hz / p.scale;
        // Digits before the point, after rounding to the shown precision (999.9999 kHz is 1 MHz).
        if (magnitude >= p.scale * (1.0 - 0.5 * std::pow(10.0, -FrequencyDigits)) || p.scale == 1.0) {
            // Below 1 the logarithm would be zero or negative, so one leading digit is assumed:
            // 0.25 Hz gets six decimals, and 999999.96 Hz, just inside the MHz limit, reads
            // 1.000000 MHz.
            const int whole = std::fabs(v) >= 1.0 ? int(std::floor(std::log10(std::fabs(v)))) + 1 : 1;
            const int decimals = std::max(0, FrequencyDigits - whole);
            return locale.toString(v, 'f', decimals) + QLatin1Char(' ') + tr(p.unit);
        }
    }
    // Not reached in practice: the entry with scale 1.0 accepts whatever the larger units refused.
    return QString();
}

// The one place that maps a module and channel to a row: the third module added (k = 2) has rows 4
// and 5. Returns -1 for a null or unknown module and for a channel other than 0 and 1, and callers
// then do nothing.
int SignalParamsPanel::rowOf(const NQModuleId &module, int ch) const
{
    if ((ch != 0 && ch != 1) || module.isNull())
        return -1;
    const qsizetype k = devIds.indexOf(module);
    if (k < 0)
        return -1;
    return int(2 * k + ch);
}

void SignalParamsPanel::addDevice(QKvz7 *dev)
{
    if (dev)
        addModule(NQWorkerObject::moduleId(dev));
}

// Appends the pair of rows. Each item gets its text, flags and check state before setItem() hands
// it over, as changes made to it afterwards would be reported by the table.
void SignalParamsPanel::addModule(const NQModuleId &module)
{
    const QString name = moduleName(module);
    statsWgt->addModule(module, name);
    const int n = tableWgt->rowCount();
    tableWgt->setRowCount(n + 2);

    tableWgt->setItem(n, ColModule, new QTableWidgetItem(name));
    tableWgt->setSpan(n, ColModule, 2, 1);

    for (int c = ColChannel; c < ColumnCount; ++c) {
        for (int j = 0; j < 2; ++j) {
            const int r = n + j;
            QTableWidgetItem *item = nullptr;
            if (c == ColChannel) {
                item = new QTableWidgetItem(tr("Канал ") + QString::number(j + 1));
                // Checkable by the user; a click toggles between checked and unchecked.
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
                // A row beyond the stored list starts out shown.
                const bool shown = r < chEnabled.size() ? chEnabled.at(r) : true;
                item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
            } else if (c == ColColor) {
                item = new QTableWidgetItem;
                // Enabled but not selectable: the cell can still be double-clicked to pick a
                // colour, yet selection highlighting never covers the colour, and copying a
                // selection leaves this column out.
                item->setFlags(Qt::ItemIsEnabled);
                if (r < colors.size())
                    item->setBackground(colors.at(r));
            } else if (c <= LastParamColumn) {
                // This test relies on the earlier branches having taken the channel and colour
                // columns, and on the counters coming after ColEnob.
                item = new QTableWidgetItem;
            } else if (j == 0) {
                // Counters belong to the module, not to a channel: the item sits in the first row
                // and spans both, so for the second row item stays null and is skipped below.
                item = new QTableWidgetItem(QStringLiteral("0"));
                item->setData(CounterRole, qulonglong(0));
                item->setTextAlignment(Qt::AlignCenter);
            }
            if (!item)
                continue;
            tableWgt->setItem(r, c, item);
            if (c >= FirstCounterColumn)
                tableWgt->setSpan(r, c, 2, 1);
        }
    }
    // Appended at the same index as the rows just added; from here on rowOf() finds the module.
    devIds.append(module);
    devNames.append(name);
}

// Shows either the value or a dash whose tooltip names the fault. decimals is ignored for the
// frequency column, which chooses its own precision.
void SignalParamsPanel::setFigureCell(int row, int column, double value, NQFigureFault fault,
                                      int decimals)
{
    QTableWidgetItem *item = tableWgt->item(row, column);
    if (!item)
        return;
    const QLocale locale = panelLocale();
    // A figure reported as good but infinite or NaN is treated as a library error, so no such
    // number reaches the cell or the clipboard.
    if (fault == NQFigureFault::None && !std::isfinite(value))
        fault = NQFigureFault::LibraryError;
    if (fault != NQFigureFault::None) {
        item->setText(Dash);
        item->setToolTip(faultText(fault));
        // An empty but valid string, so copying gives an empty field; an invalid QVariant would
        // make the copy fall back to the dash.
        item->setData(NQTableWidget::CopyRole, QString());
        return;
    }
    item->setText(column == ColFreq ? frequencyText(value, locale)
                                    : locale.toString(value, 'f', decimals));
    item->setToolTip(QString());
    item->setData(NQTableWidget::CopyRole, plainNumber(value, locale));
}

// The flag kept on the channel cell lets the usual case, no change since the last frame, return
// before any cell is touched.
void SignalParamsPanel::markClipped(int row, bool clipped)
{
    QTableWidgetItem *channel = tableWgt->item(row, ColChannel);
    if (!channel || channel->data(ClippedRole).toBool() == clipped)
        return;
    // A change of the channel cell is no change of its check box: say nothing of it.
    const QSignalBlocker quiet(tableWgt);
    channel->setData(ClippedRole, clipped);
    for (int c = ColChannel; c <= LastParamColumn; ++c) {
        // The background of this cell is the channel's colour itself, which the colour dialog
        // starts from, so the marking must not overwrite it.
        if (c == ColColor)
            continue;
        if (QTableWidgetItem *item = tableWgt->item(row, c)) {
            // An empty brush removes the cell's own colour and gives it back to the theme.
            item->setBackground(clipped ? QBrush(ClippedBackground) : QBrush());
            // Dark text on the light marking, whatever the theme's text colour.
            item->setForeground(clipped ? QBrush(Qt::black) : QBrush());
        }
    }
    if (QTableWidgetItem *item = tableWgt->item(row, ColChannel))
        item->setToolTip(clipped ? faultText(NQFigureFault::Clipped) : QString());
}

// Shows one record in its channel's row; a record of a module not in the table changes nothing,
// not even the headers.
void SignalParamsPanel::showFigures(const NQChFrameParams &rec)
{
    const int row = rowOf(rec.module, rec.ch);
    if (row < 0)
        return;
    // One pair of headers serves all rows, so their unit follows the record shown last.
    const bool codes = (rec.proc_flags & ProcFlagVolts) == 0;
    if (codes != codesInHeaders)
        updateUnitHeaders(codes);
    const auto fault = [&](NQFigure f) { return rec.validity.fault(f); };
    const int levels = levelDecimals(rec);
    // The level figures carry no validity of their own and are passed as good; setFigureCell()
    // still replaces a non-finite one with a dash.
    setFigureCell(row, ColDc, rec.avg, NQFigureFault::None, levels);
    setFigureCell(row, ColAcRms, rec.rms, NQFigureFault::None, levels);
    setFigureCell(row, ColFreq, rec.freq, fault(NQFigure::Freq), 0);
    setFigureCell(row, ColSnr, rec.snr, fault(NQFigure::Snr), 2);
    setFigureCell(row, ColThd, rec.thd, fault(NQFigure::Thd), 2);
    setFigureCell(row, ColSinad, rec.sinad, fault(NQFigure::Sinad), 2);
    setFigureCell(row, ColSfdr, rec.sfdr, fault(NQFigure::Sfdr), 2);
    setFigureCell(row, ColEnob, rec.enob, fault(NQFigure::Enob), 2);
    markClipped(row, rec.clipped);
}

void SignalParamsPanel::showParams(QKvz7 *dev, int ch, double avg, double rms, double freq,
                                   double snr, double thd, double sinad, double sfdr, double enob)
{
    if (!dev)
        return;
    NQChFrameParams rec;
    rec.module = NQWorkerObject::moduleId(dev);
    rec.ch = ch;
    // Takes the unit from the present headers, as the arguments do not say it; showFigures() then
    // leaves the headers alone.
    rec.proc_flags = codesInHeaders ? 0 : ProcFlagVolts;
    rec.avg = avg;
    rec.rms = rms;
    rec.freq = freq;
    rec.snr = snr;
    rec.thd = thd;
    rec.sinad = sinad;
    rec.sfdr = sfdr;
    rec.enob = enob;
    showFigures(rec);
}

void SignalParamsPanel::clearParams(QKvz7 *dev, int ch)
{
    if (dev)
        clearFigures(NQWorkerObject::moduleId(dev), ch);
}

// Empties one channel's figures and takes off its clipping mark; the module's counters stay.
void SignalParamsPanel::clearFigures(const NQModuleId &module, int ch)
{
    const int row = rowOf(module, ch);
    if (row < 0)
        return;
    for (int c = FirstParamColumn; c <= LastParamColumn; ++c) {
        if (QTableWidgetItem *item = tableWgt->item(row, c)) {
            item->setText(QString());
            item->setToolTip(QString());
            // Invalid on purpose, unlike the empty string set for a fault: the cell has no copy
            // text of its own again.
            item->setData(NQTableWidget::CopyRole, QVariant());
        }
    }
    markClipped(row, false);
}

void SignalParamsPanel::setCounter(int row, int column, qulonglong value)
{
    QTableWidgetItem *item = tableWgt->item(row, column);
    if (!item)
        return;
    // The number is kept apart from the text, so counting on never has to parse a locale-formatted
    // string.
    item->setData(CounterRole, value);
    item->setText(panelLocale().toString(value));
}

// Adds one and, if a colour is given, marks the cell with it; the mark stays until resetParams(),
// so a single event remains visible after later good frames.
void SignalParamsPanel::bumpCounter(int row, int column, const QColor *background)
{
    QTableWidgetItem *item = tableWgt->item(row, column);
    if (!item)
        return;
    setCounter(row, column, item->data(CounterRole).toULongLong() + 1);
    if (background) {
        item->setBackground(*background);
        item->setForeground(QColor(Qt::black)); // readable on these fixed colours in any theme
    }
}

void SignalParamsPanel::updateFrameCntr(QKvz7 *dev, TKVZ7_FRAME_STATUS status)
{
    if (dev)
        countFrame(NQWorkerObject::moduleId(dev), status);
}

// Counts each frame once in ColFrames and once more for each flag set: a frame with both an
// overlap and a skipped sync raises three counters.
void SignalParamsPanel::countFrame(const NQModuleId &module, TKVZ7_FRAME_STATUS status)
{
    // The counter items exist only in the module's first row, hence channel 0.
    const int row = rowOf(module, 0);
    if (row < 0)
        return;
    static const QColor red(Qt::red);
    static const QColor darkYellow(Qt::darkYellow);
    bumpCounter(row, ColFrames, nullptr);
    if (status.Flags & KVZ7_FRAME_OVERLAP)
        bumpCounter(row, ColOverlaps, &red);
    if (status.Flags & KVZ7_FRAME_SYNC_SKIPPED)
        bumpCounter(row, ColSyncSkip, &darkYellow);
    if (status.Flags & KVZ7_FRAME_HIST_SHORT)
        bumpCounter(row, ColInvHist, &darkYellow);
}

// Clears figures, clipping marks and counters of all rows, while the rows, their check boxes and
// colours remain. The statistics view is not reset here.
void SignalParamsPanel::resetParams()
{
    for (int r = 0; r < tableWgt->rowCount(); ++r) {
        for (int c = FirstParamColumn; c <= LastParamColumn; ++c) {
            if (QTableWidgetItem *item = tableWgt->item(r, c)) {
                item->setText(QString());
                item->setToolTip(QString());
                item->setData(NQTableWidget::CopyRole, QVariant());
            }
        }
        markClipped(r, false);
        // Odd rows are second channels, which lie under the counters' span and have no counter
        // items.
        if (r % 2 != 0)
            continue;
        for (int c = FirstCounterColumn; c < ColumnCount; ++c) {
            setCounter(r, c, 0);
            if (QTableWidgetItem *item = tableWgt->item(r, c)) {
                item->setBackground(QColor(Qt::white));
                // The counters keep dark text on their white ground, whatever the theme.
                item->setForeground(QColor(Qt::black));
            }
        }
    }
}

void SignalParamsPanel::addStatistics(const NQChFrameParams &rec)
{
    statsWgt->addFrame(rec);
}

void SignalParamsPanel::setStatisticsShown(bool on)
{
    views->setCurrentWidget(on ? static_cast<QWidget *>(statsWgt) : tableWgt);
    // addFrame() only collects, so the cells are written as the view is switched on.
    if (on)
        statsWgt->refresh();
}

bool SignalParamsPanel::statisticsShown() const
{
    return views->currentWidget() == statsWgt;
}

// Rows and module lists go together, which keeps rowOf() from returning rows that no longer exist.
// colors and chEnabled stay, so modules added again take the user's choices by row.
void SignalParamsPanel::clear()
{
    statsWgt->clear();
    tableWgt->setRowCount(0);
    devIds.clear();
    devNames.clear();
}

void SignalParamsPanel::on_itemDoubleClicked(QTableWidgetItem *item)
{
    if (!item || item->column() != ColColor)
        return;
    const QColor picked = QColorDialog::getColor(
        item->background().color(), this, tr("Выбор цвета для отображения канала на графике"));
    // An invalid colour means the dialog was cancelled; the old one stays and nothing is emitted.
    if (!picked.isValid())
        return;
    item->setBackground(picked);
    const int row = item->row();
    // Rows of a module added later again show the colour the graphs now use.
    if (row < colors.size())
        colors[row] = picked;
    // Emitted even when the row lies beyond the stored list, in which case the choice lives only
    // in the cell.
    emit colorChanged(row, picked);
}

// The table reports any change of an item, text and tooltip included, not just its check box; that
// is why retranslate() and markClipped() block signals while they write to channel cells.
void SignalParamsPanel::on_itemChanged(QTableWidgetItem *item)
{
    if (!item || item->column() != ColChannel)
        return;
    const bool shown = item->checkState() == Qt::Checked;
    const int row = item->row();
    if (row < chEnabled.size())
        chEnabled[row] = shown;
    emit plotEnChanged(row, shown);
}
