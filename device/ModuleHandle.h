#pragma once

#include "kvz7api.h"

#include <QMutex>
#include <QString>

#include <atomic>

// A consistent copy of a module's configuration and the ADC frequency it yields.
struct ModuleConfigSnapshot
{
    TKVZ7_CONFIG config;
    double adcFreq;
};

// The module library's handle of one module and the configuration other threads may read.
//
// The GUI thread makes every library call that changes the handle (open, configuration, firmware)
// and then refreshes the guarded copies; the receive loop's thread and the analysis read only the
// copies (snapshot(), serial(), frameWords()), never the handle's fields while they may change.
// The loop's own library calls (wait, receive, convert, stop) take the handle through get(); the
// library allows those beside the GUI thread's calls.
class ModuleHandle
{
public:
    // Prepares the handle with KVZ7_Init.
    ModuleHandle();

    ModuleHandle(const ModuleHandle &) = delete;
    ModuleHandle &operator=(const ModuleHandle &) = delete;

    // The handle for library calls.
    TKVZ7 *get() { return &hnd; }
    // Its fields, for the GUI thread (Config, AdcFreq, versions).
    const TKVZ7 &fields() const { return hnd; }

    // Copies Config, AdcFreq and FrameWordCount from the handle; GUI thread, after a library call
    // that may have changed them.
    void refreshSnapshot();
    // Takes the serial number from the handle (known once opened); GUI thread.
    void refreshSerial();

    // Any thread.
    ModuleConfigSnapshot snapshot() const;
    QString serial() const;
    quint32 frameWords() const { return words.load(); }

private:
    TKVZ7 hnd;
    mutable QMutex guard; // guards snap and serialText
    ModuleConfigSnapshot snap{};
    QString serialText;
    std::atomic<quint32> words{0};
};
