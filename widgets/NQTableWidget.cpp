/*
 * Turns the selected cells of a table into tab-separated text and puts it on the clipboard. The
 * copy key leads to copySelectionToClipboard(), which takes its text from selectionText(). That
 * method sorts the selection and either joins the cells itself or, with the header row switched
 * on, passes the sorted list to tableText(). Both forms read each cell through copyText(), so text
 * stored under CopyRole replaces the display text in either.
 */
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

    if (copyHeader)
        return tableText(indexes);

    QString text;
    QModelIndex previous = indexes.first();
    // The separator depends on the cell after it: a tab within a row, a line feed when the row
    // changes. Cells (0,0), (0,2) and (1,1) holding a, b and c give "a\tb\nc", with no field for
    // the gap at (0,1).
    for (qsizetype i = 1; i < indexes.size(); ++i) {
        const QModelIndex &next = indexes.at(i);
        text += copyText(previous);
        text += next.row() == previous.row() ? QLatin1Char('\t') : QLatin1Char('\n');
        previous = next;
    }
    text += copyText(previous);
    return text;
}

QString NQTableWidget::copyText(const QModelIndex &index) const
{
    const QVariant copy = index.data(CopyRole);
    return copy.isValid() ? copy.toString() : index.data(Qt::DisplayRole).toString();
}

QString NQTableWidget::tableText(const QModelIndexList &sorted) const
{
    QList<int> columns;
    for (const QModelIndex &i : sorted)
        if (!columns.contains(i.column()))
            columns.append(i.column());
    std::sort(columns.begin(), columns.end());

    QStringList lines;
    QStringList header;
    for (int c : std::as_const(columns)) {
        const QTableWidgetItem *item = horizontalHeaderItem(c);
        const QVariant copy = item ? item->data(CopyRole) : QVariant();
        header << (copy.isValid() ? copy.toString()
                                  : model()->headerData(c, Qt::Horizontal).toString());
    }
    lines << header.join(QLatin1Char('\t'));

    // One pass is enough because the sorted list keeps the cells of a row together. With columns 1
    // and 3 in use, a row selected in column 3 alone gives an empty field, a tab and its text.
    qsizetype i = 0;
    while (i < sorted.size()) {
        const int row = sorted.at(i).row();
        QStringList fields(columns.size());
        for (; i < sorted.size() && sorted.at(i).row() == row; ++i)
            fields[columns.indexOf(sorted.at(i).column())] = copyText(sorted.at(i));
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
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
