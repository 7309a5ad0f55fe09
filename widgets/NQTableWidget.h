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
    explicit NQTableWidget(QWidget *parent = nullptr);
    NQTableWidget(int rows, int columns, QWidget *parent = nullptr);
    ~NQTableWidget() override;

    // The text that copySelectionToClipboard() puts on the clipboard; empty when nothing is selected.
    // Selected cells come in row order, then column order; unselected cells leave no empty fields.
    QString selectionText() const;

public slots:
    // Puts selectionText() on the clipboard as plain text; with nothing selected the clipboard keeps
    // what it had.
    void copySelectionToClipboard();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
