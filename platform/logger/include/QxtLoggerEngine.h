#pragma once

#include "QxtLogger.h"

#include <QList>
#include <QVariant>

#include <atomic>
#include <memory>

class QObject;

// Base of every log engine: something that turns records of QxtLogger into output (a file, a table).
//
// An engine is registered with QxtLogger::addLoggerEngine(). It receives records through
// writeFormatted() in its own thread (see QxtLogger for the delivery rules). Engines that are also
// QObjects list QObject first among their bases; their QObject thread then is the delivery thread.
//
// Thread rules: the enable flags below are atomics and may be read and written from any thread;
// writeFormatted(), initLoggerEngine() and killLoggerEngine() are called by the facility as
// documented at each. The destructor detaches the engine from the facility and must run in the
// engine's own thread.
class QxtLoggerEngine
{
public:
    // New engines log every level and have logging enabled.
    QxtLoggerEngine();
    virtual ~QxtLoggerEngine();

    // Prepares the engine for output (open a file and the like). Called by addLoggerEngine() in the
    // registering thread when isInitialized() is false.
    virtual void initLoggerEngine() = 0;
    // Ends output. Called by removeLoggerEngine()/takeLoggerEngine(), in the thread of that call.
    virtual void killLoggerEngine() = 0;
    // True when the engine is ready for output.
    virtual bool isInitialized() const = 0;

    // Writes one record at level with its values in call order. Called in the engine's own thread,
    // only for records whose level is enabled here while logging is enabled, never re-entered: records
    // logged from inside writeFormatted() are written after it returns.
    virtual void writeFormatted(QxtLogger::LogLevel level, const QList<QVariant> &messages) = 0;

    // Master switch: while false the engine gets no records at all (they are not kept for later).
    virtual void setLoggingEnabled(bool enable = true);
    bool isLoggingEnabled() const;
    void disableLogging() { setLoggingEnabled(false); }
    void enableLogging() { setLoggingEnabled(true); }

    // Level mask: records of disabled levels are not delivered to this engine.
    virtual void setLogLevelsEnabled(QxtLogger::LogLevels levels, bool enable = true);
    void setLogLevelEnabled(QxtLogger::LogLevel level, bool enable = true);
    void disableLogLevels(QxtLogger::LogLevels levels) { setLogLevelsEnabled(levels, false); }
    void enableLogLevels(QxtLogger::LogLevels levels) { setLogLevelsEnabled(levels, true); }
    // True when level (a single level) is in the mask; NoLevel is never enabled.
    bool isLogLevelEnabled(QxtLogger::LogLevel level) const;

protected:
    // Leaves the facility at once (no killLoggerEngine call); no record reaches the engine afterwards.
    // Derived engines call it first in their destructor, so that no record arrives while their own
    // members are being destroyed. Must run in the engine's own thread. Safe to call more than once.
    void detachFromLogger();

private:
    Q_DISABLE_COPY_MOVE(QxtLoggerEngine)
    friend class QxtLogger;

    std::atomic<bool> loggingEnabled{true};
    std::atomic<int> levelMask{QxtLogger::AllLevels};
    // Lives in the constructing thread; the delivery target of engines that are not QObjects.
    std::unique_ptr<QObject> anchor;
};
