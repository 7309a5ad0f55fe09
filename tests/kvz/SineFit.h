#pragma once
// Least-squares fit of a sine of known frequency plus DC (sine, cosine and DC terms, Cramer's
// rule on the 3x3 normal equations), for the tests of the converted samples.

#include <algorithm>
#include <cmath>
#include <vector>

struct SineFit
{
    double amplitude = 0, dc = 0, maxResidual = 0;
};

// Fit over x[from..to); sample i is at time i / fs.
inline SineFit fitSine(const double *x, int from, int to, double f, double fs)
{
    double m[3][3] = {}, b[3] = {};
    for (int i = from; i < to; ++i) {
        const double w = 2 * M_PI * f * double(i) / fs;
        const double r[3] = {std::sin(w), std::cos(w), 1.0};
        for (int a = 0; a < 3; ++a) {
            b[a] += r[a] * x[i];
            for (int c = 0; c < 3; ++c)
                m[a][c] += r[a] * r[c];
        }
    }
    auto det = [](double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    double s[3];
    for (int k = 0; k < 3; ++k) {
        double t[3][3];
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c)
                t[a][c] = c == k ? b[a] : m[a][c];
        s[k] = det(t) / d;
    }
    SineFit fit;
    fit.amplitude = std::hypot(s[0], s[1]);
    fit.dc = s[2];
    for (int i = from; i < to; ++i) {
        const double w = 2 * M_PI * f * double(i) / fs;
        fit.maxResidual = std::max(fit.maxResidual, std::fabs(x[i] - (s[0] * std::sin(w) + s[1] * std::cos(w) + s[2])));
    }
    return fit;
}

// Fit over all of x.
inline SineFit fitSine(const std::vector<double> &x, double f, double fs)
{
    return fitSine(x.data(), 0, int(x.size()), f, fs);
}
