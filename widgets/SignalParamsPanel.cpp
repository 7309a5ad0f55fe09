#include "SignalParamsPanel.h"

#include "NQTableWidget.h"
#include "QKvz7.h"

#include <QColorDialog>
#include <QHeaderView>
#include <QLocale>
#include <QTableWidgetItem>

namespace {

constexpr int FirstParamColumn = SignalParamsPanel::ColDc;
constexpr int LastParamColumn = SignalParamsPanel::ColEnob;
constexpr int FirstCounterColumn = SignalParamsPanel::ColFrames;

// The counter's value itself; the cell's text is only its formatted form.
constexpr int CounterRole = Qt::UserRole;

} // namespace

SignalParamsPanel::SignalParamsPanel(QWidget *parent)
    : QDockWidget(parent),
      tableWgt(new NQTableWidget(this))
{
    setObjectName(QStringLiteral("SignalParamsPanel"));
    setWindowTitle(tr("Параметры сигналов"));

    tableWgt->setColumnCount(ColumnCount);
    tableWgt->setHorizontalHeaderLabels({
        QStringLiteral("Модуль"), QStringLiteral("Канал"), QStringLiteral("Цвет"),
        QStringLiteral("DC"), QStringLiteral("AC (RMS)"), QStringLiteral("Частота"),
        QStringLiteral("SNR"), QStringLiteral("THD"), QStringLiteral("SINAD"),
        QStringLiteral("SFDR"), QStringLiteral("ENOB"), tr("Кадров"),
        QStringLiteral("Overlaps"), QStringLiteral("Sync skip"), QStringLiteral("Inv. Hist")});
    tableWgt->horizontalHeader()->setStretchLastSection(true);
    tableWgt->verticalHeader()->hide();
    tableWgt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWidget(tableWgt);

    connect(tableWgt, &QTableWidget::itemDoubleClicked, this,
            &SignalParamsPanel::on_itemDoubleClicked);
    connect(tableWgt, &QTableWidget::itemChanged, this, &SignalParamsPanel::on_itemChanged);
}

SignalParamsPanel::~SignalParamsPanel() = default;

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

bool SignalParamsPanel::restoreColumnsState(const QByteArray &state, int count)
{
    if (state.isEmpty() || count != ColumnCount)
        return false;
    return tableWgt->horizontalHeader()->restoreState(state);
}

void SignalParamsPanel::setColors(QList<QColor> newColors)
{
    colors = std::move(newColors);
}

void SignalParamsPanel::setChEnabled(QList<bool> en)
{
    chEnabled = std::move(en);
}

int SignalParamsPanel::rowOf(const QString &name, int ch) const
{
    if (ch != 0 && ch != 1)
        return -1;
    const qsizetype k = devNames.indexOf(name);
    if (k < 0)
        return -1;
    return int(2 * k + ch);
}

void SignalParamsPanel::addDevice(QKvz7 *dev)
{
    if (dev)
        addDeviceByName(dev->name());
}

void SignalParamsPanel::addDeviceByName(const QString &name)
{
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
                const bool shown = r < chEnabled.size() ? chEnabled.at(r) : true;
                item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
            } else if (c == ColColor) {
                item = new QTableWidgetItem;
                item->setFlags(Qt::ItemIsEnabled);
                if (r < colors.size())
                    item->setBackground(colors.at(r));
            } else if (c <= LastParamColumn) {
                item = new QTableWidgetItem;
            } else if (j == 0) {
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
    devNames.append(name);
}

void SignalParamsPanel::showParams(QKvz7 *dev, int ch, double avg, double rms, double freq,
                                   double snr, double thd, double sinad, double sfdr, double enob)
{
    if (dev)
        showParamsByName(dev->name(), ch, avg, rms, freq, snr, thd, sinad, sfdr, enob);
}

void SignalParamsPanel::showParamsByName(const QString &name, int ch, double avg, double rms,
                                         double freq, double snr, double thd, double sinad,
                                         double sfdr, double enob)
{
    const int row = rowOf(name, ch);
    if (row < 0)
        return;
    const QLocale locale;
    const struct
    {
        double value;
        int decimals;
    } cells[] = {{avg, 6}, {rms, 6}, {freq, 0}, {snr, 2}, {thd, 2}, {sinad, 2}, {sfdr, 2}, {enob, 2}};
    int column = FirstParamColumn;
    for (const auto &cell : cells) {
        if (QTableWidgetItem *item = tableWgt->item(row, column))
            item->setText(locale.toString(cell.value, 'f', cell.decimals));
        ++column;
    }
}

void SignalParamsPanel::clearParams(QKvz7 *dev, int ch)
{
    if (dev)
        clearParamsByName(dev->name(), ch);
}

void SignalParamsPanel::clearParamsByName(const QString &name, int ch)
{
    const int row = rowOf(name, ch);
    if (row < 0)
        return;
    for (int c = FirstParamColumn; c <= LastParamColumn; ++c)
        if (QTableWidgetItem *item = tableWgt->item(row, c))
            item->setText(QString());
}

void SignalParamsPanel::setCounter(int row, int column, qulonglong value)
{
    QTableWidgetItem *item = tableWgt->item(row, column);
    if (!item)
        return;
    item->setData(CounterRole, value);
    item->setText(QLocale().toString(value));
}

void SignalParamsPanel::bumpCounter(int row, int column, const QColor *background)
{
    QTableWidgetItem *item = tableWgt->item(row, column);
    if (!item)
        return;
    setCounter(row, column, item->data(CounterRole).toULongLong() + 1);
    if (background)
        item->setBackground(*background);
}

void SignalParamsPanel::updateFrameCntr(QKvz7 *dev, TKVZ7_FRAME_STATUS status)
{
    if (dev)
        updateFrameCntrByName(dev->name(), status);
}

void SignalParamsPanel::updateFrameCntrByName(const QString &name, TKVZ7_FRAME_STATUS status)
{
    const int row = rowOf(name, 0);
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

void SignalParamsPanel::resetParams()
{
    for (int r = 0; r < tableWgt->rowCount(); ++r) {
        for (int c = FirstParamColumn; c <= LastParamColumn; ++c)
            if (QTableWidgetItem *item = tableWgt->item(r, c))
                item->setText(QString());
        if (r % 2 != 0)
            continue;
        for (int c = FirstCounterColumn; c < ColumnCount; ++c) {
            setCounter(r, c, 0);
            if (QTableWidgetItem *item = tableWgt->item(r, c))
                item->setBackground(QColor(Qt::white));
        }
    }
}

void SignalParamsPanel::clear()
{
    tableWgt->setRowCount(0);
    devNames.clear();
}

void SignalParamsPanel::on_itemDoubleClicked(QTableWidgetItem *item)
{
    if (!item || item->column() != ColColor)
        return;
    const QColor picked = QColorDialog::getColor(
        item->background().color(), this, tr("Выбор цвета для отображения канала на графике"));
    if (!picked.isValid())
        return;
    item->setBackground(picked);
    const int row = item->row();
    // Rows of a module added later again show the colour the graphs now use.
    if (row < colors.size())
        colors[row] = picked;
    emit colorChanged(row, picked);
}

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
