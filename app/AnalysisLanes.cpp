/*
 * Builds a fixed set of worker threads with one processing object each, and starts and stops them
 * together. The set never changes size after construction.
 */
#include "AnalysisLanes.h"

#include <algorithm>

AnalysisLanes::AnalysisLanes() : AnalysisLanes(QThread::idealThreadCount())
{
}

AnalysisLanes::AnalysisLanes(int count)
{
    // At least one lane must exist, because laneFor() divides by count(); a count of 0 gives 1,
    // and 16 gives 8.
    const int n = std::clamp(count, 1, MaxLanes);
    for (int i = 0; i < n; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->thread.setObjectName(QStringLiteral("analysis-%1").arg(i));
        lane->proc.moveToThread(&lane->thread);
        lanes.push_back(std::move(lane));
    }
}

AnalysisLanes::~AnalysisLanes()
{
    stop();
}

void AnalysisLanes::start()
{
    for (const auto &lane : lanes)
        lane->thread.start(QThread::InheritPriority);
}

void AnalysisLanes::stop()
{
    // Every thread is told to exit before any is waited for, so they wind down side by side.
    for (const auto &lane : lanes)
        lane->thread.exit(0);
    for (const auto &lane : lanes)
        lane->thread.wait();
}

bool AnalysisLanes::isRunning() const
{
    return std::any_of(lanes.begin(), lanes.end(),
                       [](const std::unique_ptr<Lane> &l) { return l->thread.isRunning(); });
}
