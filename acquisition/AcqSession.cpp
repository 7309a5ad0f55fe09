#include "AcqSession.h"

#include "FrameMetaTypes.h"
#include "QxtLogger.h"

#include <QDeadlineTimer>
#include <QPointer>

#include <algorithm>

AcqSession::AcqSession(QObject *parent) : QObject(parent)
{
    // The records and the worker pointer travel through queued connections to receivers in other
    // threads.
    registerFrameMetaTypes();
}

AcqSession::~AcqSession()
{
    if (running || anyWorkerRuns())
        stop();
    clear();
}

int AcqSession::addModule(QKvz7 *dev)
{
    Module m;
    m.dev.reset(dev);
    // Emitted in the worker's thread when the loop reports; passed on from there.
    connect(dev, &QKvz7::error, this,
            [this, dev](QString errTitle, int err) { emit moduleError(dev, errTitle, err); },
            Qt::DirectConnection);
    connect(dev, &QKvz7::frameRecvd, this,
            [this, dev](NQChFrameParams ch1, NQChFrameParams ch2, TKVZ7_FRAME_STATUS status,
                        int flags) { emit frameRecvd(dev, ch1, ch2, status, flags); },
            Qt::DirectConnection);
    // The queued call may come after the worker was released (clear right after a stop).
    connect(dev, &QThread::finished, this, [this, guarded = QPointer<QKvz7>(dev)] {
        if (guarded)
            onLoopFinished(guarded);
    });
    modules.push_back(std::move(m));
    return moduleCount() - 1;
}

void AcqSession::clear()
{
    for (Module &m : modules) {
        m.dev->close();
        disconnect(m.dev.get(), nullptr, this, nullptr);
    }
    modules.clear();
}

QList<QKvz7 *> AcqSession::workers() const
{
    QList<QKvz7 *> list;
    for (const Module &m : modules)
        list.append(m.dev.get());
    return list;
}

int AcqSession::indexOf(const QKvz7 *dev) const
{
    for (int i = 0; i < moduleCount(); ++i) {
        if (module(i) == dev)
            return i;
    }
    return -1;
}

void AcqSession::setModuleConfig(int i, const AcqModuleConfig &cfg)
{
    modules.at(static_cast<std::size_t>(i)).cfg = cfg;
}

AcqModuleConfig AcqSession::moduleConfig(int i) const
{
    return modules.at(static_cast<std::size_t>(i)).cfg;
}

void AcqSession::setAdcCodes(bool on)
{
    common.adcCodes = on;
    for (Module &m : modules)
        m.dev->adcCodes = on;
}

void AcqSession::setAfcCorrection(bool on)
{
    common.afcCorrection = on;
    for (Module &m : modules)
        m.dev->afcCorrection = on;
}

int AcqSession::configure()
{
    // A module whose connection to the server was lost gets a new session first. When the server
    // is still away every such module would fail alike: one report says so instead.
    for (Module &m : modules) {
        if (m.dev->isRunning())
            continue;
        const qint32 r = m.dev->reconnect();
        if (QKvz7::isServerLost(r)) {
            QxtLogger::getInstance()->error(
                tr("Нет связи с сервером крейтов: %1").arg(QKvz7::errorText(r)));
            emit serverLost(r);
            return r;
        }
    }

    int result = 0;
    for (Module &m : modules) {
        const int r = m.dev->setADC(AcqConfig::moduleRecord(common, m.cfg));
        if (result == 0)
            result = r;
        m.dev->adcCodes = common.adcCodes;
        m.dev->afcCorrection = common.afcCorrection;
        m.dev->zeroOffsCorrection = common.zeroOffsCorrection;
    }
    return result;
}

int AcqSession::start()
{
    const int r = configure();
    return r != 0 ? r : begin();
}

int AcqSession::begin()
{
    if (common.zeroOffsCorrection) {
        for (Module &m : modules) {
            const qint32 r = m.dev->measZeroOffset();
            if (r != 0) {
                abortBegin({});
                return r;
            }
        }
    }

    // Masters go last, so that every slave and stand-alone module waits for their start.
    QList<QKvz7 *> masters;
    QList<QKvz7 *> startedDevs;
    for (Module &m : modules) {
        QKvz7 *dev = m.dev.get();
        if (dev->handle().Config.GroupMode == Kvz7::GroupMaster) {
            masters.append(dev);
            continue;
        }
        const qint32 r = dev->startModule();
        if (r != 0) {
            abortBegin(startedDevs);
            return r;
        }
        startedDevs.append(dev);
    }
    for (QKvz7 *dev : std::as_const(masters)) {
        const qint32 r = dev->startModule();
        if (r != 0) {
            abortBegin(startedDevs);
            return r;
        }
        startedDevs.append(dev);
    }

    running = true;
    for (Module &m : modules)
        startLoop(m.dev.get());
    emit started();
    return 0;
}

void AcqSession::startLoop(QKvz7 *dev)
{
    // The worker is its own thread object; it moves itself back at the end of its loop.
    dev->moveToThread(dev);
    dev->start(QThread::InheritPriority);
}

void AcqSession::abortBegin(const QList<QKvz7 *> &startedDevs)
{
    // The modules already started are stopped the way a run ends: their loops, started with the
    // stop already requested, stop the module at once and report it.
    for (QKvz7 *dev : startedDevs) {
        dev->requestStop();
        startLoop(dev);
    }
    for (QKvz7 *dev : startedDevs)
        dev->wait();
    // An error report may already have stopped the session; stopping again is harmless.
    stop();
    QxtLogger::getInstance()->warning(tr("Сбор данных не запущен: ошибка при запуске модулей"));
}

void AcqSession::stop()
{
    for (Module &m : modules)
        m.dev->requestStop();
    for (Module &m : modules)
        m.dev->wait();
    running = false;
    emit stopped();
}

void AcqSession::frameStart()
{
    for (Module &m : modules) {
        if (AcqConfig::softwareFrameStart(m.dev->handle().Config))
            m.dev->frameStart();
    }
}

bool AcqSession::anyWorkerRuns() const
{
    return std::any_of(modules.cbegin(), modules.cend(),
                       [](const Module &m) { return m.dev->isRunning(); });
}

bool AcqSession::canFrameStart() const
{
    return std::any_of(modules.cbegin(), modules.cend(), [](const Module &m) {
        return AcqConfig::softwareFrameStart(m.dev->handle().Config);
    });
}

void AcqSession::onLoopFinished(QKvz7 *dev)
{
    // finished() comes just before the thread really ends; give it that moment. The wait is
    // bounded, since the worker may already have been started again.
    dev->wait(QDeadlineTimer(50));
    if (running && !anyWorkerRuns())
        stop();
}
