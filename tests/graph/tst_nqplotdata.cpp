// Storage and level of detail of one plot: the pyramid's answers against brute force.
#include "NQPlotData.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <limits>
#include <random>
#include <vector>

namespace {

// The engine's output for a seed is fixed by the standard but the distribution's algorithm is not,
// so tests compare with the returned vector and never with literal numbers from it.
std::vector<double> randomValues(std::size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> dist(0.0, 3.0);
    std::vector<double> v(n);
    for (double &x : v)
        x = dist(rng);
    return v;
}

// Reference answer over the half-open range [first, last), clamped to the size of v. NaN is
// skipped, infinities count as values. If nothing was compared, mn stays at +inf and mx at -inf,
// so mn <= mx fails and the result is false. For {NaN, 2, -1} it gives mn = -1, mx = 2 and true.
bool bruteMinMax(const std::vector<double> &v, std::size_t first, std::size_t last, double &mn, double &mx)
{
    mn = std::numeric_limits<double>::infinity();
    mx = -mn;
    for (std::size_t i = first; i < last && i < v.size(); ++i) {
        if (std::isnan(v[i]))
            continue;
        mn = std::min(mn, v[i]);
        mx = std::max(mx, v[i]);
    }
    return mn <= mx;
}

// Loads v into p as a copy or as a share of an array holding the same values.
void load(NQPlotData &p, const std::vector<double> &v, double dx, double x0, bool shared)
{
    if (!shared) {
        p.assign(v.data(), v.size(), dx, x0);
        return;
    }
    // The local pointer goes when load returns; from then on the reference held by p keeps the
    // array alive.
    auto a = std::make_shared<double[]>(v.size());
    std::copy(v.begin(), v.end(), a.get());
    p.share(a, v.size(), dx, x0);
}

} // namespace

// Qt Test runs each private slot as a test, so a new test has to be declared here as well. A slot
// ending in _data fills the table for the slot of the same name, which then runs once per row.
// Each test builds its own NQPlotData, so the tests do not depend on their order. A failed check
// returns from its function and skips the checks after it.
class TestNQPlotData : public QObject
{
    Q_OBJECT

private slots:
    void copiesValues();
    void sharesValues();
    void byteSamplesAsTheirValues_data();
    void byteSamplesAsTheirValues();
    void emptyInputClears();
    void minMaxMatchesBruteForce_data();
    void minMaxMatchesBruteForce();
    void nonFiniteSamplesAreSkipped();
    void envelopeMatchesBruteForce_data();
    void envelopeMatchesBruteForce();
    void columnsPartitionTheVisibleSamples_data();
    void columnsPartitionTheVisibleSamples();
    void zoomedInGivesRawPoints_data();
    void zoomedInGivesRawPoints();
    void lowerIndexAndValueAt_data();
    void lowerIndexAndValueAt();
    void reassignSmallerKeepsNoStaleData();
    void memoryPerSample();
};

void TestNQPlotData::copiesValues()
{
    std::vector<double> v = randomValues(1000, 1);
    NQPlotData p;
    p.assign(v.data(), v.size(), 0.5, -2.0);
    // Taken before the fill below, since afterwards v no longer holds what p was given.
    const std::vector<double> expected = v;
    std::fill(v.begin(), v.end(), 99.0); // the caller's array is gone after the call
    QCOMPARE(p.size(), std::size_t(1000));
    QCOMPARE(p.step(), 0.5);
    QCOMPARE(p.firstX(), -2.0);
    // The last of 1000 samples lies 999 steps after the first: -2 + 0.5 * 999 = 497.5.
    QCOMPARE(p.lastX(), -2.0 + 0.5 * 999);
    for (std::size_t i = 0; i < expected.size(); ++i)
        QCOMPARE(p.values()[i], expected[i]);
}

void TestNQPlotData::sharesValues()
{
    const std::vector<double> v = randomValues(1 << 20, 3);
    auto a = std::make_shared<double[]>(v.size());
    std::copy(v.begin(), v.end(), a.get());
    NQPlotData p;
    p.assign(v.data(), v.size(), 1.0, 0.0); // a copy first: given up for the share
    p.share(a, v.size(), 0.25, 1.0);
    QCOMPARE(p.values(), a.get()); // the samples are the array's own, not a copy
    // One reference is the local a, the other is held by p.
    QCOMPARE(a.use_count(), 2L);
    QCOMPARE(p.size(), v.size());
    QCOMPARE(p.step(), 0.25);
    QCOMPARE(p.firstX(), 1.0);
    // Only the pyramid is held: about one byte per sample.
    const double perSample = double(p.memoryBytes()) / double(v.size());
    // A copy of the doubles alone would take 8 bytes per sample, so this limit also fails if the
    // storage of the earlier assign is still held and counted.
    QVERIFY2(perSample <= 1.2, qPrintable(QString::number(perSample)));
    double mn, mx, bmn, bmx;
    QVERIFY(p.minMax(0, v.size(), mn, mx));
    QVERIFY(bruteMinMax(v, 0, v.size(), bmn, bmx));
    QCOMPARE(mn, bmn);
    QCOMPARE(mx, bmx);
    // Other data or a clear lets go of the share.
    const std::vector<double> w = randomValues(100, 4);
    p.assign(w.data(), w.size(), 1.0, 0.0);
    QCOMPARE(a.use_count(), 1L);
    QCOMPARE(p.values()[99], w[99]);
    // Shared again because the assign above already dropped the reference; this time clear has to
    // drop it.
    p.share(a, v.size(), 1.0, 0.0);
    p.clear();
    QCOMPARE(a.use_count(), 1L);
    // The plot is already empty here, so the check is that a null array with a count of 10 does
    // not turn into ten samples.
    p.share(std::shared_ptr<const double[]>(), 10, 1.0, 0.0);
    QVERIFY(p.isEmpty());
}

void TestNQPlotData::byteSamplesAsTheirValues_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("levels"); // values 0 .. levels - 1
    QTest::newRow("bits, odd size") << 1000037 << 2;
    // Only the sign of a negative levels matters: it selects the branch with a one in about 5000
    // samples, some 14 ones in 70001.
    QTest::newRow("bits, rare ones") << 70001 << -2; // a one now and then
    QTest::newRow("bytes") << 4099 << 256;
    QTest::newRow("one sample") << 1 << 2;
}

void TestNQPlotData::byteSamplesAsTheirValues()
{
    // Shared byte samples give what the same values as doubles give: envelopes, zoomed-in
    // samples, extremes and read-outs.
    QFETCH(int, size);
    QFETCH(int, levels);
    // Seeding with the size gives each row the same samples on every run.
    std::mt19937 rng{unsigned(size)};
    auto bytes = std::make_shared<std::uint8_t[]>(std::size_t(size));
    std::vector<double> asDoubles(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        const int v = levels > 0 ? int(rng() % unsigned(levels)) : (rng() % 5000 == 0 ? 1 : 0);
        bytes[std::size_t(i)] = std::uint8_t(v);
        asDoubles[std::size_t(i)] = v;
    }
    NQPlotData b, d;
    b.share(std::shared_ptr<const std::uint8_t[]>(bytes), std::size_t(size), 0.1, 2.0);
    d.assign(asDoubles.data(), asDoubles.size(), 0.1, 2.0);
    QCOMPARE(b.size(), d.size());
    // There are no doubles to point to with byte samples, so values() is null and a single sample
    // has to be read through sample().
    QVERIFY(!b.values());
    // X distance from the first sample to the last. With one sample it is 0, so the first range
    // below has lo == hi.
    const double span = 0.1 * (size - 1);
    std::vector<NQPlotData::Column> ob, od;
    // The first range shows all the data. The other two are 50 and 20 units wide, which at a step
    // of 0.1 is 500 samples on 800 columns and 200 on 1000, few enough to come back as raw points.
    for (auto [lo, hi, columns] : {std::tuple{2.0, 2.0 + span, 1500}, std::tuple{2.0 + span / 3, 2.0 + span / 3 + 50.0, 800},
                                   std::tuple{2.0 + span / 2, 2.0 + span / 2 + 20.0, 1000}}) {
        // The return value tells raw points from reduced columns, so both plots must also make the
        // same choice between the two.
        QCOMPARE(b.envelope(lo, hi, columns, ob), d.envelope(lo, hi, columns, od));
        QCOMPARE(ob.size(), od.size());
        for (std::size_t k = 0; k < ob.size(); ++k) {
            QCOMPARE(ob[k].x, od[k].x);
            QCOMPARE(ob[k].min, od[k].min);
            QCOMPARE(ob[k].max, od[k].max);
        }
    }
    double mn1, mx1, mn2, mx2;
    QCOMPARE(b.minMax(3, std::size_t(size), mn1, mx1), d.minMax(3, std::size_t(size), mn2, mx2));
    QCOMPARE(mn1, mn2);
    QCOMPARE(mx1, mx2);
    // Different starting values, so a valueAt that returned true without writing its result would
    // show up in the comparison.
    double y1 = -1, y2 = -2;
    QVERIFY(b.valueAt(2.0 + span / 2, y1) && d.valueAt(2.0 + span / 2, y2));
    QCOMPARE(y1, y2);
    QCOMPARE(b.sample(std::size_t(size) - 1), asDoubles.back());
    b.clear();
    QCOMPARE(bytes.use_count(), 1L);
}

void TestNQPlotData::emptyInputClears()
{
    std::vector<double> v = randomValues(100, 2);
    // Filled before each empty assign, so that there is something to clear: first a null pointer
    // with a count, then a good pointer with a count of 0.
    NQPlotData p;
    p.assign(v.data(), v.size(), 1.0, 0.0);
    p.assign(nullptr, 100, 1.0, 0.0);
    QVERIFY(p.isEmpty());
    QCOMPARE(p.memoryBytes(), std::size_t(0));
    p.assign(v.data(), v.size(), 1.0, 0.0);
    p.assign(v.data(), 0, 1.0, 0.0);
    QVERIFY(p.isEmpty());
    // Starts with a leftover column to show that envelope empties the output even when there is no
    // data.
    std::vector<NQPlotData::Column> out{{1, 2, 3}};
    p.envelope(0, 100, 10, out);
    QVERIFY(out.empty());
    double mn, mx;
    QVERIFY(!p.minMax(0, 100, mn, mx));
}

void TestNQPlotData::minMaxMatchesBruteForce_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<unsigned>("seed");
    // Sizes around and between block boundaries of 16, 256 and 4096.
    QTest::newRow("1") << 1 << 3u;
    QTest::newRow("15") << 15 << 4u;
    QTest::newRow("16") << 16 << 5u;
    QTest::newRow("17") << 17 << 6u;
    QTest::newRow("257") << 257 << 7u;
    QTest::newRow("4095") << 4095 << 8u;
    QTest::newRow("65537") << 65537 << 9u;
    QTest::newRow("100003") << 100003 << 10u;
    QTest::newRow("1100003, copied with streaming stores") << 1100003 << 16u;
}

void TestNQPlotData::minMaxMatchesBruteForce()
{
    QFETCH(int, size);
    QFETCH(unsigned, seed);
    const std::vector<double> v = randomValues(std::size_t(size), seed);
    NQPlotData p;
    p.assign(v.data(), v.size(), 1.0, 0.0);
    std::mt19937 rng(seed);
    // Both ends are included, so size itself can be drawn, which is the one-past-the-end bound of
    // a range. Equal draws give an empty range, where minMax and the brute force must both return
    // false.
    std::uniform_int_distribution<std::size_t> pick(0, std::size_t(size));
    for (int k = 0; k < 300; ++k) {
        std::size_t a = pick(rng), b = pick(rng);
        if (a > b)
            std::swap(a, b);
        if (k == 0) { // the whole range as well
            a = 0;
            b = std::size_t(size);
        }
        double mn, mx, bmn, bmx;
        const bool any = p.minMax(a, b, mn, mx);
        QCOMPARE(any, bruteMinMax(v, a, b, bmn, bmx));
        // The extremes are compared only when the range held a value.
        if (any) {
            QCOMPARE(mn, bmn);
            QCOMPARE(mx, bmx);
        }
    }
}

void TestNQPlotData::nonFiniteSamplesAreSkipped()
{
    std::vector<double> v = randomValues(5000, 11);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < v.size(); i += 7)
        v[i] = nan;
    for (std::size_t i = 256; i < 512; ++i) // one whole level-2 block of NaN
        v[i] = nan;
    v[3000] = -std::numeric_limits<double>::infinity(); // -inf is a value (log of 0)
    NQPlotData p;
    p.assign(v.data(), v.size(), 1.0, 0.0);
    double mn, mx, bmn, bmx;
    // With nothing but NaN in the range there is no minimum, and minMax says so by returning
    // false.
    QVERIFY(!p.minMax(256, 512, mn, mx));
    QVERIFY(p.minMax(0, v.size(), mn, mx));
    QVERIFY(bruteMinMax(v, 0, v.size(), bmn, bmx));
    QCOMPARE(mn, bmn);
    QCOMPARE(mx, bmx);
    QVERIFY(std::isinf(mn));
    // The range ends at sample 2998, inside the block of 16 (2992 to 3007) that also holds the
    // -inf at 3000. Answering from that whole block would wrongly give -inf, so its samples have
    // to be looked at one by one.
    QVERIFY(p.minMax(1000, 2999, mn, mx));
    QVERIFY(bruteMinMax(v, 1000, 2999, bmn, bmx));
    QCOMPARE(mn, bmn);
    QCOMPARE(mx, bmx);

    // A column of only NaN is a gap in the envelope, not a line through it.
    std::vector<NQPlotData::Column> out;
    // The columns are 49.99 wide, so columns 6 to 9, from X = 299.94 to 499.9, lie wholly inside
    // the NaN run of 256 to 511. They must be present in the output with NaN extremes.
    QVERIFY(!p.envelope(0, 4999, 100, out));
    const bool hasGap = std::any_of(out.begin(), out.end(), [](const NQPlotData::Column &col) {
        return col.x > 256 && col.x < 512 && std::isnan(col.min) && std::isnan(col.max);
    });
    QVERIFY(hasGap);
}

void TestNQPlotData::envelopeMatchesBruteForce_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("xMin");
    QTest::addColumn<double>("xMax");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("shared");
    // Each case runs on copied and on shared samples. All of them have far more than two samples
    // per column, so envelope has to reduce.
    for (bool shared : {false, true}) {
        const char *mode = shared ? ", shared" : ", copied";
        QTest::addRow("all, odd size%s", mode) << 100003 << 1.0 << 0.0 << 0.0 << 100002.0 << 1597 << shared;
        QTest::addRow("ms steps, zoomed%s", mode) << 1000037 << 1e-4 << 0.0 << 12.345 << 67.891 << 1600 << shared;
        QTest::addRow("range wider than data%s", mode) << 77777 << 0.1 << 5.0 << -1000.0 << 9000.0 << 800 << shared;
        QTest::addRow("offset start%s", mode) << 33333 << 2.5 << -100.0 << -50.0 << 70000.0 << 333 << shared;
        QTest::addRow("few columns%s", mode) << 4097 << 1.0 << 0.0 << 10.5 << 4000.5 << 3 << shared;
        QTest::addRow("one column%s", mode) << 5000 << 1.0 << 0.0 << 0.0 << 4999.0 << 1 << shared;
    }
}

void TestNQPlotData::envelopeMatchesBruteForce()
{
    QFETCH(int, size);
    QFETCH(double, dx);
    QFETCH(double, x0);
    QFETCH(double, xMin);
    QFETCH(double, xMax);
    QFETCH(int, columns);
    QFETCH(bool, shared);
    const std::vector<double> v = randomValues(std::size_t(size), unsigned(size));
    NQPlotData p;
    load(p, v, dx, x0, shared);
    std::vector<NQPlotData::Column> out;
    // False means that the output holds reduced columns rather than raw points.
    QVERIFY(!p.envelope(xMin, xMax, columns, out));
    QVERIFY(out.size() <= std::size_t(columns));

    // Brute force over the same columns, each value read straight from the samples.
    std::size_t k = 0;
    const double width = (xMax - xMin) / columns;
    for (int c = 0; c < columns; ++c) {
        // The boundaries come from the class itself, so this test covers the extremes only;
        // columnsPartitionTheVisibleSamples checks the boundaries. Column c owns the samples from
        // its own start up to the start of column c + 1.
        const std::size_t a = p.columnStart(xMin, xMax, columns, c);
        const std::size_t b = p.columnStart(xMin, xMax, columns, c + 1);
        // A column without samples has no entry in the output, so k advances only for filled ones.
        // In "range wider than data" the columns are 12.5 wide from X = -1000 and the data starts
        // at 5, so columns 0 to 79 are empty and out[0] is column 80.
        if (b <= a)
            continue;
        double mn, mx;
        QVERIFY(bruteMinMax(v, a, b, mn, mx));
        QVERIFY2(k < out.size(), qPrintable(QStringLiteral("column %1 missing").arg(c)));
        const NQPlotData::Column col = out[k++];
        // X is the middle of the column, not the position of a sample.
        QVERIFY(std::abs(col.x - (xMin + (c + 0.5) * width)) <= 1e-9 * std::abs(xMax - xMin));
        QCOMPARE(col.min, mn);
        QCOMPARE(col.max, mx);
    }
    // No entries may be left over beyond the filled columns.
    QCOMPARE(k, out.size());
}

void TestNQPlotData::columnsPartitionTheVisibleSamples_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("xMin");
    QTest::addColumn<double>("xMax");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("step"); // expected boundary rounding
    QTest::newRow("inside") << 1000 << 100.3 << 900.7 << 97 << 1;
    QTest::newRow("on samples") << 1000 << 100.0 << 900.0 << 100 << 1;
    QTest::newRow("beyond both ends") << 1000 << -50.0 << 2000.0 << 64 << 1;
    QTest::newRow("left of data") << 1000 << -500.0 << -100.0 << 10 << 1;
    // A column holds 256 samples, and a sixteenth of that is 16. Half a block of 16 is 8 and fits,
    // half a block of 256 is 128 and does not, so the step is 16.
    QTest::newRow("256 per column: blocks of 16") << 100000 << 10.0 << 25610.0 << 100 << 16;
    // About 4999 samples per column allow a shift of 312: half of 256 fits, half of 4096 does not.
    QTest::newRow("5000 per column: blocks of 256") << 100000 << 3.7 << 99990.0 << 20 << 256;
}

void TestNQPlotData::columnsPartitionTheVisibleSamples()
{
    QFETCH(int, size);
    QFETCH(double, xMin);
    QFETCH(double, xMax);
    QFETCH(int, columns);
    QFETCH(int, step);
    const std::vector<double> v = randomValues(std::size_t(size), 12);
    NQPlotData p;
    p.assign(v.data(), v.size(), 1.0, 0.0); // X of sample i is i
    QCOMPARE(p.boundaryStep(xMin, xMax, columns), std::size_t(step));
    const double width = (xMax - xMin) / columns;
    // Rounding to blocks moves a boundary by at most half a block: under a sixteenth of a column.
    const double tolerance = step / 2.0 + 1e-9;
    QVERIFY(step == 1 || tolerance <= width / 16.0);
    std::size_t previous = p.columnStart(xMin, xMax, columns, 0);
    // Column 0 reaches one sample left of the range, the last one sample right of it.
    const std::size_t expectedFirst = xMin <= 0 ? 0 : std::size_t(std::ceil(xMin)) - 1;
    QCOMPARE(previous, expectedFirst);
    for (int c = 1; c <= columns; ++c) {
        const std::size_t start = p.columnStart(xMin, xMax, columns, c);
        // Starts may repeat, which makes a column empty, but must not go back, or a sample would
        // fall into two columns.
        QVERIFY(start >= previous);
        // Only inner boundaries are rounded to blocks. The outer ones follow the visible range and
        // the ends of the data: with xMin = 10 the first start is 9, no multiple of 16.
        if (c < columns && start > expectedFirst && start < std::size_t(size))
            QCOMPARE(start % std::size_t(step), std::size_t(0));
        // Every sample of column c - 1 except the edge ones lies inside the column's X range.
        for (std::size_t i = previous; i < start; ++i) {
            const double x = double(i);
            // Skips the extra samples that the edge columns take from outside the range.
            if (x < xMin || x > xMax)
                continue;
            QVERIFY2(x >= xMin + (c - 1) * width - tolerance && x < xMin + c * width + tolerance,
                     qPrintable(QStringLiteral("sample %1 in column %2").arg(i).arg(c - 1)));
        }
        previous = start;
    }
    const std::size_t n = std::size_t(size);
    // An exclusive end: xMax = 900.7 gives 902, so sample 901 is the last one. With the range
    // wholly left of the data the end is 1, as the last column still reaches sample 0.
    const std::size_t expectedEnd = xMax < 0 ? 1 : std::min<std::size_t>(n, std::size_t(std::ceil(xMax)) + 1);
    QCOMPARE(previous, std::min(expectedEnd, n));
}

void TestNQPlotData::zoomedInGivesRawPoints_data()
{
    QTest::addColumn<bool>("shared");
    QTest::newRow("copied") << false;
    QTest::newRow("shared") << true;
}

void TestNQPlotData::zoomedInGivesRawPoints()
{
    QFETCH(bool, shared);
    const std::vector<double> v = randomValues(100000, 13);
    NQPlotData p;
    load(p, v, 0.5, 3.0, shared);
    std::vector<NQPlotData::Column> out;
    // 500 units = 1000 samples on 800 columns: raw, with one sample beyond each edge.
    QVERIFY(p.envelope(503.0, 1003.0, 800, out));
    // X = 503 is sample 1000 and X = 1003 is sample 2000. The output starts one sample earlier and
    // runs from 999 to 2000, which makes 1002 points.
    QCOMPARE(out.size(), std::size_t(1002));
    QCOMPARE(out.front().x, 3.0 + 0.5 * 999);
    for (std::size_t k = 0; k < out.size(); ++k) {
        QCOMPARE(out[k].x, 3.0 + 0.5 * double(999 + k));
        // A raw point carries the X of its sample instead of a column middle, and its min and max
        // are both the sample's value.
        QCOMPARE(out[k].min, v[999 + k]);
        QCOMPARE(out[k].max, v[999 + k]);
    }
    // More samples than two per column: reduced.
    QVERIFY(!p.envelope(503.0, 1003.0, 450, out));
    QVERIFY(out.size() <= 450);
}

void TestNQPlotData::lowerIndexAndValueAt_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("lower");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<int>("nearest");
    // Samples at X = 10, 12, 14, ... 28 (ten samples).
    QTest::newRow("first") << 10.0 << 0 << true << 0;
    // The two look-ups differ: lowerIndex gives the first sample at or right of x, here 14 at
    // index 2, while valueAt takes the nearest, 12 at index 1.
    QTest::newRow("between") << 12.9 << 2 << true << 1;
    QTest::newRow("half step before") << 9.0 << 0 << true << 0;
    QTest::newRow("too far before") << 8.9 << 0 << false << 0;
    QTest::newRow("last") << 28.0 << 9 << true << 9;
    // Past the last sample lowerIndex returns the size, 10, which is no valid index. valueAt still
    // answers up to half a step, here 1, beyond either end.
    QTest::newRow("half step after") << 29.0 << 10 << true << 9;
    // The nearest column is not read when hasValue is false.
    QTest::newRow("too far after") << 29.1 << 10 << false << 0;
    QTest::newRow("nan") << double(NAN) << 0 << false << 0;
}

void TestNQPlotData::lowerIndexAndValueAt()
{
    QFETCH(double, x);
    QFETCH(int, lower);
    QFETCH(bool, hasValue);
    QFETCH(int, nearest);
    // Each value equals its index, so the value read tells which sample was picked.
    const double v[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    NQPlotData p;
    p.assign(v, 10, 2.0, 10.0);
    QCOMPARE(p.lowerIndex(x), std::size_t(lower));
    double y = -1;
    QCOMPARE(p.valueAt(x, y), hasValue);
    if (hasValue)
        QCOMPARE(y, double(nearest));
}

void TestNQPlotData::reassignSmallerKeepsNoStaleData()
{
    // The new values have a standard deviation of 3 and stay far below 100, so an extreme of 100
    // can only come from old samples or old pyramid blocks.
    std::vector<double> big(10000, 100.0);
    NQPlotData p;
    p.assign(big.data(), big.size(), 1.0, 0.0);
    const std::vector<double> small = randomValues(7000, 14); // reuses the storage
    p.assign(small.data(), small.size(), 1.0, 0.0);
    double mn, mx, bmn, bmx;
    QVERIFY(p.minMax(0, 10000, mn, mx)); // asks beyond the end: clamped
    QVERIFY(bruteMinMax(small, 0, small.size(), bmn, bmx));
    QCOMPARE(mn, bmn);
    QCOMPARE(mx, bmx);
    std::vector<NQPlotData::Column> out;
    // The range reaches past the last new sample at X = 6999, where the old data used to be.
    QVERIFY(!p.envelope(0, 9999, 100, out));
    QVERIFY(!out.empty());
    for (const auto &col : out)
        QVERIFY(col.max < 100.0);
}

void TestNQPlotData::memoryPerSample()
{
    const std::vector<double> v = randomValues(1 << 20, 15);
    NQPlotData p;
    p.assign(v.data(), v.size(), 1.0, 0.0);
    const double perSample = double(p.memoryBytes()) / double(v.size());
    // 8 bytes are the copied double itself, which leaves at most 2 per sample for the pyramid.
    QVERIFY2(perSample <= 10.0, qPrintable(QString::number(perSample)));
    QVERIFY(perSample >= 8.0); // the copy itself is there
}

// Provides a main with a QCoreApplication, so the tests run without a display. The moc include
// below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestNQPlotData)
#include "tst_nqplotdata.moc"
