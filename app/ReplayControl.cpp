/*
 * Takes a recording through a cycle of one position at a time: seek() notes the position, issue()
 * has the reader's thread read it, onFrameSetRead() may hold it back for its time, dispatch()
 * sends its records to the analysis, and takeAnalysed() ticks them off until finish() starts the
 * next one. The busy flag covers the whole cycle, and a position asked for meanwhile waits in
 * wanted. Whether it plays is read from the bar, not kept here. Opening and closing reset this
 * state, and the reader lives exactly as long as its thread runs.
 */
#include "ReplayControl.h"

#include "QxtLogger.h"
#include "RecordingReader.h"
#include "ReplayBar.h"
#include "ReplayReader.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>

namespace {
constexpr qint64 NsPerMs = 1000000;
} // namespace

ReplayControl::ReplayControl(QMainWindow *w, QMenu *menu) : QObject(w), window(w)
{
    // The reader's results cross threads, and a queued connection can copy only argument types
    // known to the meta-type system.
    qRegisterMetaType<QList<NQChFrameParams>>("QList<NQChFrameParams>");
    qRegisterMetaType<QList<NQModuleId>>("QList<NQModuleId>");

    openRec = new QAction(tr("Открыть запись…"), this);
    openRec->setObjectName(QStringLiteral("actionOpenRecording"));

    replayBar = new ReplayBar;
    barHolder = new QToolBar(tr("Воспроизведение записи"), window);
    barHolder->setObjectName(QStringLiteral("replayToolBar"));
    barHolder->setMovable(false);
    barHolder->addWidget(replayBar); // the tool bar owns the bar from here on
    window->addToolBar(Qt::BottomToolBarArea, barHolder);
    barHolder->hide();
    // Keeps the bar out of the window's context menu of panels and tool bars while it has no use.
    barHolder->toggleViewAction()->setVisible(false);

    closeAction()->setEnabled(false);
    menu->addAction(openRec);
    menu->addAction(closeAction());

    connect(openRec, &QAction::triggered, this, &ReplayControl::openRecording);
    connect(replayBar, &ReplayBar::closeRequested, this, &ReplayControl::closeRecording);
    connect(replayBar, &ReplayBar::positionRequested, this, [this](quint64 i) { seek(qint64(i)); });
    connect(replayBar, &ReplayBar::stepRequested, this, &ReplayControl::step);
    connect(replayBar, &ReplayBar::playToggled, this, &ReplayControl::setPlaying);
    // The next frame played becomes the new zero of the pace, so time spent at the other pace does
    // not count.
    connect(replayBar, &ReplayBar::fastestToggled, this, [this] { paceAnchored = false; });

    paceTimer.setSingleShot(true);
    connect(&paceTimer, &QTimer::timeout, this, &ReplayControl::dispatch);
}

ReplayControl::~ReplayControl()
{
    // The window is going: the reading thread ends, nobody is told.
    if (open)
        shutDown();
}

QAction *ReplayControl::closeAction() const
{
    return replayBar->closeAction();
}

void ReplayControl::setAvailable(bool on)
{
    openRec->setEnabled(on);
}

void ReplayControl::retranslate()
{
    openRec->setText(tr("Открыть запись…"));
    barHolder->setWindowTitle(tr("Воспроизведение записи"));
}

void ReplayControl::openRecording()
{
    const QString caption = tr("Открыть запись");
    const QString filter = tr("Записи kvz7-osc (*.h5 *.hdf5);;Все файлы (*)");
    // path outlives the closing of a recording, so the dialog starts in the folder of the last one
    // opened.
    const QString initial = path.isEmpty() ? QDir::homePath() : QFileInfo(path).absolutePath();
    const QString chosen = fileChooser ? fileChooser(window, caption, initial, filter)
                                       : QFileDialog::getOpenFileName(window, caption, initial, filter);
    if (!chosen.isEmpty())
        openFile(chosen);
}

void ReplayControl::fail(const QString &title, const QString &text)
{
    // Logged first, because the message box blocks until it is dismissed.
    QxtLogger::getInstance()->error(text);
    QMessageBox::critical(window, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

bool ReplayControl::openFile(const QString &file)
{
    // Opening reads only the layout; the frames are read in the reader's thread.
    auto r = std::make_unique<RecordingReader>();
    if (r->open(file) != RecordingReader::Ok) {
        fail(tr("Открытие записи"), tr("Запись не открыта: %1").arg(r->errorText()));
        return false;
    }
    // The longest module sets the number of positions: modules with 100 and 80 frames give 100.
    quint64 most = 0;
    QList<NQModuleId> ids;
    for (const RecordingModuleInfo &m : r->modules()) {
        ids.append(m.module.id);
        most = std::max(most, m.frames);
    }
    if (most == 0) {
        fail(tr("Открытие записи"), tr("Запись не открыта: в файле %1 нет ни одного кадра").arg(file));
        return false;
    }
    // Only now, so that a refused file leaves the open recording as it is; and before the fields
    // below are set, because closing clears them.
    closeRecording();

    path = file;
    moduleIds = ids;
    frames = most;
    haveFirstTime = false;
    shown = -1;
    open = true;
    // Made without a parent, since Qt does not move an object that has one to another thread. It
    // takes over the opened file.
    reader = new ReplayReader(std::move(r));
    reader->moveToThread(&readerThread);
    connect(&readerThread, &QThread::finished, reader, &QObject::deleteLater);
    connect(reader, &ReplayReader::frameSetRead, this, &ReplayControl::onFrameSetRead);
    readerThread.start();

    replayBar->setFrameCount(frames);
    replayBar->setPosition(0);
    replayBar->setInfo(QString());
    closeAction()->setEnabled(true);
    barHolder->toggleViewAction()->setVisible(true);
    barHolder->show();
    QxtLogger::getInstance()->info(
        tr("Открыта запись %1: модулей %2, кадров %3").arg(path).arg(moduleIds.size()).arg(frames));
    // Receivers learn the modules before the first frame is asked for.
    emit opened(moduleIds);
    seek(0);
    return true;
}

void ReplayControl::closeRecording()
{
    if (!open)
        return;
    shutDown();
    QxtLogger::getInstance()->info(tr("Запись %1 закрыта").arg(path));
    // Sent last, when isOpen() already says false.
    emit closed();
}

void ReplayControl::shutDown()
{
    // The order matters: setPlaying(false) comes back through playToggled, and with the timer
    // still active it would send the held frame to the analysis.
    open = false;
    paceTimer.stop();
    replayBar->setPlaying(false);
    // The thread ends after the read under way (if any); the reader goes with it.
    readerThread.quit();
    // Blocks the GUI thread until a read under way returns; after it the pointer must not be used
    // any more.
    readerThread.wait();
    reader = nullptr;
    busy = false;
    wanted.reset();
    expected.clear();
    pendingRecords.clear();
    barHolder->hide();
    barHolder->toggleViewAction()->setVisible(false);
    closeAction()->setEnabled(false);
    moduleIds.clear();
    frames = 0;
}

void ReplayControl::seek(qint64 index)
{
    if (!open)
        return;
    // openFile() refuses a recording without frames, so the upper bound is at least 0. With 10
    // frames, -3 becomes 0 and 25 becomes 9.
    index = std::clamp<qint64>(index, 0, qint64(frames) - 1);
    replayBar->setPosition(quint64(index));
    if (busy && quint64(index) == current) {
        wanted.reset(); // the position in flight is the one asked for
        return;
    }
    // Replaces an older wish. If a request is in flight, finish() picks this one up.
    wanted = quint64(index);
    if (!busy)
        issue();
}

void ReplayControl::step(int delta)
{
    if (!open)
        return;
    // From the position asked for last, so that quick presses add up.
    const qint64 from = wanted ? qint64(*wanted) : (busy ? qint64(current) : std::max<qint64>(shown, 0));
    seek(from + delta);
}

void ReplayControl::setPlaying(bool on)
{
    // The button holds the play state, so it is switched first and the work is done in the nested
    // call, where both agree.
    if (replayBar->isPlaying() != on) {
        replayBar->setPlaying(on); // comes back here through playToggled
        return;
    }
    // Otherwise the length of a pause would count as time played, and the frames after it would
    // come without waiting.
    paceAnchored = false;
    if (!on) {
        // A frame held back for its time is shown now: the pause stops at it.
        if (paceTimer.isActive()) {
            paceTimer.stop();
            dispatch();
        }
        return;
    }
    // If a request is in flight, finish() goes on playing by itself.
    if (!busy)
        playNext();
}

void ReplayControl::issue()
{
    if (!wanted || !reader)
        return;
    busy = true;
    current = *wanted;
    wanted.reset();
    readComplete = false;
    expected.clear();
    // Runs in the reader's thread. The method is looked up by name at run time, so renaming it
    // there still compiles but breaks the call.
    QMetaObject::invokeMethod(reader, "read", Qt::QueuedConnection, Q_ARG(quint64, current));
}

void ReplayControl::onFrameSetRead(quint64 index, const QList<NQChFrameParams> &records,
                                   const QString &error)
{
    // Drops a result that arrives after closing or belongs to another position.
    if (!open || !busy || index != current)
        return;
    if (!error.isEmpty()) {
        // Settled before fail(), whose message box runs an event loop in which other calls can
        // arrive.
        busy = false;
        replayBar->setPlaying(false);
        fail(tr("Воспроизведение записи"), tr("Кадр %1 записи не прочитан: %2").arg(index + 1).arg(error));
        return;
    }
    pendingRecords = records;
    if (!records.isEmpty() && index == 0 && !haveFirstTime) {
        firstTimeNs = records.first().time_ns;
        haveFirstTime = true;
    }
    // At the recorded pace a frame waits until its time has come since the first frame played.
    if (replayBar->isPlaying() && !replayBar->fastest() && !records.isEmpty() && !wanted) {
        const qint64 t = records.first().time_ns;
        // A frame earlier than the anchor means a jump back, so the pace starts anew from it.
        if (!paceAnchored || t < paceStartNs) {
            paceAnchored = true;
            paceStartNs = t;
            paceClock.start();
        }
        // With the anchor at 2,000,000,000 ns, a frame at 2,040,000,000 ns is due after 40 ms; if
        // 15 ms have passed, it waits 25. A late frame is sent at once, not skipped.
        const qint64 dueMs = (t - paceStartNs) / NsPerMs - paceClock.elapsed();
        if (dueMs > 0) {
            // At most a day, 86,400,000 ms, which fits the timer's int.
            paceTimer.start(int(std::min<qint64>(dueMs, 24 * 3600 * 1000)));
            return;
        }
    }
    dispatch();
}

void ReplayControl::dispatch()
{
    const QList<NQChFrameParams> records = std::exchange(pendingRecords, {});
    readComplete = true;
    shownInfo = records.isEmpty() ? NQChFrameParams{} : records.first();
    // Records come in pairs, ch1 then ch2 of one module; a last one without a partner is left out.
    for (qsizetype i = 0; i + 1 < records.size(); i += 2) {
        const NQChFrameParams &ch1 = records.at(i);
        // Noted before the emit, so that an answer arriving during it already finds its entry.
        expected.append({ch1.module, ch1.frame_number, ch1.time_ns});
        emit toAnalysis(ch1, records.at(i + 1));
    }
    // Nothing will come back from the analysis, so the request has to end here or busy would stay
    // set.
    if (expected.isEmpty())
        finish();
}

bool ReplayControl::takeAnalysed(const NQChFrameParams &ch1, const NQChFrameParams &)
{
    if (!open || !busy)
        return false;
    // All three values must match, and one answer removes one entry, so the order in which modules
    // come back does not matter.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const Expected &e = expected.at(i);
        if (e.module == ch1.module && e.frameNumber == ch1.frame_number && e.timeNs == ch1.time_ns) {
            expected.removeAt(i);
            if (expected.isEmpty() && readComplete)
                QTimer::singleShot(0, this, &ReplayControl::finish); // after the window has shown it
            return true;
        }
    }
    return false;
}

void ReplayControl::finish()
{
    // The delayed call can find the recording closed meanwhile, or frames still outstanding.
    if (!busy || !expected.isEmpty())
        return;
    busy = false;
    shown = qint64(current);
    replayBar->setInfo(infoText(shownInfo));
    emit frameShown(shown);
    // A position the user asked for goes before the next one in play; playing then continues from
    // there.
    if (wanted) {
        issue();
        return;
    }
    if (replayBar->isPlaying())
        playNext();
}

void ReplayControl::playNext()
{
    const qint64 next = shown + 1;
    // With 10 frames and 9 shown, next is 10 and play switches itself off.
    if (next >= qint64(frames)) {
        replayBar->setPlaying(false);
        return;
    }
    seek(next);
}

QString ReplayControl::infoText(const NQChFrameParams &rec) const
{
    const QLocale locale;
    QString text = tr("Кадр %1 из %2").arg(current + 1).arg(frames);
    // A position without records has a default-built one here, so only the position is given.
    if (rec.module.isNull())
        return text;
    text += QStringLiteral(" · ") + tr("№ %1").arg(rec.frame_number);
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(rec.time_ns / NsPerMs);
    text += QStringLiteral(" · ") + at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
    // Left out if position 0 gave no record to count from. A difference of 1,500,000,000 ns shows
    // as 1.500 s, with the locale's decimal sign.
    if (haveFirstTime)
        text += QStringLiteral(" · ")
                + tr("+%1 с").arg(locale.toString(double(rec.time_ns - firstTimeNs) / 1e9, 'f', 3));
    return text;
}
