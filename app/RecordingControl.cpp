#include "RecordingControl.h"

#include "AcqSession.h"
#include "QKvz7.h"
#include "QxtLogger.h"
#include "RecordingModule.h"
#include "RecordingWriter.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QStorageInfo>
#include <QToolBar>

namespace {
// Frames with samples a worker may hold in flight while recording: the writer's queue and what the
// analysis and the display hold besides.
constexpr int DisplayFramesInFlight = 8;

QString megabytes(double bytes, const QLocale &locale)
{
    return locale.toString(bytes / (1024.0 * 1024.0), 'f', 1);
}
} // namespace

RecordingControl::RecordingControl(QMainWindow *w, AcqSession &s, QMenu *menu, QToolBar *toolBar)
    : QObject(w), window(w), session(s)
{
    recordAction = new QAction(QIcon(QStringLiteral(":/icons/record.png")), QString(), this);
    recordAction->setObjectName(QStringLiteral("actionRecord"));
    recordAction->setCheckable(true);
    menu->addSeparator();
    menu->addAction(recordAction);
    toolBar->addSeparator();
    toolBar->addAction(recordAction);

    statusLabel = new QLabel(window->statusBar());
    statusLabel->setObjectName(QStringLiteral("recordingStatus"));
    window->statusBar()->addPermanentWidget(statusLabel);
    statusLabel->hide();
    retranslate();

    connect(recordAction, &QAction::toggled, this, &RecordingControl::onToggled);
    connect(&session, &AcqSession::started, this, &RecordingControl::onStarted);
    connect(&session, &AcqSession::stopped, this, &RecordingControl::onStopped);
}

RecordingControl::~RecordingControl()
{
    if (writer)
        endWriting();
}

bool RecordingControl::isRecording() const
{
    return writer && writer->isOpen();
}

void RecordingControl::setAvailable(bool on)
{
    if (!on && recordAction->isChecked())
        recordAction->setChecked(false);
    recordAction->setEnabled(on);
}

void RecordingControl::uncheck()
{
    const QSignalBlocker block(recordAction);
    recordAction->setChecked(false);
}

void RecordingControl::onToggled(bool on)
{
    if (!on) {
        armed = false;
        if (writer)
            endWriting();
        showStatus();
        return;
    }
    const QString caption = tr("Запись кадров в файл");
    const QString initial = QDir(QDir::homePath()).filePath(
        QStringLiteral("kvz7-%1.h5").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString filter = tr("Записи kvz7-osc (*.h5)");
    const QString chosen = fileChooser ? fileChooser(window, caption, initial, filter)
                                       : QFileDialog::getSaveFileName(window, caption, initial, filter);
    if (chosen.isEmpty()) {
        uncheck();
        return;
    }
    path = chosen;
    queued = missed = 0;
    haveStats = false;
    if (session.isRunning()) {
        if (!beginWriting())
            uncheck();
    } else {
        armed = true;
        QxtLogger::getInstance()->info(tr("Запись в файл %1 начнётся при запуске сбора").arg(path));
    }
    showStatus();
}

bool RecordingControl::beginWriting()
{
    QList<RecordingModule> modules;
    for (QKvz7 *dev : session.workers()) {
        const QKvz7::AdcSnapshot snap = dev->adcSnapshot();
        const RecordingModule m = RecordingModule::fromConfig(dev->moduleId(), snap.config, snap.adcFreq);
        // A module without an enabled channel has nothing to record.
        if (m.recordChannel[0] || m.recordChannel[1])
            modules.append(m);
    }
    auto w = std::make_unique<RecordingWriter>();
    RecordingWriterOptions options;
    options.applicationVersion = QCoreApplication::applicationVersion();
    const int rc = modules.isEmpty() ? int(RecordingWriter::CreateFailed)
                                     : w->open(path, modules, options);
    if (rc != RecordingWriter::Ok) {
        const QString text = modules.isEmpty()
                                 ? tr("Не удалось начать запись в файл %1: ни у одного модуля нет включённых каналов").arg(path)
                                 : tr("Не удалось начать запись в файл %1: %2").arg(path, w->errorText());
        QxtLogger::getInstance()->error(text);
        QMessageBox::critical(window, tr("Запись"), text, QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    // The writer emits from its own thread; these connections are queued to this one.
    connect(w.get(), &RecordingWriter::failed, this, &RecordingControl::onFailed);
    connect(w.get(), &RecordingWriter::statisticsChanged, this, &RecordingControl::onStatistics);
    writer = std::move(w);
    // Frames reach this object only while it writes: every connected frame is one more queued
    // event for the GUI thread, which at tens of thousands of frames a second is what it can bear.
    frameConnection = connect(&session, &AcqSession::frameRecvd, this, &RecordingControl::onFrame);
    setFrameBounds(true);
    QxtLogger::getInstance()->info(tr("Запись в файл %1 начата").arg(path));
    return true;
}

void RecordingControl::endWriting()
{
    std::unique_ptr<RecordingWriter> w = std::move(writer);
    setFrameBounds(false);
    // Reports of a writer that is going are of no use any more.
    disconnect(w.get(), nullptr, this, nullptr);
    const int rc = w->close();
    // Frames still queued after this are of no file any more (onFrame ignores them).
    disconnect(frameConnection);
    lastStats = w->statistics();
    haveStats = true;
    if (rc == RecordingWriter::Ok) {
        QxtLogger::getInstance()->info(
            tr("Запись в файл %1 закончена: кадров %2, не записано %3")
                .arg(path)
                .arg(lastStats.framesWritten)
                .arg(lastStats.droppedFrames + missed));
    }
}

void RecordingControl::setFrameBounds(bool recording)
{
    if (recording) {
        savedBounds.clear();
        // As many frames as the writer's queue takes by count and by bytes (samples and extra bit
        // of both channels in doubles), so that the frames held besides stay bounded in memory too.
        const RecordingWriterOptions limits;
        const qint64 frameBytes = 4 * qint64(sizeof(double)) * std::max(1, session.commonConfig().frameSize);
        const int bound = int(std::min<qint64>(limits.maxQueuedFrames, limits.maxQueuedBytes / frameBytes + 1))
                          + DisplayFramesInFlight;
        for (QKvz7 *dev : session.workers()) {
            savedBounds.append({dev, dev->maxFramesInFlight(), dev->maxTotalFramesInFlight()});
            dev->setMaxTotalFramesInFlight(std::max(bound, dev->maxTotalFramesInFlight()));
            dev->setMaxFramesInFlight(std::max(bound, dev->maxFramesInFlight()));
        }
        return;
    }
    for (const SavedBounds &b : std::as_const(savedBounds)) {
        if (b.dev) {
            b.dev->setMaxFramesInFlight(b.withSamples);
            b.dev->setMaxTotalFramesInFlight(b.total);
        }
    }
    savedBounds.clear();
}

void RecordingControl::onStarted()
{
    if (!armed)
        return;
    armed = false;
    if (!beginWriting())
        uncheck();
    showStatus();
}

void RecordingControl::onStopped()
{
    armed = false;
    if (!writer)
        return;
    // The last frames of the run may still wait in the event queue (the session forwards the
    // workers' frames queued): they belong to the recording.
    QCoreApplication::sendPostedEvents(&session, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    endWriting();
    uncheck();
    showStatus();
}

void RecordingControl::onFrame(QKvz7 *, NQChFrameParams ch1, NQChFrameParams ch2,
                               TKVZ7_FRAME_STATUS status, int)
{
    if (!writer || !writer->isOpen())
        return;
    // A thinned frame carries no samples: not recorded, a gap in frame_number.
    if (status.Result == 0 && ch1.data.isNull() && ch2.data.isNull()) {
        ++missed;
        return;
    }
    const int rc = writer->enqueue(ch1, ch2);
    if (rc == RecordingWriter::Ok)
        ++queued;
    else if (rc != RecordingWriter::UnknownModule) // a module without enabled channels is not recorded
        ++missed;
}

void RecordingControl::onFailed(const QString &text)
{
    if (!writer)
        return;
    endWriting();
    uncheck();
    showStatus();
    QxtLogger::getInstance()->error(text);
    QMessageBox::critical(window, tr("Запись прекращена"),
                          text + QStringLiteral("\n")
                              + tr("Сбор данных продолжается; файл читается до последнего записанного кадра."),
                          QMessageBox::Ok, QMessageBox::NoButton);
}

void RecordingControl::onStatistics(const RecordingStats &stats)
{
    lastStats = stats;
    haveStats = true;
    showStatus();
}

QString RecordingControl::statusText() const
{
    const QLocale locale;
    if (armed)
        return tr("Запись: %1 — начнётся при запуске сбора").arg(QFileInfo(path).fileName());
    if (!writer && !haveStats)
        return QString();
    const RecordingStats s = writer ? (haveStats ? lastStats : writer->statistics()) : lastStats;
    QString text = (writer ? tr("Запись: %1") : tr("Записано: %1")).arg(QFileInfo(path).fileName());
    text += QStringLiteral(" · ") + tr("кадров %1").arg(s.framesWritten);
    text += QStringLiteral(" · ") + tr("%1 МБ").arg(megabytes(double(s.bytesWritten), locale));
    if (writer && s.bytesPerSecond >= 0.0)
        text += QStringLiteral(" · ") + tr("%1 МБ/с").arg(megabytes(s.bytesPerSecond, locale));
    const quint64 notRecorded = s.droppedFrames + missed;
    if (notRecorded > 0)
        text += QStringLiteral(" · ") + tr("не записано %1").arg(notRecorded);
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    if (disk.isValid())
        text += QStringLiteral(" · ")
                + tr("свободно %1 ГБ").arg(locale.toString(double(disk.bytesAvailable()) / (1u << 30), 'f', 1));
    return text;
}

void RecordingControl::retranslate()
{
    recordAction->setText(tr("Запись"));
    recordAction->setToolTip(tr("Записывать все кадры всех модулей в файл"));
    showStatus();
}

void RecordingControl::showStatus()
{
    if (!statusLabel)
        return;
    const QString text = statusText();
    statusLabel->setText(text);
    statusLabel->setToolTip(path);
    statusLabel->setVisible(!text.isEmpty());
}
