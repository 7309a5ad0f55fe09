/*
 * Keeps cosine-sum windows as coefficient tables and evaluates them. byType() selects an entry by
 * index, and fillHalf() sums a0 - a1 cos x + a2 cos 2x - ... at x = 2 pi i / n. The window is
 * periodic and symmetric, w[n - i] = w[i], so the samples up to n / 2 determine the rest.
 */
#include "CosineWindow.h"

#include "nmath.h"

#include <array>
#include <cmath>
#include <numbers>

namespace nmath_detail {

namespace {

// Magnitudes only, as fillHalf() alternates the signs. Each set adds up to about 1, the window's
// value at x = pi, where all terms are positive.
constexpr std::array<double, 1> rectangular{1.0};
constexpr std::array<double, 2> hann{0.5, 0.5};
constexpr std::array<double, 2> hamming{0.54, 0.46};
constexpr std::array<double, 3> blackman{0.42, 0.5, 0.08};
constexpr std::array<double, 4> blackmanHarris4{0.35875, 0.48829, 0.14128, 0.01168};
constexpr std::array<double, 5> flatTop{0.21557895, 0.41663158, 0.277263158, 0.083578947,
                                        0.006947368};
constexpr std::array<double, 4> nuttall4{0.3635819, 0.4891775, 0.1365995, 0.0106411};
// 7-term Blackman-Harris: highest sidelobe about -180 dB, below the noise of any real ADC.
constexpr std::array<double, 7> blackmanHarris7{0.27105140069342, 0.43329793923448,
                                                0.21812299954311, 0.06592544638803,
                                                0.01081174209837, 0.00077658482522,
                                                0.00001388721735};

// The order must follow the values of the type constants, since byType() indexes by type without
// comparing the stored one.
const std::array<CosineWindow, 8> windows{{
    {NMATH_WINDOW_RECTANGULAR, rectangular},
    {NMATH_WINDOW_HANN, hann},
    {NMATH_WINDOW_HAMMING, hamming},
    {NMATH_WINDOW_BLACKMAN, blackman},
    {NMATH_WINDOW_BLACKMAN_HARRIS_4, blackmanHarris4},
    {NMATH_WINDOW_FLAT_TOP, flatTop},
    {NMATH_WINDOW_NUTTALL_4, nuttall4},
    {NMATH_WINDOW_BLACKMAN_HARRIS_7, blackmanHarris7},
}};

} // namespace

const CosineWindow *CosineWindow::byType(int type)
{
    if (type < 0 || type >= static_cast<int>(windows.size()))
        return nullptr;
    return &windows[static_cast<std::size_t>(type)];
}

void CosineWindow::fillHalf(double *out, int n) const
{
    // out receives n / 2 + 1 values, 5 for n = 8 and also for n = 9; n must be positive.
    const int half = n / 2;
    const double step = 2.0 * std::numbers::pi / n;
    for (int i = 0; i <= half; ++i) {
        // One cosine per sample; the higher harmonics by the Chebyshev recurrence
        // cos(k x) = 2 cos x cos((k - 1) x) - cos((k - 2) x).
        const double c1 = std::cos(step * i);
        double prev = 1.0;
        double cur = c1;
        // Hann with n = 8: i = 2 has c1 = 0 and gives 0.5, i = 4 has c1 = -1 and gives 0.5 + 0.5 =
        // 1.
        double w = coefficients[0];
        double sign = -1.0;
        for (std::size_t k = 1; k < coefficients.size(); ++k) {
            w += sign * coefficients[k] * cur;
            const double next = 2.0 * c1 * cur - prev;
            prev = cur;
            cur = next;
            sign = -sign;
        }
        out[i] = w;
    }
}

} // namespace nmath_detail
