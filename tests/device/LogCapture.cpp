/*
 * Registers itself with the shared logger under a fresh UUID, so engine names do not collide, and
 * stores each log call as its level and one text.
 */
#include "LogCapture.h"

#include <QStringList>
#include <QUuid>

LogCapture::LogCapture()
{
    QxtLogger::getInstance()->addLoggerEngine(QUuid::createUuid().toString(), this);
}

LogCapture::~LogCapture()
{
    detachFromLogger();
}

void LogCapture::writeFormatted(QxtLogger::LogLevel level, const QList<QVariant> &messages)
{
    QStringList parts;
    for (const QVariant &m : messages)
        parts.append(m.toString());
    // Messages "a" and 5 become "a 5"; has() needs that whole text, countContaining() just a piece
    // of it.
    records.append({level, parts.join(QLatin1Char(' '))});
}

bool LogCapture::has(QxtLogger::LogLevel level, const QString &text) const
{
    for (const auto &r : records) {
        if (r.first == level && r.second == text)
            return true;
    }
    return false;
}

int LogCapture::countContaining(const QString &part) const
{
    int n = 0;
    for (const auto &r : records) {
        if (r.second.contains(part))
            ++n;
    }
    return n;
}
