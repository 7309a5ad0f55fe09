#pragma once
// What the emulator serves: crates, their modules, each KVZ7's signals and injected faults.

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

struct ChannelSignal
{
    enum Kind { Sine, Square, Triangle, Dc, Noise };
    Kind kind = Sine;
    double frequency = 1000.0;   // Hz
    double amplitude = 1.0;      // V (peak)
    double offset = 0.0;         // V
    std::vector<double> harmonicsDbc; // levels of harmonics 2, 3, ... relative to the fundamental
    double noiseRms = 0.0;       // V
};

// Faults that tests switch on; the one-shot ones act on the next frame and then clear.
struct ModuleFaults
{
    bool refuseOpen = false;       // open of this slot is refused
    int64_t dropAfterWords = -1;   // >= 0: break the connection after this many data words of a run
    bool stallStatus = false;      // no periodic status words
    int32_t wrongSize = 0;         // one-shot: next frame has this many samples more (or fewer)
    int32_t badStatus = 0;         // one-shot: next frame's status Result
    bool breakCounter = false;     // one-shot: skip one test counter value in the next frame
    bool failFpga = false;         // firmware loads fail
    int32_t refuseConfig = 0;      // non-zero: every configuration is refused with this code
};

struct ModuleSetup
{
    uint16_t slot = 1;             // 1..16
    uint16_t type = 0xD2D2;
    std::string serial;
    uint16_t fpgaVersion = 0x0107; // version reported once firmware is loaded
    uint8_t pldVersion = 3;
    bool fpgaLoaded = false;       // firmware present at start of the emulator
    double zeroOffset[2] = {3.4, -2.7}; // codes
    double adcNoiseCodes = 0.5;    // RMS of the converter's own noise, codes
    uint64_t memoryWords = 32u << 20; // module memory for frames awaiting transfer
    uint32_t statusPeriodMs = 1000; // periodic status words
    double syncInFrequency = 1000.0; // external SYNC IN square wave
    double syncInDuty = 0.5;
    ChannelSignal channels[2];
    ModuleFaults faults;
};

struct CrateSetup
{
    std::string serial;
    uint8_t type = 21;
    std::vector<ModuleSetup> modules;
};

struct EmulatorConfig
{
    std::vector<CrateSetup> crates;
};

// The built-in demo: one crate with two KVZ7 modules and one module of another type.
EmulatorConfig demoConfig();
// Reads a JSON configuration (format in README.md). On failure returns false with a message.
bool loadConfig(const std::string &path, EmulatorConfig &out, std::string &error);
bool parseConfig(const std::string &json, EmulatorConfig &out, std::string &error);
// Applies one "name value" fault setting (names as in the configuration's "faults").
bool applyFault(ModuleFaults &f, const std::string &name, const std::string &value, std::string &error);

} // namespace emu
