/*
 * Owns one library handle and copies the parts other threads need out of it. A mutex covers the
 * configuration with its frequency, so a reader gets a matching pair.
 */
#include "ModuleHandle.h"

#include <QMutexLocker>

#include <cstring>

ModuleHandle::ModuleHandle()
{
    std::memset(&hnd, 0, sizeof hnd);
    KVZ7_Init(&hnd);
    refreshSnapshot();
}

void ModuleHandle::refreshSnapshot()
{
    QMutexLocker lock(&guard);
    snap.config = hnd.Config;
    snap.adcFreq = hnd.AdcFreq;
    words = hnd.FrameWordCount;
}

void ModuleHandle::refreshSerial()
{
    // A NUL-terminated 8-bit text of at most the field's size.
    const QString text =
        QString::fromUtf8(hnd.Serial, static_cast<qsizetype>(strnlen(hnd.Serial, sizeof hnd.Serial)));
    // The text is built before locking, so readers wait only for the assignment.
    QMutexLocker lock(&guard);
    serialText = text;
}

ModuleConfigSnapshot ModuleHandle::snapshot() const
{
    QMutexLocker lock(&guard);
    return snap;
}

QString ModuleHandle::serial() const
{
    QMutexLocker lock(&guard);
    return serialText;
}
