// Firmware loading against the crate emulator: the action with a file, failing modules, and the
// module's description label following the firmware state.
#include "EmulatorProcess.h"
#include "ModalCloser.h"
#include "OscMainWindowTestAccess.h"
#include "TestSettingsStore.h"

#include <QLabel>
#include <QProgressDialog>
#include <QSettings>
#include <QtTest>

#include <memory>

// Runs real loads through QKvz7 against an emulator process started anew for each test and data
// row, so faults and loaded firmware don't carry over. Init starts the emulator, then the window,
// then adds two modules to it; cleanup goes the other way. A file chooser hook returns answer and
// counts its calls in questions. The tests compare three views of one load: the module's own state
// and signals, the progress dialog with the description label, and the message boxes gathered by
// ModalCloser.
class TestFirmwareLoad : public QObject
{
    Q_OBJECT

private:
    TestSettingsStore store;
    std::unique_ptr<EmulatorProcess> emu;
    std::unique_ptr<OscMainWindow> w;
    QString answer;
    int questions = 0;

    OscMainWindowTestAccess access() { return OscMainWindowTestAccess(*w); }
    DevCfgUi *module(int i) { return access().devUis().at(i); }
    // The label is looked up again on each call, as the first QLabel inside the widget that the
    // tree shows for the module's description item. The result is null when the item has no
    // widget.
    QLabel *descrLabel(int i)
    {
        QWidget *header = access().ui()->devTree->itemWidget(module(i)->descrItem, 0);
        return header ? header->findChild<QLabel *>() : nullptr;
    }
    void triggerLoad() { QMetaObject::invokeMethod(w.get(), "on_actionLoadFPGA_triggered"); }

private slots:
    void initTestCase()
    {
        QVERIFY(store.use());
        // A failure in initTestCase() makes QtTest skip the test functions, so an absent image is
        // reported once, with its path.
        QVERIFY2(QFile::exists(QStringLiteral(KVZ_FPGA_IMAGE)), KVZ_FPGA_IMAGE);
        OscMainWindow::fpgaFileChooser = [this](QWidget *, const QString &, const QString &,
                                                const QString &) {
            ++questions;
            return answer;
        };
    }
    void cleanupTestCase() { OscMainWindow::fpgaFileChooser = nullptr; }

    void init()
    {
        QSettings().clear();
        questions = 0;
        emu = std::make_unique<EmulatorProcess>();
        QVERIFY2(emu->start(), qPrintable(emu->errorString()));
        w = std::make_unique<OscMainWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The demo crate's two modules, added as a module search would add them.
        for (int slot : {EmulatorProcess::demoSlot1(), EmulatorProcess::demoSlot2()}) {
            // The emulator's slot numbers are one higher than the number QKvz7 takes: slot 3 would
            // become 2.
            auto *dev = new QKvz7(slot - 1, EmulatorProcess::demoCrate(), QStringLiteral("KVZ-CB"));
            access().addDevice(dev);
        }
        QCOMPARE(access().devUis().size(), 2);
    }
    void cleanup()
    {
        // The window goes first, so the emulator is still running while the window is torn down.
        w.reset();
        emu.reset();
    }

    void descriptionFollowsFirmware()
    {
        QKvz7 *dev = module(0)->dev;
        QVERIFY(descrLabel(0));
        QCOMPARE(dev->open(), 0);
        QVERIFY(!dev->isFpgaLoaded());
        QCOMPARE(descrLabel(0)->text(), dev->description());
        QVERIFY(descrLabel(0)->text().contains(QStringLiteral("PLD = ")));
        QVERIFY(!descrLabel(0)->text().contains(QStringLiteral("ПЛИС = ")));

        QCOMPARE(dev->loadFPGA(QStringLiteral(KVZ_FPGA_IMAGE)), 0);
        QVERIFY(dev->isFpgaLoaded());
        // No event loop runs between the load and this check, so the label has to be updated by
        // the time loadFPGA() returns.
        QCOMPARE(descrLabel(0)->text(), dev->description());
        QVERIFY(descrLabel(0)->text().contains(QStringLiteral(", ПЛИС = ")));
        // The other module's label is its own.
        QVERIFY(!descrLabel(1)->text().contains(QStringLiteral("ПЛИС = ")));
    }

    void loadAction_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("fail1");
        QTest::addColumn<bool>("fail2");
        QTest::newRow("both load") << true << false << false;
        QTest::newRow("first fails, second still loads") << true << true << false;
        QTest::newRow("second fails") << true << false << true;
        QTest::newRow("file missing") << false << false << false;
    }
    void loadAction()
    {
        QFETCH(bool, fileExists);
        QFETCH(bool, fail1);
        QFETCH(bool, fail2);
        const bool fails[2] = {fail1, fail2};
        const int slotNo[2] = {EmulatorProcess::demoSlot1(), EmulatorProcess::demoSlot2()};
        for (int i = 0; i < 2; ++i) {
            // Faults are set before the load starts and use the emulator's own slot number,
            // without the subtraction made in init().
            if (fails[i])
                QVERIFY(emu->setFault(EmulatorProcess::demoCrate(), slotNo[i], "fail_fpga", "1"));
        }
        answer = fileExists ? QStringLiteral(KVZ_FPGA_IMAGE)
                            : store.filePath(QStringLiteral("absent.rbf"));

        QProgressDialog *p = access().fpgaProgress();
        std::unique_ptr<QSignalSpy> stops[2];
        bool progressShown = false;
        for (int i = 0; i < 2; ++i) {
            QKvz7 *dev = module(i)->dev;
            stops[i] = std::make_unique<QSignalSpy>(dev, &QKvz7::loadFpgaStop);
            // Connected after the window's own slots, so it sees the dialog they have set.
            connect(dev, &QKvz7::loadFpgaProgr, this, [&](quint32 done, quint32 total) {
                // The closing report, with done equal to total, is skipped because the dialog may
                // already have reset itself by then.
                if (done < total) {
                    progressShown = progressShown || p->isVisible();
                    QCOMPARE(p->maximum(), int(total));
                    QCOMPARE(p->value(), int(done));
                }
            });
        }

        ModalCloser closer;
        triggerLoad();
        // One question serves both modules, and the checks below follow with no waiting, so the
        // action must return only after both loads have ended.
        QCOMPARE(questions, 1);

        QStringList descr;
        for (int i = 0; i < 2; ++i) {
            descr.append(module(i)->dev->description());
            QCOMPARE(stops[i]->size(), 1);
            const qint32 rc = stops[i]->at(0).at(0).value<qint32>();
            const bool ok = fileExists && !fails[i];
            // Only success or failure is compared, not the exact code, since a module fault and an
            // absent file may give different ones.
            QCOMPARE(rc == 0, ok);
            QCOMPARE(module(i)->dev->isFpgaLoaded(), ok);
            QCOMPARE(descrLabel(i)->text(), module(i)->dev->description());
        }
        const bool allOk = fileExists && !fail1 && !fail2;
        QCOMPARE(progressShown, fileExists); // a missing file fails before any report
        QVERIFY(!p->isVisible());

        // One critical box per failing module, titled with its description; the success box
        // only when every module loaded.
        QStringList expected;
        // With the file absent both modules fail, giving two entries; in the row "second fails"
        // the list holds just "C|" and the second module's description.
        for (int i = 0; i < 2; ++i) {
            if (!(fileExists && !fails[i]))
                expected.append(QStringLiteral("C|") + descr.at(i));
        }
        QStringList got;
        bool success = false;
        for (const QString &b : closer.boxes) {
            if (b == QStringLiteral("I|Завершение загрузки|Прошивка загружена успешно!"))
                success = true;
            else
                got.append(b.section(QLatin1Char('|'), 0, 1));
        }
        QCOMPARE(success, allOk);
        QCOMPARE(got, expected);
        // The total also catches a repeated success box, which the success flag alone would not
        // show.
        QCOMPARE(closer.boxes.size(), expected.size() + (allOk ? 1 : 0));
    }

    // Configuring a module without firmware loads the default firmware first, with the same
    // progress dialog, but announces nothing.
    void configurationLoadsMissingFirmware()
    {
        QProgressDialog *p = access().fpgaProgress();
        int reportsWhileShown = 0;
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!module(i)->dev->isFpgaLoaded());
            connect(module(i)->dev, &QKvz7::loadFpgaProgr, this, [&](quint32 done, quint32 total) {
                if (done < total && p->isVisible())
                    ++reportsWhileShown;
            });
        }
        ModalCloser closer;
        // Starts at a failing value, so the check on zero passes only if the slot really returned
        // it.
        int rc = -1;
        QVERIFY(QMetaObject::invokeMethod(w.get(), "setDevConfig", Q_RETURN_ARG(int, rc)));
        QCOMPARE(rc, 0);
        // The default firmware is loaded without asking the user for a file.
        QCOMPARE(questions, 0);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(module(i)->dev->isFpgaLoaded());
            QVERIFY(descrLabel(i)->text().contains(QStringLiteral(", ПЛИС = ")));
        }
        // The counter is shared by both modules, so this asks for two unfinished reports in total
        // with the dialog visible, not for one from each module.
        QVERIFY(reportsWhileShown >= 2);
        QVERIFY(!p->isVisible());
        QCOMPARE(closer.boxes, QStringList{});
    }
};

QTEST_MAIN(TestFirmwareLoad)
#include "tst_firmware_load.moc"
