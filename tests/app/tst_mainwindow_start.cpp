// The assembled main window: identity and title, the slot table, the first start with an empty
// settings store, the coupling of the view actions, the shutdown order, and the
// release of idle frame-pool blocks.
#include "SpectrumControl.h"
#include "CaptureEngine.h"
#include "OscMainWindowTestAccess.h"
#include "TestSettingsStore.h"

#include "FramePool.h"
#include "NQGraphWgt.h"
#include "NQxtTableLoggerEngine.h"
#include "QLedIndicator.h"
#include "SignalParamsPanel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <QtTest>

#include <chrono>
#include <memory>

// Most tests build an OscMainWindow of their own on the stack and look inside it through
// OscMainWindowTestAccess. The settings store, the logger and the frame pool are shared by the
// whole process, so init() empties the store and the captured log records before each test. The
// window reads its settings while it is constructed, so tests of stored values write them first
// and build the window afterwards. Tests of saving go the other way: they close a window, then
// read the store directly or through a second window.
class TestMainWindowStart : public QObject
{
    Q_OBJECT

private:
    // Put to use in initTestCase(), which Qt Test runs before the first init(), so it is in place
    // before clearStore() opens any QSettings.
    TestSettingsStore store;
    // The logger singleton is given this member's address, so cleanupTestCase() has to take the
    // engine out again before the test object is destroyed.
    CaptureEngine capture;

    // A default-constructed QSettings finds its file from the application's identity, so this
    // empties the store that identityAndTitle() checks. sync() writes the empty state out at once
    // instead of leaving it to a later turn of the event loop.
    static void clearStore()
    {
        QSettings s;
        s.clear();
        s.sync();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(store.use());
        QVERIFY(QxtLogger::getInstance()->addLoggerEngine(QStringLiteral("capture"), &capture));
    }
    void cleanupTestCase() { QxtLogger::getInstance()->removeLoggerEngine(&capture); }
    // Qt Test calls this before each data row as well as before each plain test, so no row sees
    // settings saved by the row before it. Clearing the records keeps an earlier window's start
    // message from satisfying the wait in firstStartWithEmptyStore().
    void init()
    {
        clearStore();
        capture.records.clear();
    }

    void identityAndTitle()
    {
        // QSettings builds its path from the organization and application names, so changing
        // either one moves the store and leaves settings already saved behind.
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Nevalt"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("kvz7-osc"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0"));
        QVERIFY(QCoreApplication::organizationDomain().endsWith(QLatin1String(".example")));
        OscMainWindow w;
        // The title is the application name and the version joined by " - ", so a new version
        // number changes the expected text here too.
        QCOMPARE(w.windowTitle(), QStringLiteral("kvz7-osc - 1.0.0"));
        // The store lives where the identity says.
        QSettings s;
        QVERIFY(s.fileName().contains(QLatin1String("Nevalt")));
        QVERIFY(s.fileName().endsWith(QLatin1String("kvz7-osc.ini")));
    }

    // Works on the static meta-object and needs no window. moc numbers the slots in the order of
    // their declaration, so the rows must stand in that order and a slot inserted among them
    // shifts all that follow. The on_object_signal names matter as well: Qt's connectSlotsByName()
    // matches them at run time, where a misspelt name does not stop the build.
    void slotTable()
    {
        const QMetaObject &mo = OscMainWindow::staticMetaObject;
        // params lists the parameter names separated by commas without spaces, because it is split
        // at the commas and compared name by name; an empty string stands for a slot without
        // parameters.
        struct S { const char *signature; QMetaMethod::Access access; const char *params; const char *ret; };
        const S expected[] = {
            {"getDevList()", QMetaMethod::Public, "", "void"},
            {"on_actionStart_triggered()", QMetaMethod::Private, "", "void"},
            {"onFrameRecv(QKvz7*,NQChFrameParams,NQChFrameParams,TKVZ7_FRAME_STATUS)",
             QMetaMethod::Private, "dev,ch1,ch2,status", "void"},
            {"onError(QString,int)", QMetaMethod::Private, "errTitle,err", "void"},
            {"onLoadFpgaStart(quint32)", QMetaMethod::Private, "size", "void"},
            {"onLoadFpgaProgr(quint32,quint32)", QMetaMethod::Private, "done_size,total_size", "void"},
            {"onLoadFpgaDone(qint32)", QMetaMethod::Private, "err", "void"},
            {"setDevConfig()", QMetaMethod::Private, "", "int"},
            {"configUiEnable(bool)", QMetaMethod::Private, "en", "void"},
            {"addDevice(QKvz7*)", QMetaMethod::Private, "dev", "void"},
            {"on_actionStop_triggered()", QMetaMethod::Private, "", "void"},
            {"on_actionFrameStart_triggered()", QMetaMethod::Private, "", "void"},
            {"on_actionLoadFPGA_triggered()", QMetaMethod::Private, "", "void"},
            {"on_actionRefreshDevList_triggered()", QMetaMethod::Private, "", "void"},
            {"on_actionSetADC_triggered()", QMetaMethod::Private, "", "void"},
            {"on_showCodes_toggled(bool)", QMetaMethod::Private, "checked", "void"},
            {"onColorChanged(int,QColor)", QMetaMethod::Private, "row,color", "void"},
            {"onPlotEnChanged(int,bool)", QMetaMethod::Private, "row,en", "void"},
            {"onAdcSetChanged()", QMetaMethod::Private, "", "void"},
            {"graphUpdate()", QMetaMethod::Private, "", "void"},
            {"paramsChanged()", QMetaMethod::Private, "", "void"},
            {"on_afcCorrect_toggled(bool)", QMetaMethod::Private, "checked", "void"},
            {"on_setAdcFreq_clicked()", QMetaMethod::Private, "", "void"},
            {"on_setFrameFreq_clicked()", QMetaMethod::Private, "", "void"},
        };
        // methodOffset() skips the methods inherited from the base classes, so index 0 of the
        // table meets the first method the window itself declares.
        const int first = mo.methodOffset();
        // Further methods may follow the listed ones, hence >= and not ==. The check also keeps
        // first + i inside the meta-object's range in the loop below.
        QVERIFY(mo.methodCount() - first >= int(std::size(expected)));
        for (int i = 0; i < int(std::size(expected)); ++i) {
            const QMetaMethod m = mo.method(first + i);
            // Qt 6 registers quint32/qint32 under their normalised names uint/int.
            QCOMPARE(m.methodSignature(), QByteArray(expected[i].signature)
                                              .replace("quint32", "uint")
                                              .replace("qint32", "int"));
            QCOMPARE(m.methodType(), QMetaMethod::Slot);
            QCOMPARE(m.access(), expected[i].access);
            const QByteArray params(expected[i].params);
            // Splitting an empty QByteArray gives a list with one empty element, while
            // parameterNames() gives an empty list for a slot without parameters.
            // "done_size,total_size" splits into two names.
            QCOMPARE(m.parameterNames(), params.isEmpty() ? QList<QByteArray>() : params.split(','));
            QCOMPARE(QByteArray(m.typeName()), QByteArray(expected[i].ret));
        }
        // The window declares no signals of its own.
        for (int i = first; i < mo.methodCount(); ++i)
            QVERIFY2(mo.method(i).methodType() != QMetaMethod::Signal,
                     mo.method(i).methodSignature().constData());
    }

    // The window is never shown here, so isVisible() would be false for each child whatever its
    // state. isHidden() tells whether a widget was itself hidden and works before the first show.
    void firstStartWithEmptyStore()
    {
        OscMainWindow w;
        OscMainWindowTestAccess a(w);
        QVERIFY(!w.isVisible());
        // Nothing stored: sized and centred for the screen (its docks may ask for more).
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect first = OscMainWindowTestAccess::firstStartGeometry(screen);
        // expandedTo() takes the larger value for width and height separately: a first-start size
        // of 900x600 with a minimum size hint of 1000x500 gives 1000x600.
        QCOMPARE(w.size(), first.size().expandedTo(w.minimumSizeHint()));
        // The position comes from the computed rectangle even when the size had to grow, so a
        // window enlarged by its docks extends to the right and downwards and is then no longer
        // exactly centred.
        QCOMPARE(w.pos(), first.topLeft());
        QVERIFY(!a.timeGraph()->isHidden());
        QVERIFY(!a.fftGraph()->isHidden());
        QVERIFY(a.dinGraph()->isHidden());
        QVERIFY(!a.ui()->logPanel->isHidden()); // the log is shown from the first start on
        QVERIFY(!a.ui()->configPanel->isHidden());
        QVERIFY(!a.sigParamsPanel()->isHidden());
        QVERIFY(a.ui()->actionShowTimeSig->isChecked());
        QVERIFY(a.ui()->actionShowFFT->isChecked());
        QVERIFY(!a.ui()->actionShowDin->isChecked());
        QVERIFY(!a.ui()->actionShowHist->isChecked());
        // The level for an empty store, and also the one an unreadable stored value falls back to
        // in storedLogLevel().
        QCOMPARE(a.logEngine()->logLevel(), 4);
        QVERIFY(a.devUis().isEmpty());
        QVERIFY(!a.acqRunning());
        QVERIFY(a.ui()->actionStart->isEnabled());
        QVERIFY(!a.ui()->actionStop->isEnabled());
        QVERIFY(!a.ui()->actionFrameStart->isEnabled());
        QVERIFY(!a.ui()->actionLoadFPGA->isEnabled());
        // The general settings show the store's defaults.
        QCOMPARE(a.ui()->FrameSize->value(), 1000);
        QCOMPARE(a.ui()->HistSize->value(), 0);
        QCOMPARE(a.ui()->AdcFreqDiv->value(), 1);
        QCOMPARE(a.ui()->AdcDcm->value(), 1);
        QCOMPARE(a.ui()->FrameFreqDiv->value(), 1000000);
        QCOMPARE(a.ui()->intfTransfRate->currentIndex(), 0);
        QVERIFY(a.ui()->writeAutoSusp->isChecked());
        QVERIFY(a.ui()->keepaliveStatusSend->isChecked());
        QVERIFY(a.ui()->afcCorrect->isChecked());
        QVERIFY(a.ui()->actionAutoupAdcCfg->isChecked());
        QVERIFY(!a.ui()->testMode->isChecked());
        QVERIFY(!a.ui()->showCodes->isChecked());
        QVERIFY(!a.ui()->zeroOffsCor->isChecked());
        // The message need not be there when the constructor returns: qWaitFor() runs the event
        // loop until it has been captured, for five seconds at most by default.
        QVERIFY(QTest::qWaitFor([&] { return capture.has(4, QStringLiteral("Приложение запущено")); }));
    }

    void assembly()
    {
        OscMainWindow w;
        OscMainWindowTestAccess a(w);

        // A queued connection made by signature strings looks up its argument types by name, and
        // onFrameRecv() takes both of these types.
        QVERIFY(QMetaType::fromName("TKVZ7_FRAME_STATUS").isValid());
        QVERIFY(QMetaType::fromName("NQChFrameParams").isValid());

        // Tool bar: ..., refresh, separator, the indicator, then a separator and "Запись".
        const QList<QAction *> tb = a.ui()->toolBar->actions();
        // The count includes separators and the action that wraps the indicator. The checks below
        // go by position, so an action added to the tool bar moves their indices.
        QCOMPARE(tb.size(), 10);
        QCOMPARE(tb.at(5), a.ui()->actionRefreshDevList);
        QVERIFY(tb.at(6)->isSeparator());
        // A widget placed in a tool bar is represented there by an action, so the indicator has to
        // be reached through widgetForAction().
        QCOMPARE(a.ui()->toolBar->widgetForAction(tb.at(7)), a.toolBarLed());
        QVERIFY(tb.at(8)->isSeparator());
        QCOMPARE(tb.at(9)->objectName(), QStringLiteral("actionRecord"));
        QVERIFY(tb.at(9)->isCheckable());
        QVERIFY(!tb.at(9)->icon().isNull());
        QVERIFY(!a.toolBarLed()->isEnabled());
        QCOMPARE(a.toolBarLed()->minimumSize(), QSize(24, 24));

        // The graphs, top to bottom, in the central widget.
        auto *layout = qobject_cast<QVBoxLayout *>(a.ui()->centralwidget->layout());
        // The cast gives null for any other kind of layout too. QVERIFY leaves the test function
        // when it fails, so the lines below never use a null pointer.
        QVERIFY(layout);
        QCOMPARE(layout->count(), 3);
        const QStringList names = {"TimeGraph", "DinGraph", "FftGraph"};
        QCOMPARE(a.graphs().size(), 3);
        // Ties three orders together: the position in the layout, the graph's name and its index
        // in graphs(). Moving a graph in one of them alone fails here.
        for (int i = 0; i < 3; ++i) {
            auto *g = qobject_cast<NQGraphWgt *>(layout->itemAt(i)->widget());
            QVERIFY(g);
            QCOMPARE(g->name(), names.at(i));
            QCOMPARE(a.graphs().at(i), g);
            QCOMPARE(g->parentWidget(), a.ui()->centralwidget);
            // The spectrum graph also holds the channels' peak and minimum holds.
            QCOMPARE(g->maxPlotCount(), i == 2 ? SpectrumControl::GraphPlots : 16);
        }
        QCOMPARE(a.timeGraph()->name(), QStringLiteral("TimeGraph"));
        QCOMPARE(a.dinGraph()->name(), QStringLiteral("DinGraph"));
        QCOMPARE(a.fftGraph()->name(), QStringLiteral("FftGraph"));

        // The firmware progress dialog.
        QProgressDialog *p = a.fpgaProgress();
        QVERIFY(p);
        QCOMPARE(p->parentWidget(), &w);
        QCOMPARE(p->labelText(), QStringLiteral("Загрузка прошивки ПЛИС"));
        QCOMPARE(p->minimum(), 0);
        QCOMPARE(p->maximum(), 100);
        QCOMPARE(p->windowModality(), Qt::WindowModal);
        QCOMPARE(p->minimumWidth(), 350);
        // findChildren() searches all levels, so an empty list means there is no cancel button.
        // Together with the missing close button this leaves the user no control in the dialog to
        // dismiss it with.
        QVERIFY(p->findChildren<QPushButton *>().isEmpty());
        const Qt::WindowFlags f = p->windowFlags();
        QVERIFY(f.testFlag(Qt::Dialog));
        QVERIFY(f.testFlag(Qt::MSWindowsFixedSizeDialogHint));
        QVERIFY(f.testFlag(Qt::WindowTitleHint));
        // Without this flag Qt adds its default title bar hints for a dialog, the close button and
        // the system menu among them, and the two negative checks below would not hold.
        QVERIFY(f.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(!f.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!f.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(p->autoClose());
        // autoReset resets the dialog when its value reaches the maximum, and autoClose hides it
        // on that reset, so a value of 100 is enough to make it disappear.
        QVERIFY(p->autoReset());
        // Being hidden now is not enough: QProgressDialog arms a timer when it is created and can
        // show itself once its minimum duration is over, four seconds by default. The timers are
        // therefore checked as well.
        QVERIFY(p->isHidden());
        // It must not show itself later on its own.
        for (const QTimer *t : p->findChildren<QTimer *>())
            QVERIFY(!t->isActive());

        // Panels and the log engine.
        QCOMPARE(w.dockWidgetArea(a.sigParamsPanel()), Qt::BottomDockWidgetArea);
        QCOMPARE(a.sigParamsPanel()->parent(), &w);
        // As a child of the window the engine is deleted with it, although the logger singleton,
        // which knows it by name, lives on.
        QCOMPARE(a.logEngine()->parent(), &w);
        // Each window uses the same name in the one logger, so the name has to lead to this
        // window's engine and not to one from an earlier window.
        QCOMPARE(QxtLogger::getInstance()->loggerEngine(QStringLiteral("tableLog")),
                 static_cast<QxtLoggerEngine *>(a.logEngine()));
        QCOMPARE(a.ui()->verticalLayout->count(), 1);
        QCOMPARE(a.ui()->verticalLayout->itemAt(0)->widget(), a.logEngine()->logWidget());

        // The analysis lives in its own running thread.
        QVERIFY(a.sigProcThread().isRunning());
        // An object's thread decides where its slots run on a queued connection. A running thread
        // alone would not show that the analysis had been moved to it.
        QCOMPARE(a.sigProc().thread(), &a.sigProcThread());
    }

    void viewActionsCoupled_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("target");
        QTest::newRow("time graph") << "actionShowTimeSig" << "TimeGraph";
        QTest::newRow("spectrum graph") << "actionShowFFT" << "FftGraph";
        QTest::newRow("extra-bit graph") << "actionShowDin" << "DinGraph";
        QTest::newRow("configuration panel") << "actionShowDevCfgPanel" << "configPanel";
        QTest::newRow("parameters panel") << "actionShowSigParamPanel" << "sigParamsPanel";
        QTest::newRow("log panel") << "actionShowLogPanel" << "logPanel";
    }
    // The window has to be shown, because isVisible() is true only when all the parents are
    // visible too.
    void viewActionsCoupled()
    {
        QFETCH(QString, action);
        QFETCH(QString, target);
        OscMainWindow w;
        OscMainWindowTestAccess a(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        auto *act = w.findChild<QAction *>(action);
        QVERIFY(act);
        // The graphs and the parameters panel are reached through the access class; "configPanel"
        // and "logPanel" fall through to the search by object name.
        QWidget *t = nullptr;
        if (target == QLatin1String("TimeGraph"))
            t = a.timeGraph();
        else if (target == QLatin1String("FftGraph"))
            t = a.fftGraph();
        else if (target == QLatin1String("DinGraph"))
            t = a.dinGraph();
        else if (target == QLatin1String("sigParamsPanel"))
            t = a.sigParamsPanel();
        else
            t = w.findChild<QWidget *>(target);
        QVERIFY(t);
        // Each trigger flips the action and the target together, twice round.
        for (int i = 0; i < 2; ++i) {
            // Read anew on each round, so the test works from either starting state. The extra-bit
            // graph starts hidden: before is false, the first trigger shows the graph and the
            // second hides it, and the next round begins with false again.
            const bool before = act->isChecked();
            QCOMPARE(t->isVisible(), before);
            act->trigger();
            QCOMPARE(act->isChecked(), !before);
            // The check mark changes within trigger(), while the target's visibility may follow
            // only through the event loop, hence the retrying comparison.
            QTRY_COMPARE(t->isVisible(), !before);
            act->trigger();
            QTRY_COMPARE(t->isVisible(), before);
        }
        // A panel closed by other means unchecks its action.
        if (auto *dock = qobject_cast<QDockWidget *>(t)) {
            // Shown first, because the action must be checked before its unchecking can prove
            // anything. For the graphs the cast gives null and this part is skipped.
            dock->show();
            QTRY_VERIFY(act->isChecked());
            // Closes the dock without its action, which tests the coupling in the other direction,
            // from the panel to the action.
            dock->close();
            QTRY_VERIFY(!act->isChecked());
        }
    }

    void histogramToggleOnlyRemembered()
    {
        {
            OscMainWindow w;
            OscMainWindowTestAccess a(w);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QList<bool> visibleBefore;
            for (NQGraphWgt *g : a.graphs())
                visibleBefore.append(g->isVisible());
            a.ui()->actionShowHist->trigger();
            QVERIFY(a.ui()->actionShowHist->isChecked());
            QList<bool> visibleAfter;
            for (NQGraphWgt *g : a.graphs())
                visibleAfter.append(g->isVisible());
            QCOMPARE(visibleAfter, visibleBefore);
            // Closing is what saves the check state. The inner scope then destroys this window
            // before the second one reads the store.
            w.close();
        }
        OscMainWindow again;
        QVERIFY(OscMainWindowTestAccess(again).ui()->actionShowHist->isChecked());
    }

    void storedViewStates_data()
    {
        QTest::addColumn<bool>("time");
        QTest::addColumn<bool>("fft");
        QTest::addColumn<bool>("din");
        QTest::newRow("all shown") << true << true << true;
        // The opposite of the first-start state in all three views, so a key that was not read
        // would show up.
        QTest::newRow("only extra bit") << false << false << true;
        QTest::newRow("only spectrum") << false << true << false;
    }
    void storedViewStates()
    {
        QFETCH(bool, time);
        QFETCH(bool, fft);
        QFETCH(bool, din);
        {
            QSettings s;
            // The group puts the keys under MainWindow/, for example MainWindow/show_fft. The
            // enclosing braces end the QSettings object, which also writes its changes out, before
            // the window is built.
            s.beginGroup(QStringLiteral("MainWindow"));
            s.setValue(QStringLiteral("show_time_sig"), time);
            s.setValue(QStringLiteral("show_fft"), fft);
            s.setValue(QStringLiteral("show_din"), din);
        }
        OscMainWindow w;
        OscMainWindowTestAccess a(w);
        QCOMPARE(a.ui()->actionShowTimeSig->isChecked(), time);
        QCOMPARE(a.ui()->actionShowFFT->isChecked(), fft);
        QCOMPARE(a.ui()->actionShowDin->isChecked(), din);
        QCOMPARE(!a.timeGraph()->isHidden(), time);
        QCOMPARE(!a.fftGraph()->isHidden(), fft);
        QCOMPARE(!a.dinGraph()->isHidden(), din);
    }

    void storedLogLevel_data()
    {
        // A QVariant column lets one table hold numbers as well as text that cannot be converted
        // to a number.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("level");
        QTest::newRow("trace") << QVariant(1) << 1;
        QTest::newRow("error") << QVariant(16) << 16;
        QTest::newRow("not a number") << QVariant(QStringLiteral("loud")) << 4;
    }
    void storedLogLevel()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, level);
        // Stored at the top level, outside the MainWindow group. The temporary object is gone at
        // the end of the statement, before the window reads the value.
        QSettings().setValue(QStringLiteral("log_lvl"), stored);
        OscMainWindow w;
        QCOMPARE(OscMainWindowTestAccess(w).logEngine()->logLevel(), level);
    }

    void shutdownOrder()
    {
        OscMainWindow w;
        OscMainWindowTestAccess a(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(a.sigProcThread().isRunning());
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        // Checked without a retry: the shutdown has to wait for the thread to end before close()
        // returns.
        QVERIFY(a.sigProcThread().isFinished());
        QVERIFY(a.devUis().isEmpty());
        // The settings were written on the way out.
        QSettings s;
        QVERIFY(s.contains(QStringLiteral("log_lvl")));
        QVERIFY(s.contains(QStringLiteral("AdcCfg/frame_size")));

        // A second close after shutdown writes nothing more.
        s.setValue(QStringLiteral("log_lvl"), 32);
        s.sync();
        w.show();
        QVERIFY(w.close());
        QSettings after;
        QCOMPARE(after.value(QStringLiteral("log_lvl")).toInt(), 32);
    }

    void screenshotAtFormSize()
    {
        OscMainWindow w;
        OscMainWindowTestAccess a(w);
        // The log panel is shown on a start with an empty store, so this single trigger hides it.
        a.ui()->actionShowLogPanel->trigger();
        // Two modules in the tree, as after a module search.
        a.addDevice(new QKvz7(1, QStringLiteral("CR000117"), QStringLiteral("KVZ-CB")));
        // The window takes ownership of the modules it is given, so the test does not delete them;
        // destroyedWithoutClose() checks this.
        a.addDevice(new QKvz7(2, QStringLiteral("CR000117"), QStringLiteral("KVZ-CB")));
        w.resize(1202, 984);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage shot = w.grab().toImage();
        // grab() delivers device pixels: with a pixel ratio of 2 the image is 2404x1968.
        QCOMPARE(shot.size(), QSize(1202, 984) * w.devicePixelRatio());
        // Something is drawn: many different colours, not a blank surface.
        QSet<QRgb> colours;
        // Taking every seventh pixel each way keeps this quick: at a ratio of 1 that is 172 x 141
        // = 24252 samples instead of more than a million.
        for (int y = 0; y < shot.height(); y += 7) {
            for (int x = 0; x < shot.width(); x += 7)
                colours.insert(shot.pixel(x, y));
        }
        QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
        // Written beside the test program and replaced on each run, so that directory has to be
        // writable.
        const QString file = QCoreApplication::applicationDirPath() + "/kvz7-osc-mainwindow.png";
        QVERIFY(shot.save(file));
        qInfo("screenshot: %s", qPrintable(file));
    }

    // Blocks of the frame pool that no frame took again go back to the system on the window's
    // timer, once they have been idle; not at once.
    void idlePoolBlocksReleased()
    {
        FramePool &pool = FramePool::instance();
        // The pool is shared by the process and may still hold free blocks from earlier tests;
        // without this the exact byte count below would depend on the order of the tests.
        pool.releaseAll();
        // Not used by name below, but it must stay alive: its timer is what releases the idle
        // block.
        OscMainWindow w;
        QElapsedTimer idle;
        // Started before the block is freed and read after its release is seen, so the measured
        // time is never shorter than the time the block was idle, and the lower bound below holds
        // on a slow machine too.
        idle.start();
        pool.allocate<quint8>(qsizetype(4 * FramePool::MiB)).reset();
        // Resetting the handle straight away gives the block back to the pool, where it counts as
        // free but is still held.
        QCOMPARE(pool.stats().freeBytes, 4 * FramePool::MiB);
        // The limit has to stay above FramePool::IdleAge plus the wait for the window's next timer
        // tick; raise it if either one grows.
        QTRY_COMPARE_WITH_TIMEOUT(pool.stats().freeBytes, std::size_t(0), 10000);
        QVERIFY2(idle.elapsed() >= std::chrono::duration_cast<std::chrono::milliseconds>(FramePool::IdleAge).count(),
                 qPrintable(QString::number(idle.elapsed())));
    }

    // No close() here, so the release has to come from the window's destructor and not from the
    // path shutdownOrder() goes through.
    void destroyedWithoutClose()
    {
        // Declared outside the inner scope so that it outlives the window. A QPointer becomes null
        // when its object is destroyed, which makes the deletion visible without touching freed
        // memory.
        QPointer<QKvz7> dev;
        {
            OscMainWindow w;
            OscMainWindowTestAccess a(w);
            dev = new QKvz7(3, QStringLiteral("CRATE1"), QStringLiteral("KVZ-CA"));
            a.addDevice(dev);
            QCOMPARE(a.devUis().size(), 1);
        }
        // The window released the worker it owned.
        QVERIFY(dev.isNull());
    }
};

// Creates the QApplication before the test object, as widgets need one. The Q_OBJECT class is
// defined in this source file, so the moc output has to be included after it.
QTEST_MAIN(TestMainWindowStart)
#include "tst_mainwindow_start.moc"
