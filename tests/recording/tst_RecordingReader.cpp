// RecordingReader: what RecordingWriter wrote comes back as the same channel records; files that
// are not recordings, or of a newer format, are refused with a clear text; a growing file is
// followed with refresh().
#include "RecordingFixture.h"
#include "RecordingReader.h"
#include "RecordingWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <cstring>

using namespace RecordingFixture;

namespace {

// Waits for the script to end, so a file it makes is complete on return. An uncaught Python
// exception gives a nonzero exit code and therefore false.
bool runPython(const QString &code)
{
    QProcess py;
    py.start(QStringLiteral(KVZ_SYSTEM_PYTHON), {QStringLiteral("-c"), code});
    return py.waitForFinished(30000) && py.exitStatus() == QProcess::NormalExit && py.exitCode() == 0;
}

// Frame 3 of every recording here is a bad frame: status "lost", no samples.
constexpr quint64 badFrame = 3;

// Used both to feed the writer and to compute what the reader must return, so the two sides agree
// on which frame is bad.
std::pair<NQChFrameParams, NQChFrameParams> testFrame(const RecordingModule &m, quint64 n, bool codes)
{
    auto f = frame(m, n, codes);
    if (n == badFrame)
        for (NQChFrameParams *p : {&f.first, &f.second}) {
            // The identity, times and flags of the frame stay, so the test can check that a frame
            // without samples still keeps its row.
            p->frame_result = KVZ7_RESULT_LOST;
            p->size = 0;
            p->data.reset();
            p->din.reset();
        }
    return f;
}

} // namespace

// Each test writes its own file into the shared temporary folder and reads it back. The slots
// ending in _data supply the rows for the slot of the same name, which runs once per row.
class TestRecordingReader : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void framesOutsideRefused();
    void refusal_data();
    void refusal();
    void followsGrowingFileAndKilledWriter();

private:
    // Lives as long as the test object and removes the folder with the recordings at the end.
    QTemporaryDir dir;
};

void TestRecordingReader::roundTrip_data()
{
    QTest::addColumn<bool>("ch2");
    QTest::addColumn<bool>("dataBit");
    QTest::addColumn<bool>("codes");
    QTest::newRow("volts, two channels, data bit") << true << true << false;
    // The codes go in as ADC values, but the reader must hand out volts.
    QTest::newRow("ADC codes stored as volts") << true << false << true;
    QTest::newRow("channel 1 only") << false << true << false;
}

void TestRecordingReader::roundTrip()
{
    QFETCH(bool, ch2);
    QFETCH(bool, dataBit);
    QFETCH(bool, codes);
    // The row's tag is part of the name, so the rows do not overwrite each other's files.
    const QString path = dir.filePath(QStringLiteral("rt-%1.h5").arg(QTest::currentDataTag()));
    const RecordingModule m = module(QStringLiteral("KVZ7-0201"), 777, ch2, dataBit);
    // This module gets no frames. Its serial sorts before that of m although it is passed second,
    // which makes the order of the groups visible.
    const RecordingModule m2 = module(QStringLiteral("KVZ7-0110"), 64);
    constexpr int frames = 12;
    {
        RecordingWriter w;
        RecordingWriterOptions o;
        o.applicationVersion = QStringLiteral("9.8.7");
        QCOMPARE(w.open(path, {m, m2}, o), int(RecordingWriter::Ok));
        for (int n = 0; n < frames; ++n) {
            const auto [a, b] = testFrame(m, quint64(n), codes);
            QCOMPARE(w.enqueue(a, b), int(RecordingWriter::Ok));
            // Spreads the frames out for the writer. The test needs each enqueue to be accepted
            // and later expects zero dropped frames.
            QThread::msleep(1);
        }
        QCOMPARE(w.close(), int(RecordingWriter::Ok));
    }
    RecordingReader r;
    QCOMPARE(r.open(path), int(RecordingReader::Ok));
    QCOMPARE(r.formatVersion(), 1);
    QCOMPARE(r.applicationVersion(), QStringLiteral("9.8.7"));
    QVERIFY(r.created().isValid());
    // The creation time is only known to lie near now, so a minute either way is accepted.
    QVERIFY(qAbs(r.created().secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QCOMPARE(r.modules().size(), 2);
    // Groups come back in name order.
    const RecordingModuleInfo &info = r.modules()[1];
    QCOMPARE(r.modules()[0].module.id.serial, QStringLiteral("KVZ7-0110"));
    QCOMPARE(r.modules()[0].frames, quint64(0));
    // Index 1 is the module with the frames, because KVZ7-0110 comes first by name.
    QCOMPARE(info.module.id, m.id);
    QCOMPARE(info.module.sampleRateHz, m.sampleRateHz);
    QCOMPARE(info.module.recordChannel, m.recordChannel);
    QCOMPARE(info.module.recordDataBit, m.recordDataBit);
    // Compares the whole configuration record, so fields without a check of their own are covered
    // too.
    QVERIFY(std::memcmp(&info.module.config, &m.config, sizeof m.config) == 0);
    QCOMPARE(info.frames, quint64(frames));
    QCOMPARE(info.droppedFrames, quint64(0));

    // Any order: each frame is found by its row.
    for (int n : {7, 0, 11, int(badFrame), 5, 1}) {
        // The rows are read out of sequence, with the bad frame among them, so a reader that
        // merely steps forward would fail.
        NQChFrameParams got[2];
        QCOMPARE(r.readFrame(1, quint64(n), got[0], got[1]), int(RecordingReader::Ok));
        // The expected records are computed again from the frame number, not kept from the writing
        // loop.
        const auto [e1, e2] = testFrame(m, quint64(n), codes);
        const NQChFrameParams *exp[2] = {&e1, &e2};
        for (int c = 0; c < 2; ++c) {
            const NQChFrameParams &g = got[c];
            const NQChFrameParams &e = *exp[c];
            QCOMPARE(g.module, m.id);
            QCOMPARE(g.ch, c);
            QCOMPARE(g.frame_number, quint64(n));
            QCOMPARE(g.time_ns, e.time_ns);
            QCOMPARE(g.frame_result, e.frame_result);
            QCOMPARE(g.frame_flags, e.frame_flags);
            // The volts flag is expected in the codes row as well, since those samples were
            // converted before they were stored.
            QCOMPARE(g.proc_flags, int(ProcFlagVolts | ProcFlagAfcCorrection));
            QCOMPARE(g.dt, 1.0 / 1.25e6);
            QCOMPARE(g.mode, int(m.config.Channels[c].Mode));
            // A channel that was not recorded comes back with its common fields but no samples,
            // and the remaining checks would have nothing to compare.
            if (!m.recordChannel[c]) {
                QCOMPARE(g.size, 0);
                QVERIFY(g.data.isNull());
                continue;
            }
            QCOMPARE(g.full_scale_v, e.full_scale_v);
            QCOMPARE(g.full_scale, e.full_scale_v);
            QCOMPARE(g.range, e.range);
            QCOMPARE(g.size, e.size);
            // Bits are missing for two reasons: the module does not record them, or this is the
            // bad frame with size 0.
            QCOMPARE(g.din.isNull(), !dataBit || e.size == 0);
            for (int i = 0; i < e.size; ++i) {
                // Undoes the fixture's scaling: a code equal to half of KVZ7_FULL_SCALE_CODES on
                // the 5 V channel is 2.5 V.
                const double volts = codes ? e.data[i] * e.full_scale_v / KVZ7_FULL_SCALE_CODES : e.data[i];
                // The file holds float32, so the expected value goes through float as well. After
                // that the comparison can be exact, with no tolerance.
                if (g.data[i] != double(float(volts)))
                    QFAIL(qPrintable(QStringLiteral("ch%1[%2] of frame %3").arg(c + 1).arg(i).arg(n)));
                if (dataBit && g.din[i] != e.din[i])
                    QFAIL(qPrintable(QStringLiteral("din%1[%2] of frame %3").arg(c + 1).arg(i).arg(n)));
            }
        }
    }
}

// Checks the limits of readFrame() on a file with one module and one frame, and its answer while
// no file is open.
void TestRecordingReader::framesOutsideRefused()
{
    const QString path = dir.filePath(QStringLiteral("outside.h5"));
    const RecordingModule m = module(QStringLiteral("KVZ7-0201"), 100);
    {
        RecordingWriter w;
        QCOMPARE(w.open(path, {m}), int(RecordingWriter::Ok));
        const auto [a, b] = frame(m, 0);
        QCOMPARE(w.enqueue(a, b), int(RecordingWriter::Ok));
        QCOMPARE(w.close(), int(RecordingWriter::Ok));
    }
    RecordingReader r;
    NQChFrameParams a, b;
    QCOMPARE(r.readFrame(0, 0, a, b), int(RecordingReader::NotOpen));
    QCOMPARE(r.open(path), int(RecordingReader::Ok));
    QCOMPARE(r.readFrame(0, 0, a, b), int(RecordingReader::Ok));
    // Row 1 is the first one past the end, module 1 the first past the list, and -1 lies before
    // it.
    QCOMPARE(r.readFrame(0, 1, a, b), int(RecordingReader::NoSuchFrame));
    QCOMPARE(r.readFrame(1, 0, a, b), int(RecordingReader::NoSuchFrame));
    QCOMPARE(r.readFrame(-1, 0, a, b), int(RecordingReader::NoSuchFrame));
    QVERIFY(!r.errorText().isEmpty());
    r.close();
    QVERIFY(!r.isOpen());
    // After close() the same call that worked above must be refused as it was before open().
    QCOMPARE(r.readFrame(0, 0, a, b), int(RecordingReader::NotOpen));
}

// Each row gives a file that must not open, the status expected for it and a piece of the error
// text.
void TestRecordingReader::refusal_data()
{
    QTest::addColumn<QString>("make");   // Python making the file at path P, or "" for none
    QTest::addColumn<QByteArray>("bytes"); // else these bytes
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    // With both the script and the bytes empty, refusal() creates nothing, so the path does not
    // exist.
    QTest::newRow("no such file") << QString() << QByteArray() << int(RecordingReader::OpenFailed)
                                  << QStringLiteral("не найден");
    // This is not HDF5 at all, so the status is OpenFailed, while the HDF5 files of another kind
    // below give NotRecording with the same text.
    QTest::newRow("text file") << QString() << QByteArray("frame,value\n1,2\n") << int(RecordingReader::OpenFailed)
                               << QStringLiteral("не является записью");
    QTest::newRow("HDF5 file of another kind")
        << QStringLiteral("f = h5py.File(P, 'w'); f['x'] = [1, 2, 3]") << QByteArray()
        << int(RecordingReader::NotRecording) << QStringLiteral("не является записью");
    QTest::newRow("another format name")
        << QStringLiteral("f = h5py.File(P, 'w'); f.attrs['format'] = 'other'; f.attrs['format_version'] = 1")
        << QByteArray() << int(RecordingReader::NotRecording) << QStringLiteral("не является записью");
    // The file has the right format name and a modules group, so the version number is what must
    // cause the refusal.
    QTest::newRow("newer format version")
        << QStringLiteral("f = h5py.File(P, 'w', libver='latest'); f.attrs['format'] = 'kvz7-osc recording'; "
                          "f.attrs['format_version'] = 2; f.create_group('modules')")
        << QByteArray() << int(RecordingReader::NewerVersion) << QStringLiteral("версию формата 2");
    QTest::newRow("recording without modules")
        << QStringLiteral("f = h5py.File(P, 'w'); f.attrs['format'] = 'kvz7-osc recording'; f.attrs['format_version'] = 1")
        << QByteArray() << int(RecordingReader::BadLayout) << QStringLiteral("нет группы модулей");
    // The group has its frame size but no datasets, so the error must come from looking inside the
    // module and not from the root.
    QTest::newRow("module without frame datasets")
        << QStringLiteral("f = h5py.File(P, 'w'); f.attrs['format'] = 'kvz7-osc recording'; "
                          "f.attrs['format_version'] = 1; g = f.create_group('modules/KVZ7-1'); g.attrs['frame_size'] = 10")
        << QByteArray() << int(RecordingReader::BadLayout) << QStringLiteral("повреждена");
}

void TestRecordingReader::refusal()
{
    QFETCH(QString, make);
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QString, text);
    const QString path = dir.filePath(QStringLiteral("refuse-%1.h5").arg(QTest::currentDataTag()));
    if (!make.isEmpty()) {
        // P is assigned ahead of the row's code. The file is closed when Python exits, before the
        // reader opens it.
        QVERIFY(runPython(QStringLiteral("import h5py\nP = %1\n").arg(QStringLiteral("'") + path + QStringLiteral("'")) + make));
    } else if (!bytes.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    RecordingReader r;
    QCOMPARE(r.open(path), status);
    // A refused file must leave the reader closed and with no modules, not half filled.
    QVERIFY(!r.isOpen());
    QVERIFY2(r.errorText().contains(text), qPrintable(r.errorText()));
    QVERIFY2(r.errorText().contains(path), qPrintable(r.errorText()));
    QVERIFY(r.modules().isEmpty());
}

// Follows a file written by another process, then kills that process and opens what it left.
void TestRecordingReader::followsGrowingFileAndKilledWriter()
{
    const QString path = dir.filePath(QStringLiteral("follow.h5"));
    QProcess tool;
    // The count of 0 makes the tool write until it is killed: frames of 500 samples, one every 5
    // ms.
    tool.start(QStringLiteral(KVZ_RECORD_TOOL), {path, QStringLiteral("0"), QStringLiteral("500"), QStringLiteral("5")});
    QVERIFY(tool.waitForStarted());
    // The tool's first output is a "flushed" line, so from here on the file exists and has
    // readable frames.
    QVERIFY(tool.waitForReadyRead(10000));
    RecordingReader r;
    QCOMPARE(r.open(path), int(RecordingReader::Ok));
    const quint64 first = r.modules()[0].frames;
    // Each attempt calls refresh() first and then looks at the count. More than ten new rows must
    // appear within ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT((r.refresh(), r.modules()[0].frames > first + 10), 10000);
    const RecordingModule m = module(QStringLiteral("KVZ7-0201"), 500);
    // Row and frame number agree here, because the tool numbers from 0 and stops if a frame is
    // refused.
    const quint64 last = r.modules()[0].frames - 1;
    NQChFrameParams a, b;
    QCOMPARE(r.readFrame(0, last, a, b), int(RecordingReader::Ok));
    QCOMPARE(a.frame_number, last);
    QCOMPARE(a.size, 500);
    QCOMPARE(a.data[499], double(float(sample(0, last, 499))));
    QCOMPARE(b.data[0], double(float(sample(1, last, 0))));
    tool.kill();
    QVERIFY(tool.waitForFinished());
    r.close();
    // The file a killed writer left opens as well, with at least the frames seen before.
    QCOMPARE(r.open(path), int(RecordingReader::Ok));
    // The row read before has index last, so the count must be at least last + 1.
    QVERIFY(r.modules()[0].frames > last);
    QCOMPARE(r.readFrame(0, last, a, b), int(RecordingReader::Ok));
    QCOMPARE(a.frame_number, last);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRecordingReader)
#include "tst_RecordingReader.moc"
