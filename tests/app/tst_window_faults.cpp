// Every fault the crate emulator can inject, as the user meets it in the window: the message box
// it brings, and that the next Start works without a new module search. Also a crate server that
// went away: one message for all modules, and Start works again once a server is back.
#include "AcqTestSupport.h"
#include "EmulatorProcess.h"
#include "OscMainWindowTestAccess.h"

#include "QKvz7.h"
#include "SignalParamsPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
const QString Crate = QStringLiteral("CRF001");
// Two modules without firmware, so that every start of a new window loads it.
const QString Config = QStringLiteral(R"({"crates": [{"serial": "CRF001", "type": 21, "modules": [
  {"slot": 1, "serial": "FLT-01", "channels": [{"signal": "sine", "frequency": 1000, "amplitude": 1.0}]},
  {"slot": 2, "serial": "FLT-02", "channels": [{"signal": "sine", "frequency": 2000, "amplitude": 0.5}]}]}]})");
} // namespace

class TstWindowFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void faultThenStartAgain_data();
    void faultThenStartAgain();
    void serverAwayThenBack();

private:
    bool start()
    {
        ui()->actionStart->trigger();
        return OscMainWindowTestAccess(*w).acqRunning();
    }
    bool running() { return OscMainWindowTestAccess(*w).acqRunning(); }
    qlonglong frames(int module)
    {
        return QLocale().toLongLong(AcqTestSupport::cell(*w, 2 * module, SignalParamsPanel::ColFrames));
    }
    Ui::OscMainWindow *ui() { return OscMainWindowTestAccess(*w).ui(); }
    QList<DevCfgUi *> devs() { return OscMainWindowTestAccess(*w).devUis(); }
    // Starts, waits for a few frames of every module, stops; no box may show.
    void startRunsCleanly();

    QTemporaryDir storeDir;
    std::unique_ptr<EmulatorProcess> emu;
    std::unique_ptr<OscMainWindow> w;
};

void TstWindowFaults::initTestCase()
{
    QVERIFY(storeDir.isValid());
    AcqTestSupport::useStoreIn(storeDir);
}

void TstWindowFaults::init()
{
    QFile::remove(AcqTestSupport::storeFile());
    emu = std::make_unique<EmulatorProcess>(QStringList{}, Config);
    QVERIFY2(emu->start(), qPrintable(emu->errorString()));
    // Both modules chosen last time, so the selection dialog offers both checked.
    AcqTestSupport::rememberModules({QStringLiteral("FLT-01"), QStringLiteral("FLT-02")});
    w = std::make_unique<OscMainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    AcqTestSupport::chooseModules(*w);
    QCOMPARE(devs().size(), 2);
    // 100 kHz sampling, frames of 1000 samples ten times a second.
    ui()->AdcFreqDiv->setValue(10);
    ui()->AdcDcm->setValue(10);
    ui()->FrameSize->setValue(1000);
    ui()->FrameFreqDiv->setValue(100000);
    for (DevCfgUi *d : devs())
        d->syncModeBox->setCurrentIndex(7);
}

void TstWindowFaults::cleanup()
{
    AcqTestSupport::stopClosingBoxes();
    if (w) {
        w->close();
        w.reset();
    }
    emu.reset();
}

void TstWindowFaults::startRunsCleanly()
{
    AcqTestSupport::startClosingBoxes();
    QVERIFY(start());
    const qlonglong f0 = frames(0);
    const qlonglong f1 = frames(1);
    const bool ok = QTest::qWaitFor([&] { return frames(0) >= f0 + 2 && frames(1) >= f1 + 2; }, 10000);
    QVERIFY(ok);
    ui()->actionStop->trigger();
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));
    QVERIFY(!running());
}

void TstWindowFaults::faultThenStartAgain_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<int>("syncMode");  // of the faulty module
    QTest::addColumn<QString>("title"); // the box's text up to ": " and the error text
    QTest::addColumn<int>("code");      // 0: no box, the run goes on

    const QString recv = QStringLiteral("Ошибка приема данных");
    const QString process = QStringLiteral("Ошибка обработки данных");
    QTest::newRow("refuse_open") << "refuse_open" << "1" << false << 7
                                 << QStringLiteral("Ошибка открытия модуля") << int(KVZ7_ERR_OPEN_REFUSED);
    // 1000 samples of two channels are 2000 words: the link goes in the middle of frame 2.
    QTest::newRow("drop_after_words") << "drop_after_words" << "3000" << false << 7 << recv
                                      << int(KVZ7_ERR_CONNECTION_LOST);
    // Status words are missed only while no frame comes: software start, no frame started.
    QTest::newRow("stall_status") << "stall_status" << "1" << false << 0 << recv
                                  << int(QKvz7::ErrStatusTimeout);
    QTest::newRow("wrong_size +1") << "wrong_size" << "1" << false << 7 << process << int(QKvz7::ErrFrameSize);
    QTest::newRow("wrong_size -5") << "wrong_size" << "-5" << false << 7 << process << int(QKvz7::ErrFrameSize);
    QTest::newRow("bad_status 1") << "bad_status" << "1" << false << 7 << process << int(QKvz7::ErrFrameSize);
    QTest::newRow("bad_status 2") << "bad_status" << "2" << false << 7 << QString() << 0;
    QTest::newRow("bad_status 3") << "bad_status" << "3" << false << 7 << QString() << 0;
    QTest::newRow("break_counter") << "break_counter" << "1" << true << 7 << process
                                   << int(QKvz7::ErrTestCounter);
    QTest::newRow("fail_fpga") << "fail_fpga" << "1" << false << 7
                               << QStringLiteral("Ошибка загрузки прошивки ПЛИС")
                               << int(KVZ7_ERR_FPGA_LOAD_FAILED);
    QTest::newRow("refuse_config") << "refuse_config" << "IntfTransfRate" << false << 7
                                   << QStringLiteral("Ошибка установки настроек АЦП")
                                   << int(KVZ7_ERR_BAD_TRANSF_RATE);
}

void TstWindowFaults::faultThenStartAgain()
{
    QFETCH(QString, fault);
    QFETCH(QString, value);
    QFETCH(bool, testMode);
    QFETCH(int, syncMode);
    QFETCH(QString, title);
    QFETCH(int, code);

    ui()->testMode->setChecked(testMode);
    devs().at(0)->syncModeBox->setCurrentIndex(syncMode);
    QVERIFY2(emu->setFault(Crate, 1, fault, value), qPrintable(emu->errorString()));
    AcqTestSupport::startClosingBoxes();
    const bool started = start();
    if (code == 0) {
        // The bad frame only blinks the module's error indicator; the run goes on.
        QVERIFY(started);
        QVERIFY(QTest::qWaitFor([&] { return frames(0) >= 3; }, 10000));
        QVERIFY(devs().at(0)->dev->isRunning());
        ui()->actionStop->trigger();
    } else {
        // A failure while the run goes on ends the run of that module only.
        if (started) {
            QVERIFY(QTest::qWaitFor([&] { return !devs().at(0)->dev->isRunning(); }, 15000));
            QVERIFY(devs().at(1)->dev->isRunning());
            // The report travels from the worker's thread as a queued signal; on a loaded machine
            // it can reach the window after the loop has ended, so the test waits for the box
            // before it stops the other module.
            QVERIFY(QTest::qWaitFor([] { return !AcqTestSupport::closedBoxes().isEmpty(); }, 15000));
            ui()->actionStop->trigger();
        }
    }
    QVERIFY(QTest::qWaitFor([&] { return !running(); }, 5000));
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    if (code == 0) {
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));
    } else {
        // One box, titled with the module's description.
        const QString expected = devs().at(0)->dev->description() + QLatin1Char('|') + title
                                 + QStringLiteral(": ") + QKvz7::errorText(code);
        QVERIFY2(boxes == QStringList{expected},
                 qPrintable(boxes.join(QLatin1Char('\n')) + QStringLiteral("\nexpected: ") + expected));
    }

    // The fault is gone (one-shot faults went with their frame); Start works without a refresh.
    QVERIFY(emu->clearFaults(Crate, 1));
    devs().at(0)->syncModeBox->setCurrentIndex(7);
    startRunsCleanly();
}

void TstWindowFaults::serverAwayThenBack()
{
    // The server goes away during a run: each module's run ends with its own report.
    AcqTestSupport::startClosingBoxes();
    QVERIFY(start());
    QVERIFY(QTest::qWaitFor([&] { return frames(0) >= 2 && frames(1) >= 2; }, 10000));
    emu->stop();
    QVERIFY(QTest::qWaitFor([&] { return !running(); }, 10000));
    QStringList boxes = AcqTestSupport::stopClosingBoxes();
    QCOMPARE(boxes.size(), 2);
    for (const QString &b : boxes)
        QVERIFY2(b.endsWith(QStringLiteral(": Связь с сервером крейтов потеряна")), qPrintable(b));

    // One box for both modules says what happened and what to do; the window stays idle.
    AcqTestSupport::startClosingBoxes();
    QVERIFY(!start());
    boxes = AcqTestSupport::stopClosingBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.at(0).startsWith(QStringLiteral("Нет связи с сервером крейтов|Сервер крейтов не отвечает")),
             qPrintable(boxes.at(0)));
    QVERIFY2(boxes.at(0).contains(QStringLiteral("Запустите сервер крейтов")), qPrintable(boxes.at(0)));
    QVERIFY(ui()->actionStart->isEnabled());
    QVERIFY(ui()->FrameSize->isEnabled());
    QVERIFY(!ui()->actionStop->isEnabled());

    // Still away: again one box, not one per module.
    AcqTestSupport::startClosingBoxes();
    QVERIFY(!start());
    boxes = AcqTestSupport::stopClosingBoxes();
    QCOMPARE(boxes.size(), 1);

    // A server is back (on a port of its own: the library reads the endpoint at every open).
    emu.reset();
    emu = std::make_unique<EmulatorProcess>(QStringList{}, Config);
    QVERIFY2(emu->start(), qPrintable(emu->errorString()));
    startRunsCleanly();
}

QTEST_MAIN(TstWindowFaults)
#include "tst_window_faults.moc"
