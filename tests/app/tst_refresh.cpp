// Refreshing the module list from the main window: the configuration shown for the modules being
// released is stored first, under their positions, and the module found again gets it back.
#include "EmulatorProcess.h"
#include "ModalCloser.h"
#include "OscMainWindowTestAccess.h"
#include "TestSettingsStore.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {
// One crate with a single module, handed to the emulator as its configuration; the test looks for
// this serial in the window and again in last_devs.
const char *OneModule = R"({"crates": [{"serial": "CR000200", "type": 10,
                             "modules": [{"slot": 4, "serial": "KVZ7-0401"}]}]})";
}

// Starts the emulator with one module, lists it through the main window, changes its controls and
// triggers the refresh action. The rebuilt controls and the stored keys are then compared with
// what was set.
class TestRefresh : public QObject
{
    Q_OBJECT

private:
    TestSettingsStore store;

private slots:
    void initTestCase()
    {
        // When this check fails, Qt Test runs no test function, so none works on an unprepared
        // store.
        QVERIFY(store.use());
    }

    void refreshKeepsTheConfigurationOfAPosition()
    {
        EmulatorProcess emu({}, QString::fromLatin1(OneModule));
        QVERIFY2(emu.start(), qPrintable(emu.errorString()));
        OscMainWindow w;
        OscMainWindowTestAccess a(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalCloser closer;
        w.getDevList();
        QCOMPARE(a.devUis().size(), 1);
        QCOMPARE(a.devUis().at(0)->dev->serial(), QStringLiteral("KVZ7-0401"));

        DevCfgUi *d = a.devUis().at(0);
        d->chUi[0].rangeBox->setCurrentIndex(3);
        d->chUi[1].enBox->setChecked(false);
        d->chUi[1].syncLevelHBox->setValue(-2.5);
        d->syncModeBox->setCurrentIndex(7);
        d->groupModeBox->setCurrentIndex(1);
        // QPointer turns null when its object is deleted, so it can show after the refresh that
        // the worker was destroyed and not reused.
        QPointer<QKvz7> oldWorker = d->dev;

        QVERIFY(a.ui()->actionRefreshDevList->isEnabled());
        a.ui()->actionRefreshDevList->trigger();

        // The old worker is gone, the module found again shows what was set.
        QVERIFY(oldWorker.isNull());
        QCOMPARE(a.devUis().size(), 1);
        // Fetched again, because the earlier pointer belonged to the module that was released.
        d = a.devUis().at(0);
        QCOMPARE(d->chUi[0].rangeBox->currentIndex(), 3);
        // This box was not touched: the cleared one of the other channel must not spread to it.
        QVERIFY(d->chUi[0].enBox->isChecked());
        QVERIFY(!d->chUi[1].enBox->isChecked());
        QCOMPARE(d->chUi[1].syncLevelHBox->value(), -2.5);
        QCOMPARE(d->syncModeBox->currentIndex(), 7);
        QCOMPARE(d->groupModeBox->currentIndex(), 1);
        QCOMPARE(a.ui()->devTree->topLevelItemCount(), 1);

        QSettings s;
        // Channels count from 1 in the store, so chUi[0] is found under Ch1.
        QCOMPARE(s.value(QStringLiteral("DevCfg0/Ch1/range")).toInt(), 3);
        QCOMPARE(s.value(QStringLiteral("DevCfg0/sync mode")).toInt(), 7);
        QCOMPARE(s.beginReadArray(QStringLiteral("last_devs")), 1);
        s.setArrayIndex(0);
        QCOMPARE(s.value(QStringLiteral("serial")).toString(), QStringLiteral("KVZ7-0401"));
        s.endArray();
        QCOMPARE(closer.boxes, QStringList{});
    }
};

QTEST_MAIN(TestRefresh)
#include "tst_refresh.moc"
