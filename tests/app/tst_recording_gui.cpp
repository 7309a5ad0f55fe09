// Recording a run from the window and replaying it, against the crate emulator: "Запись" records
// every frame of every module; a write error ends the recording with a message while acquisition
// goes on; closing the window during a recording leaves a readable file; "Открыть запись…" shows
// the recorded frames with the figures the live frames had (their samples rounded to float32, as the
// file keeps them); arrow keys step; files that are not recordings are refused; Start is off while a
// recording is open.
#include "AcqTestSupport.h"
#include "CaptureEngine.h"
#include "EmulatorProcess.h"
#include "OscMainWindowTestAccess.h"

#include "H5Attributes.h"
#include "NQTableWidget.h"
#include "QKvz7.h"
#include "QxtLogger.h"
#include "RecordingReader.h"
#include "ReplayBar.h"
#include "SignalParamsPanel.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSlider>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <hdf5.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {
// Module 1: a 1 kHz sine of 1 V and a 0.5 V level; module 2: a 5 kHz sine of 0.5 V and a square wave.
const QString Config = QStringLiteral(R"({"crates": [{"serial": "CRREC001", "type": 21, "modules": [
  {"slot": 1, "serial": "REC-01", "channels": [
     {"signal": "sine", "frequency": 1000, "amplitude": 1.0, "noise": 0.001},
     {"signal": "dc", "offset": 0.5, "amplitude": 0}]},
  {"slot": 2, "serial": "REC-02", "channels": [
     {"signal": "sine", "frequency": 5000, "amplitude": 0.5},
     {"signal": "square", "frequency": 2000, "amplitude": 1.0}]}]}]})");

constexpr int FrameSize = 2000;

// What the analysis gave a live frame: the figures, and the samples rounded to float32.
struct LiveFrame
{
    NQChFrameParams figures[2];        // arrays let go
    std::vector<float> samples[2];
};
} // namespace

class TstRecordingGui : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recordsEveryFrameOfTheRun();
    void recordingStartedDuringRun();
    void writeFailureEndsRecordingAcquisitionGoesOn();
    void closingWindowWhileRecordingLeavesReadableFile();
    void replayShowsTheLiveFigures();
    void playingReachesTheEnd_data();
    void playingReachesTheEnd();
    void refusedFiles_data();
    void refusedFiles();
    void closingWindowWithRecordingOpen();
    void fastSliderReadsOnlyTheLatest();

private:
    void openWindow();
    void setTiming();
    bool start();
    void stop();
    // Records a run of at least `frames` frames per module into file (armed before Start).
    void recordRun(const QString &file, int frames);
    void captureLive();
    bool openRecording(const QString &file);
    QString panelCell(int row, int column);
    Ui::OscMainWindow *ui() { return OscMainWindowTestAccess(*w).ui(); }
    RecordingControl *recording() { return OscMainWindowTestAccess(*w).recording(); }
    ReplayControl *replay() { return OscMainWindowTestAccess(*w).replay(); }
    QList<DevCfgUi *> devs() { return OscMainWindowTestAccess(*w).devUis(); }

    QTemporaryDir storeDir;
    QTemporaryDir dataDir;
    std::unique_ptr<EmulatorProcess> emu;
    std::unique_ptr<OscMainWindow> w;
    std::map<std::pair<QString, quint64>, LiveFrame> live;
    QList<QMetaObject::Connection> liveConnections; // one per analysis lane
};

void TstRecordingGui::initTestCase()
{
    QVERIFY(storeDir.isValid());
    QVERIFY(dataDir.isValid());
    AcqTestSupport::useStoreIn(storeDir);
}

void TstRecordingGui::init()
{
    QFile::remove(AcqTestSupport::storeFile());
    emu = std::make_unique<EmulatorProcess>(QStringList{}, Config);
    QVERIFY2(emu->start(), qPrintable(emu->errorString()));
    AcqTestSupport::rememberModules({QStringLiteral("REC-01"), QStringLiteral("REC-02")});
    live.clear();
    openWindow();
    QCOMPARE(devs().size(), 2);
}

void TstRecordingGui::cleanup()
{
    AcqTestSupport::stopClosingBoxes();
    RecordingControl::fileChooser = nullptr;
    ReplayControl::fileChooser = nullptr;
    if (w) {
        for (const QMetaObject::Connection &c : std::as_const(liveConnections))
            disconnect(c);
        w->close();
        w.reset();
    }
    emu.reset();
}

void TstRecordingGui::openWindow()
{
    w = std::make_unique<OscMainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    AcqTestSupport::chooseModules(*w);
}

void TstRecordingGui::setTiming()
{
    // 10 MHz / (10 x 10) = 100 kHz sampling, periodic frames at 20 Hz.
    ui()->AdcFreqDiv->setValue(10);
    ui()->AdcDcm->setValue(10);
    ui()->FrameSize->setValue(FrameSize);
    ui()->FrameFreqDiv->setValue(50000);
    for (DevCfgUi *d : devs())
        d->syncModeBox->setCurrentIndex(7);
}

bool TstRecordingGui::start()
{
    ui()->actionStart->trigger();
    return OscMainWindowTestAccess(*w).acqRunning();
}

void TstRecordingGui::stop()
{
    ui()->actionStop->trigger();
}

void TstRecordingGui::captureLive()
{
    // Frames come analysed from the analysis lanes (one per module); the samples are copied at
    // once, so that no record is held (held frames would count as in flight for the workers).
    AnalysisLanes &lanes = OscMainWindowTestAccess(*w).analysis();
    liveConnections.clear();
    for (int l = 0; l < lanes.count(); ++l)
        liveConnections.append(connect(&lanes.lane(l), &SignalProcessing::frameAnalysed,
                             this, [this](NQChFrameParams ch1, NQChFrameParams ch2) {
        if (ch1.data.isNull())
            return;
        LiveFrame &f = live[{ch1.module.serial, ch1.frame_number}];
        NQChFrameParams *recs[2] = {&ch1, &ch2};
        for (int c = 0; c < 2; ++c) {
            NQChFrameParams &r = *recs[c];
            f.samples[c].assign(r.data.get(), r.data.get() + (r.data ? r.size : 0));
            r.data.reset();
            r.din.reset();
            r.spectrum.reset();
            f.figures[c] = r;
        }
    }));
}

void TstRecordingGui::recordRun(const QString &file, int frames)
{
    setTiming();
    RecordingControl::fileChooser = [file](QWidget *, const QString &, const QString &,
                                           const QString &) { return file; };
    // Switched on while idle: the recording starts with the run.
    recording()->action()->setChecked(true);
    QVERIFY(recording()->action()->isChecked());
    QVERIFY(!recording()->isRecording());
    QVERIFY(start());
    QVERIFY(recording()->isRecording());
    QVERIFY(QTest::qWaitFor([&] { return recording()->framesQueued() >= quint64(2 * frames); }, 20000));
}

QString TstRecordingGui::panelCell(int row, int column)
{
    return AcqTestSupport::cell(*w, row, column);
}

bool TstRecordingGui::openRecording(const QString &file)
{
    ReplayControl::fileChooser = [file](QWidget *, const QString &, const QString &,
                                        const QString &) { return file; };
    auto *open = w->findChild<QAction *>(QStringLiteral("actionOpenRecording"));
    if (!open || !ui()->menu->actions().contains(open) || !open->isEnabled())
        return false;
    open->trigger();
    return replay()->isOpen();
}

void TstRecordingGui::recordsEveryFrameOfTheRun()
{
    const QString file = dataDir.filePath(QStringLiteral("run.h5"));
    QAction *record = w->findChild<QAction *>(QStringLiteral("actionRecord"));
    QVERIFY(record);
    QCOMPARE(record->text(), QStringLiteral("Запись"));
    QVERIFY(ui()->menu->actions().contains(record));
    QVERIFY(ui()->toolBar->actions().contains(record));

    recordRun(file, 6);
    // The status bar names the file and counts what is written.
    auto *field = w->statusBar()->findChild<QLabel *>(QStringLiteral("recordingStatus"));
    QVERIFY(field);
    QVERIFY(QTest::qWaitFor([&] { return field->text().contains(QStringLiteral("кадров")) && field->isVisible(); }, 5000));
    QVERIFY2(field->text().contains(QStringLiteral("run.h5")), qPrintable(field->text()));
    QVERIFY2(field->text().contains(QStringLiteral("МБ")), qPrintable(field->text()));
    QVERIFY2(field->text().contains(QStringLiteral("свободно")), qPrintable(field->text()));

    stop();
    QVERIFY(!recording()->isRecording());
    QVERIFY(!record->isChecked()); // the recording ends with the run
    const quint64 queued = recording()->framesQueued();
    QCOMPARE(recording()->framesMissed(), quint64(0));

    RecordingReader r;
    QCOMPARE(r.open(file), int(RecordingReader::Ok));
    QCOMPARE(r.modules().size(), 2);
    quint64 total = 0;
    for (int m = 0; m < 2; ++m) {
        const RecordingModuleInfo &info = r.modules().at(m);
        QCOMPARE(info.module.id.serial, QStringLiteral("REC-0%1").arg(m + 1));
        QCOMPARE(info.module.sampleRateHz, 100000.0);
        QCOMPARE(info.module.frameSize(), FrameSize);
        QCOMPARE(int(info.module.config.SyncMode), 7);
        QCOMPARE(info.droppedFrames, quint64(0));
        QVERIFY(info.frames >= 6);
        total += info.frames;
        // From the run's first frame on, none missing.
        for (quint64 i = 0; i < info.frames; ++i) {
            NQChFrameParams ch1, ch2;
            QCOMPARE(r.readFrame(m, i, ch1, ch2), int(RecordingReader::Ok));
            QCOMPARE(ch1.frame_number, i);
            QCOMPARE(ch1.size, FrameSize);
            QCOMPARE(ch2.size, FrameSize);
        }
    }
    // Every frame handed to the writer is in the file.
    QCOMPARE(total, queued);
    // And every frame of the run, the last ones still queued at the stop included: as many as the
    // panel counted for each module.
    for (int m = 0; m < 2; ++m) {
        const qlonglong inFile = qlonglong(r.modules().at(m).frames);
        QVERIFY2(QTest::qWaitFor([&] {
                     return QLocale().toLongLong(panelCell(2 * m, SignalParamsPanel::ColFrames)) == inFile;
                 }, 5000),
                 qPrintable(QStringLiteral("module %1: %2 in the file, %3 counted").arg(m).arg(inFile)
                                .arg(panelCell(2 * m, SignalParamsPanel::ColFrames))));
    }
}

void TstRecordingGui::recordingStartedDuringRun()
{
    const QString file = dataDir.filePath(QStringLiteral("late.h5"));
    setTiming();
    QVERIFY(start());
    QVERIFY(QTest::qWaitFor([&] { return !panelCell(0, SignalParamsPanel::ColFreq).isEmpty(); }, 10000));
    RecordingControl::fileChooser = [file](QWidget *, const QString &, const QString &,
                                           const QString &) { return file; };
    recording()->action()->setChecked(true);
    QVERIFY(recording()->isRecording());
    QVERIFY(QTest::qWaitFor([&] { return recording()->framesQueued() >= 6; }, 10000));
    // Switched off: the file is closed, acquisition goes on.
    recording()->action()->setChecked(false);
    QVERIFY(!recording()->isRecording());
    QVERIFY(OscMainWindowTestAccess(*w).acqRunning());
    const quint64 queued = recording()->framesQueued();

    RecordingReader r;
    QCOMPARE(r.open(file), int(RecordingReader::Ok));
    quint64 total = 0;
    for (int m = 0; m < r.modules().size(); ++m) {
        const quint64 n = r.modules().at(m).frames;
        total += n;
        NQChFrameParams a1, a2, b1, b2;
        QCOMPARE(r.readFrame(m, 0, a1, a2), int(RecordingReader::Ok));
        QCOMPARE(r.readFrame(m, n - 1, b1, b2), int(RecordingReader::Ok));
        QVERIFY(a1.frame_number > 0); // the run was going before
        QCOMPARE(b1.frame_number - a1.frame_number, n - 1); // contiguous
    }
    QCOMPARE(total, queued);
    // Cancelling the file question leaves the action off.
    RecordingControl::fileChooser = [](QWidget *, const QString &, const QString &,
                                       const QString &) { return QString(); };
    recording()->action()->setChecked(true);
    QVERIFY(!recording()->action()->isChecked());
    QVERIFY(!recording()->isRecording());
}

void TstRecordingGui::writeFailureEndsRecordingAcquisitionGoesOn()
{
    CaptureEngine log;
    QxtLogger::getInstance()->addLoggerEngine(QStringLiteral("capture"), &log);
    const QString file = dataDir.filePath(QStringLiteral("removed.h5"));
    const QString keep = dataDir.filePath(QStringLiteral("removed-link.h5"));
    recordRun(file, 4);
    // A second name keeps the file's contents reachable after the recording's own name is gone.
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(keep).constData()), 0);
    QVERIFY(QFile::remove(file));

    AcqTestSupport::startClosingBoxes();
    QVERIFY(QTest::qWaitFor([&] { return !recording()->isRecording(); }, 10000));
    QVERIFY(QTest::qWaitFor([] { return !AcqTestSupport::closedBoxes().isEmpty(); }, 5000));
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    QVERIFY2(boxes.size() == 1 && boxes.at(0).startsWith(QStringLiteral("Запись прекращена|"))
                 && boxes.at(0).contains(QStringLiteral("удалён")),
             qPrintable(boxes.join(QLatin1Char('\n'))));
    QVERIFY(!recording()->action()->isChecked());
    bool logged = false;
    for (const QString &rec : std::as_const(log.records))
        logged = logged || (rec.startsWith(QStringLiteral("16|")) && rec.contains(QStringLiteral("удалён")));
    QVERIFY2(logged, qPrintable(log.records.join(QLatin1Char('\n'))));
    QxtLogger::getInstance()->removeLoggerEngine(&log);

    // Acquisition goes on: the frame counters keep moving.
    QVERIFY(OscMainWindowTestAccess(*w).acqRunning());
    const qlonglong before = QLocale().toLongLong(panelCell(0, SignalParamsPanel::ColFrames));
    QVERIFY(QTest::qWaitFor([&] {
        return QLocale().toLongLong(panelCell(0, SignalParamsPanel::ColFrames)) >= before + 3;
    }, 10000));
    stop();

    // What was written before the error is readable, frame by frame.
    RecordingReader r;
    QCOMPARE(r.open(keep), int(RecordingReader::Ok));
    for (int m = 0; m < r.modules().size(); ++m) {
        QVERIFY(r.modules().at(m).frames >= 1);
        NQChFrameParams ch1, ch2;
        QCOMPARE(r.readFrame(m, r.modules().at(m).frames - 1, ch1, ch2), int(RecordingReader::Ok));
        QCOMPARE(ch1.size, FrameSize);
    }
}

void TstRecordingGui::closingWindowWhileRecordingLeavesReadableFile()
{
    const QString file = dataDir.filePath(QStringLiteral("closed.h5"));
    recordRun(file, 4);
    w->close();
    const quint64 queued = recording()->framesQueued();
    w.reset();

    RecordingReader r;
    QCOMPARE(r.open(file), int(RecordingReader::Ok));
    quint64 total = 0;
    for (const RecordingModuleInfo &m : r.modules())
        total += m.frames;
    QCOMPARE(total, queued);
    QVERIFY(total >= 8);
}

void TstRecordingGui::replayShowsTheLiveFigures()
{
    const QString file = dataDir.filePath(QStringLiteral("replay.h5"));
    captureLive();
    recordRun(file, 5);
    stop();
    // Let the analysed frames of the run's end reach the capture.
    QTest::qWait(300);
    for (const QMetaObject::Connection &c : std::as_const(liveConnections))
        disconnect(c);

    QVERIFY(openRecording(file));
    QVERIFY(!ui()->actionStart->isEnabled());
    QVERIFY(!recording()->action()->isEnabled());
    ui()->actionStart->trigger(); // a start by its shortcut while disabled would do nothing either
    QVERIFY(!OscMainWindowTestAccess(*w).acqRunning());
    // The recording's modules are the panel's sources.
    auto *panel = OscMainWindowTestAccess(*w).sigParamsPanel();
    QCOMPARE(panel->deviceNames(), (QStringList{QStringLiteral("REC-01, Слот 1"), QStringLiteral("REC-02, Слот 2")}));
    ReplayBar *bar = replay()->bar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->slider()->maximum(), int(replay()->frameCount() - 1));

    RecordingReader r;
    QCOMPARE(r.open(file), int(RecordingReader::Ok));

    // The figures the live frame gives when its samples are rounded to float32, as the panel shows them.
    SignalParamsPanel expectedPanel;
    for (const RecordingModuleInfo &m : r.modules())
        expectedPanel.addModule(m.module.id);
    const int columns[] = {SignalParamsPanel::ColDc,    SignalParamsPanel::ColAcRms,
                           SignalParamsPanel::ColFreq,  SignalParamsPanel::ColSnr,
                           SignalParamsPanel::ColThd,   SignalParamsPanel::ColSinad,
                           SignalParamsPanel::ColSfdr,  SignalParamsPanel::ColEnob};

    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    const quint64 steps[] = {1, 2, 3, 2};
    quint64 prev = 0;
    QVERIFY(QTest::qWaitFor([&] { return replay()->shownIndex() == 0 && !replay()->isBusy(); }, 5000));
    for (quint64 index : steps) {
        QTest::keyClick(w.get(), index > prev ? Qt::Key_Right : Qt::Key_Left);
        prev = index;
        QVERIFY(QTest::qWaitFor([&] { return replay()->shownIndex() == qint64(index) && !replay()->isBusy(); }, 5000));
        QCOMPARE(bar->position(), int(index));
        QVERIFY2(bar->info().startsWith(QStringLiteral("Кадр %1 из ").arg(index + 1)), qPrintable(bar->info()));

        for (int m = 0; m < 2; ++m) {
            NQChFrameParams f1, f2;
            QCOMPARE(r.readFrame(m, index, f1, f2), int(RecordingReader::Ok));
            const auto it = live.find({f1.module.serial, f1.frame_number});
            QVERIFY2(it != live.end(), qPrintable(QStringLiteral("live frame %1 of %2 not seen").arg(f1.frame_number).arg(f1.module.serial)));
            for (int c = 0; c < 2; ++c) {
                const LiveFrame &lf = it->second;
                NQChFrameParams rounded = lf.figures[c];
                rounded.data = NQFrameArray(qsizetype(lf.samples[c].size()));
                for (size_t i = 0; i < lf.samples[c].size(); ++i)
                    rounded.data[qsizetype(i)] = double(lf.samples[c][i]);
                QCOMPARE(SignalProcessing::analyseChannel(&rounded), 0);
                expectedPanel.showFigures(rounded);
                const int row = 2 * m + c;
                for (int col : columns) {
                    const QString want = expectedPanel.table()->item(row, col)->text();
                    QVERIFY(QTest::qWaitFor([&] { return panelCell(row, col) == want; }, 3000)
                            || panelCell(row, col) == want);
                    QVERIFY2(panelCell(row, col) == want,
                             qPrintable(QStringLiteral("frame %1 row %2 column %3: %4, live from float32 %5")
                                            .arg(index).arg(row).arg(col).arg(panelCell(row, col), want)));
                }
                // Against the live figures themselves: float32 keeps 24 bits, so the samples move by
                // at most 2^-24 of their size (6e-8 V at 1 V), and DC and RMS by no more.
                const NQChFrameParams &l = lf.figures[c];
                QVERIFY2(std::abs(rounded.avg - l.avg) <= 1e-7, qPrintable(QString::number(rounded.avg - l.avg)));
                QVERIFY2(std::abs(rounded.rms - l.rms) <= 1e-7, qPrintable(QString::number(rounded.rms - l.rms)));
                if (l.validity.holds(NQFigure::Freq))
                    QVERIFY(std::abs(rounded.freq - l.freq) <= 1e-6 * std::max(1.0, l.freq));
            }
        }
    }

    // Closing returns to the modules.
    replay()->closeAction()->trigger();
    QVERIFY(!replay()->isOpen());
    QVERIFY(!bar->isVisible());
    QVERIFY(ui()->actionStart->isEnabled());
    QVERIFY(recording()->action()->isEnabled());
    QCOMPARE(panel->deviceNames(), (QStringList{QStringLiteral("REC-01, Слот 1"), QStringLiteral("REC-02, Слот 2")}));
    QCOMPARE(panelCell(0, SignalParamsPanel::ColDc), QString());
    QVERIFY(start());
    QVERIFY(QTest::qWaitFor([&] { return !panelCell(0, SignalParamsPanel::ColFreq).isEmpty(); }, 10000));
    // While acquisition runs, no recording can be opened.
    QVERIFY(!w->findChild<QAction *>(QStringLiteral("actionOpenRecording"))->isEnabled());
    stop();
}

void TstRecordingGui::playingReachesTheEnd_data()
{
    QTest::addColumn<bool>("fastest");
    QTest::newRow("recorded pace") << false;
    QTest::newRow("as fast as possible") << true;
}

void TstRecordingGui::playingReachesTheEnd()
{
    QFETCH(bool, fastest);
    const QString file = dataDir.filePath(QStringLiteral("play.h5"));
    recordRun(file, 6);
    stop();
    QVERIFY(openRecording(file));
    RecordingReader r;
    QCOMPARE(r.open(file), int(RecordingReader::Ok));
    const quint64 n = replay()->frameCount();
    NQChFrameParams a1, a2, b1, b2;
    QCOMPARE(r.readFrame(0, 0, a1, a2), int(RecordingReader::Ok));
    QCOMPARE(r.readFrame(0, r.modules().at(0).frames - 1, b1, b2), int(RecordingReader::Ok));
    const qint64 spanMs = (b1.time_ns - a1.time_ns) / 1000000;
    QVERIFY(spanMs > 100);

    QList<qint64> shown;
    connect(replay(), &ReplayControl::frameShown, this, [&](qint64 i) { shown.append(i); });
    QVERIFY(QTest::qWaitFor([&] { return !replay()->isBusy(); }, 5000));
    shown.clear();
    if (fastest)
        replay()->bar()->findChild<QCheckBox *>(QStringLiteral("replayFastest"))->setChecked(true);
    QElapsedTimer clock;
    clock.start();
    replay()->bar()->playAction()->trigger();
    QVERIFY(replay()->bar()->isPlaying());
    QVERIFY(QTest::qWaitFor([&] { return !replay()->bar()->isPlaying(); }, 30000));
    const qint64 took = clock.elapsed();
    QCOMPARE(replay()->shownIndex(), qint64(n - 1));
    // Every frame in turn.
    QCOMPARE(shown.size(), qsizetype(n - 1));
    for (qsizetype i = 0; i < shown.size(); ++i)
        QCOMPARE(shown.at(i), qint64(i + 1));
    // At the recorded pace playing takes (nearly) the recorded time; a lower bound only.
    if (!fastest)
        QVERIFY2(took >= spanMs * 9 / 10, qPrintable(QStringLiteral("%1 ms for %2 ms").arg(took).arg(spanMs)));
    replay()->closeRecording();
}

void TstRecordingGui::refusedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("text file") << "text" << "не является записью";
    QTest::newRow("other HDF5 file") << "hdf5" << "не является записью";
    QTest::newRow("newer format version") << "newer" << "версию формата 2";
    QTest::newRow("missing file") << "missing" << "не найден";
}

void TstRecordingGui::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString file = dataDir.filePath(QStringLiteral("refused-%1.h5").arg(kind));
    QFile::remove(file);
    if (kind == QLatin1String("text")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("time,value\n0,1\n");
    } else if (kind != QLatin1String("missing")) {
        const hid_t h = H5Fcreate(QFile::encodeName(file).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        QVERIFY(h >= 0);
        if (kind == QLatin1String("newer")) {
            QVERIFY(H5Attributes::write(h, "format", QStringLiteral("kvz7-osc recording")));
            QVERIFY(H5Attributes::write(h, "format_version", int32_t(2)));
        } else {
            QVERIFY(H5Attributes::write(h, "format", QStringLiteral("some other data")));
        }
        QVERIFY(H5Fclose(h) >= 0);
    }
    CaptureEngine log;
    QxtLogger::getInstance()->addLoggerEngine(QStringLiteral("capture"), &log);
    AcqTestSupport::startClosingBoxes();
    QVERIFY(!openRecording(file));
    const QStringList boxes = AcqTestSupport::stopClosingBoxes();
    QxtLogger::getInstance()->removeLoggerEngine(&log);
    QVERIFY2(boxes.size() == 1 && boxes.at(0).startsWith(QStringLiteral("Открытие записи|Запись не открыта: "))
                 && boxes.at(0).contains(reason),
             qPrintable(boxes.join(QLatin1Char('\n'))));
    bool logged = false;
    for (const QString &rec : std::as_const(log.records))
        logged = logged || (rec.startsWith(QStringLiteral("16|")) && rec.contains(reason));
    QVERIFY(logged);
    // Nothing changed: the live modules stay, Start stays usable.
    QVERIFY(!replay()->isOpen());
    QVERIFY(ui()->actionStart->isEnabled());
    QCOMPARE(OscMainWindowTestAccess(*w).sigParamsPanel()->deviceNames().size(), 2);
}

void TstRecordingGui::closingWindowWithRecordingOpen()
{
    const QString file = dataDir.filePath(QStringLiteral("open-at-close.h5"));
    recordRun(file, 3);
    stop();
    QVERIFY(openRecording(file));
    replay()->bar()->findChild<QCheckBox *>(QStringLiteral("replayFastest"))->setChecked(true);
    replay()->setPlaying(true);
    QTest::qWait(50);
    // Reading and playing end with the window; the window's settings are written as always.
    w->close();
    w.reset();
    QSettings s;
    QCOMPARE(s.value(QStringLiteral("last_devs/size")).toInt(), 2);
}

void TstRecordingGui::fastSliderReadsOnlyTheLatest()
{
    const QString file = dataDir.filePath(QStringLiteral("slider.h5"));
    recordRun(file, 8);
    stop();
    QVERIFY(openRecording(file));
    QVERIFY(QTest::qWaitFor([&] { return replay()->shownIndex() == 0 && !replay()->isBusy(); }, 5000));
    QList<qint64> shown;
    connect(replay(), &ReplayControl::frameShown, this, [&](qint64 i) { shown.append(i); });
    // The slider dragged across every position within one event-loop turn: the first position is in
    // flight at once, the others wait and only the last of them is read next.
    QSlider *slider = replay()->bar()->slider();
    const int last = slider->maximum();
    QVERIFY(last >= 7);
    for (int v = 1; v <= last; ++v)
        slider->setValue(v);
    QVERIFY(QTest::qWaitFor([&] { return replay()->shownIndex() == last && !replay()->isBusy(); }, 5000));
    QCOMPARE(shown, (QList<qint64>{1, qint64(last)}));
    QCOMPARE(replay()->bar()->position(), last);
}

QTEST_MAIN(TstRecordingGui)
#include "tst_recording_gui.moc"
