/*
 * Turns each log call into one line of text held in memory, so a test can log something and then
 * look it up by exact match.
 */
#pragma once

#include "QxtLoggerEngine.h"

#include <QObject>
#include <QStringList>

// Log engine for tests: keeps every record as "<level>|<values joined by blanks>".
class CaptureEngine : public QObject, public QxtLoggerEngine
{
public:
    // Runs before records is destroyed, so the logger is detached while the list still exists.
    ~CaptureEngine() override { detachFromLogger(); }
    void initLoggerEngine() override {}
    void killLoggerEngine() override {}
    bool isInitialized() const override { return true; }
    void writeFormatted(QxtLogger::LogLevel level, const QList<QVariant> &messages) override
    {
        QStringList parts;
        for (const QVariant &v : messages)
            parts.append(v.toString());
        records.append(QString::number(int(level)) + QLatin1Char('|') + parts.join(QLatin1Char(' ')));
    }
    // Matches a whole record, not a part: values "a" and 5 at level 4 are found only as has(4, "a
    // 5").
    bool has(int level, const QString &text) const
    {
        return records.contains(QString::number(level) + QLatin1Char('|') + text);
    }

    QStringList records;
};
