#pragma once

#include "nmath.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace nmath_detail {

// One window of one length, scaled to unit coherent gain. Only the first half is stored: a
// periodic window is even, w[i] = w[n - i].
struct WindowTable
{
    int type = 0;
    int n = 0;
    std::vector<double> half;  // w[0] .. w[n / 2], already divided by the coherent gain
    double coherentGain = 0.0; // mean of the unscaled window
    double enbwBins = 0.0;     // n * sum(w^2) / (sum w)^2
    int mainLobeBins = 0;
};

// The most recently used window tables, shared by every thread. A table handed out stays valid
// while the caller holds it, also if it drops out of the cache meanwhile.
class WindowCache
{
public:
    static WindowCache &instance();

    // The table for (type, n), computed on first use. Null when the type is unknown or the window
    // has no positive mean at this length (too few samples). Throws std::bad_alloc.
    std::shared_ptr<const WindowTable> get(int type, int n);
    void release();

private:
    static std::shared_ptr<const WindowTable> compute(int type, int n);

    static constexpr std::size_t capacity = 4;
    std::mutex lock;
    std::vector<std::shared_ptr<const WindowTable>> tables; // most recent last
};

// The cached table of (type, n) and the window's description as nmath_scaled_window fills it.
// Errors: WINDOW_TYPE, SIZE (no positive mean at this length), NO_MEMORY.
int lookUpWindow(int type, int n, std::shared_ptr<const WindowTable> &table, nmath_window_info &info);

} // namespace nmath_detail
