/*
 * Checks a log engine that stores records, stamps them with a time and shows them in a two-column
 * table filtered by a level threshold. Tests feed it through writeFormatted() or through the
 * QxtLogger singleton, then read back the visible rows, the checked menu entries and entryCount(),
 * which also counts filtered-out records. Most tests build their own engine, so order matters
 * mainly around the singleton: an engine registered there has to leave it again, by removal or
 * destruction, before the next test logs. Expected times come from a hand-driven clock installed
 * with setClock() before the first record is written.
 */
#include "NQTableWidget.h"
#include "NQxtTableLoggerEngine.h"
#include "QxtLogger.h"

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <thread>

namespace {

// A clock the test moves by hand: every record arrives one second after the previous one.
struct FakeClock
{
    // With this start the first record reads 9:05:07, the second 9:05:08 and so on, so a row's
    // time also reveals its place in the arrival order.
    QDateTime t = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7));
    std::function<QDateTime()> fn()
    {
        // The lambda keeps a pointer to this object, not a copy of t. A test can therefore assign
        // t after handing the function over and the next record sees the new time, but the clock
        // must stay in place for as long as records are written.
        return [this] {
            const QDateTime now = t;
            t = t.addSecs(1);
            return now;
        };
    }
};

QStringList column(const NQTableWidget *t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, c) ? t->item(r, c)->text() : QStringLiteral("<none>"));
    return out;
}

// Relies on the level submenu being the second entry of the context menu. If it is not there the
// result is an empty list, so callers that index into it depend on the layout checked in
// menuStructure().
QList<QAction *> levelActionsOf(NQxtTableLoggerEngine &e)
{
    const QList<QAction *> top = e.contextMenu()->actions();
    return top.size() > 1 && top.at(1)->menu() ? top.at(1)->menu()->actions() : QList<QAction *>();
}

// Returns a list and not a single name, so that "none checked" and "several checked" both show up
// in a comparison.
QStringList checkedNames(NQxtTableLoggerEngine &e)
{
    QStringList out;
    for (QAction *a : levelActionsOf(e))
        if (a->isChecked())
            out << a->text();
    return out;
}

// Does nothing unless KVZ_SHOT_DIR is set, so an ordinary run writes no files. The directory has
// to exist already: the result of save() is ignored and a failed write does not fail the test.
void saveShot(QWidget *w, const QString &name)
{
    const QByteArray dir = qgetenv("KVZ_SHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
}

} // namespace

class TestNQxtTableLoggerEngine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in declaration order. A slot ending in _data is not a test itself;
    // it supplies the rows for the slot of the same name without the suffix.
    void structure();
    void menuStructure();
    void clearButtonOnlyWhenAsked();
    void rightClickPopsMenuUp();
    void rowTextsTimesAndTooltips();
    void colourByLevel_data();
    void colourByLevel();
    void filteringKeepsRecords();
    void fatalShowsAtEveryLevel_data();
    void fatalShowsAtEveryLevel();
    void levelMenuFollowsLevel();
    void unknownStoredLevel();
    void clearIsFinal();
    void scrollRule();
    void recordsFromAnotherThread();
    void directWriteFromAnotherThread();
    void lifetime();
    void picture();
};

void TestNQxtTableLoggerEngine::structure()
{
    NQxtTableLoggerEngine e(QxtLogger::InfoLevel);
    QCOMPARE(e.metaObject()->className(), "NQxtTableLoggerEngine");
    // qt_metacast() must return the address of the requested base part of the object, which can
    // differ from the address of the engine itself. Hence the expected value is a cast to the base
    // first and to void pointer second.
    QCOMPARE(e.qt_metacast("QxtLoggerEngine"), static_cast<void *>(static_cast<QxtLoggerEngine *>(&e)));
    QCOMPARE(e.qt_metacast("NQxtTableLoggerEngine"), static_cast<void *>(&e));
    QVERIFY(e.isInitialized());
    QCOMPARE(e.logLevel(), 4);

    QFrame *w = e.logWidget();
    QVERIFY(w);
    // The container starts without a parent, so the engine is responsible for it until a caller
    // places it in a layout; lifetime() checks both cases.
    QCOMPARE(w->parent(), nullptr);
    QCOMPARE(w->lineWidth(), 0);
    QCOMPARE(w->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(w->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    NQTableWidget *t = e.tableWidget();
    QCOMPARE(t->parentWidget(), w);
    QCOMPARE(t->rowCount(), 0);
    QCOMPARE(t->columnCount(), 2);
    QVERIFY(t->horizontalHeader()->isHidden());
    QVERIFY(t->verticalHeader()->isHidden());
    QVERIFY(t->horizontalHeader()->stretchLastSection());
    QCOMPARE(t->columnWidth(0), 90);
    QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
    // With this policy the table emits customContextMenuRequested instead of handling the click
    // itself, which is the signal rightClickPopsMenuUp() uses.
    QCOMPARE(t->contextMenuPolicy(), Qt::CustomContextMenu);
}

void TestNQxtTableLoggerEngine::menuStructure()
{
    NQxtTableLoggerEngine e(QxtLogger::InfoLevel);
    const QList<QAction *> top = e.contextMenu()->actions();
    QCOMPARE(top.size(), 2);
    QCOMPARE(top.at(0), e.clearMenuAction());
    QCOMPARE(top.at(0)->text(), QStringLiteral("Очистить"));
    QVERIFY(!top.at(0)->icon().isNull());
    QVERIFY(top.at(1)->menu());
    QCOMPARE(top.at(1)->menu()->title(), QStringLiteral("Уровень лога"));

    QStringList names;
    for (QAction *a : levelActionsOf(e)) {
        QVERIFY(a->isCheckable());
        names << a->text();
    }
    // The order matters beyond appearance: other tests pick levels by index, 0 being the most
    // detailed and 5 the most severe.
    QCOMPARE(names, (QStringList{"Трассировка", "Отладка", "Информация", "Предупреждения", "Ошибки",
                                 "Критические ошибки"}));
    QCOMPARE(checkedNames(e), QStringList{"Информация"});
}

void TestNQxtTableLoggerEngine::clearButtonOnlyWhenAsked()
{
    NQxtTableLoggerEngine plain(QxtLogger::InfoLevel, nullptr, false);
    QCOMPARE(plain.logWidget()->findChild<QPushButton *>(), nullptr);

    NQxtTableLoggerEngine withButton(QxtLogger::InfoLevel, nullptr, true);
    auto *button = withButton.logWidget()->findChild<QPushButton *>();
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("X"));
    // Equal minimum and maximum pin the height, so a layout can't stretch or squeeze the button.
    QCOMPARE(button->minimumHeight(), 17);
    QCOMPARE(button->maximumHeight(), 17);
    withButton.writeFormatted(QxtLogger::InfoLevel, {QStringLiteral("a")});
    QCOMPARE(withButton.tableWidget()->rowCount(), 1);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(withButton.tableWidget()->rowCount(), 0);
    // Checking the rows alone would not be enough: records left in the store would come back at
    // the next change of level.
    QCOMPARE(withButton.entryCount(), 0);
}

void TestNQxtTableLoggerEngine::rightClickPopsMenuUp()
{
    NQxtTableLoggerEngine e(QxtLogger::InfoLevel);
    e.logWidget()->resize(300, 200);
    e.logWidget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(e.logWidget()));
    QVERIFY(!e.contextMenu()->isVisible());
    const QPoint at(40, 30);
    // The signal is emitted directly, so no real mouse event is needed. The point is in viewport
    // coordinates, as Qt defines it for scroll areas, which is why the viewport does the mapping
    // below.
    emit e.tableWidget()->customContextMenuRequested(at);
    // Not modal: the call has returned and the menu is up, next to the point.
    QVERIFY(e.contextMenu()->isVisible());
    const QPoint global = e.tableWidget()->viewport()->mapToGlobal(at);
    // The menu need not open exactly at the point. The tolerance is the sum of both offsets: 15
    // right and 20 down gives 35 and passes, 25 and 20 gives 45 and fails.
    QVERIFY((e.contextMenu()->pos() - global).manhattanLength() < 40);
    e.contextMenu()->close();
}

void TestNQxtTableLoggerEngine::rowTextsTimesAndTooltips()
{
    NQxtTableLoggerEngine e(QxtLogger::TraceLevel);
    FakeClock clock;
    clock.t = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7));
    e.setClock(clock.fn());
    // The parts are joined with no separator, so 12 and 34 become "1234". The empty list after it
    // still produces a row, with empty text and its own time.
    e.writeFormatted(QxtLogger::InfoLevel, {12, 34});
    e.writeFormatted(QxtLogger::InfoLevel, {});
    // Moves the clock after it was installed, to cover a two-digit hour: the hour is not padded
    // (9:05:07), while minutes and seconds are (21:00:59).
    clock.t = QDateTime(QDate(2026, 3, 1), QTime(21, 0, 59));
    e.writeFormatted(QxtLogger::InfoLevel, {QStringLiteral("Модуль: "), 2.5, QStringLiteral("\nвторая строка")});

    NQTableWidget *t = e.tableWidget();
    QCOMPARE(column(t, 0), (QStringList{"9:05:07", "9:05:08", "21:00:59"}));
    QCOMPARE(column(t, 1), (QStringList{"1234", "", "Модуль: 2.5\nвторая строка"}));
    for (int r = 0; r < t->rowCount(); ++r)
        QCOMPARE(t->item(r, 1)->toolTip(), t->item(r, 1)->text());
    // A message with a line break gets a taller row.
    QVERIFY(t->rowHeight(2) > t->rowHeight(0));
}

// Level values are powers of two. Everything from 32 upwards shares one dark red, so 64 and 128
// check that levels beyond the last menu entry still get a colour.
void TestNQxtTableLoggerEngine::colourByLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QColor>("color");
    QTest::newRow("trace") << 1 << QColor(160, 160, 164);
    QTest::newRow("debug") << 2 << QColor(0, 0, 0);
    QTest::newRow("info") << 4 << QColor(0, 128, 0);
    QTest::newRow("warning") << 8 << QColor(128, 128, 0);
    QTest::newRow("error") << 16 << QColor(255, 0, 0);
    QTest::newRow("critical") << 32 << QColor(128, 0, 0);
    QTest::newRow("fatal") << 64 << QColor(128, 0, 0);
    QTest::newRow("write") << 128 << QColor(128, 0, 0);
}

void TestNQxtTableLoggerEngine::colourByLevel()
{
    QFETCH(int, level);
    QFETCH(QColor, color);
    NQxtTableLoggerEngine e(QxtLogger::TraceLevel);
    e.writeFormatted(QxtLogger::LogLevel(level), {QStringLiteral("m")});
    NQTableWidget *t = e.tableWidget();
    QCOMPARE(t->rowCount(), 1);
    for (int c = 0; c < 2; ++c) {
        const QBrush b = t->item(0, c)->foreground();
        // A default brush has no pattern but reports black, so without this check the debug row,
        // expected to be black, would pass even if no foreground had been set.
        QCOMPARE(b.style(), Qt::SolidPattern);
        QCOMPARE(b.color(), color);
    }
}

void TestNQxtTableLoggerEngine::filteringKeepsRecords()
{
    NQxtTableLoggerEngine e(QxtLogger::InfoLevel);
    FakeClock clock;
    e.setClock(clock.fn());
    // Levels are mixed so that hidden records lie between visible ones; appending them at the end
    // when the filter opens would give the wrong order.
    const QList<QPair<int, QString>> records{
        {1, "t1"}, {4, "i1"}, {2, "d1"}, {8, "w1"}, {1, "t2"}, {16, "e1"}};
    for (const auto &r : records)
        e.writeFormatted(QxtLogger::LogLevel(r.first), {r.second});

    NQTableWidget *t = e.tableWidget();
    QCOMPARE(e.entryCount(), 6);
    QCOMPARE(column(t, 1), (QStringList{"i1", "w1", "e1"}));
    // Hidden records use up clock ticks too: i1 arrives second (:08), w1 fourth (:10) and e1 sixth
    // (:12). The time is thus taken on arrival, not when a row is created.
    QCOMPARE(column(t, 0), (QStringList{"9:05:08", "9:05:10", "9:05:12"}));

    // Choosing "Трассировка" from the menu shows every record, in arrival order, at its own time.
    levelActionsOf(e).at(0)->trigger();
    QCOMPARE(e.logLevel(), 1);
    QCOMPARE(column(t, 1), (QStringList{"t1", "i1", "d1", "w1", "t2", "e1"}));
    QCOMPARE(column(t, 0), (QStringList{"9:05:07", "9:05:08", "9:05:09", "9:05:10", "9:05:11", "9:05:12"}));

    e.setLogLevel(QxtLogger::WarningLevel);
    QCOMPARE(column(t, 1), (QStringList{"w1", "e1"}));
    // Raising the threshold removes rows only; all six records stay stored.
    QCOMPARE(e.entryCount(), 6);
}

void TestNQxtTableLoggerEngine::fatalShowsAtEveryLevel_data()
{
    QTest::addColumn<int>("level");
    // These are the six levels the menu offers. Even at the highest, 32, a fatal record (64) must
    // pass the threshold.
    for (int l : {1, 2, 4, 8, 16, 32})
        QTest::newRow(qPrintable(QString::number(l))) << l;
}

void TestNQxtTableLoggerEngine::fatalShowsAtEveryLevel()
{
    QFETCH(int, level);
    NQxtTableLoggerEngine e(level);
    e.writeFormatted(QxtLogger::FatalLevel, {QStringLiteral("fatal")});
    NQTableWidget *t = e.tableWidget();
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(t->item(0, 1)->foreground().color(), QColor(Qt::darkRed));
}

void TestNQxtTableLoggerEngine::levelMenuFollowsLevel()
{
    NQxtTableLoggerEngine e(QxtLogger::InfoLevel);
    const QList<QAction *> acts = levelActionsOf(e);
    const int values[] = {1, 2, 4, 8, 16, 32};
    // Runs from the last entry to the first so that each trigger really changes the level,
    // starting from 4: 32, 16, 8, 4, 2, 1.
    for (int i = acts.size() - 1; i >= 0; --i) {
        acts.at(i)->trigger();
        QCOMPARE(e.logLevel(), values[i]);
        QCOMPARE(checkedNames(e), QStringList{acts.at(i)->text()});
    }
    // The reverse direction: a level set from code has to move the check mark as well.
    e.setLogLevel(QxtLogger::ErrorLevel);
    QCOMPARE(checkedNames(e), QStringList{"Ошибки"});
    // Triggering the checked one again keeps it the only checked one.
    acts.at(4)->trigger();
    QCOMPARE(checkedNames(e), QStringList{"Ошибки"});
}

void TestNQxtTableLoggerEngine::unknownStoredLevel()
{
    // 3 matches no menu entry, so it is kept as given and nothing is checked. It also shows that
    // the filter compares sizes and not bits: debug (2) is hidden although 3 contains that bit,
    // and info (4) is shown although it does not.
    NQxtTableLoggerEngine e(3);
    QCOMPARE(e.logLevel(), 3);
    QCOMPARE(checkedNames(e), QStringList());
    e.writeFormatted(QxtLogger::DebugLevel, {QStringLiteral("d")});
    e.writeFormatted(QxtLogger::InfoLevel, {QStringLiteral("i")});
    QCOMPARE(column(e.tableWidget(), 1), QStringList{"i"});
    // With 5 the info record (4) falls below the threshold too, which leaves the table empty.
    e.setLogLevel(QxtLogger::LogLevel(5));
    QCOMPARE(checkedNames(e), QStringList());
    QCOMPARE(column(e.tableWidget(), 1), QStringList());
}

void TestNQxtTableLoggerEngine::clearIsFinal()
{
    NQxtTableLoggerEngine e(QxtLogger::InfoLevel);
    // This record is stored but not visible, so the later switch to trace level would expose it if
    // clearing removed only the shown rows.
    e.writeFormatted(QxtLogger::DebugLevel, {QStringLiteral("d")});
    e.writeFormatted(QxtLogger::InfoLevel, {QStringLiteral("i")});
    e.clearMenuAction()->trigger();
    QCOMPARE(e.tableWidget()->rowCount(), 0);
    QCOMPARE(e.entryCount(), 0);
    e.setLogLevel(QxtLogger::TraceLevel);
    QCOMPARE(e.tableWidget()->rowCount(), 0);
    e.writeFormatted(QxtLogger::DebugLevel, {QStringLiteral("new")});
    QCOMPARE(column(e.tableWidget(), 1), QStringList{"new"});
}

void TestNQxtTableLoggerEngine::scrollRule()
{
    NQxtTableLoggerEngine e(QxtLogger::InfoLevel);
    QFrame *w = e.logWidget();
    w->resize(300, 120);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QScrollBar *bar = e.tableWidget()->verticalScrollBar();

    // Records come one by one through the event loop, as from the logging facility.
    auto logRow = [&](const QString &text) {
        e.writeFormatted(QxtLogger::InfoLevel, {text});
        // Lets pending layout work run after each row, so the scroll bar's range is up to date
        // before the next record or comparison.
        QCoreApplication::processEvents();
    };
    for (int i = 0; i < 40; ++i)
        logRow(QStringLiteral("row %1").arg(i));
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // Position 2 is away from the bottom, as if the user were reading older rows; new records must
    // then leave the view where it is.
    bar->setValue(2);
    for (int i = 0; i < 5; ++i)
        logRow(QStringLiteral("more %1").arg(i));
    QCOMPARE(bar->value(), 2);

    bar->setValue(bar->maximum());
    const int before = bar->maximum();
    logRow(QStringLiteral("last"));
    // Proves that the range has grown. Otherwise the next comparison could hold simply because the
    // bar never had to move.
    QVERIFY(bar->maximum() > before);
    QCOMPARE(bar->value(), bar->maximum());

    // A burst delivered in one turn of the event loop also ends at the bottom.
    for (int i = 0; i < 20; ++i)
        e.writeFormatted(QxtLogger::InfoLevel, {QStringLiteral("burst %1").arg(i)});
    QCOMPARE(bar->value(), bar->maximum());
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), bar->maximum());
    // 40 rows, then 5, 1 and 20 make 66, so following the bottom did not cost a record.
    QCOMPARE(e.tableWidget()->rowCount(), 66);

    // A change of level rebuilds the rows and ends at the bottom.
    bar->setValue(0);
    // No record is below info, so the same 66 rows are rebuilt. The bar was put at the top first,
    // so it can only reach the bottom through the rebuild.
    e.setLogLevel(QxtLogger::TraceLevel);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestNQxtTableLoggerEngine::recordsFromAnotherThread()
{
    NQxtTableLoggerEngine e(QxtLogger::InfoLevel);
    QVERIFY(QxtLogger::getInstance()->addLoggerEngine(QStringLiteral("tableLog"), &e));
    constexpr int n = 200;
    // The worker logs through the singleton and never touches the engine itself. It can use n
    // without capturing it because n is a compile-time constant.
    std::thread worker([] {
        for (int i = 0; i < n; ++i)
            QxtLogger::getInstance()->log(QxtLogger::InfoLevel,
                                          {QStringLiteral("worker: "), i});
    });
    // Joining before the next call fixes the order: all worker records are logged before "gui",
    // which must therefore be the last row.
    worker.join();
    QxtLogger::getInstance()->info(QStringLiteral("gui"));

    NQTableWidget *t = e.tableWidget();
    // No event loop is run by the test here, so all 201 rows have to be in the table by the time
    // info() returns.
    QCOMPARE(t->rowCount(), n + 1);
    for (int i = 0; i < n; ++i)
        QCOMPARE(t->item(i, 1)->text(), QStringLiteral("worker: %1").arg(i));
    QCOMPARE(t->item(n, 1)->text(), QStringLiteral("gui"));
    QxtLogger::getInstance()->removeLoggerEngine(&e);
}

void TestNQxtTableLoggerEngine::directWriteFromAnotherThread()
{
    NQxtTableLoggerEngine e(QxtLogger::InfoLevel);
    // The engine is captured by reference, which is valid because join() on the same statement
    // ends the thread before the engine can go out of scope.
    std::thread([&e] {
        e.writeFormatted(QxtLogger::ErrorLevel, {QStringLiteral("a"), 1});
        e.writeFormatted(QxtLogger::InfoLevel, {QStringLiteral("b"), 2});
    }).join();
    QCOMPARE(e.entryCount(), 0); // nothing touched outside the engine's thread
    // qWaitFor() processes events while it waits, which gives the engine's own thread the chance
    // to take over both records.
    QVERIFY(QTest::qWaitFor([&] { return e.entryCount() == 2; }, 5000));
    QCOMPARE(column(e.tableWidget(), 1), (QStringList{"a1", "b2"}));
    // Red shows that the level travelled along with the text and was not replaced on the way; the
    // row order is that of the calls.
    QCOMPARE(e.tableWidget()->item(0, 1)->foreground().color(), QColor(Qt::red));
}

void TestNQxtTableLoggerEngine::lifetime()
{
    // Destroyed: it leaves the facility, and a container nobody took goes with it.
    QPointer<QFrame> orphan;
    {
        NQxtTableLoggerEngine e(QxtLogger::InfoLevel);
        // A QPointer turns null when its object is destroyed, so it can be checked after the
        // engine has gone out of scope.
        orphan = e.logWidget();
        QVERIFY(QxtLogger::getInstance()->addLoggerEngine(QStringLiteral("tableLog"), &e));
    }
    QVERIFY(orphan.isNull());
    QVERIFY(!QxtLogger::getInstance()->isLoggerEngine(QStringLiteral("tableLog")));
    // Logs with the engine already destroyed; a pointer left behind in the facility would be used
    // here.
    QxtLogger::getInstance()->info(QStringLiteral("nobody"));

    // Placed in a panel: the panel owns it; the engine survives the panel's end.
    auto panel = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(panel.get());
    NQxtTableLoggerEngine e(QxtLogger::InfoLevel);
    // Adding the container to the layout makes the panel its parent, so from here on it is deleted
    // together with the panel.
    layout->addWidget(e.logWidget());
    QCOMPARE(e.logWidget()->parentWidget(), panel.get());
    QVERIFY(QxtLogger::getInstance()->addLoggerEngine(QStringLiteral("tableLog"), &e));
    QxtLogger::getInstance()->info(QStringLiteral("shown"));
    QCOMPARE(e.tableWidget()->rowCount(), 1);
    panel.reset();
    // The engine must notice that its container is gone and return null, not a dangling pointer.
    QCOMPARE(e.logWidget(), nullptr);
    QCOMPARE(e.tableWidget(), nullptr);
    QxtLogger::getInstance()->info(QStringLiteral("kept"));
    // Changing the level normally rebuilds the rows, so this exercises that path with no table.
    // Records are still collected: "shown" and "kept" make two.
    e.setLogLevel(QxtLogger::TraceLevel);
    QCOMPARE(e.entryCount(), 2);
}

void TestNQxtTableLoggerEngine::picture()
{
    NQxtTableLoggerEngine e(QxtLogger::TraceLevel, nullptr, true);
    FakeClock clock;
    e.setClock(clock.fn());
    // One record for each level from 1 to 64, so a single picture shows the row colours side by
    // side.
    const QList<QPair<int, QString>> records{
        {1, "Трассировка: вызов KVZ7_WaitEvent"}, {2, "Отладка: кадр 512 слов"},
        {4, "12345, Слот 3: модуль открыт"}, {8, "Предупреждение: пропущена синхронизация"},
        {16, "12345, Слот 3: Ошибка открытия модуля:нет связи"}, {32, "Критическая ошибка"},
        {64, "Фатальная ошибка"}};
    for (const auto &r : records)
        e.writeFormatted(QxtLogger::LogLevel(r.first), {r.second});
    e.logWidget()->resize(480, 200);
    e.logWidget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(e.logWidget()));
    saveShot(e.logWidget(), QStringLiteral("log_engine.png"));
    // Keeps the test meaningful when no picture is requested: at trace level all the records must
    // be visible.
    QCOMPARE(e.tableWidget()->rowCount(), records.size());
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestNQxtTableLoggerEngine)
#include "tst_NQxtTableLoggerEngine.moc"
