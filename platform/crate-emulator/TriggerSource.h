#pragma once
// The triggers a KVZ7 finds by itself during a run, one kind per synchronisation mode: the
// periodic frame clock, an edge of channel 1 or 2 with hysteresis, and an edge of SYNC IN.
// Software starts and a group master's triggers come from outside and are not found here;
// continuous mode needs no trigger.

#include "SignalSource.h"
#include "kvz7api.h"

#include <cstdint>
#include <vector>

namespace emu {

class TriggerSource
{
public:
    // fs: the run's sampling rate (Hz); startIdx: the run's first sample on the crate's clock;
    // startSeconds: the same instant in seconds of that clock. The sources and SYNC IN must
    // outlive this object.
    TriggerSource(const SignalSource (&sources)[2], const SyncInput &syncIn, const TKVZ7_CONFIG &cfg, double fs,
                  int64_t startIdx, double startSeconds);

    // A new configuration of the running module: a new frame divider counts its periods from
    // nowS (the current sample) on.
    void reconfigure(const TKVZ7_CONFIG &cfg, int64_t nowS);

    // Appends the triggers of cfg's mode at samples before nowS not reported yet.
    void collect(const TKVZ7_CONFIG &cfg, int64_t nowS, std::vector<int64_t> &triggers);

private:
    void periodic(int64_t nowS, std::vector<int64_t> &triggers);
    void channelEdge(const TKVZ7_CONFIG &cfg, int64_t nowS, std::vector<int64_t> &triggers);
    void syncInEdge(const TKVZ7_CONFIG &cfg, int64_t nowS, std::vector<int64_t> &triggers);

    const SignalSource (&sources)[2];
    const SyncInput &syncIn;
    const double fs;
    const int64_t startIdx;
    double period;           // samples per frame clock period
    int64_t periodK;         // the next frame clock period
    int64_t scanPos;         // next sample to look at for an edge
    bool edgeArmed = false;  // the signal was beyond the arming level
    int64_t syncK;           // the next SYNC IN period
    std::vector<double> scan;
};

} // namespace emu
