// KVZ7_ProcessData on frames built word by word: units, channels, extra bit, the status word,
// wrong sizes and invalid words, both corrections; and the divider fitting calls.
#include "AfcEqualizer.h"
#include "Conversion.h"
#include "FrontEndResponse.h"
#include "SineFit.h"
#include "WordFormat.h"
#include "kvz7api.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// One conversion's outcome, gathered so that the tests can check it after the buffers' owner has
// returned. The status starts as 0xEE bytes, a pattern no row expects, so a status that the
// library leaves unwritten fails the comparison instead of passing as Result 0.
struct Converted
{
    int32_t rc = 0;
    // In and out: convert() sets it to the number of words handed over, and the library replaces
    // it with the number of samples produced.
    int32_t size = 0;
    std::vector<double> values;
    std::vector<TKVZ7_DATA_INFO> info;
    TKVZ7_FRAME_STATUS status{0xEE, 0xEE, 0xEEEE};
};

// Builds a usable handle without a module. KVZ7_Init has to come first, because a merely zeroed
// handle is refused with KVZ7_ERR_NOT_INITIALISED, as badArguments() shows. AdcFreq is set by hand
// since the response correction depends on the sample rate. `flags` goes into the configuration
// (test mode, for one) and is separate from the processing flags given to convert().
TKVZ7 handleWith(unsigned range1, unsigned range2, uint32_t flags = 0, double fs = 10e6)
{
    TKVZ7 h;
    KVZ7_Init(&h);
    h.Config.Channels[0].Enabled = 1;
    h.Config.Channels[1].Enabled = 1;
    h.Config.Channels[0].Range = uint8_t(range1);
    h.Config.Channels[1].Range = uint8_t(range2);
    h.Config.Flags = flags;
    h.AdcFreq = fs;
    return h;
}

// Runs KVZ7_ProcessData into prefilled buffers. Without `withStatus` the library gets a null
// status pointer and takes the words as continuous data, in which a status word is an error; with
// it, the words are one frame that a status word should end.
Converted convert(TKVZ7 &h, const std::vector<uint32_t> &words, uint32_t flags, bool withStatus)
{
    Converted c;
    c.size = int32_t(words.size());
    // One element more than there are words: it keeps the -999.0 mark that shows whether anything
    // was written past the end, and it gives an empty word list a real output array.
    c.values.assign(words.size() + 1, -999.0);
    c.info.assign(words.size() + 1, TKVZ7_DATA_INFO{9, 9, {9, 9}});
    c.rc = KVZ7_ProcessData(&h, words.data(), c.values.data(), &c.size, flags, withStatus ? &c.status : nullptr,
                            c.info.data());
    return c;
}

// The equalizer written out sample by sample: c0 x[i] + c1 (x[i-1] + x[i+1]) + ... in that
// order, the edges mirrored without repeating the edge sample (short runs repeat the ends).
std::vector<double> filteredByTaps(const std::vector<double> &taps, const std::vector<double> &x)
{
    const auto n = std::ptrdiff_t(x.size());
    auto at = [&](std::ptrdiff_t j) {
        if (j < 0)
            return x[size_t(std::min(-j, n - 1))];
        if (j >= n)
            return x[size_t(n - 1 - std::min(j - n + 1, n - 1))];
        return x[size_t(j)];
    };
    std::vector<double> y(x.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double acc = taps[0] * x[size_t(i)];
        for (std::ptrdiff_t k = 1; k < std::ptrdiff_t(taps.size()); ++k)
            acc += taps[size_t(k)] * (at(i - k) + at(i + k));
        y[size_t(i)] = acc;
    }
    return y;
}

// Rows of the tests that compare a path with the scalar one: every path, with the records in
// their own array and (inPlaceToo) written over the words.
void addPathRows(bool inPlaceToo)
{
    QTest::addColumn<int>("path");
    QTest::addColumn<bool>("inPlace"); // the records written over the words
    const std::pair<const char *, kvz::ConversionPath> paths[] = {
        {"SSE2", kvz::ConversionPath::Sse2},
        {"AVX2", kvz::ConversionPath::Avx2},
        {"AVX-512F", kvz::ConversionPath::Avx512},
        {"run-time choice", kvz::ConversionPath::Best}};
    for (const auto &[name, path] : paths)
        QTest::newRow(name) << int(path) << false;
    if (!inPlaceToo)
        return;
    QTest::newRow("scalar, in place") << int(kvz::ConversionPath::Scalar) << true;
    for (const auto &[name, path] : paths)
        QTest::newRow(qPrintable(QStringLiteral("%1, in place").arg(QLatin1String(name)))) << int(path) << true;
}

} // namespace

class tst_Kvz7Conversion : public QObject
{
    Q_OBJECT

private slots:
    void unitsAndChannels_data();
    void unitsAndChannels();
    void statusWord_data();
    void statusWord();
    void invalidWords_data();
    void invalidWords();
    void badArguments();
    void testModeWords();
    void zeroOffsetCorrection();
    void responseCorrection_data();
    void responseCorrection();
    void responseCorrectionShortRuns();
    void responseCorrectionInPlace_data();
    void responseCorrectionInPlace();
    void fillAdcFreq_data();
    void fillAdcFreq();
    void fillFrameFreq_data();
    void fillFrameFreq();
    void vectorPathsBitIdentical_data();
    void vectorPathsBitIdentical();
    void vectorPathsBlockEdges_data();
    void vectorPathsBlockEdges();
};

// The scales are volts per code: the range's full scale divided by 13000, the code that stands for
// full scale. On the 10 V range code 6500 is 6500 * 10 / 13000 = 5 V. Without KVZ7_PROC_VOLTS the
// range does not matter and the scale is 1.
void tst_Kvz7Conversion::unitsAndChannels_data()
{
    QTest::addColumn<unsigned>("range1");
    QTest::addColumn<unsigned>("range2");
    QTest::addColumn<uint32_t>("flags");
    QTest::addColumn<double>("scale1");
    QTest::addColumn<double>("scale2");
    QTest::newRow("codes") << 0u << 4u << 0u << 1.0 << 1.0;
    QTest::newRow("volts 10 V / 0.5 V") << 0u << 4u << uint32_t(KVZ7_PROC_VOLTS) << 10.0 / 13000 << 0.5 / 13000;
    QTest::newRow("volts 2 V / 5 V") << 2u << 1u << uint32_t(KVZ7_PROC_VOLTS) << 2.0 / 13000 << 5.0 / 13000;
    QTest::newRow("volts 1 V / 1 V") << 3u << 3u << uint32_t(KVZ7_PROC_VOLTS) << 1.0 / 13000 << 1.0 / 13000;
}

void tst_Kvz7Conversion::unitsAndChannels()
{
    QFETCH(unsigned, range1);
    QFETCH(unsigned, range2);
    QFETCH(uint32_t, flags);
    QFETCH(double, scale1);
    QFETCH(double, scale2);
    TKVZ7 h = handleWith(range1, range2);
    const int32_t codes[] = {13000, -13000, 0, 1, -1, 6500, 12999, -4321};
    std::vector<uint32_t> words;
    // Channel and data bit follow different periods, 2 and 3, so the samples cover all four
    // combinations and a swap of the two fields shows up. Code -13000 at index 1 falls on the
    // second channel and becomes -0.5 V on its 0.5 V range.
    for (size_t i = 0; i < std::size(codes); ++i)
        words.push_back(kvzw::sampleWord(codes[i], unsigned(i % 2), unsigned(i % 3 == 0)));
    words.push_back(kvzw::statusWord(0, 0));
    const Converted c = convert(h, words, flags, true);
    QCOMPARE(c.rc, KVZ7_OK);
    // Nine words go in and eight samples come out: the status word ends the frame and is not
    // counted.
    QCOMPARE(c.size, int32_t(std::size(codes)));
    for (size_t i = 0; i < std::size(codes); ++i) {
        const double expected = codes[i] * (i % 2 ? scale2 : scale1);
        QVERIFY2(std::fabs(c.values[i] - expected) < 1e-12, qPrintable(QString::number(i)));
        QCOMPARE(c.info[i].Channel, uint8_t(i % 2));
        QCOMPARE(c.info[i].DataBit, uint8_t(i % 3 == 0));
    }
    QCOMPARE(c.values[std::size(codes)], -999.0); // nothing written past the samples
}

// The status word closes the frame wherever it stands: words after it are ignored and the size is
// the number of samples before it. If none is found the call still succeeds, but Result becomes 1,
// even for an empty input.
void tst_Kvz7Conversion::statusWord_data()
{
    QTest::addColumn<std::vector<uint32_t>>("words");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("flags");
    const uint32_t s = kvzw::sampleWord(100, 0, 0);
    QTest::newRow("good frame") << std::vector<uint32_t>{s, s, s, kvzw::statusWord(0, 0)} << 3 << 0 << 0;
    // 0x1C is 0x04 | 0x08 | 0x10, so all three flags must come through together.
    QTest::newRow("flags 0x04 0x08 0x10") << std::vector<uint32_t>{s, s, kvzw::statusWord(0, 0x1C)} << 2 << 0 << 0x1C;
    QTest::newRow("result 2") << std::vector<uint32_t>{s, kvzw::statusWord(2, 0x08)} << 1 << 2 << 0x08;
    QTest::newRow("short frame: status early") << std::vector<uint32_t>{s, kvzw::statusWord(0, 0), s, s} << 1 << 0 << 0;
    QTest::newRow("long frame: no status") << std::vector<uint32_t>{s, s, s, s} << 4 << 1 << 0;
    QTest::newRow("only the status") << std::vector<uint32_t>{kvzw::statusWord(0, 0)} << 0 << 0 << 0;
    QTest::newRow("nothing") << std::vector<uint32_t>{} << 0 << 1 << 0;
}

void tst_Kvz7Conversion::statusWord()
{
    QFETCH(std::vector<uint32_t>, words);
    QFETCH(int, size);
    QFETCH(int, result);
    QFETCH(int, flags);
    TKVZ7 h = handleWith(0, 0);
    const Converted c = convert(h, words, KVZ7_PROC_VOLTS, true);
    // The return code stays KVZ7_OK in every row, because a frame's own trouble is told through
    // status.Result and not through the code.
    QCOMPARE(c.rc, KVZ7_OK);
    QCOMPARE(c.size, size);
    QCOMPARE(int(c.status.Result), result);
    QCOMPARE(int(c.status.Flags), flags);
}

// Conversion stops at the first word it cannot accept, and the reported size counts the good
// samples before it: {s, 0, s} gives 1, not 2. The sample after the bad word is not converted.
void tst_Kvz7Conversion::invalidWords_data()
{
    QTest::addColumn<std::vector<uint32_t>>("words");
    QTest::addColumn<bool>("withStatus");
    QTest::addColumn<int>("rc");
    QTest::addColumn<int>("size");
    const uint32_t s = kvzw::sampleWord(-5, 1, 0);
    QTest::newRow("zero word") << std::vector<uint32_t>{s, 0u, s} << true << int(KVZ7_ERR_BAD_WORD) << 1;
    QTest::newRow("wrong tag") << std::vector<uint32_t>{s, s, 0x12000005u} << true << int(KVZ7_ERR_BAD_WORD) << 2;
    QTest::newRow("reserved bits") << std::vector<uint32_t>{s | 0x00040000u} << true << int(KVZ7_ERR_BAD_WORD) << 0;
    // 13001 is the first code outside the range; 13000 itself is accepted, as unitsAndChannels()
    // checks.
    QTest::newRow("code above full scale") << std::vector<uint32_t>{kvzw::sampleWord(13001, 0, 0)} << true
                                           << int(KVZ7_ERR_BAD_WORD) << 0;
    QTest::newRow("code below full scale") << std::vector<uint32_t>{s, kvzw::sampleWord(-13001, 0, 0)} << false
                                           << int(KVZ7_ERR_BAD_WORD) << 1;
    // The same two words would be a good frame if a status were asked for; the null status pointer
    // alone turns the status word into a bad word.
    QTest::newRow("status word in continuous data") << std::vector<uint32_t>{s, kvzw::statusWord(0, 0)} << false
                                                    << int(KVZ7_ERR_BAD_WORD) << 1;
    QTest::newRow("status with unknown result") << std::vector<uint32_t>{s, kvzw::statusWord(9, 0)} << true
                                                << int(KVZ7_ERR_BAD_STATUS_WORD) << 1;
    // Flag 0x100 is refused, while 0x04, 0x08 and 0x10 pass in statusWord_data(). The code is
    // KVZ7_ERR_BAD_STATUS_WORD, which tells a damaged status from a damaged sample.
    QTest::newRow("status with unknown flags") << std::vector<uint32_t>{kvzw::statusWord(0, 0x100)} << true
                                               << int(KVZ7_ERR_BAD_STATUS_WORD) << 0;
}

void tst_Kvz7Conversion::invalidWords()
{
    QFETCH(std::vector<uint32_t>, words);
    QFETCH(bool, withStatus);
    QFETCH(int, rc);
    QFETCH(int, size);
    TKVZ7 h = handleWith(0, 0);
    const Converted c = convert(h, words, KVZ7_PROC_VOLTS, withStatus);
    QCOMPARE(c.rc, rc);
    QCOMPARE(c.size, size);
    // A null pointer makes an empty QByteArray, so this catches both a missing and an empty text
    // for the code.
    QVERIFY(QByteArray(KVZ7_GetErrorString(c.rc)).size() > 0);
}

void tst_Kvz7Conversion::badArguments()
{
    TKVZ7 h = handleWith(0, 0);
    uint32_t w = kvzw::sampleWord(1, 0, 0);
    double v;
    TKVZ7_DATA_INFO info;
    int32_t size = 1;
    QCOMPARE(KVZ7_ProcessData(&h, &w, nullptr, &size, 0, nullptr, &info), KVZ7_ERR_BAD_ARGUMENT);
    QCOMPARE(KVZ7_ProcessData(&h, &w, &v, nullptr, 0, nullptr, &info), KVZ7_ERR_BAD_ARGUMENT);
    size = -1;
    QCOMPARE(KVZ7_ProcessData(&h, &w, &v, &size, 0, nullptr, &info), KVZ7_ERR_BAD_ARGUMENT);
    QCOMPARE(KVZ7_ProcessData(nullptr, &w, &v, &size, 0, nullptr, &info), KVZ7_ERR_BAD_ARGUMENT);
    TKVZ7 raw{};
    // The size was made negative above and has to be valid again, or the refusal could come from
    // it and not from the handle that was never initialised.
    size = 1;
    QCOMPARE(KVZ7_ProcessData(&raw, &w, &v, &size, 0, nullptr, &info), KVZ7_ERR_NOT_INITIALISED);
}

// In test mode the upper 16 bits hold a running counter and the sample value comes from the rest.
// The start value 63946 makes the six words carry 63946, 63947, 63948, 0, 1, 2, so the wrap falls
// inside the frame, and the converter must accept both sides of it.
void tst_Kvz7Conversion::testModeWords()
{
    TKVZ7 h = handleWith(0, 0, KVZ7_FLAG_TEST_MODE);
    std::vector<uint32_t> words;
    uint32_t counter = 63946;
    for (int i = 0; i < 6; ++i) {
        words.push_back(kvzw::testWord(counter, 10 * i - 20));
        counter = kvzw::nextCounter(counter);
    }
    words.push_back(kvzw::statusWord(0, 0));
    const Converted c = convert(h, words, 0, true);
    QCOMPARE(c.rc, KVZ7_OK);
    QCOMPARE(c.size, 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(c.values[size_t(i)], double(10 * i - 20));
        QCOMPARE(c.info[size_t(i)].Channel, uint8_t(0));
        QCOMPARE(int(words[size_t(i)] >> 16), int((63946 + i) % 63949)); // counter wraps after 63948
    }
    // A counter beyond 63948 cannot be a test word (and is below the status range).
    std::vector<uint32_t> bad{kvzw::testWord(63949, 0), kvzw::statusWord(0, 0)};
    QCOMPARE(convert(h, bad, 0, true).rc, KVZ7_ERR_BAD_WORD);
}

// The offset is in codes and is subtracted before scaling: 100 - 3.4 = 96.6 and 100 - (-2.7) =
// 102.7, then 96.6 * 10 / 13000 is about 0.0743 V. Each channel uses its own entry, and without
// KVZ7_PROC_ZERO_OFFSET the stored offsets change nothing.
void tst_Kvz7Conversion::zeroOffsetCorrection()
{
    TKVZ7 h = handleWith(0, 0);
    h.ZeroOffset[0] = 3.4;
    h.ZeroOffset[1] = -2.7;
    std::vector<uint32_t> words{kvzw::sampleWord(100, 0, 0), kvzw::sampleWord(100, 1, 0), kvzw::statusWord(0, 0)};
    const Converted off = convert(h, words, 0, true);
    const Converted on = convert(h, words, KVZ7_PROC_ZERO_OFFSET, true);
    const Converted volts = convert(h, words, KVZ7_PROC_ZERO_OFFSET | KVZ7_PROC_VOLTS, true);
    QCOMPARE(off.values[0], 100.0);
    QCOMPARE(off.values[1], 100.0);
    QVERIFY(std::fabs(on.values[0] - 96.6) < 1e-12);
    QVERIFY(std::fabs(on.values[1] - 102.7) < 1e-12);
    QVERIFY(std::fabs(volts.values[0] - 96.6 * 10 / 13000) < 1e-12);
}

// Every frequency lies below half its sample rate, which the sine fit needs to tell the tone from
// an alias. The two lower rates check that the filter is made for the handle's AdcFreq and not for
// 10 MHz alone.
void tst_Kvz7Conversion::responseCorrection_data()
{
    QTest::addColumn<double>("fs");
    QTest::addColumn<double>("f");
    for (double f : {0.1e6, 1e6, 2e6, 3e6, 3.5e6, 4e6})
        QTest::newRow(qPrintable(QStringLiteral("10 MHz, %1 MHz").arg(f / 1e6))) << 10e6 << f;
    QTest::newRow("5 MHz, 1.5 MHz") << 5e6 << 1.5e6;
    QTest::newRow("1 MHz, 0.3 MHz") << 1e6 << 0.3e6;
}

// Applies the front end's gain and phase to a known sine, quantises it and expects the correction
// to bring the amplitude back. All samples belong to one channel, so consecutive samples are
// exactly 1/fs apart.
void tst_Kvz7Conversion::responseCorrection()
{
    QFETCH(double, fs);
    QFETCH(double, f);
    // A frame as the module delivers it: the sine after the input's response, quantised.
    const int n = 4000;
    const double amp = 1.5; // volts on the 2 V range
    TKVZ7 h = handleWith(2, 2, 0, fs);
    std::vector<uint32_t> words;
    const double g = kvzw::frontEndGain(f), ph = kvzw::frontEndPhase(f);
    for (int i = 0; i < n; ++i) {
        const double v = amp * g * std::sin(2 * M_PI * f * i / fs + ph);
        // Volts back to codes on the 2 V range: the bare amplitude of 1.5 V is 1.5 / 2 * 13000 =
        // 9750, which leaves headroom below 13000.
        words.push_back(kvzw::sampleWord(int32_t(std::lround(v / 2.0 * 13000)), 0, 0));
    }
    words.push_back(kvzw::statusWord(0, 0));
    const Converted raw = convert(h, words, KVZ7_PROC_VOLTS, true);
    const Converted flat = convert(h, words, KVZ7_PROC_VOLTS | KVZ7_PROC_AFC, true);
    QCOMPARE(flat.rc, KVZ7_OK);
    QCOMPARE(flat.size, n);
    // The first 20 samples are left out of the fit, since near the edge the filter works on
    // mirrored samples rather than on real ones.
    const double rawDb = 20 * std::log10(fitSine(raw.values.data(), 20, n - 20, f, fs).amplitude / amp);
    const double flatDb = 20 * std::log10(fitSine(flat.values.data(), 20, n - 20, f, fs).amplitude / amp);
    // The uncorrected amplitude must show the front end's gain. Without this check the corrected
    // result could pass on an input that never had any droop to remove.
    QVERIFY2(std::fabs(rawDb - 20 * std::log10(g)) < 0.01, qPrintable(QString::number(rawDb)));
    QVERIFY2(std::fabs(flatDb) < 0.05, qPrintable(QStringLiteral("corrected %1 dB, uncorrected %2 dB").arg(flatDb).arg(rawDb)));
}

void tst_Kvz7Conversion::responseCorrectionShortRuns()
{
    // Runs shorter than the filter: edges mirrored without leaving the buffers; a constant
    // stays (nearly) constant, since the filter's DC gain is 1.
    TKVZ7 h = handleWith(0, 0, 0, 10e6);
    // The words alternate between the channels, so each channel's run is about half of n: one word
    // leaves the second channel empty, and 25 words give runs of 13 and 12. The tolerance of 1.0
    // is a thousandth of the constant.
    for (int n = 1; n <= 25; ++n) {
        std::vector<uint32_t> words;
        for (int i = 0; i < n; ++i)
            words.push_back(kvzw::sampleWord(1000, unsigned(i % 2), 0));
        const Converted c = convert(h, words, KVZ7_PROC_AFC, false);
        QCOMPARE(c.rc, KVZ7_OK);
        QCOMPARE(c.size, n);
        for (int i = 0; i < n; ++i)
            QVERIFY2(std::fabs(c.values[size_t(i)] - 1000.0) < 1.0, qPrintable(QStringLiteral("n %1 i %2: %3").arg(n).arg(i).arg(c.values[size_t(i)])));
    }
}

void tst_Kvz7Conversion::responseCorrectionInPlace_data()
{
    QTest::addColumn<int>("n");
    // 0 alternating, 1 irregular runs, 2 first channel only, 3 second channel only, 4 alternating
    // from the second channel
    QTest::addColumn<int>("layout");
    for (int n : {1, 2, 11, 21, 22, 4096, 4106, 8192, 8213, 8234, 20000})
        for (int layout : {0, 1, 2, 3, 4})
            QTest::newRow(qPrintable(QStringLiteral("%1 words, layout %2").arg(n).arg(layout))) << n << layout;
}

void tst_Kvz7Conversion::responseCorrectionInPlace()
{
    // The correction filters each channel's samples where they lie, block by block: every value
    // must be the bits of the filter applied to the channel gathered into one run, whatever the
    // interleaving and however the run falls on the blocks.
    QFETCH(int, n);
    QFETCH(int, layout);
    const double fs = 10e6;
    TKVZ7 h = handleWith(1, 3, 0, fs);
    std::mt19937 rng(uint32_t(n * 7 + layout));
    std::vector<uint32_t> words;
    unsigned ch = layout == 3 ? 1u : 0u;
    for (int i = 0; i < n; ++i) {
        if (layout == 0 || layout == 4)
            ch = unsigned((i + layout / 4) % 2);
        else if (layout == 1 && rng() % 5 == 0)
            ch ^= 1u;
        const int32_t code = int32_t(rng() % 26001) - 13000;
        words.push_back(kvzw::sampleWord(code, ch, unsigned(rng() % 2)));
    }
    const Converted plain = convert(h, words, KVZ7_PROC_VOLTS, false);
    const Converted afc = convert(h, words, KVZ7_PROC_VOLTS | KVZ7_PROC_AFC, false);
    QCOMPARE(afc.rc, KVZ7_OK);
    QCOMPARE(afc.size, n);
    const kvz::AfcEqualizer eq(fs);
    std::vector<double> work;
    for (uint8_t c = 0; c < 2; ++c) {
        std::vector<double> run;
        for (int i = 0; i < n; ++i)
            if (plain.info[size_t(i)].Channel == c)
                run.push_back(plain.values[size_t(i)]);
        const std::vector<double> byTaps = filteredByTaps(eq.taps(), run);
        eq.apply(run.data(), run.size(), work);
        // (A layout of one channel leaves the other's run empty: no arrays for memcmp to see.)
        QVERIFY(run.empty() || std::memcmp(run.data(), byTaps.data(), run.size() * sizeof(double)) == 0);
        size_t k = 0;
        for (int i = 0; i < n; ++i) {
            if (afc.info[size_t(i)].Channel != c)
                continue;
            QCOMPARE(afc.info[size_t(i)].DataBit, plain.info[size_t(i)].DataBit);
            const double want = run[k++];
            QVERIFY2(std::memcmp(&afc.values[size_t(i)], &want, sizeof want) == 0,
                     qPrintable(QStringLiteral("word %1, channel %2: %3 != %4").arg(i).arg(c)
                                    .arg(afc.values[size_t(i)], 0, 'g', 17).arg(want, 0, 'g', 17)));
        }
        QCOMPARE(k, run.size());
    }
    // The words after the frame are left alone.
    QCOMPARE(afc.values[size_t(n)], -999.0);
}

// The rate is 10 MHz / ((div + 1) * (dcm + 1)), with div up to 9 and dcm up to 255 in the lowest
// row, which makes 10 * 256 = 2560 the largest total. 500 kHz needs a total of 20, reached as 10 *
// 2, so div is 9 and dcm is 1.
void tst_Kvz7Conversion::fillAdcFreq_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("div");
    QTest::addColumn<int>("dcm");
    QTest::addColumn<double>("actual");
    QTest::newRow("10 MHz") << 10e6 << 0 << 0 << 10e6;
    QTest::newRow("above range clamps") << 50e6 << 0 << 0 << 10e6;
    QTest::newRow("5 MHz: divider before decimation") << 5e6 << 1 << 0 << 5e6;
    QTest::newRow("1 MHz") << 1e6 << 9 << 0 << 1e6;
    QTest::newRow("500 kHz: 10 x 2") << 500e3 << 9 << 1 << 500e3;
    // Nearness is measured in hertz: 10 / 3 MHz is 0.067 MHz away, 5 MHz is 1.6 MHz away.
    QTest::newRow("3.4 MHz nearest 3.333") << 3.4e6 << 2 << 0 << 10e6 / 3;
    QTest::newRow("tie 7.5 MHz: 10 and 5 MHz, smaller decimation") << 7.5e6 << 0 << 0 << 10e6;
    QTest::newRow("lowest") << 10e6 / 2560 << 9 << 255 << 10e6 / 2560;
    QTest::newRow("below range clamps") << 1.0 << 9 << 255 << 10e6 / 2560;
    QTest::newRow("negative clamps") << -5.0 << 9 << 255 << 10e6 / 2560;
}

void tst_Kvz7Conversion::fillAdcFreq()
{
    QFETCH(double, hz);
    QFETCH(int, div);
    QFETCH(int, dcm);
    QFETCH(double, actual);
    TKVZ7_CONFIG cfg{};
    double got = 0;
    QCOMPARE(KVZ7_FillAdcFreq(&cfg, hz, 0, &got), KVZ7_OK);
    // Recomputes the rate from the fields written, so the reported frequency must belong to the
    // stored dividers and not to the request.
    QCOMPARE(10e6 / ((cfg.AdcFreqDiv + 1.0) * (cfg.AdcDcmCnt + 1.0)), got);
    QVERIFY2(std::fabs(got - actual) < 1e-6, qPrintable(QString::number(got)));
    QCOMPARE(int(cfg.AdcFreqDiv), div);
    QCOMPARE(int(cfg.AdcDcmCnt), dcm);
    // NaN compares false with both limits and therefore cannot be clamped like the other odd
    // requests; it has to be an error.
    QCOMPARE(KVZ7_FillAdcFreq(&cfg, NAN, 0, nullptr), KVZ7_ERR_BAD_ARGUMENT);
    QCOMPARE(KVZ7_FillAdcFreq(nullptr, hz, 0, nullptr), KVZ7_ERR_BAD_ARGUMENT);
}

// The rate is 1 MHz / (div + 1). 300 kHz picks div 2, since 333.3 kHz is 33.3 kHz away and 250 kHz
// is 50 kHz away. The lowest rate, 0.0005 Hz, is a division by 2000000000, and lower requests,
// zero included, stay there.
void tst_Kvz7Conversion::fillFrameFreq_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<qint64>("div");
    QTest::newRow("1 MHz") << 1e6 << qint64(0);
    QTest::newRow("above clamps") << 3e6 << qint64(0);
    QTest::newRow("1 Hz") << 1.0 << qint64(999999);
    QTest::newRow("300 kHz nearest 333.3") << 300e3 << qint64(2);
    QTest::newRow("tie 750 kHz: smaller divider") << 750e3 << qint64(0);
    QTest::newRow("lowest") << 0.0005 << qint64(1999999999);
    QTest::newRow("below clamps") << 1e-9 << qint64(1999999999);
    QTest::newRow("zero clamps") << 0.0 << qint64(1999999999);
}

void tst_Kvz7Conversion::fillFrameFreq()
{
    QFETCH(double, hz);
    QFETCH(qint64, div);
    TKVZ7_CONFIG cfg{};
    double got = 0;
    QCOMPARE(KVZ7_FillFrameFreq(&cfg, hz, &got), KVZ7_OK);
    QCOMPARE(qint64(cfg.FrameFreqDiv), div);
    QCOMPARE(got, 1e6 / (double(cfg.FrameFreqDiv) + 1.0));
    QCOMPARE(KVZ7_FillFrameFreq(&cfg, NAN, nullptr), KVZ7_ERR_BAD_ARGUMENT);
}

void tst_Kvz7Conversion::vectorPathsBitIdentical_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<bool>("inPlace"); // the records written over the words
    addPathRows(true);
}

void tst_Kvz7Conversion::vectorPathsBitIdentical()
{
    // Generated inputs in the manner of the fuzz target: mostly valid sample words (codes up to
    // and just beyond full scale, both channels, both data bits) with now and then a word that
    // is not one (another tag, reserved bits, a status word) at any place, of lengths around
    // the block size, under every flag set, range and offset. Each vector path must give the
    // scalar path's result bit for bit: values, records, sample count, status and code; also
    // when the records go into the words' own memory.
    QFETCH(int, path);
    QFETCH(bool, inPlace);
    const auto p = kvz::ConversionPath(path);
    if (!kvz::conversionPathAvailable(p))
        QSKIP("this processor lacks the instructions of this path: not run on this machine");
    std::mt19937 rng(20261218);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int round = 0; round < 3000; ++round) {
        kvz::ConversionSetup setup;
        setup.config.Channels[0].Range = uint8_t(pick(6));
        setup.config.Channels[1].Range = uint8_t(pick(6));
        setup.zeroOffset[0] = (int(pick(2001)) - 1000) / 7.0;
        setup.zeroOffset[1] = (int(pick(2001)) - 1000) / 3.0;
        setup.adcFreq = 10e6 / (1 + pick(50));
        const uint32_t flags = (pick(8) & ~uint32_t(KVZ7_PROC_AFC)) | (round % 50 == 0 ? KVZ7_PROC_AFC : 0u);
        const bool withStatus = pick(2) != 0;
        const uint32_t n = round % 10 == 0 ? pick(4096) : pick(300);
        const uint32_t oddOnes = pick(4); // words that are no sample words: 0..3 of them
        std::vector<uint32_t> words(n);
        for (uint32_t &w : words) {
            const int32_t code = int32_t(pick(26005)) - 13002;
            w = kvzw::sampleWord(code, pick(2), pick(2));
        }
        for (uint32_t k = 0; k < oddOnes && n > 0; ++k) {
            uint32_t &w = words[pick(n)];
            switch (pick(4)) {
            case 0: w = kvzw::statusWord(uint8_t(pick(4)), uint16_t(pick(2) ? 0x04 : 0x100)); break;
            case 1: w ^= 0x00040000u; break; // a reserved bit
            case 2: w = (w & 0x00FFFFFFu) | 0x5A000000u; break; // another tag
            default: w = rng(); break;
            }
        }
        std::vector<double> refValues(n + 1, -1.0), values(n + 1, -2.0);
        std::vector<TKVZ7_DATA_INFO> refInfo(n + 1), info(n + 1);
        std::memset(refInfo.data(), 0x77, refInfo.size() * sizeof(TKVZ7_DATA_INFO));
        std::memset(info.data(), 0x77, info.size() * sizeof(TKVZ7_DATA_INFO));
        TKVZ7_FRAME_STATUS refStatus{}, status{};
        int32_t refSize = int32_t(n), size = int32_t(n);
        const int32_t refRc = kvz::convertFrame(setup, words.data(), refValues.data(), &refSize, flags,
                                                withStatus ? &refStatus : nullptr, refInfo.data(),
                                                kvz::ConversionPath::Scalar);
        std::vector<uint32_t> own = words; // in place: the records replace these words
        TKVZ7_DATA_INFO *out = inPlace ? reinterpret_cast<TKVZ7_DATA_INFO *>(own.data()) : info.data();
        const int32_t rc = kvz::convertFrame(setup, own.data(), values.data(), &size, flags,
                                             withStatus ? &status : nullptr, out, p);
        const QByteArray where = "round " + QByteArray::number(round) + ", " + QByteArray::number(n) + " words";
        QVERIFY2(rc == refRc && size == refSize, where.constData());
        QVERIFY2(std::memcmp(&status, &refStatus, sizeof status) == 0, where.constData());
        // Up to the reported count: what lies beyond is not part of the result.
        const size_t count = size_t(std::max(size, 0));
        // (An empty frame has no arrays at all: memcmp must not see their null pointers.)
        QVERIFY2(count == 0 || std::memcmp(values.data(), refValues.data(), count * sizeof(double)) == 0,
                 where.constData());
        QVERIFY2(count == 0 || std::memcmp(out, refInfo.data(), count * sizeof(TKVZ7_DATA_INFO)) == 0,
                 where.constData());
    }
}

void tst_Kvz7Conversion::vectorPathsBlockEdges_data()
{
    addPathRows(true);
}

void tst_Kvz7Conversion::vectorPathsBlockEdges()
{
    // The block loops take blocks of 32 or 64 words and leave the rest to the word-by-word
    // loop: frames that end on a block's edge, just before or after it, all valid or with one
    // word that is no sample word at each place (every kind of it at the first and last word
    // of a block), under every flag set, with and without a status record. The
    // result must be the scalar path's bit for bit, and a valid word's value the formula's
    // code * scale + add of its channel.
    QFETCH(int, path);
    QFETCH(bool, inPlace);
    const auto p = kvz::ConversionPath(path);
    if (!kvz::conversionPathAvailable(p))
        QSKIP("this processor lacks the instructions of this path: not run on this machine");
    kvz::ConversionSetup setup;
    setup.config.Channels[0].Range = 2;
    setup.config.Channels[1].Range = 4;
    setup.zeroOffset[0] = 3.25;
    setup.zeroOffset[1] = -17.0 / 3;
    setup.adcFreq = 10e6;
    const uint32_t odd[] = {
        kvzw::statusWord(0, 0x04),                   // a good status word
        kvzw::statusWord(7, 0),                      // a status word with an unknown result
        kvzw::sampleWord(13001, 0, 1),               // just above full scale
        kvzw::sampleWord(-13001, 1, 0),              // just below
        kvzw::sampleWord(-32768, 1, 1),              // the most negative code
        kvzw::sampleWord(5, 1, 0) | 0x00800000u,     // the highest reserved bit
        kvzw::sampleWord(5, 0, 1) ^ 0x01000000u,     // the tag's lowest bit
        0u};
    std::mt19937 rng(7);
    int frames = 0;
    for (const int32_t n : {31, 32, 33, 63, 64, 65, 127, 128, 129, 192, 200}) {
        std::vector<uint32_t> valid(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            // Full scale both ways now and then, both channels in no fixed order, both bits.
            const int32_t code = i % 17 == 0 ? 13000 : i % 19 == 0 ? -13000 : int32_t(rng() % 26001) - 13000;
            valid[size_t(i)] = kvzw::sampleWord(code, rng() & 1u, rng() & 1u);
        }
        for (int32_t bad = -1; bad < n; ++bad) {
            // Every kind of odd word at the block edges and the frame's ends, one kind (in
            // turn) at the other places.
            const bool edge = bad == 0 || bad == 31 || bad == 32 || bad == 63 || bad == 64 || bad == n - 1;
            const size_t kinds = bad < 0 ? 1 : edge ? std::size(odd) : 1;
            for (size_t k = 0; k < kinds; ++k) {
                const size_t kind = edge ? k : size_t(bad * 3 + n) % std::size(odd);
                std::vector<uint32_t> words = valid;
                if (bad >= 0)
                    words[size_t(bad)] = odd[kind];
                for (uint32_t flags = 0; flags < 8; ++flags) {
                    // The response correction (slow to check) only on the frames ending in a word
                    // that is not a sample: every frame length and flag set meets it there.
                    if ((flags & KVZ7_PROC_AFC) && bad != n - 1 && bad != -1)
                        continue;
                    for (const bool withStatus : {false, true}) {
                        ++frames;
                        std::vector<double> refValues(size_t(n) + 1, -1.0), values(size_t(n) + 1, -2.0);
                        std::vector<TKVZ7_DATA_INFO> refInfo(size_t(n) + 1), info(size_t(n) + 1);
                        std::memset(refInfo.data(), 0x77, refInfo.size() * sizeof(TKVZ7_DATA_INFO));
                        std::memset(info.data(), 0x66, info.size() * sizeof(TKVZ7_DATA_INFO));
                        TKVZ7_FRAME_STATUS refStatus{}, status{};
                        int32_t refSize = n, size = n;
                        const int32_t refRc = kvz::convertFrame(setup, words.data(), refValues.data(), &refSize, flags,
                                                                withStatus ? &refStatus : nullptr, refInfo.data(),
                                                                kvz::ConversionPath::Scalar);
                        std::vector<uint32_t> own = words;
                        TKVZ7_DATA_INFO *out = inPlace ? reinterpret_cast<TKVZ7_DATA_INFO *>(own.data()) : info.data();
                        const int32_t rc = kvz::convertFrame(setup, own.data(), values.data(), &size, flags,
                                                             withStatus ? &status : nullptr, out, p);
                        const QByteArray where = QByteArray::number(n) + " words, odd word " + QByteArray::number(kind)
                                                 + " at " + QByteArray::number(bad) + ", flags "
                                                 + QByteArray::number(flags) + (withStatus ? ", status" : "");
                        QVERIFY2(rc == refRc && size == refSize, where.constData());
                        QVERIFY2(std::memcmp(&status, &refStatus, sizeof status) == 0, where.constData());
                        const size_t count = size_t(std::max(size, 0));
                        QVERIFY2(count == size_t(bad < 0 ? n : bad), where.constData());
                        QVERIFY2(count == 0 || std::memcmp(values.data(), refValues.data(), count * sizeof(double)) == 0,
                                 where.constData());
                        QVERIFY2(count == 0 || std::memcmp(out, refInfo.data(), count * sizeof(TKVZ7_DATA_INFO)) == 0,
                                 where.constData());
                        // Nothing past the frame's words, in either array; past the samples the
                        // words (the next frame's, after a status word) and records stay.
                        QVERIFY2(values[size_t(n)] == -2.0 && (inPlace || info[size_t(n)].DataBit == 0x66),
                                 where.constData());
                        for (size_t i = count; i < size_t(n); ++i) {
                            const uint8_t *rec = reinterpret_cast<const uint8_t *>(&info[i]);
                            QVERIFY2(inPlace ? own[i] == words[i]
                                             : rec[0] == 0x66 && rec[1] == 0x66 && rec[2] == 0x66 && rec[3] == 0x66,
                                     QByteArray(where + " beyond the samples").constData());
                        }
                        if (flags & KVZ7_PROC_AFC)
                            continue;
                        for (size_t i = 0; i < count; ++i) {
                            const uint32_t w = words[i];
                            const unsigned ch = (w >> 17) & 1u;
                            const double scale = (flags & KVZ7_PROC_VOLTS)
                                                     ? kvz::rangeVolts(setup.config.Channels[ch].Range) / 13000
                                                     : 1.0;
                            const double offset = (flags & KVZ7_PROC_ZERO_OFFSET) ? setup.zeroOffset[ch] : 0.0;
                            const double product = double(int16_t(uint16_t(w))) * scale; // rounded here
                            const double want = product + -offset * scale;
                            QVERIFY2(std::memcmp(&values[i], &want, sizeof want) == 0 && out[i].Channel == ch
                                         && out[i].DataBit == ((w >> 16) & 1u) && out[i].Reserved[0] == 0
                                         && out[i].Reserved[1] == 0,
                                     QByteArray(where + ", word " + QByteArray::number(qulonglong(i))).constData());
                        }
                    }
                }
            }
        }
    }
    QVERIFY(frames > 5000);
}

// The APPLESS form makes a main() without an application object, which is enough as no test needs
// an event loop. The .moc file is included below because the Q_OBJECT class is declared in this
// source file.
QTEST_APPLESS_MAIN(tst_Kvz7Conversion)
#include "tst_Kvz7Conversion.moc"
