#pragma once

#include "NQChFrameParams.h"
#include "QxtLogger.h"
#include "kvz7api.h"

#include <QElapsedTimer>
#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <deque>
#include <vector>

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
// Frames in flight. A slow consumer must not let frames pile up without limit. A frame counts as
// in flight from its emission until every other holder (the queued events, the analysis, the
// display) has let its records go; the worker keeps a share of one array of every good frame it
// emits to see that. Two bounds apply:
// - maxFramesInFlight() (default 4) frames with samples. Beyond it the next good frame is still
//   emitted — so every frame reaches the frame counters with its status — but "thinned": both
//   records have size 0 and no samples; ch1.din is a one-element token array whose only purpose
//   is to be tracked (its contents mean nothing). A good frame otherwise always carries ch1's
//   samples, so a consumer tells a thinned frame by status.Result == 0 with ch1.data null, and
//   the display keeps its plots for it. skippedFrames() counts them.
// - maxTotalFramesInFlight() (default 256) frames of every kind, thinned included. At the bound
//   the worker stops receiving, as a driver that stops fetching while too many waveforms are
//   pending: it waits in steps of BackpressureStepMs without holding any lock, and goes on as soon
//   as the consumers have released frames; a stop request ends the wait within one step. The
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
    struct AdcSnapshot
    {
        TKVZ7_CONFIG config;
        double adcFreq;
    };

    // The worker's own status codes (library codes are anything else that is not 0).
    static constexpr qint32 ErrTestCounter = -0xFFFF;     // counter mismatch in test mode
    static constexpr qint32 ErrStatusTimeout = -0xFFFE;   // no status words for too long
    static constexpr qint32 ErrFrameSize = -0xFFFD;       // wrong frame size or status Result 1

    // Server address and port the module is opened at: 127.0.0.1, 11111.
    static constexpr quint32 ServerAddress = 0x7F000001;
    static constexpr quint16 ServerPort = 11111;

    // Event of KVZ7_WaitEvent meaning "frame data ready".
    static constexpr quint32 EventFrameReady = 2;
    // Timeouts handed to the library and the longest accepted interval since the last status word.
    static constexpr quint32 WaitEventTimeout = 500;
    static constexpr quint32 RecvTimeout = 200;
    static constexpr quint32 MaxLastWordInterval = 10000;

    static constexpr int DefaultMaxFramesInFlight = 4;
    static constexpr int DefaultMaxTotalFramesInFlight = 256;
    // Step of the wait at the total bound.
    static constexpr unsigned long BackpressureStepMs = 5;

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
    const TKVZ7 &handle() const { return hnd; }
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

    // Bound of frames in flight (at least 1); set before start().
    void setMaxFramesInFlight(int frames);
    int maxFramesInFlight() const { return maxInFlight.load(); }
    // Good frames emitted without arrays because the bound was reached, since construction.
    quint64 skippedFrames() const { return skipped.load(); }
    // Bound of all frames in flight, thinned included (at least 1); set before start().
    void setMaxTotalFramesInFlight(int frames);
    int maxTotalFramesInFlight() const { return maxTotalInFlight.load(); }
    // Times the worker waited at the total bound, since construction.
    quint64 backpressureWaits() const { return waits.load(); }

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
    struct LoopBuffers;

    // Receives the n words of one frame and converts them; false when the frame stays
    // incomplete (stop request or error, err then holds the error). Takes the configuration
    // snapshot, conversion flags and receipt times that the frame's records are stamped with.
    bool receiveFrame(LoopBuffers &buf, quint32 n, TKVZ7_FRAME_STATUS *status, qint32 &size,
                      qint32 &err);
    // Splits count converted samples into the two channel records, stamps both with what the frame
    // is (module, number in the run, receipt times, sample period, range, full scale, input mode,
    // conversions, status; all from the snapshot the frame was converted with) and emits them;
    // returns 0 or ErrTestCounter.
    qint32 dispatchFrame(const LoopBuffers &buf, qint32 count, int flags,
                         const TKVZ7_FRAME_STATUS &status);
    bool frameSlotFree();
    // Frames in flight after forgetting the released ones; a full scan with compact, otherwise
    // only the oldest thinned frames are looked at.
    int framesInFlight(bool compact);
    // Waits while the total bound is reached; false when a stop was requested meanwhile.
    bool waitForRoom();
    void setContext(const char *text);
    void storeSnapshot();
    // KVZ7_Open at the crate server and the identity it reports; no report.
    qint32 openSession();

    TKVZ7 hnd;
    const int slotNumber;
    const QString crateSer;
    const QString crateTypeName;

    std::atomic<bool> opened{false};
    std::atomic<bool> fpgaLoaded{false};
    std::atomic<bool> stopRequest{false};
    bool sessionLost = false; // the connection was lost and the module not opened again yet

    // Guards snap and serialText, which the loop's thread reads while the GUI thread may write.
    mutable QMutex guard;
    AdcSnapshot snap{};
    QString serialText;
    std::atomic<quint32> frameWords{0};

    // Receive loop state (worker thread only).
    const char *context = nullptr;
    int lastProcFlags = 0;
    AdcSnapshot frameCfg{};    // configuration the current frame was converted with
    qint64 frameTimeNs = 0;    // its receipt: wall clock, ns since the epoch
    qint64 frameMonoNs = 0;    // its receipt: monotonic clock, ns
    quint64 runFrames = 0;     // frames dispatched in this run (the next frame's number)
    std::vector<NQFrameArray> inFlight;        // ch1.data of frames with samples
    std::deque<NQFrameArray> thinnedInFlight;  // tokens of thinned frames, oldest first
    QElapsedTimer sinceWait;                   // since the last wait at the total bound ended
    std::atomic<int> maxInFlight{DefaultMaxFramesInFlight};
    std::atomic<int> maxTotalInFlight{DefaultMaxTotalFramesInFlight};
    std::atomic<quint64> skipped{0};
    std::atomic<quint64> waits{0};
};

Q_DECLARE_METATYPE(TKVZ7_FRAME_STATUS)
