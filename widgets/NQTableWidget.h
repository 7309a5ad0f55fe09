#pragma once

#include <QTableWidget>

class QKeyEvent;

// The panels' table: a QTableWidget that copies its selected cells to the clipboard as text,
// cells of a row joined by tabs, rows joined by line feeds, so that values paste into a spreadsheet.
// Ctrl+C (exactly Control, no other modifier) copies; every other key keeps the view's own handling.
class NQTableWidget : public QTableWidget
{
    Q_OBJECT

public:
    // Item data role of the text a cell (or a horizontal header item) copies instead of its display
    // text, e.g. a plain number for a cell that shows units; an invalid value means "the display
    // text".
    static constexpr int CopyRole = Qt::UserRole + 0x100;

    explicit NQTableWidget(QWidget *parent = nullptr);
    NQTableWidget(int rows, int columns, QWidget *parent = nullptr);
    ~NQTableWidget() override;

    // The text that copySelectionToClipboard() puts on the clipboard; empty when nothing is selected.
    // Selected cells come in row order, then column order; unselected cells leave no empty fields.
    // With a header row (off by default), the text starts with a line of the horizontal headers of
    // every column that has a selected cell, and every line then holds one field per such column
    // (empty for a cell of that column that is not selected), so that each field stands under its
    // header.
    QString selectionText() const;
    void setCopyHeaderRow(bool on) { copyHeader = on; }
    bool copyHeaderRow() const { return copyHeader; }

public slots:
    // Puts selectionText() on the clipboard as plain text; with nothing selected the clipboard keeps
    // what it had.
    void copySelectionToClipboard();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString copyText(const QModelIndex &index) const;
    QString tableText(const QModelIndexList &sorted) const;

    bool copyHeader = false;
};
