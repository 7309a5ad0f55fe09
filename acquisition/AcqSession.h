#pragma once

#include "AcqConfig.h"
#include "NQChFrameParams.h"
#include "QKvz7.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// One acquisition over the modules in use, apart from any window.
//
// The session owns the workers of the chosen modules and the configuration of each. It applies the
// configurations (configure), starts the modules in the fixed order — zero offset first when asked
// for, slaves and stand-alone modules before the masters, then every receive loop — and stops them
// (stop: every stop request before any wait, then a wait for every loop). A start that fails part
// way stops the modules already started. When the last receive loop has ended on its own (each
// loop ends after an error of its module) the session stops as well.
//
// Signals carry what a view or a recorder needs: every frame with its worker, every module error,
// the start and the end of a run, and a lost crate server (one report for all modules).
// The window keeps its own connections to the workers (analysis, firmware progress, error boxes);
// a program without a window connects to the session's signals.
//
// Threads. Every operation runs in the thread the session lives in (the application's main
// thread); frameRecvd and moduleError are emitted in the worker's thread when the worker reports
// from its loop, so receivers in other threads get them queued.
class AcqSession : public QObject
{
    Q_OBJECT

public:
    // Registers the frame records for queued connections.
    explicit AcqSession(QObject *parent = nullptr);
    // Stops a run that still goes on, closes every module and deletes the workers.
    ~AcqSession() override;

    // --- modules ---
    // Takes over dev (must not be null; the session deletes it) with the default configuration;
    // returns its position.
    int addModule(QKvz7 *dev);
    // Closes every module, disconnects and deletes the workers. Only while no run goes on.
    void clear();
    int moduleCount() const { return static_cast<int>(modules.size()); }
    QKvz7 *module(int i) const { return modules.at(static_cast<std::size_t>(i)).dev.get(); }
    QList<QKvz7 *> workers() const;
    int indexOf(const QKvz7 *dev) const;

    // --- configuration ---
    void setCommonConfig(const AcqCommonConfig &cfg) { common = cfg; }
    const AcqCommonConfig &commonConfig() const { return common; }
    void setModuleConfig(int i, const AcqModuleConfig &cfg);
    AcqModuleConfig moduleConfig(int i) const;
    // The conversion options, at once for every worker (also during a run).
    void setAdcCodes(bool on);
    void setAfcCorrection(bool on);

    // --- acquisition ---
    // Applies the configuration of every module (setADC), each one even when an earlier one
    // failed, and then the three conversion options; returns 0 or the first failure. The workers
    // report their own failures. Before that, every module not running whose connection to the
    // server was lost is opened again (QKvz7::reconnect); when the server cannot be reached,
    // nothing is configured, serverLost() is emitted once and its code returned. Idle and during
    // a run.
    int configure();
    // configure(), then begin(); 0 or the first failure.
    int start();
    // Starts the configured modules: the zero offset of each when zeroOffsCorrection is set, the
    // modules with the masters last, then every receive loop. A failure stops the modules already
    // started (stop(), then a warning in the log) and is returned. 0: the run goes on.
    int begin();
    // Asks every receive loop to end, then waits for each without a time limit; emits stopped().
    // Also when nothing runs (the waits return at once).
    void stop();
    // One software frame start for every module that starts its frames by software.
    void frameStart();

    bool isRunning() const { return running; }
    // Whether a worker's receive loop still runs.
    bool anyWorkerRuns() const;
    // Whether some module of the applied configuration starts its frames by software.
    bool canFrameStart() const;

signals:
    // A run has begun: every receive loop runs.
    void started();
    // A run has ended (stop(), a failed begin(), or the last receive loop ended on its own).
    void stopped();
    // A module reported an error (the worker's title and code).
    void moduleError(QKvz7 *dev, QString errTitle, int err);
    // The crate server could not be reached when the modules were to be configured.
    void serverLost(int err);
    // A frame of dev, as the worker emits it.
    void frameRecvd(QKvz7 *dev, NQChFrameParams ch1, NQChFrameParams ch2,
                    TKVZ7_FRAME_STATUS status, int proc_flags);

private:
    struct Module
    {
        std::unique_ptr<QKvz7> dev;
        AcqModuleConfig cfg;
    };

    // Runs the receive loop of dev in its own thread.
    void startLoop(QKvz7 *dev);
    // The modules in `started` are stopped the way a run ends; then the whole session stops.
    void abortBegin(const QList<QKvz7 *> &started);
    // A receive loop has ended: stops the session when it runs and no loop runs any more.
    void onLoopFinished(QKvz7 *dev);

    std::vector<Module> modules;
    AcqCommonConfig common;
    bool running = false;
};
