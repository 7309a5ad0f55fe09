#pragma once

#include <span>

namespace nmath_detail {

// A cosine-sum window in periodic form: w[i] = sum_k (-1)^k a_k cos(2 pi k i / n).
class CosineWindow
{
public:
    // The window of an NMATH_WINDOW_* type, or null for an unknown type.
    static const CosineWindow *byType(int type);

    int type() const { return windowType; }
    // Main-lobe half width in bins: a K-term cosine sum has its first null at K bins.
    int mainLobeBins() const { return static_cast<int>(coefficients.size()); }
    std::span<const double> coeffs() const { return coefficients; }

    // Writes w[0] .. w[n / 2] (the rest mirrors: w[i] = w[n - i]).
    void fillHalf(double *out, int n) const;

    CosineWindow(int type, std::span<const double> a) : windowType(type), coefficients(a) {}

private:
    int windowType;
    std::span<const double> coefficients;
};

} // namespace nmath_detail
