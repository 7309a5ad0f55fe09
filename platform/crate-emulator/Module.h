#pragma once
// One emulated KVZ7 module: identity, firmware, configuration, and the acquisition thread that
// samples the inputs, takes frames on its synchronisation, keeps them in the module memory and
// sends them at the interface's rate.

#include "EmulatorConfig.h"
#include "Frame.h"
#include "FrameBuilder.h"
#include "SignalSource.h"
#include "kvz7api.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace emu {

class Connection;
class ModuleMemory;
class ReadyFrames;
class Server;
struct Crate;

class Module
{
public:
    using Clock = std::chrono::steady_clock;

    struct Identity
    {
        std::string serial;
        uint16_t fpgaVersion;
        uint8_t pldVersion;
        bool fpgaLoaded;
    };

    Module(Server &server, Crate &crate, const ModuleSetup &moduleSetup);
    ~Module();

    uint16_t slot() const { return setup.slot; }
    Identity identity();
    ModuleFaults faults();
    void setFaults(const ModuleFaults &f);

    // Open / close by a connection.
    int32_t acquire(Connection *owner);
    void release(Connection *owner);

    // A module request (type of kvzp::Type); `extra` gets the reply bytes after the status.
    int32_t request(uint16_t type, const std::vector<uint8_t> &payload, std::vector<uint8_t> &extra);

    // Words per frame for a configuration (see kvz7api.h).
    static uint32_t frameWordCount(const TKVZ7_CONFIG &c);
    static int32_t checkConfig(const TKVZ7_CONFIG &c);

    // A trigger of this module's group master: its sample index on the crate's clock at the
    // master's sampling frequency (an exact instant, not a rounded time point).
    void masterTrigger(int64_t sample, double masterFs, Clock::time_point masterStart);
    // The reply to the start request is queued: the run's data may follow it now.
    void startReplied();

private:
    int32_t setAdc(const std::vector<uint8_t> &payload, std::vector<uint8_t> &extra);
    int32_t start();
    void stop();
    int32_t frameStart();
    int32_t measZero(std::vector<uint8_t> &extra);
    // The acquisition thread of a run: triggers, module memory and interface, until a stop.
    void acquisition();
    // The interface of a run: its rate's tokens and the words sent so far.
    struct Interface
    {
        Connection *out;
        bool fast;        // unthrottled
        bool continuous;
        double tokens;    // words that may leave now
        Clock::time_point lastTokens;
        uint64_t sentWords;
    };
    // Sends waiting frames as the interface's rate allows (none while `held`); false when the run
    // ends here (the connection closes, or an injected drop).
    bool transfer(Interface &io, ModuleMemory &memory, const TKVZ7_CONFIG &cfg, double fs, uint32_t generation,
                  int64_t frameLen, const ModuleFaults &faultNow, ReadyFrames *ready, bool held, Clock::time_point now);
    double adcFreq(const TKVZ7_CONFIG &c) const;


    Server &server;
    Crate &crate;
    ModuleSetup setup;
    SignalSource sources[2];
    SyncInput syncIn;
    FrameBuilder builder{sources, setup, syncIn};

    std::mutex mutex;
    Connection *owner = nullptr;
    bool fpgaLoaded;
    uint16_t fpgaVersion;
    std::vector<uint8_t> fpgaImage;   // load in progress
    uint32_t fpgaTotal = 0;
    bool fpgaLoading = false;
    bool configured = false;
    TKVZ7_CONFIG config{};            // applied configuration
    uint32_t configGeneration = 0;
    ModuleFaults fault;

    // Acquisition.
    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<bool> stopFlag{false};
    std::condition_variable wake;
    std::deque<Clock::time_point> softStarts;    // software frame starts
    struct GroupTrigger
    {
        int64_t sample;
        double fs;
    };
    std::deque<GroupTrigger> groupTriggers;      // from the group master
    bool holdData = false;                       // a run's data waits for the start reply
    Clock::time_point runStart{};
    Clock::time_point lastStop{};
    bool missedSync = false;                     // a master sync came before this slave ran
    uint32_t testCounter = 0;
};

} // namespace emu
