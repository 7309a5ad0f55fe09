// Firmware loading from the main window: the file question, the progress dialog driven by the
// workers' reports, the final message.
#include "ModalCloser.h"
#include "OscMainWindowTestAccess.h"
#include "TestSettingsStore.h"

#include <QProgressDialog>
#include <QSettings>
#include <QtTest>

#include <memory>

// Drives the main window's firmware dialogs with no load running: the tests emit the loading
// signals of QKvz7 themselves and read the progress dialog straight after, so the window's slots
// must run within the emit. A hook installed once replaces the file dialog; it records its
// arguments in questions and returns answer, which a test sets before triggerLoad(). QtTest runs
// init() and cleanup() around each data row, so a row starts with cleared settings, no recorded
// questions and a new window.
class TestFirmware : public QObject
{
    Q_OBJECT

private:
    TestSettingsStore store;
    std::unique_ptr<OscMainWindow> w;
    struct Question { QWidget *parent; QString caption, initial, filter; };
    QList<Question> questions;
    QString answer;

    OscMainWindowTestAccess access() { return OscMainWindowTestAccess(*w); }
    void triggerLoad() { QMetaObject::invokeMethod(w.get(), "on_actionLoadFPGA_triggered"); }

private slots:
    void initTestCase()
    {
        QVERIFY(store.use());
        OscMainWindow::fpgaFileChooser = [this](QWidget *parent, const QString &caption,
                                                const QString &initial, const QString &filter) {
            questions.append({parent, caption, initial, filter});
            return answer;
        };
    }
    // The hook is static and captures this, so it must not outlive the test object.
    void cleanupTestCase() { OscMainWindow::fpgaFileChooser = nullptr; }
    void init()
    {
        QSettings().clear();
        questions.clear();
        answer.clear();
        w = std::make_unique<OscMainWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    // Destroying the window here keeps two from existing at once: make_unique in init() would
    // build the new one before the old one is released.
    void cleanup() { w.reset(); }

    // Progress reports of a worker, as the worker's signals deliver them.
    void progressDialog_data()
    {
        QTest::addColumn<QList<quint32>>("reports"); // done values, total 1000
        QTest::addColumn<bool>("finished");          // loadFpgaStop comes at the end
        QTest::addColumn<bool>("visibleAtEnd");
        QTest::addColumn<int>("maximum");
        QTest::newRow("complete load") << QList<quint32>{0, 400, 1000} << true << false << 1000;
        QTest::newRow("still loading") << QList<quint32>{0, 400} << false << true << 1000;
        QTest::newRow("load ended part-way") << QList<quint32>{0, 400} << true << false << 1000;
        // With no start signal the range is never set, so the maximum stays at QProgressDialog's
        // default of 100.
        QTest::newRow("no report at all") << QList<quint32>{} << true << false << 100;
    }
    void progressDialog()
    {
        QFETCH(QList<quint32>, reports);
        QFETCH(bool, finished);
        QFETCH(bool, visibleAtEnd);
        QFETCH(int, maximum);
        QKvz7 *dev = new QKvz7(0, QStringLiteral("CR0001"), QStringLiteral("KVZ-CA"));
        access().addDevice(dev);
        QProgressDialog *p = access().fpgaProgress();
        bool everShown = false;
        for (quint32 done : reports) {
            if (done == 0)
                emit dev->loadFpgaStart(1000);
            emit dev->loadFpgaProgr(done, 1000);
            // The report of 1000 is left out because a QProgressDialog by default resets and hides
            // itself when its value reaches the maximum.
            if (done < 1000) {
                QVERIFY(p->isVisible());
                QCOMPARE(p->value(), int(done));
                QCOMPARE(p->maximum(), 1000);
                everShown = true;
            }
        }
        // The stop code follows from the row: {0, 400} ends with -3, {0, 400, 1000} with 0. The
        // isEmpty() test comes first because last() must not be called on an empty list.
        if (finished)
            emit dev->loadFpgaStop(reports.isEmpty() || reports.last() == 1000 ? 0 : -3);
        QCOMPARE(p->isVisible(), visibleAtEnd);
        QCOMPARE(everShown, !reports.isEmpty());
        QCOMPARE(p->maximum(), maximum);
    }

    void secondModuleRestartsTheDialog()
    {
        QKvz7 *a = new QKvz7(0, QStringLiteral("CR0001"), QStringLiteral("KVZ-CA"));
        QKvz7 *b = new QKvz7(1, QStringLiteral("CR0001"), QStringLiteral("KVZ-CA"));
        access().addDevice(a);
        access().addDevice(b);
        QProgressDialog *p = access().fpgaProgress();
        emit a->loadFpgaStart(500);
        emit a->loadFpgaProgr(0, 500);
        emit a->loadFpgaProgr(500, 500);
        emit a->loadFpgaStop(0);
        QVERIFY(!p->isVisible());
        emit b->loadFpgaStart(800);
        emit b->loadFpgaProgr(0, 800);
        QVERIFY(p->isVisible());
        // The first load left a range of 500 behind; the second start must replace it with 800 and
        // bring back the hidden dialog.
        QCOMPARE(p->maximum(), 800);
        QCOMPARE(p->value(), 0);
        emit b->loadFpgaProgr(200, 800);
        QCOMPARE(p->value(), 200);
        // The stop arrives at 200 of 800, so it is the stop signal that hides the dialog here, not
        // a full bar.
        emit b->loadFpgaStop(0);
        QVERIFY(!p->isVisible());
    }

    void cancelledFileQuestion()
    {
        QKvz7 *dev = new QKvz7(0, QStringLiteral("CR0001"), QStringLiteral("KVZ-CA"));
        access().addDevice(dev);
        QSignalSpy stops(dev, &QKvz7::loadFpgaStop);
        ModalCloser closer;
        // An empty path is what a cancelled file dialog returns.
        answer.clear();
        triggerLoad();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.at(0).parent, w.get());
        QCOMPARE(questions.at(0).caption, QStringLiteral("Выбор прошивки"));
        QCOMPARE(questions.at(0).initial, QStringLiteral("kvz7_fpga.rbf"));
        QCOMPARE(questions.at(0).filter, QStringLiteral("Прошивка ПЛИС (*.rbf)"));
        // Lets queued events run first, so a load started through the event loop would show up in
        // the checks below.
        QCoreApplication::processEvents();
        QCOMPARE(stops.size(), 0);
        QCOMPARE(closer.boxes, QStringList{});
        QVERIFY(!access().fpgaProgress()->isVisible());
    }

    void nothingToLoadWithoutModules()
    {
        ModalCloser closer;
        // A non-empty path rules out cancelling as the reason that nothing happens; without
        // modules the question is not even asked.
        answer = QStringLiteral("/tmp/any.rbf");
        triggerLoad();
        QCoreApplication::processEvents();
        QVERIFY(questions.isEmpty());
        QCOMPARE(closer.boxes, QStringList{});
    }
};

QTEST_MAIN(TestFirmware)
#include "tst_firmware.moc"
