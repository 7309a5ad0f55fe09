/*
 * Checks which text the table copies from its selection and which key combination triggers the
 * copy. Cells are joined by tabs and rows by newlines, in table order. The tests build their own
 * tables, select cells through the selection model and compare selectionText() or the clipboard
 * with the expected text. The clipboard is shared by the whole process, so tests that must tell a
 * copy from no copy first put "before" on it.
 */
#include "NQTableWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTest>

using Cell = QPair<int, int>;
// Lets the data tables store the cell lists in a QVariant. The alias also hides the comma of
// QPair<int, int>, which the macro would take as an argument separator.
Q_DECLARE_METATYPE(QList<Cell>)

class TestNQTableWidget : public QObject
{
    Q_OBJECT

private slots:
    void constructorsKeepBase();
    void copyText_data();
    void copyText();
    void ctrlCCopiesAndIsConsumed();
    void nothingSelectedKeepsClipboard();
    void otherCombinationsReachTheView_data();
    void otherCombinationsReachTheView();
    void navigationStillWorks();
    void wholeRowSelectionCopiesEveryColumn();
    void headerRow_data();
    void headerRow();
    void copyRoleReplacesDisplayText();

private:
    // A 4 x 4 table of "rRcC" texts; row 3 column 3 has no item at all.
    static void fill(NQTableWidget &t)
    {
        // The table takes ownership of the items. The corner left out gives the tests a cell that
        // can be selected but has no item to read.
        for (int r = 0; r < t.rowCount(); ++r)
            for (int c = 0; c < t.columnCount(); ++c)
                if (r != 3 || c != 3)
                    t.setItem(r, c, new QTableWidgetItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    }
    static void select(NQTableWidget &t, const QList<Cell> &cells)
    {
        // Each cell is added to the selection in list order, so a data row can also choose the
        // order of picking.
        t.clearSelection();
        for (const Cell &cell : cells)
            t.selectionModel()->select(t.model()->index(cell.first, cell.second),
                                       QItemSelectionModel::Select);
    }
};

void TestNQTableWidget::constructorsKeepBase()
{
    NQTableWidget empty;
    QCOMPARE(empty.rowCount(), 0);
    QCOMPARE(empty.columnCount(), 0);
    // Comparing with a plain QTableWidget instead of fixed values keeps the test valid if Qt's
    // defaults differ.
    QTableWidget reference;
    QCOMPARE(empty.selectionBehavior(), reference.selectionBehavior());
    QCOMPARE(empty.selectionMode(), reference.selectionMode());
    QCOMPARE(empty.editTriggers(), reference.editTriggers());

    // Declared before its child so that it is destroyed after it; a parent that went first would
    // delete a table living on the stack.
    QWidget parent;
    NQTableWidget sized(3, 5, &parent);
    QCOMPARE(sized.rowCount(), 3);
    QCOMPARE(sized.columnCount(), 5);
    QCOMPARE(sized.parentWidget(), &parent);
    // Without Q_OBJECT in the class, the name reported here would be that of the base class.
    QCOMPARE(sized.metaObject()->className(), "NQTableWidget");
    QVERIFY(qobject_cast<QTableWidget *>(&sized));
}

void TestNQTableWidget::copyText_data()
{
    QTest::addColumn<QList<Cell>>("cells");
    QTest::addColumn<QString>("expected");

    QTest::newRow("2x3 block") << QList<Cell>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}
                               << "r0c0\tr0c1\tr0c2\nr1c0\tr1c1\tr1c2";
    // The picking order must not show: row 0 gives columns 0 and 2, row 1 column 1, row 2 columns
    // 0 and 2.
    QTest::newRow("picked bottom right to top left")
        << QList<Cell>{{2, 2}, {2, 0}, {1, 1}, {0, 2}, {0, 0}} << "r0c0\tr0c2\nr1c1\nr2c0\tr2c2";
    // Columns 1 and 2 are skipped, not left as empty fields, so a single tab separates the two
    // texts.
    QTest::newRow("columns between unselected") << QList<Cell>{{1, 3}, {1, 0}} << "r1c0\tr1c3";
    QTest::newRow("rows between unselected") << QList<Cell>{{3, 1}, {0, 1}} << "r0c1\nr3c1";
    // Without a header row, short rows are not padded: the lines have one, three and one fields.
    QTest::newRow("ragged rows") << QList<Cell>{{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 3}}
                                 << "r0c0\nr1c0\tr1c1\tr1c2\nr2c3";
    QTest::newRow("single cell") << QList<Cell>{{2, 1}} << "r2c1";
    // The missing item counts as an empty field, and its tab stays.
    QTest::newRow("cell without item") << QList<Cell>{{3, 2}, {3, 3}} << "r3c2\t";
    // The text is empty although something is selected, and copyText() expects it to replace the
    // clipboard content, unlike an empty selection.
    QTest::newRow("only a cell without item") << QList<Cell>{{3, 3}} << "";
}

void TestNQTableWidget::headerRow_data()
{
    QTest::addColumn<QList<Cell>>("cells");
    QTest::addColumn<QString>("expected");
    // The header lists the columns selected in at least one row. In the ragged case these are A, C
    // and D, so B is absent and each line has two tabs.
    QTest::newRow("2x2 block") << QList<Cell>{{0, 1}, {0, 2}, {1, 1}, {1, 2}}
                               << "B\tC\nr0c1\tr0c2\nr1c1\tr1c2";
    // Every field stands under its header: a cell not selected in a row leaves an empty field.
    QTest::newRow("ragged rows") << QList<Cell>{{0, 0}, {1, 0}, {1, 2}, {2, 3}}
                                 << "A\tC\tD\nr0c0\t\t\nr1c0\tr1c2\t\n\t\tr2c3";
    QTest::newRow("single cell") << QList<Cell>{{2, 1}} << "B\nr2c1";
}

// With the header row on, the copy starts with the headers of the selected columns.
void TestNQTableWidget::headerRow()
{
    QFETCH(QList<Cell>, cells);
    QFETCH(QString, expected);
    NQTableWidget t(4, 4);
    fill(t);
    t.setHorizontalHeaderLabels({"A", "B", "C", "D"});
    // The header row is off unless asked for.
    QVERIFY(!t.copyHeaderRow());
    t.setCopyHeaderRow(true);
    select(t, cells);
    QCOMPARE(t.selectionText(), expected);
    QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), expected);
    // Nothing selected: nothing copied, not even the header.
    t.clearSelection();
    QCOMPARE(t.selectionText(), QString());
}

// A cell's (or header's) copy text replaces its display text, e.g. a plain number for "1,5 кГц".
void TestNQTableWidget::copyRoleReplacesDisplayText()
{
    NQTableWidget t(1, 2);
    fill(t);
    t.setHorizontalHeaderLabels({"A", "Частота"});
    // The header item exists only once the labels are set, so this has to follow them.
    t.horizontalHeaderItem(1)->setData(NQTableWidget::CopyRole, QStringLiteral("Частота, Гц"));
    t.item(0, 1)->setText(QStringLiteral("1,5 кГц"));
    t.item(0, 1)->setData(NQTableWidget::CopyRole, QStringLiteral("1500"));
    // The first cell has no copy text and falls back to its display text, so both sources meet in
    // one line.
    select(t, {{0, 0}, {0, 1}});
    QCOMPARE(t.selectionText(), QStringLiteral("r0c0\t1500"));
    t.setCopyHeaderRow(true);
    QCOMPARE(t.selectionText(), QStringLiteral("A\tЧастота, Гц\nr0c0\t1500"));
    // The copy text must not leak into what the user sees.
    QCOMPARE(t.item(0, 1)->text(), QStringLiteral("1,5 кГц"));
}

void TestNQTableWidget::copyText()
{
    QFETCH(QList<Cell>, cells);
    QFETCH(QString, expected);

    NQTableWidget t(4, 4);
    fill(t);
    select(t, cells);
    QCOMPARE(t.selectionText(), expected);

    // No expected text equals "before", so a copy that does nothing fails, also for the row that
    // expects an empty string.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    t.copySelectionToClipboard();
    QCOMPARE(QApplication::clipboard()->text(), expected);
}

void TestNQTableWidget::ctrlCCopiesAndIsConsumed()
{
    NQTableWidget t(4, 4);
    fill(t);
    select(t, {{0, 1}, {1, 1}});
    QApplication::clipboard()->setText(QStringLiteral("before"));

    // The event is built by hand because its accepted flag is read after delivery, which
    // QTest::keyClick does not offer.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    QApplication::sendEvent(&t, &press);
    QVERIFY(press.isAccepted());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("r0c1\nr1c1"));
}

void TestNQTableWidget::nothingSelectedKeepsClipboard()
{
    NQTableWidget t(4, 4);
    fill(t);
    // Both ways to copy, the key and the direct call, must leave the clipboard alone.
    t.clearSelection();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier);
    t.copySelectionToClipboard();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
}

void TestNQTableWidget::otherCombinationsReachTheView_data()
{
    // Passed as int, which needs no metatype declaration, and converted back when the event is
    // built. The rows show that Ctrl must be the sole modifier, with even the keypad flag ruling a
    // copy out.
    QTest::addColumn<int>("modifiers");
    QTest::newRow("ctrl+shift+c") << int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("ctrl+alt+c") << int(Qt::ControlModifier | Qt::AltModifier);
    QTest::newRow("ctrl+keypad c") << int(Qt::ControlModifier | Qt::KeypadModifier);
    QTest::newRow("plain c") << int(Qt::NoModifier);
}

void TestNQTableWidget::otherCombinationsReachTheView()
{
    QFETCH(int, modifiers);
    NQTableWidget t(4, 4);
    fill(t);
    select(t, {{0, 0}});
    QApplication::clipboard()->setText(QStringLiteral("before"));

    // The view may use a plain letter itself, for example for its keyboard search, so acceptance
    // is checked only for the rows with a modifier.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::KeyboardModifiers(modifiers),
                    QStringLiteral("c"));
    QApplication::sendEvent(&t, &press);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    // The item view had it: a combination it has no use for stays unaccepted for the parent.
    if (modifiers != int(Qt::NoModifier))
        QVERIFY(!press.isAccepted());
}

// Guards against a key handler that swallows more than the copy: from cell (0, 0), Down must reach
// row 1 and Right then column 1.
void TestNQTableWidget::navigationStillWorks()
{
    NQTableWidget t(4, 4);
    fill(t);
    t.setCurrentCell(0, 0);
    QTest::keyClick(&t, Qt::Key_Down);
    QCOMPARE(t.currentRow(), 1);
    QTest::keyClick(&t, Qt::Key_Right);
    QCOMPARE(t.currentColumn(), 1);
}

void TestNQTableWidget::wholeRowSelectionCopiesEveryColumn()
{
    NQTableWidget t(4, 3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            t.setItem(r, c, new QTableWidgetItem(QStringLiteral("%1.%2").arg(r).arg(c)));
    t.setSelectionBehavior(QAbstractItemView::SelectRows);
    t.setSelectionMode(QAbstractItemView::ExtendedSelection);
    t.selectRow(2);
    // Select without Clear keeps row 2, and the Rows flag widens the single index to all of row 0.
    // Row 0 is picked last but has to be copied first.
    t.selectionModel()->select(t.model()->index(0, 0),
                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("0.0\t0.1\t0.2\n2.0\t2.1\t2.2"));
}

// The macro creates the application object that widgets and the clipboard need.
QTEST_MAIN(TestNQTableWidget)
#include "tst_NQTableWidget.moc"
