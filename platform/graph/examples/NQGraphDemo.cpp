// Demo: three plots of a million samples each on one graph.
#include "NQGraphWgt.h"

#include <QApplication>

#include <cmath>
#include <numbers>
#include <vector>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    NQGraphWgt graph(QStringLiteral("Demo"));
    graph.resize(1200, 500);
    graph.setWindowTitle(QStringLiteral("NQGraphWgt"));
    constexpr int n = 1'000'000;
    constexpr double dt = 1e-4; // ms per sample: 100 ms in total
    std::vector<double> v(n);
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < n; ++i) {
            const double t = i * dt;
            const double noise = 0.05 * std::sin(i * 12.9898 + p) * std::sin(i * 78.233);
            v[std::size_t(i)] = (1.0 + p) * std::sin(2 * std::numbers::pi * (0.05 + 0.02 * p) * t) + noise;
        }
        graph.plotData(p, v.data(), n, dt, 0.0);
    }
    graph.setXAutoScale(true);
    graph.setYAutoScale(true);
    graph.show();
    graph.graphUpdate();
    return app.exec();
}
