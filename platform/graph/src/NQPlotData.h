// NQPlotData: the samples of one plot with a min/max pyramid for level-of-detail drawing.
//
// Point i lies at X = x0 + i * dx. Level L (L >= 1) of the pyramid holds the minimum and maximum of
// every block of 16^L consecutive samples; non-finite samples are skipped (a block of only
// non-finite samples has min = +inf, max = -inf). Memory: about 1.07 bytes per sample for the
// pyramid, plus 8 bytes per sample for the copy when the samples are copied rather than shared.
// Not thread-safe; used from the GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class NQPlotData
{
public:
    // One drawn column: the samples' extremes at one X (both the sample itself when raw).
    struct Column
    {
        double x;
        double min;
        double max;
    };

    // Samples per block between adjacent levels.
    static constexpr std::size_t fanOut = 16;

    NQPlotData() = default;

    // Copy count samples; the copy and the first pyramid level are built in one pass. The storage
    // is reused when the new count fits and is not much smaller. count == 0 or values == nullptr
    // clears.
    void assign(const double *values, std::size_t count, double dx, double x0);
    // Keep a share of count samples instead of a copy (only the pyramid is built): the samples
    // must not change while the share is held. A null share or count == 0 clears.
    void share(std::shared_ptr<const double[]> values, std::size_t count, double dx, double x0);
    // The same for samples of one byte each (0/1 levels, for example), read as their values.
    void share(std::shared_ptr<const std::uint8_t[]> values, std::size_t count, double dx, double x0);
    void clear();

    std::size_t size() const { return count; }
    bool isEmpty() const { return count == 0; }
    double step() const { return dx; }
    double firstX() const { return x0; }
    double lastX() const { return count ? x0 + dx * double(count - 1) : x0; }
    // The samples as doubles; null for byte samples (see sample()).
    const double *values() const { return data.get(); }
    double sample(std::size_t i) const { return bytes ? double(bytes[i]) : data[i]; }

    // Bytes held for the copy of the samples and the pyramid (capacity, not count); shared
    // samples are not counted.
    std::size_t memoryBytes() const;

    // Minimum and maximum of the finite samples with index in [first, last); false when there are
    // none. Exact: whole blocks come from the pyramid, the ragged ends from the samples.
    bool minMax(std::size_t first, std::size_t last, double &min, double &max) const;

    // Index of the first sample with X >= x, clamped to [0, size()].
    std::size_t lowerIndex(double x) const;

    // Y of the sample nearest to x, false when x lies more than half a step outside the data or the
    // sample is not finite.
    bool valueAt(double x, double &y) const;

    // What to draw for the range [xMin, xMax] on `columns` pixel columns. When the samples in the
    // range (plus one on either side, so lines reach the edges) number at most 2 * columns, every
    // one of them is returned as it is (min == max == the sample). Otherwise pixel column c covers
    // the samples with index in [columnStart(c), columnStart(c + 1)) and yields their minimum and
    // maximum at the column's centre X, xMin + (c + 0.5) * (xMax - xMin) / columns; a column of
    // only non-finite samples yields NaN (a gap); columns without samples yield nothing.
    // `out` is cleared first. Returns true when the columns are raw samples.
    bool envelope(double xMin, double xMax, int columns, std::vector<Column> &out) const;

    // First sample index of column c of an envelope over [xMin, xMax] with `columns` columns: the
    // first sample with X >= xMin + c * (xMax - xMin) / columns, rounded to the nearest multiple of
    // boundaryStep(); column 0 starts one sample before xMin and column `columns` ends one sample
    // after xMax. Clamped to [0, size()] and non-decreasing in c.
    std::size_t columnStart(double xMin, double xMax, int columns, int c) const;

    // The multiple that inner column boundaries are rounded to: the largest pyramid block size
    // (1, 16, 256, ...) that is at most a sixteenth of the samples per column.
    std::size_t boundaryStep(double xMin, double xMax, int columns) const;

private:
    struct Level
    {
        std::unique_ptr<double[]> min;
        std::unique_ptr<double[]> max;
        std::size_t count = 0;
        std::size_t capacity = 0;
    };

    void setShape(std::size_t count, double dx, double x0); // sizes the levels
    template <bool copy, bool stream>
    void buildFirstLevel(const double *values, double *dst);
    void buildFirstLevelOfBytes();
    // Extremes of the samples [first, last) themselves.
    void scanSamples(std::size_t first, std::size_t last, double &mn, double &mx) const;
    void buildUpperLevels();
    void prefetch(std::size_t i, std::size_t step) const;
    static std::size_t snap(std::size_t i, std::size_t step);

    std::shared_ptr<const double[]> data; // the samples: `own` or a share
    std::shared_ptr<const std::uint8_t[]> bytes; // or byte samples (then data is null)
    std::shared_ptr<double[]> own;        // the copy made by assign(), reused by the next one
    std::size_t capacity = 0;             // of `own`
    std::size_t count = 0;
    double dx = 1.0;
    double x0 = 0.0;
    std::vector<Level> levels; // levels[0] is the level of blocks of 16 samples
};
