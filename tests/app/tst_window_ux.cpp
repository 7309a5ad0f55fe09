// The window as a new user meets it: the first start's size and layout for a given screen, graphs
// following the frame, axis titles and curve names, the module tree's controls under the wheel and
// while running, and a damaged settings store told once.
#include "AcqTestSupport.h"
#include "CaptureEngine.h"
#include "NQGraphWgt.h"
#include "NQTableWidget.h"
#include "NQxtTableLoggerEngine.h"
#include "OscMainWindowTestAccess.h"
#include "QKvz7.h"
#include "QxtLogger.h"
#include "SignalParamsPanel.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TstWindowUx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartGeometryFitsTheScreen_data();
    void firstStartGeometryFitsTheScreen();
    void firstStartLayoutOnA1600x1000Screen();
    void storedGeometryWinsOnLaterStarts();
    void xAxisFollowsTheFrame();
    void axisTitlesAndCurveNames();
    void wheelOverATreeControlScrollsTheTree_data();
    void wheelOverATreeControlScrollsTheTree();
    void channelBoxIsLockedWhileRunning();
    void treeCombosShowTheirWholeText();
    void damagedStoreIsToldOnce();

private:
    QKvz7 *addModule(int slotIndex);
    // One good frame of dev with `size` samples at interval dt on both channels.
    void sendFrame(QKvz7 *dev, int size, double dt, quint64 number, const QString &serial = QString());
    void waitForRedraw() { QTest::qWait(260); }

    QTemporaryDir storeDir;
    std::unique_ptr<OscMainWindow> w;
    CaptureEngine log;
};

void TstWindowUx::initTestCase()
{
    QVERIFY(storeDir.isValid());
    AcqTestSupport::useStoreIn(storeDir);
    QVERIFY(QxtLogger::getInstance()->addLoggerEngine(QStringLiteral("capture"), &log));
}

void TstWindowUx::init()
{
    QFile::remove(AcqTestSupport::storeFile());
    log.records.clear();
}

void TstWindowUx::cleanup()
{
    if (w) {
        w->close();
        w.reset();
    }
}

QKvz7 *TstWindowUx::addModule(int slotIndex)
{
    auto *dev = new QKvz7(slotIndex, QStringLiteral("CR0001"), QStringLiteral("KVZ-16"));
    AcqTestSupport::addModule(*w, dev);
    return dev;
}

void TstWindowUx::sendFrame(QKvz7 *dev, int size, double dt, quint64 number, const QString &serial)
{
    NQChFrameParams ch[2];
    for (int c = 0; c < 2; ++c) {
        ch[c] = AcqTestSupport::record(c, size, true, 0.25 * (c + 1));
        ch[c].dt = dt;
        ch[c].df = 1.0 / (size * dt);
        ch[c].frame_number = number;
        ch[c].module.serial = serial;
    }
    AcqTestSupport::sendFrame(*w, dev, ch[0], ch[1], AcqTestSupport::status(0));
}

void TstWindowUx::firstStartGeometryFitsTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::newRow("1600x1000") << QRect(0, 0, 1600, 1000);
    QTest::newRow("1920x1080 right of another screen, task bar on top") << QRect(1920, 40, 1920, 1040);
    QTest::newRow("3200x2000") << QRect(0, 0, 3200, 2000);
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768);
}

void TstWindowUx::firstStartGeometryFitsTheScreen()
{
    QFETCH(QRect, available);
    const QRect g = OscMainWindowTestAccess::firstStartGeometry(available);
    QVERIFY(available.contains(g));
    const double share = double(g.width()) * g.height() / (double(available.width()) * available.height());
    QVERIFY2(share > 0.83 && share < 0.87, qPrintable(QString::number(share)));
    QVERIFY(std::abs(g.center().x() - available.center().x()) <= 1);
    QVERIFY(std::abs(g.center().y() - available.center().y()) <= 1);
}

void TstWindowUx::firstStartLayoutOnA1600x1000Screen()
{
    w = std::make_unique<OscMainWindow>();
    OscMainWindowTestAccess a(*w);
    QVERIFY(a.firstStart());
    Ui::OscMainWindow *ui = a.ui();
    QKvz7 *devs[2] = {addModule(2), addModule(3)};
    const QRect screen(0, 0, 1600, 1000);
    a.applyFirstStartLayout(screen);
    ui->actionShowDin->trigger(); // all three graphs shown
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    for (QKvz7 *d : devs)
        sendFrame(d, 1000, 1e-7, 0);
    QxtLogger::getInstance()->info(QStringLiteral("KVZ7-0201, Слот 2: a long record that would wrap "
                                                  "into several lines in a narrow column of the log panel"));
    waitForRedraw();

    const QRect expected = OscMainWindowTestAccess::firstStartGeometry(screen);
    QCOMPARE(w->size(), expected.size());
    QCOMPARE(w->pos(), expected.topLeft());
    QVERIFY(!ui->logPanel->isHidden());

    // The graphs take most of the window: most of its width and more height than the panels below.
    QWidget *central = ui->centralwidget;
    QVERIFY2(central->width() > 0.6 * w->width(), qPrintable(QString::number(central->width())));
    const int bottom = a.sigParamsPanel()->height() + ui->logPanel->height();
    QVERIFY2(central->height() > bottom, qPrintable(QStringLiteral("%1 %2").arg(central->height()).arg(bottom)));
    // The extra-bit graph is no taller than the time graph.
    QVERIFY2(a.dinGraph()->height() <= a.timeGraph()->height(),
             qPrintable(QStringLiteral("%1 %2").arg(a.dinGraph()->height()).arg(a.timeGraph()->height())));

    // Every column of the parameters table can be seen without scrolling.
    QTableWidget *table = a.sigParamsPanel()->table();
    int columns = 0;
    for (int c = 0; c < table->columnCount(); ++c)
        if (!table->isColumnHidden(c))
            columns += table->columnWidth(c);
    QString widths;
    for (int c = 0; c < table->columnCount(); ++c)
        widths += QStringLiteral(" %1[%2|%3]").arg(table->columnWidth(c))
                      .arg(table->item(0, c) ? table->item(0, c)->text() : QString())
                      .arg(table->horizontalHeaderItem(c) ? table->horizontalHeaderItem(c)->text() : QString());
    QVERIFY2(columns <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2:%3").arg(columns).arg(table->viewport()->width()).arg(widths)));
    // and all four channel rows.
    QVERIFY(table->rowViewportPosition(3) + table->rowHeight(3) <= table->viewport()->height());

    // The module tree has at least half the configuration panel's height.
    QVERIFY2(ui->devTree->height() * 2 >= ui->configPanel->height(),
             qPrintable(QStringLiteral("%1 of %2").arg(ui->devTree->height()).arg(ui->configPanel->height())));

    // Log records stay on one line.
    auto *logTable = a.logEngine()->logWidget()->findChild<QTableWidget *>();
    QVERIFY(logTable);
    QVERIFY(!logTable->wordWrap());
    const int last = logTable->rowCount() - 1;
    QVERIFY(last >= 0);
    QVERIFY2(logTable->rowHeight(last) < 2 * logTable->fontMetrics().lineSpacing(),
             qPrintable(QString::number(logTable->rowHeight(last))));
}

void TstWindowUx::storedGeometryWinsOnLaterStarts()
{
    {
        QSettings s;
        s.setValue("MainWindow/size", QSize(1000, 850));
        s.setValue("MainWindow/pos", QPoint(30, 20));
    }
    w = std::make_unique<OscMainWindow>();
    OscMainWindowTestAccess a(*w);
    QVERIFY(!a.firstStart());
    QCOMPARE(w->size(), QSize(1000, 850).expandedTo(w->minimumSizeHint()));
    QCOMPARE(w->pos(), QPoint(30, 20));
}

void TstWindowUx::xAxisFollowsTheFrame()
{
    w = std::make_unique<OscMainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    OscMainWindowTestAccess a(*w);
    NQGraphWgt *time = a.timeGraph(), *din = a.dinGraph(), *fft = a.fftGraph();
    QKvz7 *dev = addModule(2);
    QCOMPARE(time->xMax(), 1000.0); // the form's range until a frame comes

    // First frame of the run: 1000 samples at 10 MHz, 99.9 µs.
    sendFrame(dev, 1000, 1e-7, 0);
    waitForRedraw();
    QCOMPARE(time->xMin(), 0.0);
    QVERIFY(qFuzzyCompare(time->xMax(), 999 * 1e-4));
    QCOMPARE(din->xMax(), time->xMax());
    QVERIFY(qFuzzyCompare(fft->xMax(), 500 * 1e4)); // 0 .. 5 MHz

    // The frame size changes: 65536 samples.
    sendFrame(dev, 65536, 1e-7, 1);
    waitForRedraw();
    QVERIFY(qFuzzyCompare(time->xMax(), 65535 * 1e-4));
    QVERIFY(qFuzzyCompare(din->xMax(), 65535 * 1e-4));

    // The clock changes (decimation by 10): the same samples span ten times as long.
    sendFrame(dev, 65536, 1e-6, 2);
    waitForRedraw();
    QVERIFY(qFuzzyCompare(time->xMax(), 65535 * 1e-3));
    QVERIFY(qFuzzyCompare(fft->xMax(), 32768 * (1.0 / (65536 * 1e-6))));

    // The user zooms: further frames of the same kind, and a new run's first frame, keep the zoom.
    time->setXScale(1.0, 2.0);
    time->markXZoomedByUser();
    sendFrame(dev, 65536, 1e-6, 3);
    waitForRedraw();
    QCOMPARE(time->xMax(), 2.0);
    sendFrame(dev, 65536, 1e-6, 0);
    waitForRedraw();
    QCOMPARE(time->xMax(), 2.0);
    QCOMPARE(din->xMax(), 2.0);

    // A zoom on the extra-bit graph counts for the shared axis too.
    time->fitXTo(0.0, 65535 * 1e-3);
    din->markXZoomedByUser();
    din->setXScale(3.0, 4.0);
    sendFrame(dev, 65536, 1e-6, 0);
    waitForRedraw();
    QCOMPARE(time->xMax(), 4.0);

    // A new frame size wins over the zoom: the old view shows nothing of the new frame.
    sendFrame(dev, 1000, 1e-7, 0);
    waitForRedraw();
    QVERIFY(qFuzzyCompare(time->xMax(), 999 * 1e-4));
    QVERIFY(!time->xZoomedByUser());
    QVERIFY(!din->xZoomedByUser());

    // With X auto scale the graph fits itself to its data at every redraw, without signals.
    time->setXAutoScale(true);
    QSignalSpy scale(time, &NQGraphWgt::xScaleChanged);
    sendFrame(dev, 2000, 1e-7, 0);
    waitForRedraw();
    QVERIFY(qFuzzyCompare(time->xMax(), 1999 * 1e-4));
    QCOMPARE(scale.count(), 0);
}

void TstWindowUx::axisTitlesAndCurveNames()
{
    w = std::make_unique<OscMainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    OscMainWindowTestAccess a(*w);
    QKvz7 *dev = addModule(2);
    QKvz7 *dev2 = addModule(3);
    sendFrame(dev, 1000, 1e-7, 0, QStringLiteral("KVZ7-0201"));
    sendFrame(dev2, 1000, 1e-7, 0, QStringLiteral("KVZ7-0202"));
    waitForRedraw();
    QCOMPARE(a.timeGraph()->xAxisTitle(), QStringLiteral("Время, мкс"));
    QCOMPARE(a.timeGraph()->yAxisTitle(), QStringLiteral("Напряжение, В"));
    QCOMPARE(a.fftGraph()->xAxisTitle(), QStringLiteral("Частота, МГц"));
    // The spectrum's unit as chosen (dBFS by default).
    QCOMPARE(a.fftGraph()->yAxisTitle(), QStringLiteral("Амплитуда, дБFS"));
    QCOMPARE(a.timeGraph()->xTickLabel(0.05), QStringLiteral("50")); // 50 µs, not 0.05 or 5·10⁻⁵
    QCOMPARE(a.fftGraph()->xTickLabel(2.5e6), QStringLiteral("2.5"));
    for (NQGraphWgt *g : a.graphs()) {
        QCOMPARE(g->plotName(0), QStringLiteral("KVZ7-0201 кан. 1"));
        QCOMPARE(g->plotName(1), QStringLiteral("KVZ7-0201 кан. 2"));
        QCOMPARE(g->plotName(3), QStringLiteral("KVZ7-0202 кан. 2"));
    }
    // A 65536-sample frame spans milliseconds.
    sendFrame(dev, 65536, 1e-7, 1, QStringLiteral("KVZ7-0201"));
    waitForRedraw();
    QCOMPARE(a.timeGraph()->xAxisTitle(), QStringLiteral("Время, мс"));
    // ADC codes are no volts.
    a.ui()->showCodes->setChecked(true);
    sendFrame(dev, 65536, 1e-7, 2, QStringLiteral("KVZ7-0201"));
    waitForRedraw();
    QCOMPARE(a.timeGraph()->yAxisTitle(), QStringLiteral("Код АЦП"));
}

void TstWindowUx::wheelOverATreeControlScrollsTheTree_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("range combo") << "range";
    QTest::newRow("mode combo") << "mode";
    QTest::newRow("level spin box") << "level";
    QTest::newRow("sync mode combo") << "sync";
}

void TstWindowUx::wheelOverATreeControlScrollsTheTree()
{
    QFETCH(QString, control);
    w = std::make_unique<OscMainWindow>();
    w->resize(1000, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    OscMainWindowTestAccess a(*w);
    for (int i = 0; i < 3; ++i) // enough entries for the tree to scroll
        addModule(2 + i);
    QCoreApplication::processEvents();
    DevCfgUi *d = a.devUis().at(0);
    QWidget *target = nullptr;
    std::function<QString()> value;
    if (control == QLatin1String("range")) {
        target = d->chUi[0].rangeBox;
        value = [d] { return QString::number(d->chUi[0].rangeBox->currentIndex()); };
    } else if (control == QLatin1String("mode")) {
        target = d->chUi[0].modeBox;
        value = [d] { return QString::number(d->chUi[0].modeBox->currentIndex()); };
    } else if (control == QLatin1String("level")) {
        target = d->chUi[1].syncLevelLBox;
        value = [d] { return QString::number(d->chUi[1].syncLevelLBox->value()); };
    } else {
        target = d->syncModeBox;
        value = [d] { return QString::number(d->syncModeBox->currentIndex()); };
    }
    QCOMPARE(target->focusPolicy(), Qt::StrongFocus);
    QScrollBar *bar = a.ui()->devTree->verticalScrollBar();
    QVERIFY2(bar->maximum() > 0, "the tree must be able to scroll for this test");
    const QString before = value();
    const QPoint at = target->rect().center();
    auto wheelDown = [&] {
        QWheelEvent e(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &e);
    };
    // Not focused: the value stays, the tree scrolls.
    wheelDown();
    QCOMPARE(value(), before);
    QVERIFY(bar->value() > 0);
    // Clicked into (focused): the control takes the wheel as usual.
    target->setFocus(Qt::MouseFocusReason);
    QVERIFY(target->hasFocus());
    const int scrolled = bar->value();
    wheelDown();
    QVERIFY2(value() != before, qPrintable(value()));
    QCOMPARE(bar->value(), scrolled);
}

void TstWindowUx::channelBoxIsLockedWhileRunning()
{
    w = std::make_unique<OscMainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    OscMainWindowTestAccess a(*w);
    addModule(2);
    ChannelEnableBox *box = a.devUis().at(0)->chUi[0].enBox;
    QVERIFY(box->isChecked());
    QVERIFY(!box->isCheckLocked());
    QSignalSpy toggled(box, &QGroupBox::toggled);
    // Where the check mark is drawn.
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
    option.text = box->title();
    option.features = QStyleOptionFrame::None;
    const QRect check = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                     QStyle::SC_GroupBoxCheckBox, box);
    QVERIFY(check.isValid());

    a.configUiEnable(false); // acquisition runs
    QVERIFY(box->isCheckLocked());
    QVERIFY(!box->toolTip().isEmpty());
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, check.center());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(box->isChecked());
    QCOMPARE(toggled.count(), 0);
    // The controls inside stay usable while running.
    QVERIFY(a.devUis().at(0)->chUi[0].syncLevelLBox->isEnabled());

    a.configUiEnable(true); // stopped
    QVERIFY(!box->isCheckLocked());
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, check.center());
    QVERIFY(!box->isChecked());
    QCOMPARE(toggled.count(), 1);
}

void TstWindowUx::treeCombosShowTheirWholeText()
{
    w = std::make_unique<OscMainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    OscMainWindowTestAccess a(*w);
    addModule(2);
    QCoreApplication::processEvents();
    const DevCfgUi *d = a.devUis().at(0);
    for (const QComboBox *box : {d->chUi[0].modeBox, d->chUi[1].modeBox, d->chUi[0].dataBitModeBox,
                                 d->chUi[0].rangeBox, d->syncModeBox}) {
        int widest = 0;
        for (int i = 0; i < box->count(); ++i)
            widest = std::max(widest, box->fontMetrics().horizontalAdvance(box->itemText(i)));
        QVERIFY2(box->width() >= box->sizeHint().width(),
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(box->currentText()).arg(box->width()).arg(box->sizeHint().width())));
        QVERIFY(box->width() > widest);
        // and not clipped by the box around it or by the tree's column.
        const QWidget *parent = box->parentWidget();
        QVERIFY2(box->geometry().right() <= parent->rect().right(),
                 qPrintable(QStringLiteral("%1 > %2").arg(box->geometry().right()).arg(parent->rect().right())));
        const QWidget *entry = parent->parentWidget();
        QVERIFY(entry->width() >= entry->minimumSizeHint().width());
    }
}

void TstWindowUx::damagedStoreIsToldOnce()
{
    const QString file = AcqTestSupport::storeFile();
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[AdcCfg\nframe_size=77\n");
    }
    // As the program runs: Qt's own messages reach the log as well.
    QxtLogger::installQtMessageHandler();
    w = std::make_unique<OscMainWindow>();
    w->show();
    QTest::qWait(100);
    QxtLogger::removeQtMessageHandler();
    const QString kept = file + QStringLiteral(".corrupt");
    QVERIFY(QFile::exists(kept));
    int told = 0;
    for (const QString &r : std::as_const(log.records))
        told += r.contains(kept) ? 1 : 0;
    QCOMPARE(told, 1);
    QVERIFY2(w->statusBar()->currentMessage().contains(kept), qPrintable(w->statusBar()->currentMessage()));
    QFile::remove(kept);
}

QTEST_MAIN(TstWindowUx)
#include "tst_window_ux.moc"
