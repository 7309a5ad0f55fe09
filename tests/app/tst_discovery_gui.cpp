// The module search of the main window against the crate emulator: one module is used at once,
// several are offered in the selection dialog (checked from the last run's list), none gives a
// warning; the start and firmware actions follow whether any module is in use.
#include "AcqTestSupport.h"
#include "DevSelectDialog.h"
#include "EmulatorProcess.h"
#include "ModalCloser.h"
#include "OscMainWindowTestAccess.h"
#include "TestSettingsStore.h"

#include <QApplication>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <limits>
#include <memory>

namespace {

// Emulator configuration for one crate. Slot 9 always holds a module that is not a KVZ7, so
// crateConfig(0) describes a crate that answers but offers nothing to use. crateConfig(2) adds
// KVZ7-G1 in slot 1 and KVZ7-G2 in slot 2. Counts above 8 would collide with slot 9.
QString crateConfig(int kvz7Count)
{
    QString modules = QStringLiteral(R"({"slot": 9, "serial": "KVZ5-0009", "type": 4660})");
    // The placeholder %1 occurs twice, and a single arg() fills both, so slot and serial number
    // always agree.
    for (int i = 1; i <= kvz7Count; ++i)
        modules += QStringLiteral(R"(, {"slot": %1, "serial": "KVZ7-G%1", "fpga_loaded": true})").arg(i);
    return QStringLiteral(R"({"crates": [{"serial": "CRG", "type": 31, "modules": [%1]}]})").arg(modules);
}

// Handles the selection dialog when it shows: records what it offers, lets `act` change it,
// then closes it.
class DialogHandler : public QObject
{
public:
    // Called inside the dialog's own event loop. It has to close the dialog, otherwise search()
    // does not return. When left empty, the dialog is accepted as it opened.
    std::function<void(DevSelectDialog *)> act;
    // Stays 0 if the search never opened the dialog, which is how singleModuleWithoutDialog()
    // proves its absence.
    int shown = 0;
    // The check states as the dialog offered them, taken before `act` changes any.
    QList<bool> checked;
    QSize size;
    Qt::WindowFlags flags;
    QWidget *parent = nullptr;

    DialogHandler()
    {
        // search() blocks while the dialog is open, so the test cannot act after calling it. A
        // timer with interval 0 also fires in the dialog's nested event loop and finds it there.
        // The handler therefore has to exist before the search starts.
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [this] {
            // The cast gives null for other modal widgets such as message boxes, which this
            // handler leaves alone.
            auto *dialog = qobject_cast<DevSelectDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || handled == dialog)
                return;
            // The timer keeps firing while the dialog is open, so a dialog already dealt with is
            // remembered and skipped. The QPointer turns null when the dialog is destroyed, so a
            // later dialog counts as new even if it is created at the same address.
            handled = dialog;
            ++shown;
            checked.clear();
            for (int r = 0; r < dialog->tableWidget()->rowCount(); ++r)
                checked.append(dialog->tableWidget()->item(r, 0)->checkState() == Qt::Checked);
            // Size, flags and parent are recorded before `act` runs, because `act` may resize the
            // dialog or close it.
            size = dialog->size();
            flags = dialog->windowFlags();
            parent = dialog->parentWidget();
            if (act)
                act(dialog);
            else
                dialog->accept();
        });
        timer.start();
    }

private:
    QTimer timer;
    QPointer<DevSelectDialog> handled;
};

// Serials in the order of the window's module records, so the comparisons check the order as well
// as the selection.
QStringList serialsInUse(OscMainWindowTestAccess access)
{
    QStringList list;
    for (const DevCfgUi *d : access.devUis())
        list.append(d->dev->serial());
    return list;
}

} // namespace

class TestDiscoveryGui : public QObject
{
    Q_OBJECT

private:
    TestSettingsStore store;
    std::unique_ptr<OscMainWindow> w;

    OscMainWindowTestAccess access() { return OscMainWindowTestAccess(*w); }
    // Called by name through the meta-object system. Within one thread this is a direct call: it
    // returns once the search and any dialog it opened are finished, so the results can be checked
    // on the next line.
    void search() { QMetaObject::invokeMethod(w.get(), "getDevList"); }

private slots:
    void initTestCase()
    {
        QVERIFY(store.use());
    }
    void init()
    {
        // Removes the remembered modules, which decide the offered rows, and the dialog size,
        // which dialogSizeRestored() expects to be unset at first.
        QSettings().clear();
        w = std::make_unique<OscMainWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup() { w.reset(); }

    void singleModuleWithoutDialog_data()
    {
        QTest::addColumn<QStringList>("lastDevs");
        QTest::newRow("first run") << QStringList{};
        // The remembered serials match nothing in the crate; a single module found is used all the
        // same.
        QTest::newRow("other modules last time") << QStringList{QStringLiteral("KVZ7-X1"), QStringLiteral("KVZ7-X2")};
    }
    void singleModuleWithoutDialog()
    {
        QFETCH(QStringList, lastDevs);
        AcqTestSupport::rememberModules(lastDevs);
        EmulatorProcess emu(QStringList{}, crateConfig(1));
        QVERIFY2(emu.start(), qPrintable(emu.errorString()));
        DialogHandler dialog;
        ModalCloser boxes;
        search();
        QCOMPARE(dialog.shown, 0);
        // An empty list shows that no message box appeared during the search either.
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(serialsInUse(access()), QStringList{QStringLiteral("KVZ7-G1")});
        QVERIFY(access().ui()->actionStart->isEnabled());
        QVERIFY(access().ui()->actionLoadFPGA->isEnabled());
    }

    void noModuleWarns()
    {
        // The crate itself is found and has a module in slot 9, so the warning is about the kind
        // of module and not about a missing crate.
        EmulatorProcess emu(QStringList{}, crateConfig(0));
        QVERIFY2(emu.start(), qPrintable(emu.errorString()));
        ModalCloser boxes;
        search();
        // Comparing the whole list also checks that exactly one box was shown.
        QCOMPARE(boxes.boxes,
                 QStringList{QStringLiteral("W|Предупреждение|Не было найденно ни одного модуля KVZ7.\n"
                                            "Для дальнейшей работы подключите нужный модуль и нажмите "
                                            "\"Обновить список устройтсв\"")});
        QVERIFY(access().devUis().isEmpty());
        QVERIFY(!access().ui()->actionStart->isEnabled());
        QVERIFY(!access().ui()->actionLoadFPGA->isEnabled());
    }

    // The stored entry count is outside input: a count far beyond the modules that can exist
    // (crates x slots) is not walked through entry by entry, and an entry beyond that limit is
    // not read.
    void storedCountBeyondWhatCanExist_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("30 000 000") << 30000000;
        QTest::newRow("largest integer") << std::numeric_limits<int>::max();
    }
    void storedCountBeyondWhatCanExist()
    {
        QFETCH(int, count);
        {
            // The keys are written directly, because the count has to disagree with the entries
            // that exist. QSettings numbers array entries from 1 in the store, so last_devs/1 is
            // index 0.
            QSettings s;
            s.setValue(QStringLiteral("last_devs/size"), count);
            s.setValue(QStringLiteral("last_devs/1/serial"), QStringLiteral("KVZ7-X9"));
            // Entry 300 (array index 299) lies beyond every slot of every crate.
            s.setValue(QStringLiteral("last_devs/300/serial"), QStringLiteral("KVZ7-G2"));
        }
        EmulatorProcess emu(QStringList{}, crateConfig(2));
        QVERIFY2(emu.start(), qPrintable(emu.errorString()));
        DialogHandler dialog;
        search();
        QCOMPARE(dialog.shown, 1);
        // Entry 300 names the second module, so reading it would check row 1. The entry that is
        // read names an absent module, which leaves the first module as the default choice.
        QCOMPARE(dialog.checked, (QList<bool>{true, false}));
        QCOMPARE(serialsInUse(access()), QStringList{QStringLiteral("KVZ7-G1")});
    }

    void severalModulesOffered_data()
    {
        QTest::addColumn<QStringList>("lastDevs");
        QTest::addColumn<QList<bool>>("offered");  // rows checked when the dialog opens
        QTest::addColumn<QList<int>>("toggle");    // rows the user toggles
        QTest::addColumn<bool>("reject");          // closed with Esc instead of OK
        QTest::addColumn<QStringList>("used");

        const QString g1 = QStringLiteral("KVZ7-G1"), g2 = QStringLiteral("KVZ7-G2"),
                      g3 = QStringLiteral("KVZ7-G3");
        QTest::newRow("first run: first module")
            << QStringList{} << QList<bool>{true, false, false} << QList<int>{} << false << QStringList{g1};
        QTest::newRow("unrelated last list: first module")
            << QStringList{QStringLiteral("KVZ7-X9")} << QList<bool>{true, false, false} << QList<int>{}
            << false << QStringList{g1};
        // The modules come out in row order (G2, G3) and not in the order of the stored list (G3,
        // X9, G2).
        QTest::newRow("last list names two, one absent")
            << QStringList{g3, QStringLiteral("KVZ7-X9"), g2} << QList<bool>{false, true, true}
            << QList<int>{} << false << QStringList{g2, g3};
        QTest::newRow("user adds a module")
            << QStringList{g2} << QList<bool>{false, true, false} << QList<int>{0} << false
            << QStringList{g1, g2};
        // Row 2 is unchecked before Esc. The result is G1 alone, so Esc neither cancels the search
        // nor brings back the offered selection.
        QTest::newRow("Esc keeps the checked rows")
            << QStringList{g1, g3} << QList<bool>{true, false, true} << QList<int>{2} << true
            << QStringList{g1};
        // Unchecking the sole checked row leaves no module in use; there is no fallback to the
        // first one after the dialog.
        QTest::newRow("nothing checked") << QStringList{g1} << QList<bool>{true, false, false}
                                         << QList<int>{0} << false << QStringList{};
    }
    void severalModulesOffered()
    {
        QFETCH(QStringList, lastDevs);
        QFETCH(QList<bool>, offered);
        QFETCH(QList<int>, toggle);
        QFETCH(bool, reject);
        QFETCH(QStringList, used);
        AcqTestSupport::rememberModules(lastDevs);
        EmulatorProcess emu(QStringList{}, crateConfig(3));
        QVERIFY2(emu.start(), qPrintable(emu.errorString()));

        DialogHandler dialog;
        // Captures the row's data by reference, which is fine because the dialog runs inside
        // search(), before this function ends.
        dialog.act = [&](DevSelectDialog *d) {
            for (int r : toggle) {
                QTableWidgetItem *item = d->tableWidget()->item(r, 0);
                item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            }
            // Sends the real key to the dialog, so its own key handling is covered as well.
            if (reject)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->accept();
        };
        search();
        QCOMPARE(dialog.shown, 1);
        QCOMPARE(dialog.checked, offered);
        QCOMPARE(dialog.parent, w.get());
        // The flags are compared as one number, so a flag added to the dialog fails here just like
        // one removed.
        QCOMPARE(int(dialog.flags), 0x2001103);
        QCOMPARE(serialsInUse(access()), used);
        // Both actions depend on the modules in use and not on those found: with nothing checked
        // they are disabled although three modules exist.
        QCOMPARE(access().ui()->actionStart->isEnabled(), !used.isEmpty());
        QCOMPARE(access().ui()->actionLoadFPGA->isEnabled(), !used.isEmpty());
    }

    // The dialog opens at 500 x 200 the first time and at the size it was left with afterwards.
    void dialogSizeRestored()
    {
        // Two modules are needed, since a single one would be used without a dialog.
        EmulatorProcess emu(QStringList{}, crateConfig(2));
        QVERIFY2(emu.start(), qPrintable(emu.errorString()));
        DialogHandler dialog;
        dialog.act = [](DevSelectDialog *d) {
            d->resize(610, 270);
            d->accept();
        };
        search();
        QCOMPARE(dialog.shown, 1);
        // The handler recorded this before `act` resized the dialog, so it is the opening size.
        QCOMPARE(dialog.size, QSize(500, 200));

        // The second dialog is accepted unchanged, so the size recorded for it can come from
        // nothing but the first run.
        dialog.act = nullptr;
        search();
        QCOMPARE(dialog.shown, 2);
        QCOMPARE(dialog.size, QSize(610, 270));
        QCOMPARE(serialsInUse(access()), QStringList{QStringLiteral("KVZ7-G1")});
    }
};

QTEST_MAIN(TestDiscoveryGui)
#include "tst_discovery_gui.moc"
