/*
 * Multiplies a signal by a cosine window and reports the figures that go with that window.
 * nmath_scaled_window checks its arguments, has lookUpWindow fetch the shared half table and fill
 * a local info, then mirrors the table over all n samples. The caller's info is written only after
 * the lookup has succeeded.
 */
#include "nmath.h"

#include "CosineWindow.h"
#include "SimdClones.h"
#include "WindowCache.h"

#include <new>

using nmath_detail::CosineWindow;
using nmath_detail::WindowCache;

namespace {

// out[i] = x[i] * w[min(i, n - i)]: the table holds the first half of an even window.
NMATH_SIMD_CLONES void applyWindow(const double *x, int n, const double *w, double *out)
{
    // For n = 5 half is 2: samples 0..2 take w[0..2], samples 3 and 4 take w[2] and w[1]. The
    // table must therefore hold n / 2 + 1 values.
    const int half = n / 2;
#pragma omp simd
    for (int i = 0; i <= half; ++i)
        out[i] = x[i] * w[i];
#pragma omp simd
    for (int i = half + 1; i < n; ++i)
        out[i] = x[i] * w[n - i];
}

} // namespace

extern "C" int nmath_scaled_window(const double *x, int n, int type, int flags,
                                   nmath_window_info *info, double *out)
{
    if (!x || !info || !out)
        return NMATH_ERR_NULL_POINTER;
    if (n < 1)
        return NMATH_ERR_SIZE;
    // An unknown type with nonzero flags passes here, so that the lookup reports the type error
    // instead.
    if (flags != 0 && CosineWindow::byType(type))
        return NMATH_ERR_ARGUMENT;
    std::shared_ptr<const nmath_detail::WindowTable> table;
    nmath_window_info filled{};
    const int rc = nmath_detail::lookUpWindow(type, n, table, filled);
    if (rc != NMATH_OK)
        return rc;

    applyWindow(x, n, table->half.data(), out);
    *info = filled;
    return NMATH_OK;
}

int nmath_detail::lookUpWindow(int type, int n, std::shared_ptr<const WindowTable> &table,
                               nmath_window_info &info)
{
    if (!CosineWindow::byType(type))
        return NMATH_ERR_WINDOW_TYPE;
    try {
        table = WindowCache::instance().get(type, n);
    } catch (const std::bad_alloc &) {
        return NMATH_ERR_NO_MEMORY;
    }
    if (!table)
        return NMATH_ERR_SIZE; // too few samples for this window to have a positive mean
    nmath_window_info filled{};
    filled.magic = NMATH_WINDOW_INFO_MAGIC;
    filled.type = type;
    filled.n = n;
    filled.main_lobe_bins = table->mainLobeBins;
    filled.coherent_gain = table->coherentGain;
    filled.enbw_bins = table->enbwBins;
    filled.scale = 1.0 / table->coherentGain;
    info = filled;
    return NMATH_OK;
}
