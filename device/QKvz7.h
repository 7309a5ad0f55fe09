#pragma once

#include "FramesInFlight.h"
#include "ModuleHandle.h"
#include "NQChFrameParams.h"
#include "QxtLogger.h"
#include "ReceiveLoop.h"
#include "kvz7api.h"

#include <QMetaType>
#include <QString>
#include <QThread>

#include <atomic>

// The application's object for one KVZ7 module in one crate slot.
//
// It owns the module handle, wraps every library call the application needs in an operation that
// logs its outcome, and is itself the thread object whose body (run()) is the receive loop: wait for
// a frame, receive its raw words, have the library convert them, split the samples into the two
// channel records and emit them with frameRecvd().
//
// Threads. The constructor and every operation run in the GUI thread; run() runs in the worker's
// own thread. The main window moves the object into its own thread (moveToThread(dev)) before
// start(); at the end of run() the worker moves itself back to the application's main thread, so
// that its deletion, later signal deliveries and the next start are sound.
// setADC() and frameStart() may run in the GUI thread while the loop receives; the loop never reads
// the handle's Config directly but the guarded copy that adcSnapshot() also returns.
//
// Its responsibilities are parts of their own, which this class puts together:
//   ModuleHandle    the library handle and the guarded copies of its configuration;
//   ReceiveLoop     the thread body's loop: wait, receive, convert, watch the status words;
//   ChannelSplit    a converted frame into the two stamped channel records;
//   FramesInFlight  the frames still held downstream, released by their last array.
//
// Frames in flight. A slow consumer must not let frames pile up without limit. A frame counts as
// in flight from its emission until every holder (the queued events, the analysis, the display's
// pending plots) has let its arrays go; the arrays share a ticket whose release wakes the worker.
// The graphs keep what they show through shares without the ticket (NQFrameArray::storage()):
// that is bounded by their plots (one frame per plot), and a shown frame never stops the worker.
// Bounds:
// - maxFramesInFlight() (default 4) frames with samples. Beyond it the next good frame is still
//   emitted — so every frame reaches the frame counters with its status — but "thinned": both
//   records have size 0 and no samples; ch1.din is a one-element token array whose only purpose
//   is to be tracked (its contents mean nothing). A good frame otherwise always carries ch1's
//   samples, so a consumer tells a thinned frame by status.Result == 0 with ch1.data null, and
//   the display keeps its plots for it. skippedFrames() counts them.
// - maxTotalFramesInFlight() (default 256) frames of every kind, thinned included, and
//   maxBytesInFlight() bytes of frame arrays (ChannelSplit::frameBytes(): samples, extra bits and
//   the spectra to come; default FramesInFlight::defaultMaxBytes(), from the
//   physical memory; a single frame larger than that still goes when nothing else is in flight).
//   At either bound the worker stops receiving, as a driver that stops fetching while too many
//   waveforms are pending: it waits without holding any lock and goes on as soon as the
//   consumers have released frames; a stop request ends the wait within BackpressureStepMs. The
//   module's data meanwhile waits in the library's and the module's bounded memories.
//   backpressureWaits() counts the waits.
// Bad frames (Result not 0) carry no arrays, are never thinned and are not counted.
class QKvz7 : public QThread
{
    Q_OBJECT
    // Read by code that holds the worker only as a QObject (the adapters of the analysis and the
    // parameters panel, which do not include this header).
    Q_PROPERTY(NQModuleId moduleId READ moduleId)

public:
    // A consistent copy of the module configuration and the ADC frequency it yields, taken
    // together under a lock; safe to call from any thread.
    using AdcSnapshot = ModuleConfigSnapshot;

    // The worker's own status codes (library codes are anything else that is not 0).
    static constexpr qint32 ErrTestCounter = -0xFFFF;                        // counter mismatch in test mode
    static constexpr qint32 ErrStatusTimeout = ReceiveLoop::ErrStatusTimeout; // no status words for too long
    static constexpr qint32 ErrFrameSize = ReceiveLoop::ErrFrameSize;         // wrong frame size or status Result 1

    // Server address and port the module is opened at: 127.0.0.1, 11111.
    static constexpr quint32 ServerAddress = 0x7F000001;
    static constexpr quint16 ServerPort = 11111;

    static constexpr quint32 EventFrameReady = ReceiveLoop::EventFrameReady;
    static constexpr quint32 WaitEventTimeout = ReceiveLoop::WaitEventTimeout;
    static constexpr quint32 RecvTimeout = ReceiveLoop::RecvTimeout;
    static constexpr quint32 MaxLastWordInterval = ReceiveLoop::MaxLastWordInterval;

    static constexpr int DefaultMaxFramesInFlight = FramesInFlight::DefaultMaxWithSamples;
    static constexpr int DefaultMaxTotalFramesInFlight = FramesInFlight::DefaultMaxTotal;
    static constexpr unsigned long BackpressureStepMs = ReceiveLoop::BackpressureStepMs;

    // slotIndex is 0..15 (the module's slot is slotIndex + 1). Prepares the handle with KVZ7_Init.
    QKvz7(int slotIndex, const QString &crateSerial, const QString &crateName,
          QObject *parent = nullptr);
    // Neither closes the module nor stops acquisition (the owner does both first); a thread that
    // still runs is asked to stop and waited for, since a running QThread must not be destroyed.
    ~QKvz7() override;

    // --- operations, GUI thread; each returns 0 or an error code ---

    // Opens the module at the crate server (if not open yet), refreshes the firmware state and
    // emits devDescrChanged(). A failure only emits error("Ошибка открытия модуля", code).
    qint32 open();
    // KVZ7_Close; clears the opened state on success. Reports nothing.
    qint32 close();
    // Brings back the session of a module whose connection to the crate server was lost (the
    // server ended or dropped the connection): an open module whose session is dead is closed and
    // opened again, and a module whose earlier reopen failed is tried again. A module that was
    // simply never opened is left to setADC() (returns 0). Reports nothing on failure, the caller
    // decides how to tell the user; returns 0 or the open's code. The firmware and the
    // configuration are brought back by the setADC() that follows. Only while the receive loop
    // does not run.
    qint32 reconnect();
    // Whether err says that the crate server cannot be reached: not listening, the connection
    // lost, or no reply in time.
    static bool isServerLost(qint32 err);
    // Opens the module if needed, loads the firmware (empty file name) when none is present,
    // copies cfg into the handle's Config and applies it with KVZ7_SetADC.
    qint32 setADC(const TKVZ7_CONFIG &cfg);
    // Loads the FPGA firmware from fileName (empty: the library's default), opening the module
    // first if needed; emits loadFpgaStart/loadFpgaProgr from the progress callback and
    // loadFpgaStop at the end of every load.
    qint32 loadFPGA(const QString &fileName);
    // Clears the stop request and starts the module (KVZ7_Start). The thread is started afterwards.
    qint32 startModule();
    // Measures the ADC's own zero offset (KVZ7_MeasAdcZeroOffset).
    qint32 measZeroOffset();
    // Starts one frame by software (KVZ7_FrameStart); reports nothing.
    qint32 frameStart();
    // Asks the receive loop to end; it does so within about one library timeout.
    void requestStop();

    // --- texts ---
    QString serial() const;       // module serial number
    QString name() const;         // serial, ", Слот ", slot
    QString description() const;  // name and firmware versions
    QString crateText() const;    // crate type name, " (", crate serial, ")"
    // Identity stamped into every record: serial (known once opened), crate serial, slot.
    NQModuleId moduleId() const;
    static QString errorText(qint32 err);

    // --- state ---
    // Read access to the module handle for the GUI thread (Config, AdcFreq, versions). Other
    // threads use adcSnapshot().
    const TKVZ7 &handle() const { return module.fields(); }
    AdcSnapshot adcSnapshot() const;
    int slot() const { return slotNumber; }
    QString crateSerial() const { return crateSer; }
    QString crateName() const { return crateTypeName; }
    bool isOpened() const { return opened.load(); }
    bool isFpgaLoaded() const { return fpgaLoaded.load(); }

    // Conversion options, set directly by the main window, read by the loop for every frame.
    std::atomic<bool> adcCodes{false};           // samples stay in ADC codes
    std::atomic<bool> afcCorrection{false};      // frequency response correction
    std::atomic<bool> zeroOffsCorrection{false}; // zero-offset correction

    // proc_flags from the three options: bit 0 volts, bit 1 AFC, bit 2 zero offset.
    int procFlags() const;

    // Bound of frames in flight with samples (at least 1); set before start().
    void setMaxFramesInFlight(int frames) { inFlight.setMaxWithSamples(frames); }
    int maxFramesInFlight() const { return inFlight.maxWithSamples(); }
    // Good frames emitted without arrays because the bound was reached, since construction.
    quint64 skippedFrames() const { return skipped.load(); }
    // Bound of all frames in flight, thinned included (at least 1); set before start().
    void setMaxTotalFramesInFlight(int frames) { inFlight.setMaxTotal(frames); }
    int maxTotalFramesInFlight() const { return inFlight.maxTotal(); }
    // Budget of the bytes of frame arrays in flight (at least 1); set before start().
    void setMaxBytesInFlight(qint64 bytes) { inFlight.setMaxBytes(bytes); }
    qint64 maxBytesInFlight() const { return inFlight.maxBytes(); }
    // Times the worker waited at the total bound or the byte budget, since construction.
    quint64 backpressureWaits() const { return waits.load(); }
    // Frames and bytes still held downstream (diagnostics and tests).
    int framesInFlight() const { return inFlight.frames(); }
    qint64 bytesInFlight() const { return inFlight.bytes(); }

signals:
    void frameRecvd(NQChFrameParams ch1, NQChFrameParams ch2, TKVZ7_FRAME_STATUS status,
                    int proc_flags);
    void error(QString errTitle, int err);
    void loadFpgaStart(quint32 size);
    void loadFpgaProgr(quint32 done, quint32 size);
    void loadFpgaStop(qint32 err);
    void devDescrChanged(QString descr);

public slots:
    // Logs at the error level "<name>: <message>:<error text>" and emits error(message, err).
    void reportError(QString message, int err);
    // Logs "<name>: <message>" at level lvl through the QxtLogger instance.
    void reportMessage(QxtLogger::LogLevel lvl, QString message);

protected:
    // The receive loop.
    void run() override;

private:
    // Splits a converted frame into its two records, stamped from what it was converted with,
    // thinned when too many frames with samples are in flight, and emits them; returns 0 or
    // ErrTestCounter.
    qint32 dispatchFrame(const ReceivedFrame &frame);

    // KVZ7_Open at the crate server and the identity it reports; no report.
    qint32 openSession();

    ModuleHandle module;
    const int slotNumber;
    const QString crateSer;
    const QString crateTypeName;

    std::atomic<bool> opened{false};
    std::atomic<bool> fpgaLoaded{false};
    std::atomic<bool> stopRequest{false};
    bool sessionLost = false; // the connection was lost and the module not opened again yet

    FramesInFlight inFlight;
    quint64 runFrames = 0; // frames dispatched in this run (the next frame's number); loop thread
    std::atomic<quint64> skipped{0};
    std::atomic<quint64> waits{0};
};

Q_DECLARE_METATYPE(TKVZ7_FRAME_STATUS)
