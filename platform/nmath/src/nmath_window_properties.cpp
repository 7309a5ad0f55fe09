#include "nmath.h"

#include "CosineWindow.h"

#include <array>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>
#include <vector>

using nmath_detail::CosineWindow;

namespace {

// Length of the window whose response stands for every large n.
constexpr int windowLength = 1024;
// The highest sidelobe is looked for up to this many bins from the centre, on a grid this fine.
constexpr int sidelobeBins = 100;
constexpr int gridPerBin = 32;

// Magnitude of the window's transform at delta bins (continuous): a direct sum, exact to rounding.
double response(const std::vector<double> &w, double delta)
{
    const double step = -2.0 * std::numbers::pi * delta / static_cast<double>(w.size());
    std::complex<double> sum = 0.0;
    const std::complex<double> rot = std::polar(1.0, step);
    std::complex<double> phasor = 1.0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (i % 64 == 0) // renormalise the recurrence against drift
            phasor = std::polar(1.0, step * static_cast<double>(i));
        sum += w[i] * phasor;
        phasor *= rot;
    }
    return std::abs(sum);
}

nmath_window_props compute(const CosineWindow &window)
{
    const int m = windowLength;
    std::vector<double> half(static_cast<std::size_t>(m / 2 + 1));
    window.fillHalf(half.data(), m);
    std::vector<double> w(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i)
        w[static_cast<std::size_t>(i)] = half[static_cast<std::size_t>(std::min(i, m - i))];

    nmath_window_props p{};
    p.type = window.type();
    p.main_lobe_bins = window.mainLobeBins();
    const auto a = window.coeffs();
    double sumSq = a[0] * a[0];
    for (std::size_t k = 1; k < a.size(); ++k)
        sumSq += a[k] * a[k] / 2.0;
    p.coherent_gain = a[0];
    p.enbw_bins = sumSq / (a[0] * a[0]);

    const double peak = response(w, 0.0);
    p.scallop_loss_db = -20.0 * std::log10(response(w, 0.5) / peak);

    // Highest sidelobe: the largest response beyond the first null, refined by a parabola through
    // the grid's maximum and its neighbours (in dB).
    const int lobe = p.main_lobe_bins;
    int best = 0;
    double bestValue = 0.0;
    std::vector<double> grid;
    for (int g = 0; g <= (sidelobeBins - lobe) * gridPerBin; ++g) {
        const double v = response(w, lobe + static_cast<double>(g) / gridPerBin);
        grid.push_back(v);
        if (v > bestValue) {
            bestValue = v;
            best = g;
        }
    }
    double sidelobeDb = 20.0 * std::log10(bestValue / peak);
    if (best > 0 && best + 1 < static_cast<int>(grid.size())) {
        const double y0 = 20.0 * std::log10(grid[static_cast<std::size_t>(best - 1)]);
        const double y1 = 20.0 * std::log10(grid[static_cast<std::size_t>(best)]);
        const double y2 = 20.0 * std::log10(grid[static_cast<std::size_t>(best + 1)]);
        const double den = y0 - 2.0 * y1 + y2;
        if (den < 0.0)
            sidelobeDb += -(y2 - y0) * (y2 - y0) / (8.0 * den);
    }
    p.highest_sidelobe_db = sidelobeDb;

    // A tone half a bin above bin 0: bin j lies j - 0.5 bins from it; the figures' region of the
    // tone is bins -lobe .. lobe around its rounded centre (bin 0 here, or bin 1: the same by
    // symmetry).
    double total = 0.0, outside = 0.0, largest = 0.0;
    for (int j = -m / 2; j < m / 2; ++j) {
        const double r = response(w, j - 0.5);
        const double power = r * r;
        total += power;
        if (j < -lobe || j > lobe) {
            outside += power;
            largest = std::max(largest, power);
        }
    }
    p.leakage_dbc = 10.0 * std::log10(outside / total);
    p.peak_leakage_dbc = 10.0 * std::log10(largest / total);
    return p;
}

const std::array<nmath_window_props, 8> &table()
{
    static const std::array<nmath_window_props, 8> properties = [] {
        std::array<nmath_window_props, 8> t{};
        for (int type = 0; type < 8; ++type)
            t[static_cast<std::size_t>(type)] = compute(*CosineWindow::byType(type));
        return t;
    }();
    return properties;
}

} // namespace

extern "C" int nmath_window_properties(int type, nmath_window_props *props)
{
    if (!props)
        return NMATH_ERR_NULL_POINTER;
    if (!CosineWindow::byType(type))
        return NMATH_ERR_WINDOW_TYPE;
    try {
        *props = table()[static_cast<std::size_t>(type)];
    } catch (const std::bad_alloc &) {
        return NMATH_ERR_NO_MEMORY;
    }
    return NMATH_OK;
}

extern "C" int nmath_window_fit(int type, int figure, double level_dbc, int coherent, int *fit)
{
    if (!fit)
        return NMATH_ERR_NULL_POINTER;
    *fit = 0;
    nmath_window_props p{};
    if (const int rc = nmath_window_properties(type, &p); rc != NMATH_OK)
        return rc;
    if (figure < 0 || figure >= NMATH_FIGURE_COUNT || !std::isfinite(level_dbc))
        return NMATH_ERR_ARGUMENT;
    // Margin of the leakage below the level a figure resolves: 15 dB keep the error under 0.14 dB.
    constexpr double margin = 15.0;
    constexpr double levelLeakage = -30.0;
    if (coherent) {
        *fit = 1;
        return NMATH_OK;
    }
    switch (figure) {
    case NMATH_FIGURE_LEVEL:
    case NMATH_FIGURE_FREQ:
        *fit = p.leakage_dbc <= levelLeakage;
        break;
    case NMATH_FIGURE_SFDR:
        *fit = p.peak_leakage_dbc <= level_dbc - margin;
        break;
    default:
        *fit = p.leakage_dbc <= level_dbc - margin;
        break;
    }
    return NMATH_OK;
}
