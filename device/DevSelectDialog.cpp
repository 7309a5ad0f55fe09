/*
 * Shows the modules as a table with a check box per row and reads the choice back from those
 * boxes. Row r stands for devs.at(r): the constructor fills the rows in list order, nothing here
 * sorts them, and selectedDevs() relies on the same index. The constructor reads the stored size
 * and column layout last, over the defaults it has just computed. done() writes them back; QDialog
 * ends both accept() and reject() there, so a cancelled dialog stores them too.
 */
#include "DevSelectDialog.h"

#include "QKvz7.h"
#include "QxtLogger.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const QString SettingsGroup = QStringLiteral("DevSelectDialog");
const QString KeySize = QStringLiteral("size");
// Saved layouts are found under this exact spelling; changing it makes the dialog ignore those
// already stored.
const QString KeyColumnState = QStringLiteral("devTableCoumnState");
} // namespace

DevSelectDialog::DevSelectDialog(const QList<QKvz7 *> &devs, const QStringList &checkedSerials,
                                 QWidget *parent)
    : QDialog(parent), devs(devs)
{
    setWindowTitle(tr("Выбор используемых модулей"));
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);

    table = new QTableWidget(static_cast<int>(devs.size()), 4, this);
    table->setHorizontalHeaderLabels({tr("Модуль"), tr("Серийный номер"), tr("Слот"), tr("Крейт")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The choice is carried only by the check boxes in column 0, so row selection is off to avoid
    // a second, meaningless mark.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setSectionsClickable(false);

    for (int r = 0; r < devs.size(); ++r) {
        const QKvz7 *dev = devs.at(r);
        auto *module = new QTableWidgetItem(QStringLiteral("KVZ7"));
        module->setFlags(module->flags() | Qt::ItemIsUserCheckable);
        module->setCheckState(checkedSerials.contains(dev->serial()) ? Qt::Checked : Qt::Unchecked);
        table->setItem(r, 0, module);
        table->setItem(r, 1, new QTableWidgetItem(dev->serial()));
        table->setItem(r, 2, new QTableWidgetItem(QString::number(dev->slot())));
        table->setItem(r, 3, new QTableWidgetItem(dev->crateText()));
    }
    // No cell starts as the current one, so no row looks preferred.
    table->setCurrentItem(nullptr);
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    layout->addWidget(table);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    QSettings settings;
    settings.beginGroup(SettingsGroup);
    // With nothing stored the dialog opens at 500 x 200; this explicit size takes the place of
    // sizeHint().
    resize(settings.value(KeySize, QSize(500, 200)).toSize());
    const QByteArray state = settings.value(KeyColumnState).toByteArray();
    // An empty state means no layout was saved yet, and the widths fitted to the contents above
    // stay. Restoring before that fitting would lose the saved widths.
    if (!state.isEmpty())
        table->horizontalHeader()->restoreState(state);
    settings.endGroup();
}

QSize DevSelectDialog::sizeHint() const
{
    return QSize(500, 300);
}

QList<QKvz7 *> DevSelectDialog::selectedDevs() const
{
    QList<QKvz7 *> selected;
    for (int r = 0; r < devs.size(); ++r) {
        const QTableWidgetItem *item = table->item(r, 0);
        if (item && item->checkState() == Qt::Checked)
            selected.append(devs.at(r));
    }
    return selected;
}

void DevSelectDialog::done(int r)
{
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    settings.setValue(KeySize, size());
    settings.setValue(KeyColumnState, table->horizontalHeader()->saveState());
    settings.endGroup();
    // The window behind the dialog stays open: a failed write is told at once.
    settings.sync();
    // setValue() may only change the copy in memory, so the status tells about the file only after
    // sync(). A failure is reported but does not keep the dialog from closing.
    if (settings.status() != QSettings::NoError) {
        const QString text = tr("Не удалось сохранить настройки в файл %1").arg(settings.fileName());
        QxtLogger::getInstance()->warning(text);
        QMessageBox::warning(parentWidget(), tr("Предупреждение"), text, QMessageBox::Ok,
                             QMessageBox::NoButton);
    }
    QDialog::done(r);
}
