// Benchmark of the frame analysis: the time of one channel's whole analysis (DC/AC, window,
// spectrum, peak, figures, dB conversion) next to the time of the bare FFTW transform of the same
// size, and next to the same pipeline written with numpy, all measured in this run.
// Prints one line per size; "ratio" = analysis / FFT, "vs numpy" = numpy / analysis; "fused" is
// the same chain as one nmath_analyse_channel call, "in-place" as one nmath_analyse_channel_inplace
// call. The FFT anchor is the faster of FFTW's out-of-place and in-place transform. Then: the frame sizes planned with
// FFTW_MEASURE (prime against power of ten, against FFTW's measured transform alone), and the cost
// of averaging and holds against the analysis of the same frame.
#include "NQFrameArray.h"
#include "SpectrumAverager.h"
#include "nmath.h"
#ifdef KVZ_BENCH_ANALYSIS
#include "SignalProcessing.h"
#endif

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<double> testSignal(int n)
{
    std::mt19937_64 rng(1);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    const double cycles = n * 0.1234567;
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] =
            std::nearbyint(12000.0 * std::sin(2.0 * std::numbers::pi * cycles * i / n + 0.3) + noise(rng));
    return x;
}

int repetitions(int n) { return std::clamp(static_cast<int>(2e7 / n), 3, 200); }

template <typename F>
double medianSeconds(int reps, F f)
{
    f(); // warm-up: plans, window tables and page faults of the first call
    std::vector<double> t;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = Clock::now();
        f();
        t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// One channel, as the analysis thread does it.
double analysisSeconds(const std::vector<double> &x, double &snrOut)
{
    const int n = static_cast<int>(x.size());
#ifdef KVZ_BENCH_ANALYSIS
    NQFrameArray data(n);
    std::copy(x.begin(), x.end(), data.get());
    return medianSeconds(repetitions(n), [&] {
        NQChFrameParams ch;
        ch.size = n;
        ch.data = data;
        ch.dt = 1e-7; // 10 MHz, ADC codes
        SignalProcessing::analyseChannel(&ch);
        snrOut = ch.snr;
    });
#else
    return medianSeconds(repetitions(n), [&] {
        std::vector<double> work(x.size()), amp(x.size() / 2 + 1);
        nmath_window_info info;
        double dc, ac, df, freq, thd, sinad, sfdr, enob;
        nmath_acdc_estimation(x.data(), n, &dc, &ac);
        nmath_scaled_window(x.data(), n, NMATH_WINDOW_BLACKMAN_HARRIS_7, 0, &info, work.data());
        nmath_amp_pha_spectrum(work.data(), n, 1e-7, 0, amp.data(), nullptr, &df);
        nmath_find_peak_freq_spectrum(amp.data(), n / 2 + 1, df, 0.0, info, &freq, nullptr);
        nmath_calc_spectrum_params(amp.data(), n / 2 + 1, df, freq, 7, info, &snrOut, &thd, &sinad, &sfdr, &enob);
        for (double &a : amp)
            a = 20.0 * std::log10(a / (13000.0 / std::numbers::sqrt2));
    });
#endif
}

// The same chain in one call of the library (passes after the transform fused).
double fusedSeconds(const std::vector<double> &x, double &snrOut)
{
    const int n = static_cast<int>(x.size());
    std::vector<double> work(x.size()), spectrum(x.size() / 2 + 1);
    return medianSeconds(repetitions(n), [&] {
        nmath_channel_result r;
        nmath_analyse_channel(x.data(), n, 1e-7, NMATH_WINDOW_BLACKMAN_HARRIS_7, 7, 13000.0 / std::numbers::sqrt2,
                              work.data(), spectrum.data(), &r);
        snrOut = r.snr;
    });
}

// The same chain by the in-place call, in a scratch array of 2 (n / 2 + 1) doubles (the
// amplitudes left over it, as the analysis takes them).
double inPlaceSeconds(const std::vector<double> &x, double &snrOut)
{
    const int n = static_cast<int>(x.size());
    std::vector<double> work(static_cast<std::size_t>(nmath_inplace_work_size(n))), spectrum(x.size() / 2 + 1);
    return medianSeconds(repetitions(n), [&] {
        nmath_channel_result r;
        nmath_analyse_channel_inplace(x.data(), n, 1e-7, NMATH_WINDOW_BLACKMAN_HARRIS_7, 7,
                                      13000.0 / std::numbers::sqrt2, work.data(),
                                      static_cast<long>(work.size()), spectrum.data(), nullptr, &r);
        snrOut = r.snr;
    });
}

// The bare transform, FFTW's plan of the given rigour executed on the same data: out of place
// (input preserved) and in place (the samples copied into the array first, as a transform that
// destroys its input needs them afresh each time: the copy is timed with it).
struct FftTimes
{
    double outOfPlace = 0, inPlace = 0;
    double best() const { return std::min(outOfPlace, inPlace); }
};

FftTimes fftSeconds(const std::vector<double> &x, unsigned rigour = FFTW_ESTIMATE)
{
    const int n = static_cast<int>(x.size());
    FftTimes t;
    double *in = fftw_alloc_real(x.size());
    fftw_complex *out = fftw_alloc_complex(x.size() / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, rigour | FFTW_PRESERVE_INPUT);
    std::copy(x.begin(), x.end(), in);
    t.outOfPlace = medianSeconds(repetitions(n), [&] { fftw_execute(plan); });
    fftw_destroy_plan(plan);
    double *inout = reinterpret_cast<double *>(out);
    plan = fftw_plan_dft_r2c_1d(n, inout, out, rigour);
    t.inPlace = medianSeconds(repetitions(n), [&] {
        std::copy(x.begin(), x.end(), inout);
        fftw_execute(plan);
    });
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return t;
}

// Planning on every call, as a library without a plan cache would do.
double uncachedSeconds(const std::vector<double> &x)
{
    const int n = static_cast<int>(x.size());
    double *in = fftw_alloc_real(x.size());
    fftw_complex *out = fftw_alloc_complex(x.size() / 2 + 1);
    std::copy(x.begin(), x.end(), in);
    const double t = medianSeconds(std::min(repetitions(n), 20), [&] {
        fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
    });
    fftw_free(in);
    fftw_free(out);
    return t;
}

std::map<int, double> numpyTimes(const std::vector<int> &sizes)
{
    std::map<int, double> times;
    std::string cmd = "/usr/bin/python3 " KVZ_NUMPY_REFERENCE;
    for (int n : sizes)
        cmd += " " + std::to_string(n);
    cmd += " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return times;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        int n = 0;
        double t = 0;
        if (std::sscanf(line, "%d %lf", &n, &t) == 2)
            times[n] = t;
    }
    pclose(p);
    return times;
}


// The cost of averaging and holds against the analysis of the same frames, n = 10^5, linear over
// 16 frames (the ring full, as in steady state) with both holds. Three paths: the analysis alone;
// the averager alone (its call on the RMS amplitudes of a frame just analysed, which is untimed);
// and the analysis as the program runs it with averaging, the three power curves taken by the
// record as shares of the averager's arrays. Every call gets a frame of its own (the same tone, the
// noise drawn afresh), so that the holds keep changing as they do on a live signal; each path keeps
// its last record until the next call, as the screen keeps the frame it shows (so the averager
// writes beside a held array, as in the program). A fourth line, the memory floor of the
// averager's loop (below), tells how much of the averager's time its bytes alone take.
//
// Measured interleaved, so that load that comes and goes moves a figure and its anchor alike: in
// each round every path runs a short block of calls; the first call of a block lets the caches
// settle to that path's own steady state and is not timed, the block's figure is the median of the
// others. The printed times are medians over the rounds, the shares medians of the per-round
// ratios.
struct AveragingCost
{
    double analysis = 0, averager = 0, averaged = 0, floor = 0; // s per call
    double averagerShare = 0, averagedExtra = 0; // averager / analysis, averaged / analysis - 1
    double floorShare = 0;                       // memory floor of the averager's loop / analysis
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Frames of the test tone with fresh noise: the noise of each is read from a long pool at an offset
// of its own.
class FreshFrames
{
public:
    explicit FreshFrames(int n) : tone(static_cast<std::size_t>(n)), pool(std::size_t{1} << 21)
    {
        const double cycles = n * 0.1234567;
        for (int i = 0; i < n; ++i)
            tone[static_cast<std::size_t>(i)] = 12000.0 * std::sin(2.0 * std::numbers::pi * cycles * i / n + 0.3);
        std::normal_distribution<double> noise(0.0, 2.0);
        for (double &v : pool)
            v = noise(rng);
    }
    void next(double *x)
    {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, pool.size() - tone.size())(rng);
        for (std::size_t i = 0; i < tone.size(); ++i)
            x[i] = std::nearbyint(tone[i] + pool[at + i]);
    }

private:
    std::mt19937_64 rng{7};
    std::vector<double> tone, pool;
};

// The median time of calls of f, each on a new frame (not timed); the first call is not timed.
template <typename G, typename F>
double blockSeconds(int calls, G &&newFrame, F &&f)
{
    newFrame();
    f(); // settles the caches to this path
    std::vector<double> t;
    for (int i = 0; i < calls; ++i) {
        newFrame();
        const auto t0 = Clock::now();
        f();
        t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return median(std::move(t));
}

// The memory floor of the averager's loop: the same loads and stores over arrays of the same sizes
// (the frame's amplitudes, a ring of the average's frames, the sum and its carry read and written; the mean and the
// two holds written beside the arrays a record holds and read from them), with the arithmetic cut
// to one operation per stream. No averaging can move fewer bytes per frame; what the averager costs
// above this is its arithmetic.
class AveragingFloor
{
public:
    AveragingFloor(int n, int frames)
        : m(static_cast<std::size_t>(n) / 2 + 1), ringSlots(static_cast<std::size_t>(frames)),
          ring(filled(ringSlots * m)), sum(filled(m)), carry(filled(m))
    {
        for (auto &a : curves)
            a = filled(m);
    }
    void run(const double *v)
    {
        double *slot = ring.get() + next * m;
        next = (next + 1) % ringSlots;
        // Curves 0..2 and 3..5 take turns: one set is held (and read), the other written.
        const std::size_t w = flip ? 3 : 0, h = flip ? 0 : 3;
        flip = !flip;
        loop(v, slot, sum.get(), carry.get(), curves[w].get(), curves[w + 1].get(), curves[w + 2].get(),
             curves[h + 1].get(), curves[h + 2].get(), m);
    }

private:
    // From the frame pool, as the averager's curves: page-aligned, so no vector load straddles two
    // cache lines.
    static NQFrameArray filled(std::size_t count)
    {
        NQFrameArray a(static_cast<qsizetype>(count));
        if (a.isNull()) {
            std::fprintf(stderr, "bench_nmath: out of memory\n");
            std::exit(1);
        }
        std::fill_n(a.get(), count, 1.0);
        return a;
    }

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
    __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
    static void loop(const double *v, double *slot, double *s, double *c, double *out, double *hi, double *lo,
                     const double *hiPrev, const double *loPrev, std::size_t m)
    {
#pragma omp simd
        for (std::size_t k = 0; k < m; ++k) {
            const double p = v[k] * v[k];
            const double old = slot[k];
            slot[k] = p;
            const double t = s[k] + p;
            s[k] = t;
            c[k] = c[k] + old;
            out[k] = t;
            hi[k] = hiPrev[k] > p ? hiPrev[k] : p;
            lo[k] = loPrev[k] < p ? loPrev[k] : p;
        }
    }

    std::size_t m, ringSlots;
    NQFrameArray ring, sum, carry;
    NQFrameArray curves[6];
    std::size_t next = 0;
    bool flip = false;
};

// Frames of the linear average the cost is measured with.
constexpr int AveragedFrames = 16;

AveragingCost averagingCost(int n, int rounds)
{
    constexpr int BlockCalls = 3;
    FreshFrames frames(n);
    std::vector<double> x(static_cast<std::size_t>(n));
    auto newFrame = [&] { frames.next(x.data()); };

    // The averager alone, on the RMS amplitudes of the frame, found untimed.
    std::vector<double> work(x.size()), amp(x.size() / 2 + 1), spectrum(x.size() / 2 + 1);
    auto amplitudes = [&] {
        newFrame();
        nmath_channel_result r;
        nmath_analyse_channel_amp(x.data(), n, 1e-7, NMATH_WINDOW_BLACKMAN_HARRIS_7, 7, 13000.0 / std::numbers::sqrt2,
                                  work.data(), spectrum.data(), amp.data(), &r);
    };
    SpectrumAverager alone;
    alone.setMode(AveragingMode::Linear);
    alone.setLength(AveragedFrames);
    const SpectrumKey key{n, 1e7, NMATH_WINDOW_BLACKMAN_HARRIS_7};
    NQFrameArray heldAverage, heldPeak, heldMin;
    auto averagerOnce = [&] {
        alone.addAmplitudes(amp, key);
        heldAverage = alone.averageArray();
        heldPeak = alone.peakHoldArray();
        heldMin = alone.minHoldArray();
    };

#ifdef KVZ_BENCH_ANALYSIS
    NQFrameArray data(n);
    auto newData = [&] {
        newFrame();
        std::copy(x.begin(), x.end(), data.get());
    };
    ChannelAveraging averaging;
    AveragingConfig c;
    c.mode = AveragingMode::Linear;
    c.length = AveragedFrames;
    c.peakHold = true;
    c.minHold = true;
    averaging.setConfig(c);
    NQChFrameParams shownPlain, shownAveraged;
    auto analyse = [&](NQChFrameParams &shown, ChannelAveraging *a) {
        NQChFrameParams ch;
        ch.size = n;
        ch.data = data;
        ch.dt = 1e-7; // 10 MHz, ADC codes
        SignalProcessing::analyseChannel(&ch, a);
        shown = std::move(ch);
    };
    auto plainOnce = [&] { analyse(shownPlain, nullptr); };
    auto averagedOnce = [&] { analyse(shownAveraged, &averaging); };
#else
    auto newData = newFrame;
    auto plainOnce = [&] {
        nmath_channel_result r;
        nmath_analyse_channel(x.data(), n, 1e-7, NMATH_WINDOW_BLACKMAN_HARRIS_7, 7, 13000.0 / std::numbers::sqrt2,
                              work.data(), spectrum.data(), &r);
    };
    auto averagedOnce = [&] {
        nmath_channel_result r;
        nmath_analyse_channel_amp(x.data(), n, 1e-7, NMATH_WINDOW_BLACKMAN_HARRIS_7, 7, 13000.0 / std::numbers::sqrt2,
                                  work.data(), spectrum.data(), amp.data(), &r);
        averagerOnce();
    };
#endif
    for (int i = 0; i < AveragedFrames; ++i) { // plans, page faults, and the rings full
        newData();
        plainOnce();
        amplitudes();
        averagerOnce();
        newData();
        averagedOnce();
    }
    AveragingFloor floorLoop(n, AveragedFrames);
    auto floorOnce = [&] { floorLoop.run(amp.data()); };
    for (int i = 0; i < AveragedFrames; ++i)
        floorOnce();
    std::vector<double> ta, tv, tw, share, extra, tf, floorShare;
    for (int r = 0; r < rounds; ++r) {
        const double a = blockSeconds(BlockCalls, newData, plainOnce);
        const double v = blockSeconds(BlockCalls, amplitudes, averagerOnce);
        const double w = blockSeconds(BlockCalls, newData, averagedOnce);
        const double f = blockSeconds(BlockCalls, amplitudes, floorOnce);
        tf.push_back(f);
        floorShare.push_back(f / a);
        ta.push_back(a);
        tv.push_back(v);
        tw.push_back(w);
        share.push_back(v / a);
        extra.push_back(w / a - 1.0);
    }
    return {median(ta), median(tv), median(tw), median(tf), median(share), median(extra), median(floorShare)};
}

} // namespace

// Prints the averaging lines only (no planning of large sizes).
void printAveraging()
{
    const AveragingCost c = averagingCost(100000, 200);
    std::printf("\naveraging (linear, %d frames) + peak and minimum hold, n = 100000: %.3f ms, %.1f %% of the "
                "analysis (%.3f ms)\n", AveragedFrames, c.averager * 1e3, 100.0 * c.averagerShare, c.analysis * 1e3);
    std::printf("memory floor of the averager's loop (its loads and stores, one operation each): %.3f ms, "
                "%.1f %% of the analysis\n", c.floor * 1e3, 100.0 * c.floorShare);
#ifdef KVZ_BENCH_ANALYSIS
    std::printf("analysis with averaging and both holds, the three curves shared with the record: %.3f ms, "
                "%+.1f %% over the analysis alone\n", c.averaged * 1e3, 100.0 * c.averagedExtra);
#endif
}

// Arguments: none for everything; --averaging for the averaging line alone; --sizes N... for the
// first table's lines of those sizes alone.
int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--averaging") {
        printAveraging();
        return 0;
    }
    std::vector<int> sizes{1000, 10000, 100000, 1000000, 999983, 16000000};
    const bool sizesOnly = argc > 2 && std::string(argv[1]) == "--sizes";
    if (sizesOnly) {
        sizes.clear();
        for (int i = 2; i < argc; ++i) {
            const int n = std::atoi(argv[i]);
            if (n < 1) {
                std::fprintf(stderr, "bench_nmath: not a size: %s\n", argv[i]);
                return 2;
            }
            sizes.push_back(n);
        }
    }
    const auto numpy = numpyTimes(sizes);
    if (numpy.empty())
        std::printf("numpy reference not available (Debian's python3-numpy)\n");
    // "fft ms" is the faster of FFTW's out-of-place ("oop ms") and in-place ("inpl ms") transform,
    // the anchor of the ratios; "fused" is nmath_analyse_channel, "in-place" the analysis's
    // nmath_analyse_channel_inplace.
    std::printf("%10s %12s %10s %10s %9s %9s %9s %8s %8s %8s %14s %12s %9s %8s\n", "n", "analysis ms", "fused ms",
                "in-pl ms", "oop ms", "inpl ms", "fft ms", "ratio", "fused/fft", "inpl/fft", "plan+fft ms",
                "numpy ms", "vs numpy", "SNR dB");
    std::map<int, double> analysisTimes, fusedTimes, inPlaceTimes;
    for (int n : sizes) {
        const auto x = testSignal(n);
        double snr = 0, fusedSnr = 0, inPlaceSnr = 0;
        const double ta = analysisSeconds(x, snr);
        const double tz = fusedSeconds(x, fusedSnr);
        const double ti = inPlaceSeconds(x, inPlaceSnr);
        const FftTimes ft = fftSeconds(x);
        const double tf = ft.best();
        const double tu = uncachedSeconds(x);
        analysisTimes[n] = ta;
        fusedTimes[n] = tz;
        inPlaceTimes[n] = ti;
        const auto it = numpy.find(n);
        char numpyMs[32] = "-", vsNumpy[32] = "-";
        if (it != numpy.end()) {
            std::snprintf(numpyMs, sizeof numpyMs, "%.3f", it->second * 1e3);
            std::snprintf(vsNumpy, sizeof vsNumpy, "%.2f", it->second / ta);
        }
        std::printf("%10d %12.3f %10.3f %10.3f %9.3f %9.3f %9.3f %8.2f %8.2f %8.2f %14.3f %12s %9s %8.2f\n", n,
                    ta * 1e3, tz * 1e3, ti * 1e3, ft.outOfPlace * 1e3, ft.inPlace * 1e3, tf * 1e3, ta / tf, tz / tf,
                    ti / tf, tu * 1e3, numpyMs, vsNumpy, snr);
        std::fflush(stdout);
    }
    if (sizesOnly)
        return 0;

    // Sizes planned once with FFTW_MEASURE (as the analysis thread does for a size it keeps
    // seeing, or from the wisdom file of an earlier run).
    std::printf("\nplanned with FFTW_MEASURE:\n%10s %8s %12s %10s %10s %9s %9s %9s %8s %8s %8s\n", "n", "plan s",
                "analysis ms", "fused ms", "in-pl ms", "oop ms", "inpl ms", "fft ms", "ratio", "fused/fft",
                "inpl/fft");
    std::map<int, double> measured, measuredFused, measuredInPlace;
    for (int n : {100000, 1000000, 999983}) {
        const auto x = testSignal(n);
        const auto t0 = Clock::now();
        nmath_prepare_fft(n, NMATH_PLAN_MEASURE);
        const double plan = std::chrono::duration<double>(Clock::now() - t0).count();
        double snr = 0;
        const double ta = analysisSeconds(x, snr);
        const double tz = fusedSeconds(x, snr);
        const double ti = inPlaceSeconds(x, snr);
        const FftTimes ft = fftSeconds(x, FFTW_MEASURE);
        const double tf = ft.best();
        measured[n] = ta;
        measuredFused[n] = tz;
        measuredInPlace[n] = ti;
        std::printf("%10d %8.2f %12.3f %10.3f %10.3f %9.3f %9.3f %9.3f %8.2f %8.2f %8.2f\n", n, plan, ta * 1e3,
                    tz * 1e3, ti * 1e3, ft.outOfPlace * 1e3, ft.inPlace * 1e3, tf * 1e3, ta / tf, tz / tf, ti / tf);
        std::fflush(stdout);
    }
    // 999983 = 2 * 499991 + 1 is transformed by Rader's method of the library (see nmath.h);
    // FFTW's own plan of it is the "fft ms" column.
    std::printf("prime 999983 / 10^6: analysis %.2f estimated, %.2f measured plans; fused %.2f estimated, "
                "%.2f measured plans; in place %.2f estimated, %.2f measured plans\n",
                analysisTimes[999983] / analysisTimes[1000000], measured[999983] / measured[1000000],
                fusedTimes[999983] / fusedTimes[1000000], measuredFused[999983] / measuredFused[1000000],
                inPlaceTimes[999983] / inPlaceTimes[1000000], measuredInPlace[999983] / measuredInPlace[1000000]);

    printAveraging();
    return 0;
}
