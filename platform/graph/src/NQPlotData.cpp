#include "NQPlotData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double plusInf = std::numeric_limits<double>::infinity();
constexpr double minusInf = -std::numeric_limits<double>::infinity();

// Comparisons with NaN are false, so a NaN sample never replaces an extreme.
inline void takeMin(double v, double &m) { m = v < m ? v : m; }
inline void takeMax(double v, double &m) { m = v > m ? v : m; }

// Allocate without zero-filling: every element is written before it is read.
std::unique_ptr<double[]> allocate(std::size_t n)
{
    return std::make_unique_for_overwrite<double[]>(n);
}

// Keep a buffer when the new size fits and does not waste more than half of it.
bool reusable(std::size_t capacity, std::size_t n)
{
    return n <= capacity && n >= capacity / 2;
}

// Extremes of one block of 16 samples (NaN skipped); with `copy` the block is also copied to dst.
// With `stream`, the stores bypass the caches (dst 16-byte aligned): a copy far larger than the
// caches then costs one read and one write per sample, as a library memcpy does, instead of also
// reading the destination.
template <bool copy, bool stream>
inline void scanBlock16(const double *src, [[maybe_unused]] double *dst, double &mn, double &mx)
{
#if defined(__SSE2__)
    // _mm_min_pd(a, b) yields b when either is NaN: with the sample as a, NaN samples are skipped.
    __m128d min0 = _mm_set1_pd(plusInf), min1 = min0;
    __m128d max0 = _mm_set1_pd(minusInf), max1 = max0;
    for (int k = 0; k < 16; k += 4) {
        const __m128d a = _mm_loadu_pd(src + k);
        const __m128d b = _mm_loadu_pd(src + k + 2);
        if constexpr (copy && stream) {
            _mm_stream_pd(dst + k, a);
            _mm_stream_pd(dst + k + 2, b);
        } else if constexpr (copy) {
            _mm_storeu_pd(dst + k, a);
            _mm_storeu_pd(dst + k + 2, b);
        }
        min0 = _mm_min_pd(a, min0);
        min1 = _mm_min_pd(b, min1);
        max0 = _mm_max_pd(a, max0);
        max1 = _mm_max_pd(b, max1);
    }
    min0 = _mm_min_pd(min0, min1);
    max0 = _mm_max_pd(max0, max1);
    double lo[2], hi[2];
    _mm_storeu_pd(lo, min0);
    _mm_storeu_pd(hi, max0);
    mn = std::min(lo[0], lo[1]);
    mx = std::max(hi[0], hi[1]);
#else
    mn = plusInf;
    mx = minusInf;
    for (int k = 0; k < 16; ++k) {
        const double v = src[k];
        if constexpr (copy)
            dst[k] = v;
        takeMin(v, mn);
        takeMax(v, mx);
    }
#endif
}

} // namespace

void NQPlotData::clear()
{
    data.reset();
    bytes.reset();
    own.reset();
    capacity = 0;
    count = 0;
    levels.clear();
}

void NQPlotData::assign(const double *values, std::size_t n, double step, double first)
{
    if (!values || n == 0) {
        clear();
        return;
    }
    if (!own || !reusable(capacity, n)) {
        own = allocate(n);
        capacity = n;
    }
    bytes.reset();
    data = own;
    setShape(n, step, first);
    double *dst = own.get();
    if (levels.empty()) {
        dst[0] = values[0];
        return;
    }
    // One pass: copy and first level together.
#if defined(__SSE2__)
    constexpr std::size_t streamBytes = 8u << 20; // beyond what the caches would keep anyway
    if (n * sizeof(double) >= streamBytes && reinterpret_cast<std::uintptr_t>(dst) % 16 == 0) {
        buildFirstLevel<true, true>(values, dst);
        _mm_sfence(); // make the streamed stores visible before the samples are read
    } else
#endif
    {
        buildFirstLevel<true, false>(values, dst);
    }
    buildUpperLevels();
}

void NQPlotData::share(std::shared_ptr<const double[]> values, std::size_t n, double step, double first)
{
    if (!values || n == 0) {
        clear();
        return;
    }
    // The copy of earlier data is stale now; its memory goes back at once.
    own.reset();
    capacity = 0;
    bytes.reset();
    data = std::move(values);
    setShape(n, step, first);
    if (!levels.empty()) {
        buildFirstLevel<false, false>(data.get(), nullptr);
        buildUpperLevels();
    }
}

void NQPlotData::share(std::shared_ptr<const std::uint8_t[]> values, std::size_t n, double step, double first)
{
    if (!values || n == 0) {
        clear();
        return;
    }
    own.reset();
    capacity = 0;
    data.reset();
    bytes = std::move(values);
    setShape(n, step, first);
    if (!levels.empty()) {
        buildFirstLevelOfBytes();
        buildUpperLevels();
    }
}

void NQPlotData::buildFirstLevelOfBytes()
{
    Level &first16 = levels.front();
    const std::uint8_t *v = bytes.get();
    for (std::size_t b = 0; b < first16.count; ++b) {
        const std::size_t end = std::min(count, (b + 1) * fanOut);
        std::uint8_t mn = 255, mx = 0;
        for (std::size_t i = b * fanOut; i < end; ++i) {
            mn = std::min(mn, v[i]);
            mx = std::max(mx, v[i]);
        }
        first16.min[b] = mn;
        first16.max[b] = mx;
    }
}


void NQPlotData::setShape(std::size_t n, double step, double first)
{
    count = n;
    dx = step;
    x0 = first;
    // Level sizes: ceil(n / 16), ceil(n / 256), ... down to a single block.
    std::size_t levelCount = 0;
    for (std::size_t blocks = n; blocks > 1; blocks = (blocks + fanOut - 1) / fanOut)
        ++levelCount;
    levels.resize(levelCount);
    std::size_t blocks = n;
    for (Level &level : levels) {
        blocks = (blocks + fanOut - 1) / fanOut;
        if (!reusable(level.capacity, blocks)) {
            level.min = allocate(blocks);
            level.max = allocate(blocks);
            level.capacity = blocks;
        }
        level.count = blocks;
    }
}

template <bool copy, bool stream>
void NQPlotData::buildFirstLevel(const double *values, double *dst)
{
    Level &first16 = levels.front();
    const std::size_t full = count / fanOut;
    for (std::size_t b = 0; b < full; ++b)
        scanBlock16<copy, stream>(values + b * fanOut, copy ? dst + b * fanOut : nullptr, first16.min[b],
                                  first16.max[b]);
    if (full < first16.count) {
        double mn = plusInf, mx = minusInf;
        for (std::size_t i = full * fanOut; i < count; ++i) {
            if constexpr (copy)
                dst[i] = values[i];
            takeMin(values[i], mn);
            takeMax(values[i], mx);
        }
        first16.min[full] = mn;
        first16.max[full] = mx;
    }
}

void NQPlotData::buildUpperLevels()
{
    for (std::size_t l = 1; l < levels.size(); ++l) {
        const Level &below = levels[l - 1];
        Level &level = levels[l];
        for (std::size_t b = 0; b < level.count; ++b) {
            const std::size_t from = b * fanOut;
            const std::size_t to = std::min(below.count, from + fanOut);
            double mn = plusInf, mx = minusInf;
            for (std::size_t i = from; i < to; ++i) {
                takeMin(below.min[i], mn);
                takeMax(below.max[i], mx);
            }
            level.min[b] = mn;
            level.max[b] = mx;
        }
    }
}

std::size_t NQPlotData::memoryBytes() const
{
    std::size_t bytes = capacity * sizeof(double);
    for (const Level &level : levels)
        bytes += 2 * level.capacity * sizeof(double);
    return bytes;
}

namespace {

// Extremes of entries [first, last) of two parallel arrays (for the samples: the same array twice).
// Branch-free: on random data a compare-and-branch mispredicts about every other sample.
inline void scan(const double *mins, const double *maxs, std::size_t first, std::size_t last, double &mn,
                 double &mx)
{
#if defined(__SSE2__)
    __m128d lo = _mm_set1_pd(mn), hi = _mm_set1_pd(mx);
    std::size_t i = first;
    for (; i + 2 <= last; i += 2) {
        lo = _mm_min_pd(_mm_loadu_pd(mins + i), lo); // the sample first: NaN samples are skipped
        hi = _mm_max_pd(_mm_loadu_pd(maxs + i), hi);
    }
    if (i < last) {
        lo = _mm_min_pd(_mm_set1_pd(mins[i]), lo);
        hi = _mm_max_pd(_mm_set1_pd(maxs[i]), hi);
    }
    double l[2], h[2];
    _mm_storeu_pd(l, lo);
    _mm_storeu_pd(h, hi);
    mn = std::min(l[0], l[1]);
    mx = std::max(h[0], h[1]);
#else
    for (std::size_t i = first; i < last; ++i) {
        takeMin(mins[i], mn);
        takeMax(maxs[i], mx);
    }
#endif
}

constexpr std::size_t alignDown(std::size_t i) { return i & ~(NQPlotData::fanOut - 1); }
constexpr std::size_t alignUp(std::size_t i) { return alignDown(i + NQPlotData::fanOut - 1); }

} // namespace

void NQPlotData::scanSamples(std::size_t first, std::size_t last, double &mn, double &mx) const
{
    if (!bytes) {
        scan(data.get(), data.get(), first, last, mn, mx);
        return;
    }
    for (std::size_t i = first; i < last; ++i) {
        takeMin(double(bytes[i]), mn);
        takeMax(double(bytes[i]), mx);
    }
}

bool NQPlotData::minMax(std::size_t first, std::size_t last, double &mn, double &mx) const
{
    static_assert((fanOut & (fanOut - 1)) == 0, "block boundaries are found with masks");
    last = std::min(last, count);
    mn = plusInf;
    mx = minusInf;
    // The ragged ends at each level are scanned, the aligned middle goes one level up.
    const double *mins = nullptr;
    const double *maxs = nullptr;
    std::size_t level = 0;
    // Entries [a, b) of the present level: the samples themselves at level 0.
    auto scanLevel = [&](std::size_t a, std::size_t b) {
        if (level == 0)
            scanSamples(a, b, mn, mx);
        else
            scan(mins, maxs, a, b, mn, mx);
    };
    while (first < last) {
        const std::size_t headEnd = std::min(last, alignUp(first));
        const std::size_t tailStart = std::max(headEnd, alignDown(last));
        scanLevel(first, headEnd);
        scanLevel(tailStart, last);
        if (headEnd >= tailStart)
            break;
        if (level == levels.size()) { // no level above: scan what is left
            scanLevel(headEnd, tailStart);
            break;
        }
        first = headEnd / fanOut;
        last = tailStart / fanOut;
        mins = levels[level].min.get();
        maxs = levels[level].max.get();
        ++level;
    }
    return mn <= mx;
}

void NQPlotData::prefetch(std::size_t i, std::size_t step) const
{
#if defined(__GNUC__)
    // Where a column's scan starts: the samples when the boundary is not on a block, and the
    // blocks of the three levels above the boundary's own.
    if (step == 1 && i < count) {
        if (bytes)
            __builtin_prefetch(bytes.get() + i);
        else
            __builtin_prefetch(data.get() + i);
    }
    std::size_t l = 0;
    for (std::size_t s = step; s > 1; s /= fanOut)
        ++l;
    i /= step;
    for (std::size_t k = 0; k < 3 && l < levels.size(); ++k, ++l) {
        i /= fanOut;
        if (i >= levels[l].count)
            break;
        __builtin_prefetch(levels[l].min.get() + i);
        __builtin_prefetch(levels[l].max.get() + i);
    }
#else
    (void)i;
    (void)step;
#endif
}

std::size_t NQPlotData::lowerIndex(double x) const
{
    const double t = std::ceil((x - x0) / dx);
    if (!(t > 0.0)) // also NaN
        return 0;
    if (t >= double(count))
        return count;
    return std::size_t(t);
}

bool NQPlotData::valueAt(double x, double &y) const
{
    if (count == 0)
        return false;
    const double t = (x - x0) / dx;
    if (!(t >= -0.5 && t <= double(count) - 0.5))
        return false;
    const std::size_t i = std::min(count - 1, std::size_t(std::max(0.0, std::round(t))));
    y = sample(i);
    return std::isfinite(y);
}

std::size_t NQPlotData::columnStart(double xMin, double xMax, int columns, int c) const
{
    if (c <= 0) {
        const std::size_t i = lowerIndex(xMin);
        return i > 0 ? i - 1 : 0;
    }
    const std::size_t end = std::min(count, lowerIndex(xMax) + 1);
    if (c >= columns)
        return end;
    const double x = xMin + (xMax - xMin) * double(c) / double(columns);
    return std::clamp(snap(lowerIndex(x), boundaryStep(xMin, xMax, columns)), columnStart(xMin, xMax, columns, 0), end);
}

std::size_t NQPlotData::boundaryStep(double xMin, double xMax, int columns) const
{
    // The largest block that is at most a sixteenth of a column: boundaries on whole blocks move
    // by less than a sixteenth of a pixel, and the columns are then read from the pyramid alone,
    // never from the samples, which for large plots lie in memory that no cache holds.
    const double perColumn = (xMax - xMin) / dx / double(columns);
    std::size_t step = 1;
    for (std::size_t l = 0; l < levels.size() && double(step * fanOut * fanOut) <= perColumn; ++l)
        step *= fanOut;
    return step;
}

std::size_t NQPlotData::snap(std::size_t i, std::size_t step)
{
    return (i + step / 2) / step * step;
}

bool NQPlotData::envelope(double xMin, double xMax, int columns, std::vector<Column> &out) const
{
    out.clear();
    if (count == 0 || columns <= 0 || !(xMax > xMin))
        return true;
    const std::size_t first = columnStart(xMin, xMax, columns, 0);
    const std::size_t last = columnStart(xMin, xMax, columns, columns);
    if (last <= first)
        return true;
    if (last - first <= 2 * std::size_t(columns)) {
        out.reserve(last - first);
        for (std::size_t i = first; i < last; ++i)
            out.push_back({x0 + dx * double(i), sample(i), sample(i)});
        return true;
    }
    out.reserve(std::size_t(columns));
    // Column boundaries first, so that the memory each column needs can be asked for ahead: with
    // plots of millions of samples nearly every column starts in memory no cache holds.
    std::vector<std::size_t> bounds(std::size_t(columns) + 1);
    bounds.front() = first;
    bounds.back() = last;
    const std::size_t step = boundaryStep(xMin, xMax, columns);
    for (int c = 1; c < columns; ++c)
        bounds[std::size_t(c)] =
            std::clamp(snap(lowerIndex(xMin + (xMax - xMin) * double(c) / double(columns)), step), first, last);
    constexpr int ahead = 8;
    for (int c = 0; c < std::min(ahead, columns); ++c)
        prefetch(bounds[std::size_t(c)], step);
    for (int c = 0; c < columns; ++c) {
        if (c + ahead <= columns)
            prefetch(bounds[std::size_t(c + ahead)], step);
        const std::size_t b0 = bounds[std::size_t(c)], b1 = bounds[std::size_t(c) + 1];
        if (b1 <= b0)
            continue;
        const double x = xMin + (xMax - xMin) * (double(c) + 0.5) / double(columns);
        double mn, mx;
        if (!minMax(b0, b1, mn, mx))
            mn = mx = std::numeric_limits<double>::quiet_NaN(); // a gap
        out.push_back({x, mn, mx});
    }
    return false;
}
