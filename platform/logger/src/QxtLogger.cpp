#include "QxtLogger.h"
#include "QxtLoggerEngine.h"

#include <QMetaEnum>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <deque>
#include <vector>

namespace {

struct Record
{
    QxtLogger::LogLevel level;
    QVariantList msgs;
};

// One registered engine with the records waiting for its thread. Shared with the queued delivery
// calls, so that a call arriving after the engine left finds engine == nullptr and does nothing.
struct EngineSlot
{
    QString name;
    QxtLoggerEngine *engine = nullptr; // null once detached
    QPointer<QObject> target;          // the object whose thread writes to the engine
    std::deque<Record> pending;
    bool deliveryPosted = false; // a queued delivery call is on its way
    bool delivering = false;     // the engine's thread is inside deliver()
};

std::atomic<bool> loggerAlive{false};

// Set while this thread writes records to an engine, or holds the engine table's lock in log();
// Qt messages raised meanwhile are not re-logged (no loops, no self-deadlock).
thread_local int deliveringDepth = 0;

QMutex handlerMutex;
QtMessageHandler previousHandler = nullptr;
bool handlerInstalled = false;
std::atomic<bool> handlerPassOn{true};

} // namespace

struct QxtLogger::Private
{
    mutable QMutex mutex; // guards engines and every slot's queue and flags
    std::vector<std::shared_ptr<EngineSlot>> engines;

    std::shared_ptr<EngineSlot> findLocked(const QxtLoggerEngine *engine) const
    {
        for (const auto &s : engines)
            if (s->engine == engine)
                return s;
        return {};
    }

    // Writes every waiting record of the slot; runs in the engine's thread.
    void deliver(const std::shared_ptr<EngineSlot> &slot)
    {
        QMutexLocker lock(&mutex);
        slot->deliveryPosted = false;
        if (slot->delivering)
            return; // the outer loop further up this thread's stack takes the new records
        slot->delivering = true;
        while (slot->engine && !slot->pending.empty()) {
            Record rec = std::move(slot->pending.front());
            slot->pending.pop_front();
            QxtLoggerEngine *engine = slot->engine;
            lock.unlock();
            if (engine->isLoggingEnabled() && engine->isLogLevelEnabled(rec.level)) {
                ++deliveringDepth;
                engine->writeFormatted(rec.level, rec.msgs);
                --deliveringDepth;
            }
            lock.relock();
        }
        slot->delivering = false;
    }
};

QxtLogger *QxtLogger::getInstance()
{
    static QxtLogger instance;
    return &instance;
}

bool QxtLogger::instanceAlive()
{
    return loggerAlive.load();
}

QxtLogger::QxtLogger()
    : d(std::make_unique<Private>())
{
    // Queued signals name the level types in their signatures.
    qRegisterMetaType<QxtLogger::LogLevel>("QxtLogger::LogLevel");
    qRegisterMetaType<QxtLogger::LogLevels>("QxtLogger::LogLevels");
    loggerAlive.store(true);
}

QxtLogger::~QxtLogger()
{
    loggerAlive.store(false);
    removeQtMessageHandler();
    QMutexLocker lock(&d->mutex);
    for (auto &s : d->engines) {
        s->engine = nullptr;
        s->pending.clear();
    }
}

bool QxtLogger::addLoggerEngine(const QString &name, QxtLoggerEngine *engine)
{
    if (!engine || name.isEmpty())
        return false;
    {
        QMutexLocker lock(&d->mutex);
        for (const auto &s : d->engines)
            if (s->name == name || s->engine == engine)
                return false;
    }
    if (!engine->isInitialized())
        engine->initLoggerEngine();

    auto slot = std::make_shared<EngineSlot>();
    slot->name = name;
    slot->engine = engine;
    QObject *asObject = dynamic_cast<QObject *>(engine);
    slot->target = asObject ? asObject : engine->anchor.get();

    QMutexLocker lock(&d->mutex);
    for (const auto &s : d->engines)
        if (s->name == name || s->engine == engine)
            return false; // registered by another thread meanwhile
    d->engines.push_back(std::move(slot));
    return true;
}

void QxtLogger::detachEngine(QxtLoggerEngine *engine, bool kill)
{
    std::shared_ptr<EngineSlot> slot;
    {
        QMutexLocker lock(&d->mutex);
        for (auto it = d->engines.begin(); it != d->engines.end(); ++it) {
            if ((*it)->engine == engine) {
                slot = *it;
                d->engines.erase(it);
                break;
            }
        }
        if (!slot)
            return;
        slot->engine = nullptr;
        slot->pending.clear();
    }
    if (kill)
        engine->killLoggerEngine();
}

void QxtLogger::removeLoggerEngine(QxtLoggerEngine *engine)
{
    if (engine)
        detachEngine(engine, true);
}

QxtLoggerEngine *QxtLogger::takeLoggerEngine(const QString &name)
{
    QxtLoggerEngine *engine = loggerEngine(name);
    if (engine)
        detachEngine(engine, true);
    return engine;
}

QxtLoggerEngine *QxtLogger::loggerEngine(const QString &name) const
{
    QMutexLocker lock(&d->mutex);
    for (const auto &s : d->engines)
        if (s->name == name)
            return s->engine;
    return nullptr;
}

bool QxtLogger::isLoggerEngine(const QString &name) const
{
    return loggerEngine(name) != nullptr;
}

QStringList QxtLogger::allLoggerEngines() const
{
    QMutexLocker lock(&d->mutex);
    QStringList names;
    for (const auto &s : d->engines)
        names << s->name;
    return names;
}

void QxtLogger::log(QxtLogger::LogLevel level, const QVariantList &msgs)
{
    // Records from destructors that run after the instance itself (program exit) go nowhere.
    if (level == NoLevel || !loggerAlive.load())
        return;
    QThread *here = QThread::currentThread();
    std::vector<std::shared_ptr<EngineSlot>> writeHere;
    {
        QMutexLocker lock(&d->mutex);
        ++deliveringDepth;
        for (const auto &s : d->engines) {
            QObject *target = s->target.data();
            if (!target)
                continue;
            // Cheap early filter; deliver() checks again in case the flags change on the way.
            if (!s->engine->isLoggingEnabled() || !s->engine->isLogLevelEnabled(level))
                continue;
            s->pending.push_back({level, msgs});
            if (target->thread() == here) {
                writeHere.push_back(s);
            } else if (!s->deliveryPosted) {
                s->deliveryPosted = true;
                std::weak_ptr<EngineSlot> weak = s;
                Private *priv = d.get();
                // The target as context: the call is dropped if the target dies first.
                QMetaObject::invokeMethod(
                    target,
                    [priv, weak] {
                        if (auto slot = weak.lock())
                            priv->deliver(slot);
                    },
                    Qt::QueuedConnection);
            }
        }
        --deliveringDepth;
    }
    for (const auto &s : writeHere)
        d->deliver(s);
}

void QxtLogger::trace(const QVariant &message) { log(TraceLevel, {message}); }
void QxtLogger::debug(const QVariant &message) { log(DebugLevel, {message}); }
void QxtLogger::info(const QVariant &message) { log(InfoLevel, {message}); }
void QxtLogger::warning(const QVariant &message) { log(WarningLevel, {message}); }
void QxtLogger::error(const QVariant &message) { log(ErrorLevel, {message}); }
void QxtLogger::critical(const QVariant &message) { log(CriticalLevel, {message}); }
void QxtLogger::fatal(const QVariant &message) { log(FatalLevel, {message}); }
void QxtLogger::write(const QVariant &message) { log(WriteLevel, {message}); }

QString QxtLogger::logLevelToString(QxtLogger::LogLevel level)
{
    const char *key = QMetaEnum::fromType<LogLevel>().valueToKey(level);
    return key ? QString::fromLatin1(key) : QString();
}

namespace {

QxtLogger::LogLevel levelOfQtMessage(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QxtLogger::DebugLevel;
    case QtInfoMsg: return QxtLogger::InfoLevel;
    case QtWarningMsg: return QxtLogger::WarningLevel;
    case QtCriticalMsg: return QxtLogger::CriticalLevel;
    case QtFatalMsg: return QxtLogger::FatalLevel;
    }
    return QxtLogger::WarningLevel;
}

void qtMessageToLogger(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    QtMessageHandler previous;
    {
        QMutexLocker lock(&handlerMutex);
        previous = previousHandler;
    }
    if (deliveringDepth == 0 && loggerAlive.load()) {
        const QLatin1StringView category(context.category ? context.category : "default");
        QString text = msg;
        if (category != QLatin1StringView("default"))
            text = category + QLatin1String(": ") + msg;
        QxtLogger::getInstance()->log(levelOfQtMessage(type), {text});
        if (!handlerPassOn.load() && type != QtFatalMsg)
            return;
    }
    if (previous)
        previous(type, context, msg);
}

} // namespace

void QxtLogger::installQtMessageHandler(bool passOn)
{
    getInstance(); // the handler logs through the instance; create it before the handler runs
    QMutexLocker lock(&handlerMutex);
    handlerPassOn.store(passOn);
    if (handlerInstalled)
        return;
    previousHandler = qInstallMessageHandler(qtMessageToLogger);
    handlerInstalled = true;
}

void QxtLogger::removeQtMessageHandler()
{
    QMutexLocker lock(&handlerMutex);
    if (!handlerInstalled)
        return;
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    handlerInstalled = false;
}
