/*
 * Drives a recording from module discovery to the closed file. start() selects and configures the
 * modules, opens the writer and begins the session; from then on queued frames pass through
 * onFrame() into the writer, while timers handle progress, duration and software frame starts.
 * Every end of a started run, whether by count, time, signal or error, goes through finish(),
 * except when the object is destroyed first. The running flag ties this together: it is set last
 * in start() and cleared first in finish(), and the handlers use it to ignore late frames and
 * repeated errors.
 */
#include "Recorder.h"

#include "ModuleDiscovery.h"
#include "kvzapi.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Bytes a worker's frame holds while in flight: samples and extra bits of both channels as doubles.
qint64 frameBytes(int frameSize)
{
    // Widening to qint64 comes before the multiplication, so large frames do not overflow int. A
    // frame of 1024 samples gives 1024 * 8 * 4 = 32768 bytes.
    return qint64(frameSize) * qint64(sizeof(double)) * 4;
}

// Why no module was found: the crate server itself, or no KVZ7 among its crates.
QString noModulesText()
{
    // Discovery gives an empty list in both cases, so a control channel is opened here just to
    // tell them apart: if that works, the server answers and the modules are what is absent.
    TKVZ server{};
    KVZ_Init(&server);
    static_assert(sizeof KVZ_SERVER_CONTROL_SERIAL <= sizeof server.CrateSerial);
    std::memcpy(server.CrateSerial, KVZ_SERVER_CONTROL_SERIAL, sizeof KVZ_SERVER_CONTROL_SERIAL);
    server.Channel = 0;
    const int32_t r = KVZ_Open(&server);
    if (r == KVZ_OK) {
        KVZ_Close(&server);
        return Recorder::tr("Не найдено ни одного модуля KVZ7");
    }
    // The address is unpacked with its most significant byte first, so the message names the
    // endpoint that was tried.
    const quint32 ip = server.ServerIp;
    const QString endpoint = QStringLiteral("%1.%2.%3.%4:%5")
                                 .arg(ip >> 24)
                                 .arg((ip >> 16) & 0xFF)
                                 .arg((ip >> 8) & 0xFF)
                                 .arg(ip & 0xFF)
                                 .arg(server.ServerPort);
    return Recorder::tr("Нет связи с сервером крейтов %1: %2").arg(endpoint, QKvz7::errorText(r));
}

} // namespace

Recorder::Recorder(const RecorderOptions &options, QObject *parent)
    : QObject(parent), opts(options), progress(stdout, ::isatty(STDOUT_FILENO) == 1)
{
    connect(&session, &AcqSession::frameRecvd, this,
            [this](QKvz7 *dev, NQChFrameParams ch1, NQChFrameParams ch2, TKVZ7_FRAME_STATUS status,
                   int) { onFrame(dev, ch1, ch2, status); },
            Qt::QueuedConnection);
    connect(&session, &AcqSession::moduleError, this, &Recorder::onModuleError);
    connect(&session, &AcqSession::serverLost, this,
            [this](int err) { fail(tr("Нет связи с сервером крейтов: %1").arg(QKvz7::errorText(err))); });
    // finish() clears running before it stops the session, so a stop made by the recorder itself
    // is not reported as a failure here.
    connect(&session, &AcqSession::stopped, this, [this] {
        if (running)
            fail(tr("Сбор данных остановился: все модули прекратили приём"));
    });
    connect(&writer, &RecordingWriter::failed, this,
            [this](QString text) { fail(tr("Ошибка записи: %1").arg(text)); });
    connect(&writer, &RecordingWriter::statisticsChanged, this,
            [this](RecordingStats s) { lastStats = s; });
    connect(&progressTimer, &QTimer::timeout, this, &Recorder::showProgress);
    durationTimer.setSingleShot(true);
    durationTimer.setTimerType(Qt::PreciseTimer);
    connect(&durationTimer, &QTimer::timeout, this, [this] { finish(Done); });
    softwareStartTimer.setTimerType(Qt::PreciseTimer);
    connect(&softwareStartTimer, &QTimer::timeout, &session, &AcqSession::frameStart);
}

Recorder::~Recorder()
{
    // Teardown without finish(): no summary is printed and finished() is not emitted. The session
    // stops before the writer closes, so that the source of frames ends before their destination.
    if (running) {
        running = false;
        session.stop();
        writer.close();
    }
}

int Recorder::start()
{
    // A store that cannot be read is refused before any module is touched.
    if (opts.useSettings && !settings.load()) {
        error = settings.errorText();
        return BadOptions;
    }
    // Module errors from these two steps arrive in onModuleError() while running is still false,
    // which only stores their text for errorText().
    int r = selectModules();
    if (r == Done)
        r = configureModules();
    if (r != Done)
        return r;

    QList<RecordingModule> modules;
    for (QKvz7 *dev : session.workers()) {
        // The snapshot is taken after configureModules(), so the file describes the settings in
        // force. Each module also gets its zero counter here; onFrame() ignores devices without
        // one.
        const QKvz7::AdcSnapshot snap = dev->adcSnapshot();
        modules.append(RecordingModule::fromConfig(dev->moduleId(), snap.config, snap.adcFreq));
        recorded.insert(dev, 0);
    }
    // The queue takes every frame the workers may hold at once; see the class comment.
    const int n = session.moduleCount();
    RecordingWriterOptions wo;
    wo.applicationVersion = QCoreApplication::applicationVersion();
    const qint64 perFrame = frameBytes(session.commonConfig().frameSize);
    // Each module gets an equal share of the queue's byte limit. With 1024 samples and two
    // modules, one frame from each takes 65536 bytes, and the bound is the limit divided by that.
    // The lower clamp of 1 lets a module with huge frames still deliver one at a time.
    const int bound = static_cast<int>(std::clamp<qint64>(wo.maxQueuedBytes / (perFrame * n), 1,
                                                          QKvz7::DefaultMaxTotalFramesInFlight));
    wo.maxQueuedFrames = bound * n;
    for (QKvz7 *dev : session.workers()) {
        dev->setMaxTotalFramesInFlight(bound);
        dev->setMaxFramesInFlight(bound);
    }
    if (writer.open(opts.outPath, modules, wo) != RecordingWriter::Ok) {
        error = tr("Не удалось создать файл записи %1: %2").arg(opts.outPath, writer.errorText());
        return Failed;
    }

    // Not running yet while the modules start: a failed start (its module errors and the
    // session's stopped()) is told by the return value alone. Frames come queued, after start().
    runClock.start();
    r = session.begin();
    if (r != 0) {
        writer.close();
        // Nothing was recorded: no empty file stands in the way of the next try.
        QFile::remove(opts.outPath);
        if (error.isEmpty())
            error = tr("Не удалось запустить сбор данных: %1").arg(QKvz7::errorText(r));
        return Failed;
    }
    // A module error noted on the way to a successful start must not show up later as the reason
    // the run ended.
    error.clear();
    running = true;

    progressTimer.start(::isatty(STDOUT_FILENO) == 1 ? 200 : 1000);
    if (opts.frames == 0)
        durationTimer.start(static_cast<int>(std::ceil(opts.durationS * 1000.0)));
    if (session.canFrameStart()) {
        // Software frame starts at the frame frequency (a period of frameFreqDiv microseconds).
        const double periodMs = session.commonConfig().frameFreqDiv / 1000.0;
        // The timer works in whole milliseconds: a frameFreqDiv of 2500 is 2.5 ms and rounds to 3,
        // while 400 rounds to 0 and is raised to 1, since a zero interval would fire on every pass
        // of the event loop. The explicit frameStart() below supplies the first frame, as the
        // timer fires only after a full interval.
        softwareStartTimer.start(std::max(1, static_cast<int>(std::lround(periodMs))));
        session.frameStart();
    }
    return Done;
}

// Takes ownership of what discovery returns: chosen modules are handed to the session and the rest
// deleted. If any requested serial is absent, all found modules are deleted and none is added, so
// a partial selection never records.
int Recorder::selectModules()
{
    QList<QKvz7 *> found = discoverModules();
    if (found.isEmpty()) {
        error = noModulesText();
        return Failed;
    }
    QList<QKvz7 *> chosen;
    QStringList missing;
    if (opts.modules.isEmpty()) {
        chosen = found;
    } else {
        for (const QString &serial : std::as_const(opts.modules)) {
            const auto it = std::find_if(found.cbegin(), found.cend(),
                                         [&](const QKvz7 *d) { return d->serial() == serial; });
            if (it == found.cend())
                missing.append(serial);
        }
        // In the order they were found (crate, slot), as the window lists them.
        for (QKvz7 *dev : std::as_const(found)) {
            if (opts.modules.contains(dev->serial()))
                chosen.append(dev);
        }
    }
    QStringList present;
    for (QKvz7 *dev : std::as_const(found)) {
        // The serial is copied before the module may be deleted, because the error text below
        // still lists it.
        present.append(dev->serial());
        if (!chosen.contains(dev) || !missing.isEmpty())
            delete dev;
    }
    if (!missing.isEmpty()) {
        error = tr("Модуль не найден: %1 (найдены: %2)")
                    .arg(missing.join(QStringLiteral(", ")), present.join(QStringLiteral(", ")));
        return Failed;
    }
    for (QKvz7 *dev : std::as_const(chosen))
        session.addModule(dev);
    return Done;
}

// Settings are layered: defaults or the window's store first, then the command line options that
// were given. adcDcm is read on the strength of adcFreqDiv alone, so the two options must be set
// together, as the parser does.
int Recorder::configureModules()
{
    AcqCommonConfig common = opts.useSettings ? settings.commonConfig() : AcqCommonConfig{};
    if (opts.frameSize)
        common.frameSize = *opts.frameSize;
    if (opts.adcFreqDiv) {
        common.adcFreqDiv = *opts.adcFreqDiv;
        common.adcDcm = *opts.adcDcm;
    }
    if (opts.frameFreqDiv)
        common.frameFreqDiv = *opts.frameFreqDiv;
    // The pre-history is a part of the frame.
    common.histSize = std::min(common.histSize, common.frameSize - 1);
    common.testMode = false;
    session.setCommonConfig(common);
    for (int i = 0; i < session.moduleCount(); ++i) {
        AcqModuleConfig m;
        if (opts.useSettings)
            m = settings.moduleConfig(session.module(i)->serial(), i);
        else
            m.syncMode = KVZ7_SYNC_PERIODIC;
        if (opts.syncMode)
            m.syncMode = *opts.syncMode;
        session.setModuleConfig(i, m);
    }

    const int r = session.configure();
    if (r != 0) {
        // A module's own error text, if one came in during configure(), says more than the bare
        // code and is kept.
        if (error.isEmpty())
            error = tr("Не удалось настроить модули: %1").arg(QKvz7::errorText(r));
        return Failed;
    }
    return Done;
}

void Recorder::onFrame(QKvz7 *dev, NQChFrameParams ch1, NQChFrameParams ch2,
                       TKVZ7_FRAME_STATUS status)
{
    if (!running)
        return;
    const auto it = recorded.find(dev);
    if (it == recorded.end())
        return;
    if (opts.frames > 0 && it.value() >= opts.frames)
        return; // this module has all its frames; the others are still recording
    // Only a frame with Result 0 and no samples counts as thinned; one with another Result goes on
    // to the writer even without data.
    if (status.Result == 0 && !ch1.data) {
        ++thinned; // cannot happen with the bounds set in start(); counted should it ever
        return;
    }
    if (writer.enqueue(ch1, ch2) != RecordingWriter::Ok)
        return; // dropped frames are counted by the writer; a write error comes as failed()
    ++totalRecorded;
    // The pre-increment makes the count at least 1, so with frames == 0 the test never holds and
    // the duration timer ends the run. Otherwise each module passes equality once: with two
    // modules and 100 frames, the second module to reach 100 finishes the run.
    if (++it.value() == opts.frames && ++modulesDone == quint64(recorded.size()))
        finish(Done);
}

void Recorder::onModuleError(QKvz7 *dev, QString title, int err)
{
    const QString text = dev->name() + QStringLiteral(": ") + title + QStringLiteral(": ")
                         + QKvz7::errorText(err);
    if (running)
        fail(text);
    else if (error.isEmpty())
        error = text; // configuring or starting: start() returns it
}

void Recorder::requestStop(int signalNumber)
{
    if (!running)
        return;
    progress.finish();
    std::fprintf(stderr, "%s\n",
                 qPrintable(tr("Запись остановлена по сигналу %1 (%2)")
                                .arg(signalNumber)
                                .arg(QString::fromLocal8Bit(strsignal(signalNumber)))));
    finish(Done);
}

void Recorder::fail(const QString &text)
{
    if (!running)
        return;
    error = text;
    finish(Failed);
}

// Runs once per recording, as later calls return at the guard. Timers stop before the session, so
// no frame start is sent to modules being stopped, and finished() is emitted last, when the file
// is closed and error is final.
void Recorder::finish(int code)
{
    if (!running)
        return;
    running = false;
    progressTimer.stop();
    durationTimer.stop();
    softwareStartTimer.stop();
    session.stop();
    // A close error turns a good run into a failed one, but does not replace the message of an
    // earlier failure.
    if (writer.close() != RecordingWriter::Ok && code == Done) {
        code = Failed;
        error = tr("Ошибка записи: %1").arg(writer.errorText());
    }
    progress.show(figures());
    progress.finish();
    const RecordingStats s = writer.statistics();
    std::fprintf(stdout, "%s\n",
                 qPrintable(tr("Записано кадров: %1 (модулей: %2) в %3; потеряно: %4")
                                .arg(s.framesWritten)
                                .arg(recorded.size())
                                .arg(opts.outPath)
                                .arg(s.droppedFrames + thinned)));
    std::fflush(stdout);
    emit finished(code);
}

RecorderProgress::Figures Recorder::figures() const
{
    RecorderProgress::Figures f;
    const double elapsed = runClock.isValid() ? runClock.elapsed() / 1000.0 : 0.0;
    f.frames = totalRecorded;
    f.dropped = writer.statistics().droppedFrames + thinned;
    f.bytesPerSecond = lastStats.bytesPerSecond;
    // With 100 frames from each of two modules the target is 200. After 50 frames in 5 s the
    // fraction is 0.25, the rate 10 per second and the time left 15 s. No rate is taken during the
    // first second, when it would be too erratic to show.
    if (opts.frames > 0) {
        f.targetFrames = opts.frames * quint64(recorded.size());
        f.fraction = double(f.frames) / double(f.targetFrames);
        const double rate = elapsed >= 1.0 ? double(f.frames) / elapsed : 0.0;
        if (rate > 0.0)
            f.secondsLeft = double(f.targetFrames - std::min(f.frames, f.targetFrames)) / rate;
    } else {
        f.fraction = std::min(1.0, elapsed / opts.durationS);
        f.secondsLeft = std::max(0.0, opts.durationS - elapsed);
    }
    return f;
}

void Recorder::showProgress()
{
    progress.show(figures());
}
