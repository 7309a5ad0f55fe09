#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>

class QxtLoggerEngine;

// The process-wide logging facility.
//
// Code anywhere in the program writes records (a level plus a list of values) through the single
// instance; every registered engine whose logging and level are enabled receives each record through
// QxtLoggerEngine::writeFormatted().
//
// Thread rules
// - Every call of this class may be made from any thread at any time; the engine table is guarded
//   internally and no lock is held while an engine writes.
// - A record always reaches an engine in the thread the engine lives in: the thread of the engine's
//   QObject part when it is also a QObject, otherwise the thread that constructed the engine. When the
//   caller already is in that thread the record is written before log() returns (after the
//   current writeFormatted() when logged from inside one); otherwise it is queued to that thread's
//   event loop and written there, so that thread must run one.
// - Records reach each engine in the order in which the log() calls took place (also across threads).
// - An engine leaves the facility when it is destroyed; a record still queued for it is dropped, never
//   delivered to a dead engine. Engines must be destroyed in their own thread.
// - The facility does not own engines: removing an engine only detaches it.
class QxtLogger : public QObject
{
    Q_OBJECT

public:
    // Record levels. Bit values, so that several levels combine into a LogLevels mask.
    enum LogLevel {
        NoLevel = 0,
        TraceLevel = 1,     // the finest detail of program flow
        DebugLevel = 2,     // detail for the developer
        InfoLevel = 4,      // normal events worth telling the user
        WarningLevel = 8,   // something unexpected that the program copes with
        ErrorLevel = 16,    // an operation failed
        CriticalLevel = 32, // a failure that endangers further work
        FatalLevel = 64,    // the program cannot go on
        WriteLevel = 128,   // plain output without a level meaning
        AllLevels = 255
    };
    Q_ENUM(LogLevel)
    Q_DECLARE_FLAGS(LogLevels, LogLevel)
    Q_FLAG(LogLevels)

    // The single instance; created on first use, lives until the program ends. Never null while the
    // program runs (after static destruction has begun, engines detach themselves without it).
    static QxtLogger *getInstance();

    // Registers engine under name. The engine's initLoggerEngine() is called first (in the calling
    // thread) unless it already reports isInitialized(). Returns false, and registers nothing, when
    // engine is null, the name is empty, the name is already used or the engine is already registered.
    bool addLoggerEngine(const QString &name, QxtLoggerEngine *engine);

    // Detaches engine (no-op when it is not registered). Records still queued for it are dropped and
    // its killLoggerEngine() is called. The engine is not deleted.
    void removeLoggerEngine(QxtLoggerEngine *engine);
    // Detaches the engine registered under name, as above; returns it, or null when the name is unknown.
    QxtLoggerEngine *takeLoggerEngine(const QString &name);

    // The engine registered under name, or null. The pointer is only valid while it stays registered.
    QxtLoggerEngine *loggerEngine(const QString &name) const;
    bool isLoggerEngine(const QString &name) const;
    // Names of every registered engine, in registration order.
    QStringList allLoggerEngines() const;

    // Writes one record at level; the engine decides how to join the values of msgs. A record at
    // NoLevel is ignored.
    void log(QxtLogger::LogLevel level, const QVariantList &msgs);

    // One-value shortcuts of log() at the level of their name.
    void trace(const QVariant &message);
    void debug(const QVariant &message);
    void info(const QVariant &message);
    void warning(const QVariant &message);
    void error(const QVariant &message);
    void critical(const QVariant &message);
    void fatal(const QVariant &message);
    void write(const QVariant &message);

    // Routes Qt's own messages (qDebug, qInfo, qWarning, qCritical, qFatal) into the facility at the
    // matching level (debug 2, info 4, warning 8, critical 32, fatal 64); a message of a non-default
    // category is prefixed by its category name and ": ". When passOn is true the handler that was
    // installed before still receives every message as well (so stderr output stays). A message raised
    // while an engine is being written to on the same thread goes only to the previous handler, so
    // that an engine's own warnings cannot loop. Call from any thread; calling again only updates
    // passOn.
    static void installQtMessageHandler(bool passOn = true);
    // Puts back the handler that was installed before installQtMessageHandler(); no-op otherwise.
    static void removeQtMessageHandler();

    // Level names ("TraceLevel" ...) for the given single level; empty for a combination.
    static QString logLevelToString(QxtLogger::LogLevel level);

    ~QxtLogger() override;

private:
    QxtLogger();
    Q_DISABLE_COPY_MOVE(QxtLogger)

    friend class QxtLoggerEngine;
    // Detaches without calling killLoggerEngine (the engine is being destroyed).
    void detachEngine(QxtLoggerEngine *engine, bool kill);
    static bool instanceAlive();

    struct Private;
    std::unique_ptr<Private> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(QxtLogger::LogLevels)
Q_DECLARE_METATYPE(QxtLogger::LogLevel)
Q_DECLARE_METATYPE(QxtLogger::LogLevels)
