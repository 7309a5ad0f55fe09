#include "NQTableWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include <algorithm>

NQTableWidget::NQTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
}

NQTableWidget::NQTableWidget(int rows, int columns, QWidget *parent)
    : QTableWidget(rows, columns, parent)
{
}

NQTableWidget::~NQTableWidget() = default;

QString NQTableWidget::selectionText() const
{
    QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return QString();
    // QModelIndex orders by row, then column.
    std::sort(indexes.begin(), indexes.end());

    QString text;
    QModelIndex previous = indexes.first();
    for (qsizetype i = 1; i < indexes.size(); ++i) {
        const QModelIndex &next = indexes.at(i);
        text += previous.data(Qt::DisplayRole).toString();
        text += next.row() == previous.row() ? QLatin1Char('\t') : QLatin1Char('\n');
        previous = next;
    }
    text += previous.data(Qt::DisplayRole).toString();
    return text;
}

void NQTableWidget::copySelectionToClipboard()
{
    if (selectionModel()->selectedIndexes().isEmpty())
        return;
    QApplication::clipboard()->setText(selectionText(), QClipboard::Clipboard);
}

void NQTableWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) {
        copySelectionToClipboard();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}
