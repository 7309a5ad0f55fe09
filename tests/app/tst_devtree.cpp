// The module tree: the entry each module gets, its widgets, texts and defaults, the values restored
// per position, and the release of the modules.
#include "OscMainWindowTestAccess.h"
#include "TestSettingsStore.h"

#include "NQGraphWgt.h"
#include "QLedIndicator.h"
#include "SignalParamsPanel.h"
#include "NQTableWidget.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QtTest>

#include <QSemaphore>

#include <atomic>
#include <cmath>
#include <memory>

namespace {
// Item texts in index order, so that one comparison with an expected list checks the texts, their
// order and their number together.
QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list.append(box->itemText(i));
    return list;
}

// The worker gets no parent here. The tests hand it to the window and never delete it themselves;
// panelRowsAndRelease() checks that closeDevices() destroys it. Apart from the slot index all
// workers are built from the same strings.
QKvz7 *newWorker(int slotIndex)
{
    return new QKvz7(slotIndex, QStringLiteral("CR0001"), QStringLiteral("KVZ-CA"));
}

// Values stored for module group k, distinct per k.
struct StoredCfg
{
    // Channel 1 has all its values here, channel 2 just enable, range and lower level. The gaps
    // let verifyStored() check that a partly stored group is filled up with defaults.
    bool en1, en2;
    int range1, mode1, dataBit1;
    double levelL1, levelH1;
    int range2;
    double levelL2;
    int syncMode, groupMode;
};
StoredCfg storedFor(int k)
{
    // For k = 1 this gives en1 false, en2 true, range1 2, mode1 2, dataBit1 3, levels -2.5 and
    // 3.25, range2 4, levelL2 0.75, syncMode 2, groupMode 2. The modulo keeps the indices inside
    // their lists. syncMode and the levels have none: up to k = 7 they stay valid (8 of nine
    // entries, 9.25 of 10 V), beyond that they leave the allowed range.
    return {k % 2 == 0, k % 2 == 1, (k + 1) % 5, (k + 1) % 3, (k + 2) % 5, -1.5 - k, 2.25 + k,
            (k + 3) % 5, 0.5 * k + 0.25, k + 1, (k + 1) % 3};
}
// Writes the values under paths such as DevCfg0/Ch1/range, the same layout that
// damagedStoredValuesGiveDefaults() addresses directly. Each beginGroup() needs its endGroup(), or
// the keys that follow land one level too deep.
void writeGroup(QSettings &s, int k)
{
    const StoredCfg c = storedFor(k);
    s.beginGroup(QStringLiteral("DevCfg") + QString::number(k));
    s.beginGroup(QStringLiteral("Ch1"));
    s.setValue(QStringLiteral("en"), c.en1);
    s.setValue(QStringLiteral("range"), c.range1);
    s.setValue(QStringLiteral("mode"), c.mode1);
    s.setValue(QStringLiteral("dataBitMode"), c.dataBit1);
    s.setValue(QStringLiteral("sync_level_l"), c.levelL1);
    s.setValue(QStringLiteral("sync_level_h"), c.levelH1);
    s.endGroup();
    // Channel 2 deliberately gets no mode, dataBitMode or sync_level_h key.
    s.beginGroup(QStringLiteral("Ch2"));
    s.setValue(QStringLiteral("en"), c.en2);
    s.setValue(QStringLiteral("range"), c.range2);
    s.setValue(QStringLiteral("sync_level_l"), c.levelL2);
    s.endGroup();
    // These two belong to the module, so they are written after the channel group is closed. One
    // key is spelled with a space and the other with an underscore; both spellings are part of the
    // stored format.
    s.setValue(QStringLiteral("sync mode"), c.syncMode);
    s.setValue(QStringLiteral("group_mode"), c.groupMode);
    s.endGroup();
}
// Stores a list of `count` entries. With count 0 the loop is skipped, but the size is still
// written as 0. The serials S0, S1 and so on match no worker, because what is restored depends on
// the number of entries and not on their content.
void writeLastDevs(QSettings &s, int count)
{
    s.beginWriteArray(QStringLiteral("last_devs"), count);
    for (int i = 0; i < count; ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("serial"), QStringLiteral("S%1").arg(i));
    }
    s.endArray();
}

// A failing check returns from this helper alone, not from the test that called it. A caller with
// more to do has to look at QTest::currentTestFailed() afterwards.
void verifyDefaults(const DevCfgUi *d)
{
    for (const DevChCfgUi &ch : d->chUi) {
        QVERIFY(ch.enBox->isChecked());
        QCOMPARE(ch.rangeBox->currentIndex(), 0);
        QCOMPARE(ch.modeBox->currentIndex(), 0);
        // The default is the second entry, so a combo box that merely stays on its first item is
        // caught here.
        QCOMPARE(ch.dataBitModeBox->currentIndex(), 1);
        QCOMPARE(ch.syncLevelLBox->value(), 0.0);
        QCOMPARE(ch.syncLevelHBox->value(), 0.0);
    }
    QCOMPARE(d->syncModeBox->currentIndex(), 0);
    QCOMPARE(d->groupModeBox->currentIndex(), 0);
}
// Recomputes the values from k instead of reading the store, so the widgets are compared with what
// writeGroup() meant to write. As in verifyDefaults(), a failure ends just this helper.
void verifyStored(const DevCfgUi *d, int k)
{
    const StoredCfg c = storedFor(k);
    QCOMPARE(d->chUi[0].enBox->isChecked(), c.en1);
    QCOMPARE(d->chUi[1].enBox->isChecked(), c.en2);
    QCOMPARE(d->chUi[0].rangeBox->currentIndex(), c.range1);
    QCOMPARE(d->chUi[0].modeBox->currentIndex(), c.mode1);
    QCOMPARE(d->chUi[0].dataBitModeBox->currentIndex(), c.dataBit1);
    // The stored levels have at most two decimals and lie within the limits of the spin box for
    // the groups used, so the box neither rounds nor clamps them before the comparison.
    QCOMPARE(d->chUi[0].syncLevelLBox->value(), c.levelL1);
    QCOMPARE(d->chUi[0].syncLevelHBox->value(), c.levelH1);
    QCOMPARE(d->chUi[1].rangeBox->currentIndex(), c.range2);
    QCOMPARE(d->chUi[1].modeBox->currentIndex(), 0);       // not stored: default
    QCOMPARE(d->chUi[1].dataBitModeBox->currentIndex(), 1); // not stored: default
    QCOMPARE(d->chUi[1].syncLevelLBox->value(), c.levelL2);
    QCOMPARE(d->syncModeBox->currentIndex(), c.syncMode);
    QCOMPARE(d->groupModeBox->currentIndex(), c.groupMode);
}
} // namespace

// Every data row runs with an emptied store and a window of its own: init() builds both anew and
// cleanup() destroys the window, so rows do not depend on their order.
class TestDevTree : public QObject
{
    Q_OBJECT

private:
    // Put in place once, before the first QSettings object or window is created. Being declared
    // before `w`, it is also destroyed after it.
    TestSettingsStore store;
    // Exists from init() to cleanup(). access() dereferences it, so it must not be called outside
    // that span.
    std::unique_ptr<OscMainWindow> w;

    OscMainWindowTestAccess access() { return OscMainWindowTestAccess(*w); }

    // Adds n workers in slots 0 to n - 1 and returns the record of the first module, or null if
    // the window holds none. The slots start at 0 on every call, so a second call without
    // closeDevices() in between would repeat slot indices.
    DevCfgUi *addModules(int n)
    {
        for (int i = 0; i < n; ++i)
            access().addDevice(newWorker(i));
        return access().devUis().value(0);
    }

private slots:
    void initTestCase()
    {
        // When this fails, Qt Test runs none of the test functions, and so the clear() in init()
        // is never reached without the test store.
        QVERIFY(store.use());
    }
    void init()
    {
        // Values a previous row has written would otherwise be restored into this row's modules
        // and break the checks for defaults.
        QSettings().clear();
        w = std::make_unique<OscMainWindow>();
    }
    void cleanup() { w.reset(); }

    // A module is one top-level item with a single child: the item itself carries the header line,
    // the child carries the settings widget.
    void headerLine()
    {
        DevCfgUi *d = addModules(1);
        QVERIFY(d);
        QTreeWidget *tree = access().ui()->devTree;
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0), d->descrItem);
        QCOMPARE(d->descrItem->childCount(), 1);
        QCOMPARE(d->descrItem->child(0), d->cfgItem);
        QVERIFY(d->descrItem->isExpanded());

        QWidget *header = tree->itemWidget(d->descrItem, 0);
        QVERIFY(header);
        auto *row = qobject_cast<QHBoxLayout *>(header->layout());
        QVERIFY(row);
        // Label, stretch and three indicators, in this order.
        QCOMPARE(row->count(), 5);
        auto *label = qobject_cast<QLabel *>(row->itemAt(0)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), d->dev->description());
        QVERIFY(row->itemAt(1)->spacerItem());
        // The spacer is the stretching entry: it takes up free width, which keeps the indicators
        // together at the right end.
        QCOMPARE(row->stretch(1), 10);
        QCOMPARE(row->itemAt(2)->widget(), d->statusLed);
        QCOMPARE(row->itemAt(3)->widget(), d->frameLed);
        QCOMPARE(row->itemAt(4)->widget(), d->frameErrLed);

        // The label follows the worker's description.
        emit d->dev->devDescrChanged(QStringLiteral("CR-описание"));
        // No event loop runs between the signal and this check, so the label has to change within
        // the emit itself; a queued connection would fail here.
        QCOMPARE(label->text(), QStringLiteral("CR-описание"));
    }

    void indicators_data()
    {
        // `which` selects the indicator in indicators(): 0 status, 1 frame, anything else frame
        // error. `red` selects the colour family expected of it.
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("red");
        QTest::newRow("status") << 0 << false;
        QTest::newRow("frame") << 1 << false;
        QTest::newRow("frame error") << 2 << true;
    }
    void indicators()
    {
        QFETCH(int, which);
        QFETCH(bool, red);
        DevCfgUi *d = addModules(1);
        QLedIndicator *led = which == 0 ? d->statusLed : which == 1 ? d->frameLed : d->frameErrLed;
        QCOMPARE(led->minimumSize(), QSize(15, 15));
        // A disabled widget takes no mouse input, so the user cannot switch the indicator by
        // clicking on it.
        QVERIFY(!led->isEnabled());
        QVERIFY(!led->isChecked());
        // Builds the expected shade from one brightness: c(192) is (192, 0, 0) for the red
        // indicator and (0, 192, 0) for the green ones.
        const auto c = [red](int hi) { return red ? QColor(hi, 0, 0) : QColor(0, hi, 0); };
        QCOMPARE(led->onColor1(), c(255));
        QCOMPARE(led->onColor2(), c(192));
        QCOMPARE(led->offColor1(), c(28));
        QCOMPARE(led->offColor2(), c(128));
    }

    // The settings grid holds the two channel boxes side by side in row 0 and the synchronisation
    // box below them in row 1. Both channels contain the same widgets in the same order, but they
    // are laid out differently, which the loop at the end tells apart.
    void settingsLayout()
    {
        DevCfgUi *d = addModules(1);
        QWidget *settings = access().ui()->devTree->itemWidget(d->cfgItem, 0);
        QVERIFY(settings);
        auto *grid = qobject_cast<QGridLayout *>(settings->layout());
        QVERIFY(grid);
        // itemAtPosition() takes the row first and the column second.
        QCOMPARE(grid->itemAtPosition(0, 0)->widget(), d->chUi[0].enBox);
        QCOMPARE(grid->itemAtPosition(0, 1)->widget(), d->chUi[1].enBox);
        QCOMPARE(grid->columnStretch(0), 20);
        auto *sync = qobject_cast<QGroupBox *>(grid->itemAtPosition(1, 0)->widget());
        QVERIFY(sync);
        QCOMPARE(grid->itemAtPosition(1, 1)->widget(), sync); // spans both columns
        QCOMPARE(sync->title(), QStringLiteral("Настройки синхронизации"));
        QVERIFY(!sync->isCheckable());
        auto *syncForm = qobject_cast<QFormLayout *>(sync->layout());
        QVERIFY(syncForm);
        QCOMPARE(syncForm->rowCount(), 2);
        QCOMPARE(qobject_cast<QLabel *>(syncForm->itemAt(0, QFormLayout::LabelRole)->widget())->text(),
                 QStringLiteral("Режим синхронизации"));
        QCOMPARE(syncForm->itemAt(0, QFormLayout::FieldRole)->widget(), d->syncModeBox);
        QCOMPARE(qobject_cast<QLabel *>(syncForm->itemAt(1, QFormLayout::LabelRole)->widget())->text(),
                 QStringLiteral("Работа в группе"));
        QCOMPARE(syncForm->itemAt(1, QFormLayout::FieldRole)->widget(), d->groupModeBox);

        for (int c = 0; c < 2; ++c) {
            const DevChCfgUi &ch = d->chUi[c];
            // Channels count from 0 in the code and from 1 in the titles, so c = 0 is expected as
            // channel 1.
            QCOMPARE(ch.enBox->title(), QStringLiteral("Канал %1").arg(c + 1));
            QVERIFY(ch.enBox->isCheckable());
            // The expected order from top to bottom. Row r of either layout must show order.at(r).
            const QList<QWidget *> order = {ch.rangeBox, ch.modeBox, ch.syncLevelLBox,
                                            ch.syncLevelHBox, ch.dataBitModeBox};
            // Being children of the checkable box is what makes Qt disable these widgets when the
            // channel is unchecked.
            for (QWidget *wgt : order)
                QCOMPARE(wgt->parentWidget(), ch.enBox);
            // These limits are also the reason why a stored level of 50 counts as damaged in
            // damagedStoredValuesGiveDefaults().
            for (QDoubleSpinBox *box : {ch.syncLevelLBox, ch.syncLevelHBox}) {
                QCOMPARE(box->minimum(), -10.0);
                QCOMPARE(box->maximum(), 10.0);
                QCOMPARE(box->decimals(), 2);
                QCOMPARE(box->singleStep(), 1.0);
            }
            if (c == 0) {
                auto *form = qobject_cast<QFormLayout *>(ch.enBox->layout());
                QVERIFY(form);
                // Parallel to `order`: label r stands beside widget r.
                const QStringList labels = {"Диапазон", "Режим", "Ниж. ур. синхр.",
                                            "Верх. ур. синхр.", "Спец. бит"};
                QCOMPARE(form->rowCount(), 5);
                for (int r = 0; r < 5; ++r) {
                    auto *l = qobject_cast<QLabel *>(form->itemAt(r, QFormLayout::LabelRole)->widget());
                    QVERIFY(l);
                    QCOMPARE(l->text(), labels.at(r));
                    QCOMPARE(form->itemAt(r, QFormLayout::FieldRole)->widget(), order.at(r));
                }
            } else {
                // The second channel has no label column. Its rows are read by the labels of the
                // first channel, so the order has to match that of the form exactly.
                auto *column = qobject_cast<QVBoxLayout *>(ch.enBox->layout());
                QVERIFY(column);
                QCOMPARE(column->count(), 5);
                for (int r = 0; r < 5; ++r)
                    QCOMPARE(column->itemAt(r)->widget(), order.at(r));
                // Searches all descendants, so a label that has the box as parent but was never
                // put in the layout is found too.
                QVERIFY(ch.enBox->findChildren<QLabel *>().isEmpty());
            }
        }
    }

    // The settings store the index of an entry and not its text, so changing the order of a list
    // would give stored values another meaning. The list lengths (5, 3, 5, 9 and 3) also decide
    // which stored indices are out of range.
    void comboItems_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("range") << "range"
                               << QStringList{"+/- 10 В", "+/- 5 В", "+/- 2 В", "+/- 1 В", "+/- 0.5 В"};
        QTest::newRow("mode") << "mode"
                              << QStringList{"Открытый вход", "Закрытый вход", "Собственный ноль"};
        QTest::newRow("data bit") << "dataBit"
                                  << QStringList{"Нуль", "Вход SYNC", "Канал АЦП 1", "Канал АЦП 2",
                                                 "Внутр. событие"};
        QTest::newRow("sync mode") << "sync"
                                   << QStringList{"Внутренняя (программная)", "Канал 1 (фронт)",
                                                  "Канал 1 (спад)", "Канал 2 (фронт)",
                                                  "Канал 2 (спад)", "SYNC IN (фронт)",
                                                  "SYNC IN (спад)", "Периодический",
                                                  "Непрерывный сбор"};
        QTest::newRow("group mode") << "group"
                                    << QStringList{"Откл.", "Мастер", "Подчиненный (slave)"};
    }
    void comboItems()
    {
        QFETCH(QString, combo);
        QFETCH(QStringList, expected);
        DevCfgUi *d = addModules(1);
        if (combo == QLatin1String("sync")) {
            QCOMPARE(items(d->syncModeBox), expected);
        } else if (combo == QLatin1String("group")) {
            QCOMPARE(items(d->groupModeBox), expected);
        } else {
            // The other three lists exist once per channel, and both channels must offer the same
            // entries. A name that is neither "range" nor "mode" ends up at the data bit box.
            for (const DevChCfgUi &ch : d->chUi) {
                const QComboBox *box = combo == QLatin1String("range")  ? ch.rangeBox
                                       : combo == QLatin1String("mode") ? ch.modeBox
                                                                        : ch.dataBitModeBox;
                QCOMPARE(items(box), expected);
            }
        }
    }

    void defaultsWithEmptyStore()
    {
        addModules(2);
        for (const DevCfgUi *d : access().devUis())
            verifyDefaults(d);
        // verifyDefaults() compares indices; these two checks tie the default indices 0 and 1 to
        // the texts the user sees.
        QCOMPARE(access().devUis().at(0)->chUi[0].rangeBox->currentText(), QStringLiteral("+/- 10 В"));
        QCOMPARE(access().devUis().at(0)->chUi[0].dataBitModeBox->currentText(),
                 QStringLiteral("Вход SYNC"));
    }

    // Module p restores group "DevCfg" min(p, s), s = entries of last_devs; -1 = nothing stored.
    void restoredPerPosition_data()
    {
        // The length of expectedGroup is also the number of modules the test adds, so its element
        // p is the group expected at position p.
        QTest::addColumn<int>("lastDevs");
        QTest::addColumn<QList<int>>("storedGroups");
        QTest::addColumn<QList<int>>("expectedGroup");
        QTest::newRow("same modules again") << 2 << QList<int>{0, 1} << QList<int>{0, 1};
        // With s = 2 the positions 0 to 3 give min(p, 2) = 0, 1, 2, 2: both modules beyond the
        // saved list share group 2.
        QTest::newRow("more found than saved") << 2 << QList<int>{0, 1, 2}
                                               << QList<int>{0, 1, 2, 2};
        // With s = 3 position 3 asks for DevCfg3, which was not written, so that module shows the
        // defaults.
        QTest::newRow("group of the extra position absent") << 3 << QList<int>{0, 1, 2}
                                                            << QList<int>{0, 1, 2, -1};
        // With s = 0 the minimum is 0 for any position, so both modules take group 0 although
        // group 1 is stored as well.
        QTest::newRow("no list saved") << 0 << QList<int>{0, 1} << QList<int>{0, 0};
        QTest::newRow("fewer found than saved") << 3 << QList<int>{0, 1, 2} << QList<int>{0};
    }
    void restoredPerPosition()
    {
        QFETCH(int, lastDevs);
        QFETCH(QList<int>, storedGroups);
        QFETCH(QList<int>, expectedGroup);
        {
            // The block ends the life of the QSettings object, which writes out its changes before
            // the modules are added and read them.
            QSettings s;
            for (int k : storedGroups)
                writeGroup(s, k);
            writeLastDevs(s, lastDevs);
        }
        addModules(expectedGroup.size());
        QCOMPARE(access().devUis().size(), expectedGroup.size());
        for (int p = 0; p < expectedGroup.size(); ++p) {
            const DevCfgUi *d = access().devUis().at(p);
            if (expectedGroup.at(p) < 0)
                verifyDefaults(d);
            else
                verifyStored(d, expectedGroup.at(p));
            // The helpers cannot stop this loop themselves. Stopping here keeps the first failure
            // and names the position it belongs to.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("module at position %1").arg(p)));
        }
    }

    // A row damages one key and stores nothing else, so the check covers both the fallback of that
    // value and the defaults of all the others.
    void damagedStoredValuesGiveDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // The list has the indices 0 to 4, so 5 is the first invalid one. The rows for sync mode
        // (9) and group mode (3) sit on the same boundary.
        QTest::newRow("range index past the list") << "Ch1/range" << QVariant(5);
        QTest::newRow("negative mode") << "Ch1/mode" << QVariant(-1);
        QTest::newRow("data bit mode not a number") << "Ch1/dataBitMode" << QVariant("SYNC");
        QTest::newRow("level beyond 10 V") << "Ch1/sync_level_l" << QVariant(50.0);
        // The text "nan" converts to a double without an error, so a successful conversion alone
        // does not show that the level is usable.
        QTest::newRow("level not a number") << "Ch1/sync_level_h" << QVariant("nan");
        QTest::newRow("enable not a boolean") << "Ch1/en" << QVariant("maybe");
        QTest::newRow("sync mode past the list") << "sync mode" << QVariant(9);
        QTest::newRow("group mode past the list") << "group_mode" << QVariant(3);
    }
    void damagedStoredValuesGiveDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // Without a last_devs list the module at position 0 reads group 0, so this is the group to
        // damage.
        QSettings().setValue(QStringLiteral("DevCfg0/") + key, value);
        verifyDefaults(addModules(1));
    }

    void panelRowsAndRelease()
    {
        addModules(2);
        // A QPointer turns null when its object is destroyed. The pointers are collected first
        // because closeDevices() empties the list of records they are taken from.
        QList<QPointer<QKvz7>> workers;
        for (const DevCfgUi *d : access().devUis())
            workers.append(d->dev);
        // Two channel rows for each of the two modules.
        QCOMPARE(access().sigParamsPanel()->table()->rowCount(), 4);
        QCOMPARE(access().ui()->devTree->topLevelItemCount(), 2);

        access().closeDevices();
        QVERIFY(access().devUis().isEmpty());
        QCOMPARE(access().ui()->devTree->topLevelItemCount(), 0);
        QCOMPARE(access().sigParamsPanel()->table()->rowCount(), 0);
        // Checked without a turn of the event loop after closeDevices(), so the workers must
        // really be deleted by then and not merely scheduled for deletion.
        for (const QPointer<QKvz7> &dev : workers)
            QVERIFY(dev.isNull());

        // A new search starts from position 0 again.
        addModules(1);
        QCOMPARE(access().devUis().size(), 1);
        QCOMPARE(access().sigParamsPanel()->table()->rowCount(), 2);
    }

    // The analysis works from the records alone, so releasing the workers does not wait for a frame
    // under analysis; a frame of a released module that reaches the window afterwards is dropped.
    void releaseDoesNotWaitForAnalysis()
    {
        addModules(1);
        QPointer<QKvz7> dev = access().devUis().at(0)->dev;
        SignalProcessing &proc = access().sigProc();
        // Written in the analysis thread and read in the test thread, hence the atomics.
        std::atomic<bool> entered{false};
        std::atomic<int> analysed{0};
        // Starts without a permit, so acquire() blocks until the test calls release().
        QSemaphore gate;
        // Runs in the analysis thread after the first frame's analysis and holds the thread there.
        connect(&proc, &SignalProcessing::frameAnalysed, &proc, [&] {
            // The increment yields the old value, so the first frame alone is held. The second
            // passes straight through and brings the count to 2.
            if (analysed++ == 0) {
                entered = true;
                gate.acquire();
            }
        }, Qt::DirectConnection);

        // Channel 1 is a full record of 64 samples of a sine advancing 0.9 rad per sample; at dt =
        // 10 µs that is about 14.3 kHz. The bits are all 0.
        NQChFrameParams ch1;
        ch1.module = dev->moduleId();
        ch1.size = 64;
        ch1.data = NQFrameArray(64);
        ch1.din = NQFrameBits(64);
        for (int i = 0; i < 64; ++i) {
            ch1.data[i] = std::sin(i * 0.9);
            ch1.din[i] = 0;
        }
        ch1.dt = 1e-5;
        ch1.proc_flags = ProcFlagVolts;
        // Channel 2 gets just its number and the module id; it carries no samples.
        NQChFrameParams ch2;
        ch2.ch = 1;
        ch2.module = ch1.module;
        emit dev->frameRecvd(ch1, ch2, TKVZ7_FRAME_STATUS{}, ProcFlagVolts);
        // Makes sure that the analysis thread is inside the held frame. Closing the devices
        // earlier could happen before the analysis has begun, and the test would then prove
        // nothing about waiting.
        QVERIFY(QTest::qWaitFor([&] { return entered.load(); }));
        // A second frame waits in the analysis queue behind the first.
        emit dev->frameRecvd(ch1, ch2, TKVZ7_FRAME_STATUS{}, ProcFlagVolts);

        // Returns while the analysis still holds the first frame: the worker is gone at once.
        access().closeDevices();
        QVERIFY(dev.isNull());
        QVERIFY(access().devUis().isEmpty());
        // Until this call the analysis thread stays blocked in acquire(), and the second frame
        // stays in the queue.
        gate.release();
        // Releasing the module does not cancel queued work: both frames are still analysed,
        // although their worker no longer exists.
        QVERIFY(QTest::qWaitFor([&] { return analysed.load() == 2; }));
        QTest::qWait(50); // both frames reach the window and are dropped there
        QCOMPARE(access().sigParamsPanel()->table()->rowCount(), 0);
        QCOMPARE(access().timeGraph()->plotSize(0), 0);
        // The lambda refers to local variables of this function, while the processing object stays
        // alive after it returns. Left connected, a later signal would use variables that are
        // gone.
        disconnect(&proc, &SignalProcessing::frameAnalysed, &proc, nullptr);
    }
};

// The .moc include below is needed because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestDevTree)
#include "tst_devtree.moc"
