// Demo: three plots of a million samples each on one graph.
// nqgraph-demo [--grab FILE.png]: with --grab the window is drawn once, saved to FILE.png and the
// demo ends (for looking at the picture without a display).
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
    graph.markPeaks = app.arguments().contains(QStringLiteral("--peaks"));
    graph.show();
    graph.graphUpdate();
    const qsizetype grab = app.arguments().indexOf(QStringLiteral("--grab"));
    if (grab > 0 && grab + 1 < app.arguments().size()) {
        QCoreApplication::processEvents();
        graph.graphUpdate();
        return graph.grab().save(app.arguments().at(grab + 1)) ? 0 : 1;
    }
    return app.exec();
}
