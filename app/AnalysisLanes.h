#pragma once

#include "SignalProcessing.h"

#include <QThread>

#include <memory>
#include <vector>

// The analysis threads of the window: lanes, each a SignalProcessing object living in a thread of
// its own. Each module's frames go to one lane, chosen by the module's position, so that they are
// analysed and delivered in the order the worker sent them; different modules are analysed at the
// same time on different lanes. The math library may be called from several threads at once (its
// plan cache is guarded), so the lanes share nothing.
//
// GUI thread: construction, start, stop, connections. The lanes' signals reach the window queued.
class AnalysisLanes
{
public:
    // At most this many lanes (the graphs show eight modules).
    static constexpr int MaxLanes = 8;

    // One lane per core, at least 1 and at most MaxLanes; lanes are not started yet.
    AnalysisLanes();
    explicit AnalysisLanes(int lanes);
    // Stops the threads (see stop()).
    ~AnalysisLanes();

    AnalysisLanes(const AnalysisLanes &) = delete;
    AnalysisLanes &operator=(const AnalysisLanes &) = delete;

    int count() const { return static_cast<int>(lanes.size()); }
    SignalProcessing &lane(int i) { return lanes.at(static_cast<std::size_t>(i))->proc; }
    QThread &thread(int i) { return lanes.at(static_cast<std::size_t>(i))->thread; }
    // The lane of the module at position `module` (0, 1, ...).
    SignalProcessing &laneFor(int module) { return lane(module % count()); }

    // Starts every lane's thread.
    void start();
    // Ends every lane's event loop after the frames already queued to it and waits for the threads.
    void stop();
    bool isRunning() const;

private:
    struct Lane
    {
        SignalProcessing proc;
        QThread thread;
    };
    std::vector<std::unique_ptr<Lane>> lanes;
};
