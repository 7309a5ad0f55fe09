// Statistics of the figures over frames against numpy's mean, std, min and max of the same
// per-frame figures; the FFT wisdom file in the user's cache folder.
#include "FftWisdom.h"
#include "FigureStatistics.h"
#include "SignalFixture.h"
#include "nmath.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

class tst_FigureStatistics : public QObject
{
    Q_OBJECT

private slots:
    void matchesNumpy_data();
    void matchesNumpy();
    void emptyAndSingle();
    void largeCommonPart();
    void wisdomInCacheFolder();
};

namespace {

struct Frame
{
    std::array<double, NQFigureCount> values{};
    NQFigureValidity validity;
};

// Figures of noisy frames as the analysis computes them; every fifth frame's THD and every
// seventh frame's figures marked as not holding.
std::vector<Frame> frames(int count)
{
    std::vector<Frame> out;
    for (int f = 0; f < count; ++f) {
        auto x = SignalFixture::sine(4096, 300.3 + 0.37 * f, 0.9, 0.1 * f);
        SignalFixture::addSine(x, 2.0 * (300.3 + 0.37 * f), 1e-4, 0.5);
        SignalFixture::addNoise(x, 3e-4, 300 + f);
        const auto r = SignalFixture::analyse(x);
        Frame fr;
        fr.values = {r.freq, r.snr, r.thd, r.sinad, r.sfdr, r.enob};
        if (f % 5 == 2)
            fr.validity.set(NQFigure::Thd, NQFigureFault::WindowUnfit);
        if (f % 7 == 3)
            fr.validity.setAll(NQFigureFault::NoClearFundamental);
        out.push_back(fr);
    }
    return out;
}

// numpy's mean, std (ddof = 1), min, max and count of each column's held values over the last
// `last` rows (0: all): one line per figure.
QList<QList<double>> numpyStatistics(const std::vector<Frame> &all, int last)
{
    // Debian's interpreter, for which python3-numpy is installed (another python3 first in PATH
    // may lack numpy), as the benchmark's numpy reference uses it.
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable())
        return {};
    QString data;
    for (const Frame &fr : all) {
        QStringList row;
        for (int i = 0; i < NQFigureCount; ++i)
            row << (fr.validity.holds(static_cast<NQFigure>(i)) ? QString::number(fr.values[static_cast<std::size_t>(i)], 'g', 17)
                                                               : QStringLiteral("nan"));
        data += row.join(QLatin1Char(' ')) + QLatin1Char('\n');
    }
    const QString script = QStringLiteral(
        "import sys\nimport numpy as np\n"
        "a = np.loadtxt(sys.stdin, ndmin=2)\n"
        "last = %1\n"
        "a = a[-last:] if last > 0 else a\n"
        "for c in a.T:\n"
        "    v = c[~np.isnan(c)]\n"
        "    print(repr(float(np.mean(v))), repr(float(np.std(v, ddof=1))), repr(float(np.min(v))),"
        " repr(float(np.max(v))), v.size)\n").arg(last);
    QProcess p;
    p.start(python, {QStringLiteral("-c"), script});
    if (!p.waitForStarted())
        return {};
    p.write(data.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().constData());
        return {};
    }
    QList<QList<double>> result;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QList<double> row;
        for (const QByteArray &field : line.split(' '))
            row << field.toDouble();
        result << row;
    }
    return result;
}

bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

} // namespace

void tst_FigureStatistics::matchesNumpy_data()
{
    QTest::addColumn<int>("window");
    QTest::newRow("since reset") << 0;
    QTest::newRow("last 16 frames") << 16;
    QTest::newRow("last 1000 frames (all)") << 1000;
}

void tst_FigureStatistics::matchesNumpy()
{
    QFETCH(int, window);
    const auto all = frames(60);
    const auto expected = numpyStatistics(all, window);
    // numpy is part of the test (python3-numpy): its absence is a failure, not a skip.
    QVERIFY2(expected.size() == NQFigureCount, "python3 with numpy is needed for this test");
    FigureStatistics stats(window);
    for (const Frame &fr : all)
        stats.addFrame(fr.values, fr.validity);
    const int frameCount = window > 0 ? std::min<int>(window, static_cast<int>(all.size())) : static_cast<int>(all.size());
    for (int i = 0; i < NQFigureCount; ++i) {
        const auto s = stats.summary(static_cast<NQFigure>(i));
        const auto &e = expected[i];
        QVERIFY2(close(s.mean, e[0]), qPrintable(QStringLiteral("figure %1 mean %2 vs %3").arg(i).arg(s.mean, 0, 'g', 17).arg(e[0], 0, 'g', 17)));
        QVERIFY2(close(s.stdDev, e[1]), qPrintable(QStringLiteral("figure %1 std %2 vs %3").arg(i).arg(s.stdDev, 0, 'g', 17).arg(e[1], 0, 'g', 17)));
        QCOMPARE(s.min, e[2]);
        QCOMPARE(s.max, e[3]);
        QCOMPARE(s.count, static_cast<long long>(e[4]));
        QCOMPARE(s.count + s.leftOut, static_cast<long long>(frameCount));
    }
    // Last: the most recent held value; the last frame's fault.
    const auto thd = stats.summary(NQFigure::Thd);
    QCOMPARE(thd.lastFault, all.back().validity.fault(NQFigure::Thd));
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->validity.holds(NQFigure::Thd)) {
            QCOMPARE(thd.last, it->values[static_cast<int>(NQFigure::Thd)]);
            break;
        }
    }
    stats.reset();
    QCOMPARE(stats.summary(NQFigure::Snr).count, 0);
}

void tst_FigureStatistics::emptyAndSingle()
{
    FigureStatistics stats;
    auto s = stats.summary(NQFigure::Snr);
    QVERIFY(std::isnan(s.mean) && std::isnan(s.stdDev) && std::isnan(s.min) && std::isnan(s.last));
    QCOMPARE(s.lastFault, NQFigureFault::NotAnalysed);
    stats.add(NQFigure::Snr, 70.0, NQFigureFault::None);
    s = stats.summary(NQFigure::Snr);
    QCOMPARE(s.mean, 70.0);
    QCOMPARE(s.count, 1);
    QVERIFY(std::isnan(s.stdDev)); // no spread from one value
    // A value said to hold that is not finite is left out as a library fault.
    stats.add(NQFigure::Snr, std::numeric_limits<double>::infinity(), NQFigureFault::None);
    s = stats.summary(NQFigure::Snr);
    QCOMPARE(s.count, 1);
    QCOMPARE(s.leftOut, 1);
    QCOMPARE(s.lastFault, NQFigureFault::LibraryError);
    QCOMPARE(s.last, 70.0);
    // A change of the window size starts afresh.
    stats.setWindow(5);
    QCOMPARE(stats.summary(NQFigure::Snr).count, 0);
    for (int i = 0; i < 8; ++i)
        stats.add(NQFigure::Snr, i, i == 7 ? NQFigureFault::Clipped : NQFigureFault::None);
    s = stats.summary(NQFigure::Snr);
    QCOMPARE(s.count, 4); // frames 3..7, the last left out
    QCOMPARE(s.leftOut, 1);
    QCOMPARE(s.mean, 4.5);
    QCOMPARE(s.min, 3.0);
    QCOMPARE(s.max, 6.0);
}

void tst_FigureStatistics::largeCommonPart()
{
    // A frequency of 1e7 Hz varying by 1e-3 Hz: a naive sum of squares loses every digit of the
    // spread; Welford keeps it (std of 0, 1e-3, 2e-3, ... exactly known).
    for (int window : {0, 50}) {
        FigureStatistics stats(window);
        const int n = 50;
        for (int i = 0; i < n; ++i)
            stats.add(NQFigure::Freq, 1e7 + 1e-3 * i, NQFigureFault::None);
        const auto s = stats.summary(NQFigure::Freq);
        const double expected = 1e-3 * std::sqrt(n * (n + 1) / 12.0); // std of 0..n-1, ddof 1
        QVERIFY2(std::fabs(s.stdDev / expected - 1.0) < 1e-6, qPrintable(QString::number(s.stdDev, 'g', 17)));
    }
}

void tst_FigureStatistics::wisdomInCacheFolder()
{
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString path = FftWisdom::defaultPath();
    QCOMPARE(path, cache.path() + QStringLiteral("/kvz7-osc/fftw-wisdom"));
    QVERIFY(!FftWisdom::load(path)); // nothing there yet

    // Never on the GUI (main) thread.
    QCOMPARE(FftWisdom::prepare(4801, NMATH_PLAN_MEASURE, path), NMATH_ERR_ARGUMENT);
    QCOMPARE(nmath_fft_plan_effort(4801), -1);
    QVERIFY(!QFile::exists(path));

    int rc = -100;
    std::unique_ptr<QThread> worker(QThread::create([&] { rc = FftWisdom::prepare(4801, NMATH_PLAN_MEASURE, path); }));
    worker->start();
    QVERIFY(worker->wait(60000));
    QCOMPARE(rc, NMATH_OK);
    QCOMPARE(nmath_fft_plan_effort(4801), NMATH_PLAN_MEASURE);
    QVERIFY(QFile::exists(path)); // the folder was made, the wisdom saved
    QVERIFY(FftWisdom::load(path));
    QVERIFY(!FftWisdom::save(QString()));
}

QTEST_GUILESS_MAIN(tst_FigureStatistics)
#include "tst_FigureStatistics.moc"
