#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QKvz7;
class QTableWidget;

// Lets the user choose which of the found modules to use: one checkable row per worker (module,
// serial number, slot, crate). The dialog's size and the table's column layout are kept in the
// settings group "DevSelectDialog" across runs.
class DevSelectDialog : public QDialog
{
    Q_OBJECT

public:
    // Rows in the order of devs; a row is checked when its worker's serial is in checkedSerials.
    // The workers stay owned by the caller.
    DevSelectDialog(const QList<QKvz7 *> &devs, const QStringList &checkedSerials,
                    QWidget *parent = nullptr);

    QSize sizeHint() const override;

    // The workers whose rows are checked, in row order.
    QList<QKvz7 *> selectedDevs() const;

    QTableWidget *tableWidget() const { return table; }

public slots:
    // Stores the size and the column layout, then finishes with result r.
    void done(int r) override;

private:
    QList<QKvz7 *> devs;
    QTableWidget *table = nullptr;
};
