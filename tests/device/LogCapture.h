#pragma once

#include "QxtLoggerEngine.h"

#include <QList>
#include <QPair>
#include <QString>

// Log engine for tests: keeps every record it receives (level and joined text) in the thread that
// created it; registered with the logger for its lifetime.
class LogCapture : public QxtLoggerEngine
{
public:
    LogCapture();
    ~LogCapture() override;

    void initLoggerEngine() override {}
    void killLoggerEngine() override {}
    bool isInitialized() const override { return true; }
    void writeFormatted(QxtLogger::LogLevel level, const QList<QVariant> &messages) override;

    // Records as (level, text), in arrival order.
    QList<QPair<QxtLogger::LogLevel, QString>> records;

    // True once a record at level with exactly this text has arrived.
    bool has(QxtLogger::LogLevel level, const QString &text) const;
    // Number of records whose text contains part.
    int countContaining(const QString &part) const;
    void clear() { records.clear(); }
};
