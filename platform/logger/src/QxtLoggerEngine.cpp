/*
 * Holds an engine's on/off switch and level mask, which QxtLogger tests when queuing a record and
 * again before writing it, and detaches a dying engine.
 */
#include "QxtLoggerEngine.h"

#include <QObject>

QxtLoggerEngine::QxtLoggerEngine()
    : anchor(std::make_unique<QObject>())
{
}

QxtLoggerEngine::~QxtLoggerEngine()
{
    // The derived part is already destroyed here; if its destructor detached first, this finds no
    // slot and does nothing.
    detachFromLogger();
}

void QxtLoggerEngine::detachFromLogger()
{
    // No record may be written to, or stay queued for, a dying engine.
    if (QxtLogger::instanceAlive())
        QxtLogger::getInstance()->detachEngine(this, false);
}

void QxtLoggerEngine::setLoggingEnabled(bool enable)
{
    loggingEnabled.store(enable);
}

bool QxtLoggerEngine::isLoggingEnabled() const
{
    return loggingEnabled.load();
}

void QxtLoggerEngine::setLogLevelsEnabled(QxtLogger::LogLevels levels, bool enable)
{
    const int bits = levels.toInt();
    // Atomic updates keep concurrent changes to other bits: disabling 12 turns 255 into 243.
    if (enable)
        levelMask.fetch_or(bits);
    else
        levelMask.fetch_and(~bits);
}

void QxtLoggerEngine::setLogLevelEnabled(QxtLogger::LogLevel level, bool enable)
{
    setLogLevelsEnabled(QxtLogger::LogLevels(level), enable);
}

bool QxtLoggerEngine::isLogLevelEnabled(QxtLogger::LogLevel level) const
{
    // NoLevel is 0, so the mask test alone would pass it.
    return level != QxtLogger::NoLevel && (levelMask.load() & int(level)) == int(level);
}
