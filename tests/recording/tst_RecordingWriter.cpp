// RecordingWriter against h5py: layout and attributes, exact samples, dropped frames, write errors,
// a killed writer, and a second reader while the file grows.
#include "RecordingFixture.h"
#include "RecordingWriter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/resource.h>

#include <cmath>
#include <set>
#include <vector>

using namespace RecordingFixture;

namespace {

// On failure the reason goes to the test log and the result is empty. Lookups in an empty object
// give zeros and empty arrays, so the callers' checks on counts or rows then fail.
QJsonObject readBack(const QString &path, const QStringList &extra = {})
{
    QString error;
    QJsonObject o = readWithH5py(path, extra, &error);
    if (o.isEmpty())
        qWarning("%s", qPrintable(error));
    return o;
}

// Whether row `row` of the module's JSON holds frame `number` exactly as float32.
bool rowMatches(const RecordingModule &m, const QJsonObject &mod, int row, quint64 number, QString *why)
{
    // Rows are keyed by their number as text and exist only if they were asked for with --rows. A
    // missing row gives an empty object, which fails below as a channel with 0 samples.
    const QJsonObject r = mod[QStringLiteral("rows")].toObject()[QString::number(row)].toObject();
    for (int c = 0; c < 2; ++c) {
        const QString name = c == 0 ? QStringLiteral("ch1") : QStringLiteral("ch2");
        // A disabled channel must be absent from the row, not merely filled with zeros.
        if (!m.recordChannel[c]) {
            if (r.contains(name)) {
                *why = name + QStringLiteral(" recorded though disabled");
                return false;
            }
            continue;
        }
        const QJsonArray v = r[name].toArray();
        // The length is checked first, so that a short row cannot pass by comparing fewer samples.
        if (v.size() != m.frameSize()) {
            *why = name + QStringLiteral(" has %1 samples").arg(v.size());
            return false;
        }
        // JSON numbers are doubles while the file holds float32. Both sides are narrowed to float
        // and must then be equal bit for bit in value, without a tolerance.
        for (int i = 0; i < v.size(); ++i)
            if (float(v[i].toDouble()) != float(sample(c, number, i))) {
                *why = QStringLiteral("%1[%2] of frame %3: %4 != %5").arg(name).arg(i).arg(number)
                           .arg(v[i].toDouble(), 0, 'g', 9).arg(float(sample(c, number, i)), 0, 'g', 9);
                return false;
            }
    }
    if (m.recordDataBit) {
        const QJsonArray bits = r[QStringLiteral("databit")].toArray();
        for (int i = 0; i < bits.size(); ++i) {
            // One byte holds the bits of both channels: bit 0 for ch1, bit 1 for ch2. For sample 0
            // of frame 0, ch1 is exactly 0 V and ch2 is positive, so the byte must be 2. A channel
            // that is not recorded adds nothing.
            int expected = 0;
            for (int c = 0; c < 2; ++c)
                if (m.recordChannel[c] && sample(c, number, i) > 0.0)
                    expected |= 1 << c;
            if (bits[i].toInt() != expected) {
                *why = QStringLiteral("databit[%1] of frame %2").arg(i).arg(number);
                return false;
            }
        }
        // Needed after the loop as well: an empty array has nothing to compare and would otherwise
        // pass.
        if (bits.size() != m.frameSize()) {
            *why = QStringLiteral("databit size");
            return false;
        }
    } else if (r.contains(QStringLiteral("databit"))) {
        *why = QStringLiteral("databit recorded though not asked for");
        return false;
    }
    return true;
}

// Frame numbers must equal their row, which rules out gaps, repeats and a wrong order. An empty
// array passes, so callers also check a frame count or the last row.
bool contiguousFrom0(const QJsonArray &numbers)
{
    for (int i = 0; i < numbers.size(); ++i)
        if (numbers[i].toInteger() != i)
            return false;
    return true;
}

} // namespace

// Writes with RecordingWriter and checks the result through Python, not through the program's own
// reader, so an error shared by writer and reader cannot hide. Tests that need a writer killed or
// limited run it as a separate process.
class TestRecordingWriter : public QObject
{
    Q_OBJECT
private slots:
    void layoutAndSamples_data();
    void layoutAndSamples();
    void statisticsCountWhatIsWritten();
    void droppedFramesCountedAndGapVisible();
    void framesThatCannotBeTaken();
    void badDescriptionsRefused_data();
    void badDescriptionsRefused();
    void removedFileEndsRecording();
    void destructionClosesProperly();
    void fileSizeLimitEndsRecordingCleanly();
    void killedWriterLeavesReadableFile();
    void secondReaderWhileFileGrows();

private:
    // Shared by all tests, so each test uses file names of its own. The folder goes away with the
    // test object.
    QTemporaryDir dir;
};

void TestRecordingWriter::layoutAndSamples_data()
{
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<bool>("ch2");
    QTest::addColumn<bool>("dataBit");
    QTest::newRow("two channels and the data bit") << 1000 << true << true;
    QTest::newRow("channel 1 only, no data bit") << 4096 << false << false;
    // A frame takes 70000 * 4 = 280000 bytes per channel, more than the 256 KiB allowed for a
    // chunk of several frames, so this row reaches the one-frame case.
    QTest::newRow("large frames, one frame a chunk") << 70000 << true << false;
}

void TestRecordingWriter::layoutAndSamples()
{
    QFETCH(int, frameSize);
    QFETCH(bool, ch2);
    QFETCH(bool, dataBit);
    const QString path = dir.filePath(QStringLiteral("layout-%1.h5").arg(QTest::currentDataTag()));
    const RecordingModule m = module(QStringLiteral("KVZ7-0201"), frameSize, ch2, dataBit);
    // A second module with another frame size shows that the groups do not share datasets or
    // numbering.
    const RecordingModule other = module(QStringLiteral("KVZ7-0305"), 256);
    // One second of slack, so that rounding of the stored time cannot place it before the start.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    constexpr int frames = 25;
    {
        RecordingWriter w;
        RecordingWriterOptions o;
        o.applicationVersion = QStringLiteral("1.0.0");
        QCOMPARE(w.open(path, {m, other}, o), int(RecordingWriter::Ok));
        for (int n = 0; n < frames; ++n) {
            const auto [a, b] = frame(m, quint64(n));
            QCOMPARE(w.enqueue(a, b), int(RecordingWriter::Ok));
            // The test expects zero drops, so it waits whenever more than eight frames are queued.
            while (w.statistics().queuedFrames > 8)
                QThread::msleep(1);
        }
        // The second module's frames come with their own numbering.
        const auto [a, b] = frame(other, 7);
        // Its number is 7 although it is the module's first frame, so the row must come from the
        // order of arrival.
        QCOMPARE(w.enqueue(a, b), int(RecordingWriter::Ok));
        QCOMPARE(w.close(), int(RecordingWriter::Ok));
        // The statistics cover the whole file: 25 frames of the first module and one of the
        // second.
        QCOMPARE(w.statistics().framesWritten, quint64(frames + 1));
        QCOMPARE(w.statistics().droppedFrames, quint64(0));
    }
    // Only these rows come with samples. They must include the rows given to rowMatches() below,
    // where the last is 24.
    const QJsonObject f = readBack(path, {QStringLiteral("--rows"), QStringLiteral("0,13,last")});
    QVERIFY(!f.isEmpty());
    const QJsonObject root = f[QStringLiteral("attrs")].toObject();
    QCOMPARE(root[QStringLiteral("format")].toString(), QStringLiteral("kvz7-osc recording"));
    QCOMPARE(root[QStringLiteral("format_version")].toInt(), 1);
    QCOMPARE(root[QStringLiteral("application_version")].toString(), QStringLiteral("1.0.0"));
    const QString createdText = root[QStringLiteral("created")].toString();
    // The trailing Z marks UTC. Without it the text would be parsed as local time and the range
    // check below would depend on the time zone.
    QVERIFY2(createdText.endsWith(QLatin1Char('Z')), qPrintable(createdText));
    const QDateTime created = QDateTime::fromString(createdText, Qt::ISODateWithMs);
    QVERIFY(created.isValid());
    QVERIFY(created >= before && created <= QDateTime::currentDateTimeUtc());

    const QJsonObject mods = f[QStringLiteral("modules")].toObject();
    // QJsonObject sorts its keys, so this checks which groups exist and not their order in the
    // file.
    QCOMPARE(mods.keys(), (QStringList{QStringLiteral("KVZ7-0201"), QStringLiteral("KVZ7-0305")}));
    const QJsonObject mod = mods[QStringLiteral("KVZ7-0201")].toObject();
    const QJsonObject a = mod[QStringLiteral("attrs")].toObject();
    QCOMPARE(a[QStringLiteral("crate_serial")].toString(), QStringLiteral("CR-0042"));
    QCOMPARE(a[QStringLiteral("slot")].toInt(), 3);
    QCOMPARE(a[QStringLiteral("sample_rate_hz")].toDouble(), 1.25e6);
    QCOMPARE(a[QStringLiteral("frame_size")].toInt(), frameSize);
    QCOMPARE(a[QStringLiteral("hist_size")].toInt(), frameSize / 4);
    QCOMPARE(a[QStringLiteral("sync_mode")].toInt(), int(KVZ7_SYNC_PERIODIC));
    QCOMPARE(a[QStringLiteral("dropped_frames")].toInt(), 0);
    // Every field of the configuration record under its own name.
    QCOMPARE(a[QStringLiteral("ch1_Enabled")].toInt(), 1);
    QCOMPARE(a[QStringLiteral("ch1_Range")].toInt(), int(KVZ7_RANGE_5V));
    QCOMPARE(a[QStringLiteral("ch1_Mode")].toInt(), int(KVZ7_MODE_DC));
    // With the data bit off the fixture sets KVZ7_DATABIT_ZERO, which must be stored as 0.
    QCOMPARE(a[QStringLiteral("ch1_DataBitMode")].toInt(), dataBit ? int(KVZ7_DATABIT_CH1) : 0);
    QCOMPARE(a[QStringLiteral("ch1_SyncLevelL")].toDouble(), -0.25);
    QCOMPARE(a[QStringLiteral("ch1_SyncLevelH")].toDouble(), 0.5);
    // The settings of channel 2 are stored even when it is disabled, hence the checks on its range
    // and levels without a condition.
    QCOMPARE(a[QStringLiteral("ch2_Enabled")].toInt(), ch2 ? 1 : 0);
    QCOMPARE(a[QStringLiteral("ch2_Range")].toInt(), int(KVZ7_RANGE_2V));
    QCOMPARE(a[QStringLiteral("ch2_Mode")].toInt(), int(KVZ7_MODE_AC));
    QCOMPARE(a[QStringLiteral("ch2_SyncLevelL")].toDouble(), -1.5);
    QCOMPARE(a[QStringLiteral("ch2_SyncLevelH")].toDouble(), 1.75);
    QCOMPARE(a[QStringLiteral("FrameSize")].toInt(), frameSize);
    QCOMPARE(a[QStringLiteral("HistSize")].toInt(), frameSize / 4);
    QCOMPARE(a[QStringLiteral("SyncMode")].toInt(), int(KVZ7_SYNC_PERIODIC));
    QCOMPARE(a[QStringLiteral("GroupMode")].toInt(), int(KVZ7_GROUP_OFF));
    QCOMPARE(a[QStringLiteral("AdcFreqDiv")].toInt(), 1);
    QCOMPARE(a[QStringLiteral("AdcDcmCnt")].toInt(), 3);
    QCOMPARE(a[QStringLiteral("FrameFreqDiv")].toInt(), 999);
    QCOMPARE(a[QStringLiteral("Flags")].toInt(), int(KVZ7_FLAG_STATUS_WORDS));
    QCOMPARE(a[QStringLiteral("IntfTransfRate")].toInt(), 2);

    const QJsonObject sets = mod[QStringLiteral("sets")].toObject();
    // A dataset exists only for what is recorded. A disabled channel has none, not an empty one.
    QCOMPARE(sets.contains(QStringLiteral("ch2")), ch2);
    QCOMPARE(sets.contains(QStringLiteral("databit")), dataBit);
    for (const QString &name : {QStringLiteral("ch1"), QStringLiteral("ch2"), QStringLiteral("databit")}) {
        if (!sets.contains(name))
            continue;
        const QJsonObject s = sets[name].toObject();
        QCOMPARE(s[QStringLiteral("dtype")].toString(), name == QLatin1String("databit") ? QStringLiteral("uint8")
                                                                                           : QStringLiteral("float32"));
        QCOMPARE(s[QStringLiteral("shape")].toArray(), (QJsonArray{frames, frameSize}));
        // A null in maxshape means no limit: the file can grow by frames, while the frame size is
        // fixed.
        QCOMPARE(s[QStringLiteral("maxshape")].toArray(), (QJsonArray{QJsonValue(), frameSize}));
        const QJsonArray chunk = s[QStringLiteral("chunks")].toArray();
        // A chunk spans whole frames. For 1000 samples of float32 up to 65 frames fit into 256 KiB
        // (65 * 4000 = 260000 bytes), for 4096 samples up to 16.
        QCOMPARE(chunk[1].toInt(), frameSize);
        // One frame (or a few small ones) a chunk: appending or reading a frame touches one chunk.
        QVERIFY(chunk[0].toInt() == 1 || chunk[0].toInt() * frameSize * 4 <= 256 * 1024);
    }
    const QStringList perFrame{QStringLiteral("frame_number"), QStringLiteral("time_ns"), QStringLiteral("status"),
                               QStringLiteral("full_scale_v")};
    const QStringList dtypes{QStringLiteral("uint64"), QStringLiteral("int64"), QStringLiteral("uint32"),
                             QStringLiteral("float32")};
    // The two lists go together by index, so a new field needs an entry in both.
    for (int i = 0; i < perFrame.size(); ++i)
        QCOMPARE(sets[perFrame[i]].toObject()[QStringLiteral("dtype")].toString(), dtypes[i]);
    // There are two columns even if channel 2 is off; its column then holds NaN, as checked below.
    QCOMPARE(sets[QStringLiteral("full_scale_v")].toObject()[QStringLiteral("shape")].toArray(), (QJsonArray{frames, 2}));

    // Exactly the frames of this module: the one queued for the other module must not be counted
    // here.
    QCOMPARE(mod[QStringLiteral("frames")].toInt(), frames);
    QVERIFY(contiguousFrom0(mod[QStringLiteral("frame_number")].toArray()));
    const QJsonArray times = mod[QStringLiteral("time_ns")].toArray();
    const QJsonArray status = mod[QStringLiteral("status")].toArray();
    const QJsonArray scales = mod[QStringLiteral("full_scale_v")].toArray();
    for (int n = 0; n < frames; ++n) {
        QCOMPARE(times[n].toInteger(), timeNs(quint64(n)));
        // The frame flags sit in the upper 16 bits of the status, and the lower half must be zero
        // for these frames. Frame 5 gives KVZ7_FRAME_SYNC_SKIPPED << 16, frame 6 gives 0.
        QCOMPARE(quint32(status[n].toInteger()), frameFlags(quint64(n)) << 16);
        QCOMPARE(scales[n].toArray()[0].toDouble(), 5.0);
        if (ch2)
            QCOMPARE(scales[n].toArray()[1].toDouble(), 2.0);
        else
            QVERIFY(scales[n].toArray()[1].isNull()); // NaN: channel not recorded
    }
    // Takes the text of the first mismatch, which the failed check then prints.
    QString why;
    for (int row : {0, 13, frames - 1})
        QVERIFY2(rowMatches(m, mod, row, quint64(row), &why), qPrintable(why));

    const QJsonObject second = mods[QStringLiteral("KVZ7-0305")].toObject();
    // The module's single row holds number 7, so rowMatches() below is given row 0 and frame 7.
    QCOMPARE(second[QStringLiteral("frame_number")].toArray(), (QJsonArray{7}));
    QVERIFY2(rowMatches(other, second, 0, 7, &why), qPrintable(why));
}

void TestRecordingWriter::statisticsCountWhatIsWritten()
{
    const QString path = dir.filePath(QStringLiteral("stats.h5"));
    const RecordingModule m = module(QStringLiteral("KVZ7-0201"), 2000);
    RecordingWriter w;
    QList<RecordingStats> seen;
    // Keeps each report, so that the first one can be examined after the recording has ended.
    connect(&w, &RecordingWriter::statisticsChanged, this, [&](RecordingStats s) { seen.append(s); });
    QCOMPARE(w.open(path, {m}), int(RecordingWriter::Ok));
    QCOMPARE(w.fileName(), path);
    QVERIFY(w.statistics().framesPerSecond < 0); // not known before a second has passed
    constexpr int frames = 30;
    for (int n = 0; n < frames; ++n) {
        const auto [a, b] = frame(m, quint64(n));
        QCOMPARE(w.enqueue(a, b), int(RecordingWriter::Ok));
        // Sets the rate to at most 20 frames a second and handles events meanwhile, so signals can
        // arrive. Thirty frames take at least 1.5 s, longer than the second needed before a rate
        // is known.
        QTest::qWait(50);
    }
    QTRY_VERIFY(!seen.isEmpty());
    QCOMPARE(w.close(), int(RecordingWriter::Ok));
    // The totals must still be readable after close().
    const RecordingStats s = w.statistics();
    QCOMPARE(s.framesWritten, quint64(frames));
    // Closing makes the remaining frames visible to readers, so flushed catches up with written.
    // The byte count below is 18040 per frame: 16000 for samples, 2000 for bits and 40 for the
    // other fields.
    QCOMPARE(s.framesFlushed, quint64(frames));
    // Two channels of float32, the data bit byte per sample, 40 bytes of per-frame fields.
    QCOMPARE(s.bytesWritten, quint64(frames) * (2 * 2000 * 4 + 2000 + 40));
    QCOMPARE(s.queuedFrames, quint64(0));
    // The pause allows 20 frames a second at best and load makes it slower, so the range is wide
    // on the low side.
    QVERIFY(seen.front().framesPerSecond > 5 && seen.front().framesPerSecond < 25);
    QVERIFY(seen.front().bytesPerSecond > 0);
}

// Overfills the queue on purpose and checks that the refused frames are counted, that the accepted
// ones are all in the file, and that the frame numbers show where some are missing.
void TestRecordingWriter::droppedFramesCountedAndGapVisible()
{
    const QString path = dir.filePath(QStringLiteral("dropped.h5"));
    const RecordingModule m = module(QStringLiteral("KVZ7-0201"), 8192);
    // Frames made beforehand: the burst must come faster than the disk takes it.
    std::vector<std::pair<NQChFrameParams, NQChFrameParams>> burst;
    for (int n = 0; n < 300; ++n)
        burst.push_back(frame(m, quint64(n)));
    RecordingWriter w;
    RecordingWriterOptions o;
    o.maxQueuedBytes = 1; // room for one frame only: a burst must overflow
    QCOMPARE(w.open(path, {m}, o), int(RecordingWriter::Ok));
    // The numbers of the accepted frames in order, which is exactly what the file's frame_number
    // must hold.
    QList<qint64> taken;
    quint64 refused = 0;
    // Bursts of 30 with a pause for the writer to catch up: each burst begins with an empty queue
    // (its first frame is taken) and overflows after that, so the refused ones lie between taken ones.
    for (int n = 0; n < 300; ++n) {
        // Waits at frames 0, 30, 60 and so on until the queue is empty. Without this the refusals
        // could all fall at the end, and no gap between stored frames would appear.
        if (n % 30 == 0)
            QTRY_COMPARE(w.statistics().queuedFrames, quint64(0));
        const int rc = w.enqueue(burst[size_t(n)].first, burst[size_t(n)].second);
        if (rc == RecordingWriter::Ok)
            taken.append(n);
        else if (rc == RecordingWriter::QueueFull)
            ++refused;
        else
            QFAIL(qPrintable(QStringLiteral("enqueue returned %1").arg(rc)));
    }
    QVERIFY(refused > 0);
    // One module is recorded, so its own count must equal the number refused, and so must the
    // total after close().
    QCOMPARE(w.droppedFrames(m.id.serial), refused);
    QCOMPARE(w.close(), int(RecordingWriter::Ok));
    QCOMPARE(w.statistics().droppedFrames, refused);
    QCOMPARE(w.statistics().framesWritten, quint64(taken.size()));

    const QJsonObject mod = readBack(path, {QStringLiteral("--rows"), QStringLiteral("last")})
                                [QStringLiteral("modules")].toObject()[m.id.serial].toObject();
    // The count is also stored in the file, so a reader can tell that frames were lost without
    // comparing numbers.
    QCOMPARE(quint64(mod[QStringLiteral("attrs")].toObject()[QStringLiteral("dropped_frames")].toInteger()), refused);
    const QJsonArray numbers = mod[QStringLiteral("frame_number")].toArray();
    // Compared before the loop, which uses the same index for both lists.
    QCOMPARE(numbers.size(), taken.size());
    bool gap = false;
    for (int i = 0; i < numbers.size(); ++i) {
        QCOMPARE(numbers[i].toInteger(), taken[i]);
        // Stored numbers 0 and 30 in neighbouring rows would be a gap, 0 and 1 would not.
        gap = gap || (i > 0 && numbers[i].toInteger() - numbers[i - 1].toInteger() > 1);
    }
    QVERIFY(gap);
    QString why;
    // Row and frame number differ after drops: the last row must hold the samples of the last
    // accepted frame.
    QVERIFY2(rowMatches(m, mod, int(taken.size() - 1), quint64(taken.back()), &why), qPrintable(why));
}

// Goes through the refusals of enqueue(), open() and close() in one writer's life. Each refusal
// must leave the recording usable, so a normal frame is accepted after them.
void TestRecordingWriter::framesThatCannotBeTaken()
{
    const RecordingModule m = module(QStringLiteral("KVZ7-0201"), 100);
    RecordingWriter w;
    auto [a, b] = frame(m, 0);
    QCOMPARE(w.enqueue(a, b), int(RecordingWriter::NotOpen));
    QCOMPARE(w.open(dir.filePath(QStringLiteral("refused.h5")), {m}), int(RecordingWriter::Ok));
    // The second open() must not disturb the first file, which still takes a frame below.
    QCOMPARE(w.open(dir.filePath(QStringLiteral("refused2.h5")), {m}), int(RecordingWriter::AlreadyOpen));
    NQChFrameParams stranger = a;
    // Changing the serial of the first record is enough for the pair to be refused. It belongs to
    // no module, so it adds nothing to the count of m, which is 1 after the next refusal.
    stranger.module.serial = QStringLiteral("KVZ7-9999");
    QCOMPARE(w.enqueue(stranger, b), int(RecordingWriter::UnknownModule));
    // More samples than the module's frames hold: not cut silently, counted as dropped.
    NQChFrameParams big = a;
    // The module's frames hold 100 samples, so 101 is the smallest size that is too large.
    big.size = 101;
    big.data = NQFrameArray(101);
    QCOMPARE(w.enqueue(big, b), int(RecordingWriter::BadFrame));
    QCOMPARE(w.droppedFrames(m.id.serial), quint64(1));
    QCOMPARE(w.enqueue(a, b), int(RecordingWriter::Ok));
    QCOMPARE(w.close(), int(RecordingWriter::Ok));
    // A second close() reports that nothing is open and does not repeat the first result.
    QCOMPARE(w.close(), int(RecordingWriter::NotOpen));
    QCOMPARE(w.enqueue(a, b), int(RecordingWriter::NotOpen));
    const QJsonObject mod = readBack(dir.filePath(QStringLiteral("refused.h5")))
                                [QStringLiteral("modules")].toObject()[m.id.serial].toObject();
    // The oversized frame alone counts as dropped. Neither the unknown module nor the calls on a
    // closed writer appear in the file.
    QCOMPARE(mod[QStringLiteral("attrs")].toObject()[QStringLiteral("dropped_frames")].toInt(), 1);
    QCOMPARE(mod[QStringLiteral("frames")].toInt(), 1);
}

// Each bad description is a copy of a good one with a single field broken, so the refusal can have
// only that cause.
void TestRecordingWriter::badDescriptionsRefused_data()
{
    QTest::addColumn<QList<RecordingModule>>("modules");
    QTest::addColumn<QString>("fileName");
    const RecordingModule good = module(QStringLiteral("KVZ7-0201"), 100);
    RecordingModule noSerial = good;
    noSerial.id.serial.clear();
    RecordingModule slash = good;
    slash.id.serial = QStringLiteral("a/b");
    RecordingModule noFrame = good;
    noFrame.config.FrameSize = 0;
    RecordingModule noChannel = good;
    noChannel.recordChannel = {false, false};
    QTest::newRow("no module") << QList<RecordingModule>{} << QStringLiteral("a.h5");
    QTest::newRow("empty serial") << QList<RecordingModule>{noSerial} << QStringLiteral("b.h5");
    // HDF5 separates the levels of a path with a slash, so this serial would not name a single
    // group.
    QTest::newRow("serial with a slash") << QList<RecordingModule>{slash} << QStringLiteral("c.h5");
    QTest::newRow("frame size 0") << QList<RecordingModule>{noFrame} << QStringLiteral("d.h5");
    QTest::newRow("no channel recorded") << QList<RecordingModule>{noChannel} << QStringLiteral("e.h5");
    // Groups are named by serial, so two modules with the same one would need the same group.
    QTest::newRow("same module twice") << QList<RecordingModule>{good, good} << QStringLiteral("f.h5");
    // The description is good here; the file cannot be created because its folder does not exist.
    QTest::newRow("folder missing") << QList<RecordingModule>{good} << QStringLiteral("missing/g.h5");
}

void TestRecordingWriter::badDescriptionsRefused()
{
    QFETCH(QList<RecordingModule>, modules);
    QFETCH(QString, fileName);
    RecordingWriter w;
    // A bad description and a bad path give the same status, so the text has to tell the user
    // which it was.
    QCOMPARE(w.open(dir.filePath(fileName), modules), int(RecordingWriter::CreateFailed));
    QVERIFY(!w.errorText().isEmpty());
    QVERIFY(!w.isOpen());
    const auto [a, b] = frame(module(QStringLiteral("KVZ7-0201"), 100), 0);
    // After a failed open() the writer must behave like one that was never opened.
    QCOMPARE(w.enqueue(a, b), int(RecordingWriter::NotOpen));
}

// Deletes the file under a running writer, which must end with an error instead of recording into
// nothing.
void TestRecordingWriter::removedFileEndsRecording()
{
    const QString path = dir.filePath(QStringLiteral("removed.h5"));
    const RecordingModule m = module(QStringLiteral("KVZ7-0201"), 500);
    RecordingWriter w;
    QString failure;
    // The text is taken from the signal, so it can be compared with errorText() below.
    connect(&w, &RecordingWriter::failed, this, [&](QString text) { failure = text; });
    RecordingWriterOptions o;
    // A short interval between flushes gives the writer many occasions to notice within the two
    // seconds or so that the loop lasts.
    o.flushIntervalMs = 50;
    QCOMPARE(w.open(path, {m}, o), int(RecordingWriter::Ok));
    quint64 n = 0;
    for (; n < 3; ++n) {
        const auto [a, b] = frame(m, n);
        QCOMPARE(w.enqueue(a, b), int(RecordingWriter::Ok));
    }
    QVERIFY(QFile::remove(path));
    // Writes into a removed file succeed and are lost; the writer must notice and say so.
    int rc = RecordingWriter::Ok;
    // Keeps sending frames until one is refused. Numbering goes on from the three above, and after
    // 200 frames of at least 10 ms each the test gives up with rc still Ok.
    for (int i = 0; i < 200 && rc == RecordingWriter::Ok; ++i, ++n) {
        const auto [a, b] = frame(m, n);
        rc = w.enqueue(a, b);
        QTest::qWait(10);
    }
    QCOMPARE(rc, int(RecordingWriter::WriteFailed));
    QVERIFY(!w.isOpen());
    // The signal may arrive later than the status returned by enqueue(), so the test waits for it
    // with events running.
    QTRY_VERIFY(!failure.isEmpty());
    QCOMPARE(failure, w.errorText());
    QVERIFY2(failure.contains(QStringLiteral("удалён")), qPrintable(failure));
    // The writer is no longer open, yet close() must return the write error and not NotOpen, so a
    // caller that looks only at this result still learns of the loss.
    QCOMPARE(w.close(), int(RecordingWriter::WriteFailed));
}

// Leaves the scope with frames possibly still queued. All 40 must be in the file afterwards.
void TestRecordingWriter::destructionClosesProperly()
{
    const QString path = dir.filePath(QStringLiteral("destroyed.h5"));
    const RecordingModule m = module(QStringLiteral("KVZ7-0201"), 3000);
    {
        RecordingWriter w;
        QCOMPARE(w.open(path, {m}), int(RecordingWriter::Ok));
        for (quint64 n = 0; n < 40; ++n) {
            const auto [a, b] = frame(m, n);
            QCOMPARE(w.enqueue(a, b), int(RecordingWriter::Ok));
        }
    } // no close(): the destructor writes what is queued and closes the file
    // Closed properly: a reader without single-writer/multiple-reader mode opens it.
    const QJsonObject mod = readBack(path, {QStringLiteral("--rows"), QStringLiteral("last")})
                                [QStringLiteral("modules")].toObject()[m.id.serial].toObject();
    QCOMPARE(mod[QStringLiteral("frames")].toInt(), 40);
    QVERIFY(contiguousFrom0(mod[QStringLiteral("frame_number")].toArray()));
    QString why;
    // Numbering starts at 0, so the last of 40 frames is number 39 in row 39.
    QVERIFY2(rowMatches(m, mod, 39, 39, &why), qPrintable(why));
}

// Runs the tool under a limit on file size and expects an orderly end: an error text, exit code 1
// and a file that opens normally.
void TestRecordingWriter::fileSizeLimitEndsRecordingCleanly()
{
    const QString path = dir.filePath(QStringLiteral("limited.h5"));
    QProcess tool;
    // Runs in the child process before the tool starts, so the limit does not touch the test
    // itself, which goes on writing files.
    tool.setChildProcessModifier([] {
        const rlimit limit{4 << 20, 4 << 20}; // 4 MiB: some tens of frames of 4096 samples
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    // A frame has 2 * 4096 * 4 + 4096 + 40 = 36904 bytes, so 400 of them would need over 14 MB and
    // cannot fit below 4 MiB. The interval of 0 sends them without a pause.
    tool.start(QStringLiteral(KVZ_RECORD_TOOL), {path, QStringLiteral("400"), QStringLiteral("4096"), QStringLiteral("0")});
    QVERIFY(tool.waitForFinished(60000));
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    // The tool ignores SIGXFSZ. Otherwise the signal could end it, which would show here as
    // CrashExit.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    // The tool returns 1 for a write error and 2 for wrong arguments or a refused frame, so the
    // exact code matters.
    QVERIFY2(tool.exitCode() == 1, qPrintable(QStringLiteral("exit %1: %2").arg(tool.exitCode()).arg(err)));
    QVERIFY2(err.contains(QStringLiteral("прекращена")) && err.contains(QStringLiteral("предел размера файла")),
             qPrintable(err));
    QVERIFY(QFileInfo(path).size() <= (4 << 20));
    // The recording ended before the limit broke a write, so the file was closed properly and opens
    // in any reader, not only in one made for files being written.

    const RecordingModule m = module(QStringLiteral("KVZ7-0201"), 4096);
    const QJsonObject mod = readBack(path, {QStringLiteral("--rows"), QStringLiteral("0,last")})
                                [QStringLiteral("modules")].toObject()[m.id.serial].toObject();
    const int frames = mod[QStringLiteral("frames")].toInt();
    // At least one frame must have been saved, and fewer than asked for, or the limit was never
    // reached.
    QVERIFY2(frames >= 1 && frames < 400, qPrintable(QString::number(frames)));
    QVERIFY(contiguousFrom0(mod[QStringLiteral("frame_number")].toArray()));
    QString why;
    QVERIFY2(rowMatches(m, mod, 0, 0, &why), qPrintable(why));
    QVERIFY2(rowMatches(m, mod, frames - 1, quint64(frames - 1), &why), qPrintable(why));
}

// Kills the tool without warning and checks that each frame it had announced as flushed can be
// read.
void TestRecordingWriter::killedWriterLeavesReadableFile()
{
    const QString path = dir.filePath(QStringLiteral("killed.h5"));
    QProcess tool;
    // Writes frames of 1000 samples every 2 ms with no end, so the kill falls in the middle of
    // recording.
    tool.start(QStringLiteral(KVZ_RECORD_TOOL), {path, QStringLiteral("0"), QStringLiteral("1000"), QStringLiteral("2")});
    QVERIFY(tool.waitForStarted());
    quint64 flushed = 0;
    QElapsedTimer t;
    t.start();
    // Ends at 40 flushed frames or after 30 s. A line already buffered must be taken first,
    // because waitForReadyRead() waits for new data and would not report it.
    while (flushed < 40 && t.elapsed() < 30000) {
        if (!tool.canReadLine() && !tool.waitForReadyRead(1000))
            continue;
        const QByteArray line = tool.readLine().trimmed();
        // The prefix "flushed " is 8 characters long, so "flushed 42" gives 42.
        if (line.startsWith("flushed "))
            flushed = line.mid(8).toULongLong();
    }
    QVERIFY2(flushed >= 40, qPrintable(QString::fromUtf8(tool.readAllStandardError())));
    tool.kill(); // SIGKILL: no close, no last flush
    QVERIFY(tool.waitForFinished());
    // Confirms that the tool was ended by the signal and had not stopped by itself before.
    QCOMPARE(tool.exitStatus(), QProcess::CrashExit);

    const RecordingModule m = module(QStringLiteral("KVZ7-0201"), 1000);
    // The writer never closed the file, so it is read in the single-writer/multiple-reader mode.
    const QJsonObject mod = readBack(path, {QStringLiteral("--swmr"), QStringLiteral("--rows"), QStringLiteral("last")})
                                [QStringLiteral("modules")].toObject()[m.id.serial].toObject();
    const int frames = mod[QStringLiteral("frames")].toInt();
    // More frames than announced are fine, since the tool may have flushed again after the last
    // line read. Fewer would mean that an announced frame was lost.
    QVERIFY2(quint64(frames) >= flushed, qPrintable(QStringLiteral("%1 < %2").arg(frames).arg(flushed)));
    QVERIFY(contiguousFrom0(mod[QStringLiteral("frame_number")].toArray()));
    QString why;
    QVERIFY2(rowMatches(m, mod, frames - 1, quint64(frames - 1), &why), qPrintable(why));
}

// Reads the file from a second process while the tool writes, and checks that the reader sees it
// grow and finds whole frames.
void TestRecordingWriter::secondReaderWhileFileGrows()
{
    const QString path = dir.filePath(QStringLiteral("growing.h5"));
    QProcess tool;
    tool.start(QStringLiteral(KVZ_RECORD_TOOL), {path, QStringLiteral("0"), QStringLiteral("1000"), QStringLiteral("10")});
    QVERIFY(tool.waitForStarted());
    QVERIFY(tool.waitForReadyRead(10000)); // the first flush
    // This call blocks until the script has finished watching, while the tool goes on writing in
    // its own process.
    const QJsonObject f = readBack(path, {QStringLiteral("--swmr"), QStringLiteral("--watch"), QStringLiteral("10"),
                                          QStringLiteral("--rows"), QStringLiteral("last")});
    // Must come before kill(), or it would say nothing about the time of reading.
    QVERIFY(tool.state() == QProcess::Running); // the file grew under a running writer
    tool.kill();
    tool.waitForFinished();
    QVERIFY(!f.isEmpty());
    const QJsonArray sizes = f[QStringLiteral("sizes")].toArray();
    // A set, because repeated sizes between two flushes are normal and only the different ones
    // show growth.
    std::set<qint64> distinct;
    for (int i = 0; i < sizes.size(); ++i) {
        distinct.insert(sizes[i].toInteger());
        // A reader may see no change from one look to the next, but the number of frames must not
        // go down.
        if (i > 0)
            QVERIFY(sizes[i].toInteger() >= sizes[i - 1].toInteger());
    }
    // Three different sizes mean that the file grew at least twice while it was watched. On
    // failure the list of sizes is printed.
    QVERIFY2(distinct.size() >= 3, qPrintable(QJsonDocument(sizes).toJson(QJsonDocument::Compact)));
    const RecordingModule m = module(QStringLiteral("KVZ7-0201"), 1000);
    const QJsonObject mod = f[QStringLiteral("modules")].toObject()[m.id.serial].toObject();
    // With 0 frames the last row would be -1, which rowMatches() does not find, so an empty result
    // fails as well.
    const int frames = mod[QStringLiteral("frames")].toInt();
    QVERIFY(contiguousFrom0(mod[QStringLiteral("frame_number")].toArray()));
    QString why;
    QVERIFY2(rowMatches(m, mod, frames - 1, quint64(frames - 1), &why), qPrintable(why));
}

// A QCoreApplication is enough: the tests need an event loop for signals and timed waits, but no
// windows.
QTEST_GUILESS_MAIN(TestRecordingWriter)
#include "tst_RecordingWriter.moc"
