// The records of both libraries have the byte layout the application and the maker's
// libraries share, in C as in C++, and a record written byte by byte reads back field by field.
#include "kvz7api.h"
#include "kvzapi.h"

#include <QtTest>

#include <cstring>
#include <map>
#include <string>

extern "C" {
// Access to a table of names and values measured in C; the C linkage lets C++ call it. Valid
// indexes run from 0 to the count minus 1, and each name is the key that cLayoutMatches() looks
// up.
size_t kvzTestLayoutCount(void);
const char *kvzTestLayoutName(size_t i);
size_t kvzTestLayoutValue(size_t i);
}

// Pins the records' layout in three ways: against fixed numbers, against the C side's own
// measurements, and by reading fields out of a byte image. Adding or moving a field means changing
// the numbers here and the entries on both language sides together.
class tst_Kvz7Records : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void cLayoutMatches();
    void bytesAtOffsets();
};

// Both casts are needed: QtTest checks the type of each streamed value against its column, and a
// plain literal such as 36 would arrive as int, not size_t.
#define ROW(name, cxxValue, expected) QTest::newRow(name) << size_t(cxxValue) << size_t(expected)

void tst_Kvz7Records::layout_data()
{
    QTest::addColumn<size_t>("actual");
    QTest::addColumn<size_t>("expected");
    ROW("sizeof TKVZ", sizeof(TKVZ), 36);
    ROW("sizeof TKVZ7", sizeof(TKVZ7), 1088);
    ROW("sizeof TKVZ7_CONFIG", sizeof(TKVZ7_CONFIG), 312);
    ROW("sizeof TKVZ7_CHANNEL_CONFIG", sizeof(TKVZ7_CHANNEL_CONFIG), 64);
    ROW("sizeof TKVZ7_FRAME_STATUS", sizeof(TKVZ7_FRAME_STATUS), 4);
    ROW("sizeof TKVZ7_DATA_INFO", sizeof(TKVZ7_DATA_INFO), 4);
    ROW("TKVZ.CrateSerial", offsetof(TKVZ, CrateSerial), 6);
    ROW("TKVZ.Channel", offsetof(TKVZ, Channel), 22);
    // The configuration takes bytes 44 to 355, being 312 long, and FrameWordCount starts at 360.
    ROW("TKVZ7.Config", offsetof(TKVZ7, Config), 44);
    ROW("TKVZ7.FrameWordCount", offsetof(TKVZ7, FrameWordCount), 360);
    // 364 is not a multiple of 8, so an eight-byte field with natural 8-byte alignment would move
    // to 368. The expected offset therefore also guards the packing of the record.
    ROW("TKVZ7.AdcFreq", offsetof(TKVZ7, AdcFreq), 364);
    ROW("TKVZ7.Serial", offsetof(TKVZ7, Serial), 420);
    ROW("TKVZ7.FpgaVersion", offsetof(TKVZ7, FpgaVersion), 436);
    ROW("TKVZ7.PldVersion", offsetof(TKVZ7, PldVersion), 438);
    // Two channel records of 64 bytes fill the first 128 bytes, which is why FrameSize follows at
    // 128.
    ROW("channel 2", offsetof(TKVZ7_CONFIG, Channels[1]), 64);
    ROW("FrameSize", offsetof(TKVZ7_CONFIG, FrameSize), 128);
    ROW("IntfTransfRate", offsetof(TKVZ7_CONFIG, IntfTransfRate), 152);
    ROW("SyncLevelH", offsetof(TKVZ7_CHANNEL_CONFIG, SyncLevelH), 16);
    ROW("status Flags", offsetof(TKVZ7_FRAME_STATUS, Flags), 2);
    ROW("info Channel", offsetof(TKVZ7_DATA_INFO, Channel), 1);
}

void tst_Kvz7Records::layout()
{
    QFETCH(size_t, actual);
    QFETCH(size_t, expected);
    QCOMPARE(actual, expected);
}

void tst_Kvz7Records::cLayoutMatches()
{
    // Same entries, measured by the C++ compiler.
    const std::map<std::string, size_t> cxx = {
        {"sizeof TKVZ", sizeof(TKVZ)},
        {"sizeof TKVZ_CRATE_INFO", sizeof(TKVZ_CRATE_INFO)},
        {"sizeof TKVZ7", sizeof(TKVZ7)},
        {"sizeof TKVZ7_CONFIG", sizeof(TKVZ7_CONFIG)},
        {"sizeof TKVZ7_CHANNEL_CONFIG", sizeof(TKVZ7_CHANNEL_CONFIG)},
        {"sizeof TKVZ7_FRAME_STATUS", sizeof(TKVZ7_FRAME_STATUS)},
        {"sizeof TKVZ7_DATA_INFO", sizeof(TKVZ7_DATA_INFO)},
        {"TKVZ.CrateSerial", offsetof(TKVZ, CrateSerial)},
        {"TKVZ.Channel", offsetof(TKVZ, Channel)},
        {"TKVZ_CRATE_INFO.CrateType", offsetof(TKVZ_CRATE_INFO, CrateType)},
        {"TKVZ7.Config", offsetof(TKVZ7, Config)},
        {"TKVZ7.FrameWordCount", offsetof(TKVZ7, FrameWordCount)},
        {"TKVZ7.AdcFreq", offsetof(TKVZ7, AdcFreq)},
        {"TKVZ7.Serial", offsetof(TKVZ7, Serial)},
        {"TKVZ7.FpgaVersion", offsetof(TKVZ7, FpgaVersion)},
        {"TKVZ7.PldVersion", offsetof(TKVZ7, PldVersion)},
        {"TKVZ7_CONFIG.Channels[1]", offsetof(TKVZ7_CONFIG, Channels[1])},
        {"TKVZ7_CONFIG.FrameSize", offsetof(TKVZ7_CONFIG, FrameSize)},
        {"TKVZ7_CONFIG.HistSize", offsetof(TKVZ7_CONFIG, HistSize)},
        {"TKVZ7_CONFIG.SyncMode", offsetof(TKVZ7_CONFIG, SyncMode)},
        {"TKVZ7_CONFIG.GroupMode", offsetof(TKVZ7_CONFIG, GroupMode)},
        {"TKVZ7_CONFIG.AdcFreqDiv", offsetof(TKVZ7_CONFIG, AdcFreqDiv)},
        {"TKVZ7_CONFIG.AdcDcmCnt", offsetof(TKVZ7_CONFIG, AdcDcmCnt)},
        {"TKVZ7_CONFIG.FrameFreqDiv", offsetof(TKVZ7_CONFIG, FrameFreqDiv)},
        {"TKVZ7_CONFIG.Flags", offsetof(TKVZ7_CONFIG, Flags)},
        {"TKVZ7_CONFIG.IntfTransfRate", offsetof(TKVZ7_CONFIG, IntfTransfRate)},
        {"TKVZ7_CHANNEL_CONFIG.Enabled", offsetof(TKVZ7_CHANNEL_CONFIG, Enabled)},
        {"TKVZ7_CHANNEL_CONFIG.Range", offsetof(TKVZ7_CHANNEL_CONFIG, Range)},
        {"TKVZ7_CHANNEL_CONFIG.Mode", offsetof(TKVZ7_CHANNEL_CONFIG, Mode)},
        {"TKVZ7_CHANNEL_CONFIG.DataBitMode", offsetof(TKVZ7_CHANNEL_CONFIG, DataBitMode)},
        {"TKVZ7_CHANNEL_CONFIG.SyncLevelL", offsetof(TKVZ7_CHANNEL_CONFIG, SyncLevelL)},
        {"TKVZ7_CHANNEL_CONFIG.SyncLevelH", offsetof(TKVZ7_CHANNEL_CONFIG, SyncLevelH)},
        {"TKVZ7_FRAME_STATUS.Result", offsetof(TKVZ7_FRAME_STATUS, Result)},
        {"TKVZ7_FRAME_STATUS.Flags", offsetof(TKVZ7_FRAME_STATUS, Flags)},
        {"TKVZ7_DATA_INFO.DataBit", offsetof(TKVZ7_DATA_INFO, DataBit)},
        {"TKVZ7_DATA_INFO.Channel", offsetof(TKVZ7_DATA_INFO, Channel)},
    };
    // With equal counts and every C name found in the map, neither list can have an entry the
    // other lacks, provided the C names are all different.
    QCOMPARE(kvzTestLayoutCount(), cxx.size());
    for (size_t i = 0; i < kvzTestLayoutCount(); ++i) {
        const auto it = cxx.find(kvzTestLayoutName(i));
        // A failed QVERIFY2 returns from the test, so the iterator is not dereferenced below when
        // the name is unknown; the message then shows that name.
        QVERIFY2(it != cxx.end(), kvzTestLayoutName(i));
        QCOMPARE(kvzTestLayoutValue(i), it->second);
    }
}

// Offsets are written as plain numbers and not with offsetof, so the check does not lean on the
// compiler's own idea of the layout. Fields inside the configuration are given as 44, its start in
// the handle, plus their offset in it.
void tst_Kvz7Records::bytesAtOffsets()
{
    // A handle filled as raw little-endian bytes, the way another library would fill it.
    unsigned char raw[sizeof(TKVZ7)] = {};
    const uint32_t words = 0x00012345;
    const double freq = 2500000.0;
    // These copies use the machine's own byte order, while the multi-byte fields set byte by byte
    // below are little-endian, so the test as a whole expects a little-endian machine.
    std::memcpy(raw + 360, &words, 4);
    std::memcpy(raw + 364, &freq, 8);
    // Six bytes: five characters and the terminating zero.
    std::memcpy(raw + 420, "SN-42", 6);
    // The low byte comes first: 0x07 then 0x01 reads back as 0x0107.
    raw[436] = 0x07;
    raw[437] = 0x01;
    raw[438] = 9;
    // 0x03E8 is 1000, low byte first at 172 and high byte at 173.
    raw[44 + 128] = 0xE8; // FrameSize 1000
    raw[44 + 129] = 0x03;
    raw[44 + 136] = 7;    // SyncMode
    raw[44 + 137] = 2;    // GroupMode
    // Start of the configuration, one channel record of 64 bytes, then Range at offset 1: byte 109
    // of the handle.
    raw[44 + 64 + 1] = 4; // channel 2 Range
    raw[44 + 152] = 5;    // IntfTransfRate
    TKVZ7 h;
    // Copying into a real object, rather than casting the byte array, avoids trouble with
    // alignment and aliasing.
    std::memcpy(&h, raw, sizeof h);
    QCOMPARE(h.FrameWordCount, words);
    // The cast makes a temporary copy. QCOMPARE takes its arguments by reference, and a reference
    // straight to the field would point to a double at offset 364, which need not be aligned.
    QCOMPARE(double(h.AdcFreq), freq);
    QCOMPARE(QByteArray(h.Serial), QByteArray("SN-42"));
    QCOMPARE(h.FpgaVersion, uint16_t(0x0107));
    QCOMPARE(h.PldVersion, uint8_t(9));
    QCOMPARE(h.Config.FrameSize, 1000u);
    QCOMPARE(h.Config.SyncMode, uint8_t(7));
    QCOMPARE(h.Config.GroupMode, uint8_t(2));
    QCOMPARE(h.Config.Channels[1].Range, uint8_t(4));
    QCOMPARE(h.Config.IntfTransfRate, uint8_t(5));
}

QTEST_APPLESS_MAIN(tst_Kvz7Records)
#include "tst_Kvz7Records.moc"
