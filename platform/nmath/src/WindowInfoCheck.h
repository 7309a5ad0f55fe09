#pragma once

#include "CosineWindow.h"
#include "nmath.h"

#include <cmath>

namespace nmath_detail {

// NMATH_OK if info was filled by nmath_scaled_window for the signal whose spectrum has npts points.
inline int checkWindowInfo(const nmath_window_info &info, int npts)
{
    const CosineWindow *window = CosineWindow::byType(info.type);
    if (info.magic != NMATH_WINDOW_INFO_MAGIC || !window || info.n < 1 ||
        info.main_lobe_bins != window->mainLobeBins() || !(info.enbw_bins >= 1.0) ||
        !std::isfinite(info.enbw_bins))
        return NMATH_ERR_WINDOW_INFO;
    if (npts != info.n / 2 + 1)
        return NMATH_ERR_WINDOW_INFO;
    return NMATH_OK;
}

} // namespace nmath_detail
