// Graph widget figures, next to plain QCustomPlot measured in the same run:
//  - redraw after a zoom with the data unchanged: NQGraphWgt::graphUpdate against QCustomPlot::replot
//    holding every point (16 plots, 1600 px wide);
//  - plotData of all 16 plots against a plain memory copy of the same values and against
//    QCustomPlot's setData;
//  - memory per stored sample.
// bench_graph [--max N] [--ref-max N]: largest samples per plot for ours / for the reference
// (default 16000000 both).
#include "NQGraphWgt.h"
#include "NQPlotData.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Shared by our widget and the reference, so both draw the same number of plots at the same size.
// Per-sample figures divide by n * plots, so changing plots here keeps them consistent.
constexpr int plots = 16;
constexpr int width = 1600;
constexpr int height = 600;

// The seed is fixed, so each run draws identical data and results can be compared between runs.
// Values stay within about -1.2 to 1.2, which is why a y range of -1.5 to 1.5 shows every point.
std::vector<double> signal(std::size_t n)
{
    // A sine of 20 periods with uniform noise: dense columns are tall envelopes.
    std::vector<double> v(n);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-0.2, 0.2);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::sin(2 * std::numbers::pi * 20.0 * double(i) / double(n)) + noise(rng);
    return v;
}

// Takes its argument by value because sorting reorders it. The list must not be empty, and the
// callers use odd counts (3, 9, 11, 21), so the element at size / 2 is the true middle: index 10
// of 21.
double median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Resident memory of this process, from the second field of statm, which counts pages; the factor
// assumes 4096-byte pages. Returns 0 if the file can't be opened or has too few fields.
long rssBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4096 : 0;
}

// Alternate between two zoomed ranges so that every redraw really changes the view.
std::pair<double, double> zoomRange(std::size_t n, int k)
{
    // Keys run from 0 to n - 1. For n = 10000, last is 9999, so odd k shows 999.9 to 8999.1 and
    // even k shows 1499.85 to 8499.15.
    const double last = double(n - 1);
    return k % 2 ? std::pair{0.1 * last, 0.9 * last} : std::pair{0.15 * last, 0.85 * last};
}

// Measures three things on one widget: resident growth while the plots are first filled, the cost
// of a second fill of equal size, and the median redraw in ms. The order matters, since only the
// first fill has to obtain storage and only the second is reported as plotData time.
double oursRedraw(std::size_t n, const std::vector<double> &v, int reps, double &plotDataNs, double &bytesPerSample)
{
    NQGraphWgt g(QStringLiteral("Bench"));
    g.resize(width, height);
    g.show();
    QCoreApplication::processEvents();
    // Baseline taken after the window's pending events are handled, so that set-up is not charged
    // to the samples. The input vector v already exists and is not counted either.
    const long rss0 = rssBytes();
    QElapsedTimer t;
    t.start();
    for (int p = 0; p < plots; ++p)
        g.plotData(p, v.data(), int(n), 1.0, 0.0);
    const double first = double(t.nsecsElapsed());
    bytesPerSample = double(rssBytes() - rss0) / double(n * plots);
    t.restart();
    for (int p = 0; p < plots; ++p)
        g.plotData(p, v.data(), int(n), 1.0, 0.0); // the same size again: storage reused
    plotDataNs = double(t.nsecsElapsed()) / double(n * plots);
    Q_UNUSED(first);
    // An untimed update with the new data, so that the first timed round below starts from a graph
    // that has already been updated once.
    g.graphUpdate();
    std::vector<double> times;
    for (int k = 0; k < reps; ++k) {
        const auto [lo, hi] = zoomRange(n, k);
        // The clock covers the scale change as well as the update, matching the reference, which
        // times setRange together with replot.
        t.restart();
        g.setXScale(lo, hi);
        g.graphUpdate();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

// Zoomed in until every plot is drawn as its raw points (thin antialiased curves): the redraw
// that dense envelopes are compared with.
double oursRawRedraw(int reps)
{
    const std::vector<double> v = signal(100'000);
    NQGraphWgt g(QStringLiteral("BenchRaw"));
    g.resize(width, height);
    g.show();
    QCoreApplication::processEvents();
    for (int p = 0; p < plots; ++p)
        g.plotData(p, v.data(), int(v.size()), 1.0, 0.0);
    // Fixes the y range to hold the whole signal, so the rounds differ only in x.
    g.setYScale(-1.5, 1.5);
    std::vector<double> times;
    QElapsedTimer t;
    for (int k = 0; k < reps; ++k) {
        // start() also restarts a running timer, so each round is timed alone. The 10-sample shift
        // between even and odd rounds changes the view while keeping its width at 2000 points, or
        // 1.25 per pixel.
        t.start();
        g.setXScale(20'000.0 + 10.0 * (k % 2), 22'000.0 + 10.0 * (k % 2)); // 2000 points on 1600 px
        g.graphUpdate();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

// The same zoom sequence on a plain QCustomPlot. Each graph holds its own key and value pairs, 16
// bytes per point, so 16 plots of 16000000 points need about 4 GB; --ref-max limits this.
double referenceRedraw(std::size_t n, const std::vector<double> &v, int reps, double &setDataNs)
{
    QCustomPlot plot;
    plot.resize(width, height);
    plot.show();
    QCoreApplication::processEvents();
    const auto count = static_cast<qsizetype>(n);
    QVector<double> keys(count), values(count);
    for (std::size_t i = 0; i < n; ++i) {
        keys[qsizetype(i)] = double(i);
        values[qsizetype(i)] = v[i];
    }
    // Spreads the hues: the last plot gets 15 * 22 = 330, still below the limit of 359.
    for (int p = 0; p < plots; ++p)
        plot.addGraph()->setPen(QPen(QColor::fromHsv(p * 22, 200, 200)));
    QElapsedTimer t;
    t.start();
    // The last argument tells QCustomPlot that the keys are already sorted, which holds because
    // they are built as 0, 1, 2 and so on. Without it the figure would include a sort.
    for (int p = 0; p < plots; ++p)
        plot.graph(p)->setData(keys, values, true);
    setDataNs = double(t.nsecsElapsed()) / double(n * plots);
    plot.yAxis->setRange(-1.5, 1.5);
    plot.replot(QCustomPlot::rpQueuedRefresh);
    std::vector<double> times;
    for (int k = 0; k < reps; ++k) {
        const auto [lo, hi] = zoomRange(n, k);
        t.restart();
        plot.xAxis->setRange(lo, hi);
        // rpQueuedRefresh draws into the plot's buffer at once and only queues the repaint of the
        // widget, so the time covers the drawing itself.
        plot.replot(QCustomPlot::rpQueuedRefresh);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

double memcpyNs(std::size_t n, const std::vector<double> &v)
{
    std::vector<std::unique_ptr<double[]>> dst;
    for (int p = 0; p < plots; ++p) {
        // The memory starts uninitialised, so its pages are first touched by the copy that
        // follows. Otherwise the timed pass would also measure page faults.
        dst.push_back(std::make_unique_for_overwrite<double[]>(n));
        std::memcpy(dst.back().get(), v.data(), n * sizeof(double)); // touch the pages first
    }
    QElapsedTimer t;
    t.start();
    for (int p = 0; p < plots; ++p)
        std::memcpy(dst[std::size_t(p)].get(), v.data(), n * sizeof(double));
    const double ns = double(t.nsecsElapsed()) / double(n * plots);
    // Reads a copied value through a volatile, so that the result of the copying is used.
    volatile double sink = dst[0][n / 2];
    Q_UNUSED(sink);
    return ns;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::size_t maxOurs = 16'000'000, maxRef = 16'000'000;
    const QStringList args = app.arguments();
    // Stops one short of the end because each option needs a following value; a trailing --max is
    // ignored. Text that is not a number converts to 0, which excludes every size.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--max"))
            maxOurs = args[i + 1].toULongLong();
        if (args[i] == QLatin1String("--ref-max"))
            maxRef = args[i + 1].toULongLong();
    }
    // Must stay ascending: the loop breaks at the first size above --max, and the AtMax values are
    // simply those of the last size run. With --max 5000000 that is 4000000.
    const std::size_t sizes[] = {10'000, 100'000, 1'000'000, 4'000'000, 16'000'000};
    std::printf("graph bench: %d plots, %d x %d px, redraw after a zoom (median), times in ms\n", plots, width, height);
    std::printf("%10s %12s %12s %9s %14s %14s %14s %12s\n", "samples", "ours_ms", "qcp_ms", "speedup",
                "plotData_ns", "memcpy_ns", "qcpSetData_ns", "bytes/sample");
    double oursAt1e4 = 0, oursAtMax = 0, speedupAtMax = 0, plotDataRatioAtMax = 0, setDataRatioAtMax = 0;
    double bytesAtMax = 0;
    std::size_t largest = 0, largestWithReference = 0;
    for (std::size_t n : sizes) {
        if (n > maxOurs)
            break;
        const std::vector<double> v = signal(n);
        const double copy = memcpyNs(n, v);
        double pd = 0, bytes = 0;
        // Fewer rounds for the large sizes, where each one takes longer, but still an odd number
        // for the median.
        const int reps = n >= 4'000'000 ? 9 : 21;
        const double ours = oursRedraw(n, v, reps, pd, bytes);
        // Sizes beyond --ref-max keep NAN, so their reference columns and speedup print as nan
        // rather than as a misleading zero.
        double ref = NAN, setData = NAN;
        if (n <= maxRef)
            ref = referenceRedraw(n, v, n >= 4'000'000 ? 3 : 11, setData);
        std::printf("%10zu %12.2f %12.2f %9.1f %14.3f %14.3f %14.3f %12.2f\n", n, ours, ref, ref / ours, pd, copy,
                    setData, bytes);
        std::fflush(stdout);
        // Denominator of the scaling ratio printed at the end, so 10000 has to remain among the
        // sizes.
        if (n == 10'000)
            oursAt1e4 = ours;
        oursAtMax = ours;
        plotDataRatioAtMax = pd / copy;
        bytesAtMax = bytes;
        largest = n;
        // Kept apart from the values above because the reference may stop at a smaller size; the
        // summary then names that size for its two ratios.
        if (n <= maxRef) {
            speedupAtMax = ref / ours;
            setDataRatioAtMax = setData / pd;
            largestWithReference = n;
        }
    }
    std::printf("redraw of thin curves (raw points, %d plots of 2000 points): %.2f ms\n", plots, oursRawRedraw(21));
    NQPlotData one;
    const std::vector<double> v = signal(1 << 20);
    // A second memory figure, taken from the data object's own count for 1048576 samples instead
    // of from resident memory.
    one.assign(v.data(), v.size(), 1.0, 0.0);
    std::printf("stored bytes per sample (samples + pyramid, counted): %.3f\n",
                double(one.memoryBytes()) / double(v.size()));
    // The goals are only printed for the reader; missing one does not change the exit code.
    std::printf("redraw at %zu / redraw at 10000: %.2f (goal <= 5)\n", largest, oursAtMax / oursAt1e4);
    std::printf("redraw speedup over QCustomPlot at %zu: %.1f (goal >= 20 at 16000000)\n", largestWithReference,
                speedupAtMax);
    std::printf("plotData / memcpy at %zu: %.2f (goal <= 2)\n", largest, plotDataRatioAtMax);
    std::printf("QCustomPlot setData / plotData at %zu: %.2f (goal > 1)\n", largestWithReference, setDataRatioAtMax);
    std::printf("resident bytes per sample at %zu: %.2f (goal <= 10)\n", largest, bytesAtMax);
    return 0;
}
