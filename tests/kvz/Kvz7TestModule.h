#pragma once
// A KVZ7 module handle for tests: open, firmware, configuration and frame reception with
// bounded waits, closed (and stopped) on destruction.

#include "kvz7api.h"

#include <QString>

#include <vector>

class Kvz7TestModule
{
public:
    Kvz7TestModule();
    ~Kvz7TestModule();
    Kvz7TestModule(const Kvz7TestModule &) = delete;
    Kvz7TestModule &operator=(const Kvz7TestModule &) = delete;

    TKVZ7 h;

    int32_t open(const QString &crate, int slot);
    // Loads the default firmware unless the module has some.
    int32_t ensureFirmware();
    // Copies cfg into the handle and applies it.
    int32_t configure(const TKVZ7_CONFIG &cfg);
    // open + ensureFirmware + configure + start.
    int32_t startWith(const QString &crate, int slot, const TKVZ7_CONFIG &cfg);

    // A configuration: both channels (or only channel 1), range 0, software start.
    static TKVZ7_CONFIG config(uint32_t frameSize, bool bothChannels = true);

    // Waits up to timeoutMs for a frame event, then receives FrameWordCount words.
    int32_t nextFrame(std::vector<uint32_t> &words, int timeoutMs = 3000);
    // Receives exactly count words (continuous data) within timeoutMs.
    int32_t receive(std::vector<uint32_t> &words, uint32_t count, int timeoutMs = 3000);
    // Receives whatever arrives during ms milliseconds; returns the word count or a code.
    int64_t drainFor(int ms, std::vector<uint32_t> *keep = nullptr);

    struct Frame
    {
        int32_t rc = 0;
        int32_t size = 0;
        std::vector<double> values;
        std::vector<TKVZ7_DATA_INFO> info;
        TKVZ7_FRAME_STATUS status{};
        // The samples of one channel (0 or 1).
        std::vector<double> channel(int ch) const;
        std::vector<int> bits(int ch) const;
    };
    Frame convert(const std::vector<uint32_t> &words, uint32_t flags, bool withStatus = true);

private:
    bool opened = false;
};
