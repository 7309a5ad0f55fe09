// kvz7-record, the installed program as built, against the crate emulator: what it records (read
// back with h5py: frame numbers, configuration, a sine fit of the samples against the emulator's
// signals), its options, a stop by signal, a kill, an unreachable server, a timed run, the choice
// of modules and the window's settings store.
#include "EmulatorProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>

namespace {

// Two modules with known sines. K7-A starts without firmware (the recorder has the default image
// loaded), K7-B with it. No converter zero offset, and no noise on the inputs: what the fit leaves
// is the converter's own noise and rounding (10 V range: 0.77 mV a code).
const QString Crate = QStringLiteral("CR-REC");
// The four sines differ in frequency, amplitude and offset, so data stored under the wrong module
// or channel fails the fit. The serials, slots and signals are repeated by hand in tone(), in
// errorsExit1() (slot 2 is K7-A) and in the expected messages, so a change here must be carried to
// those places.
const QString EmulatorConfig = QStringLiteral(R"({"crates": [{"serial": "CR-REC", "type": 21, "modules": [
  {"slot": 2, "serial": "K7-A", "fpga_loaded": false, "zero_offset": [0, 0],
   "channels": [{"signal": "sine", "frequency": 10000, "amplitude": 1.0, "offset": 0.2},
                {"signal": "sine", "frequency": 23000, "amplitude": 0.5, "offset": -0.1}]},
  {"slot": 5, "serial": "K7-B", "fpga_loaded": true, "zero_offset": [0, 0],
   "channels": [{"signal": "sine", "frequency": 5000, "amplitude": 2.0, "offset": 0.0},
                {"signal": "sine", "frequency": 41000, "amplitude": 0.25, "offset": 0.05}]}
]}]})");

// Frequency is in hertz, amplitude and offset in volts, the units in which checkModule() compares
// the fit results.
struct Tone
{
    double frequency, amplitude, offset;
};
// The emulator's signal of each module and channel.
Tone tone(const QString &serial, int ch)
{
    // Any serial other than K7-A gets the signals of K7-B, so a third module in EmulatorConfig
    // would need a branch of its own. The channel index counts from 0, while the recorded names
    // count from 1.
    if (serial == QLatin1String("K7-A"))
        return ch == 0 ? Tone{10000, 1.0, 0.2} : Tone{23000, 0.5, -0.1};
    return ch == 0 ? Tone{5000, 2.0, 0.0} : Tone{41000, 0.25, 0.05};
}

// Result of one finished recorder process, as filled in by record().
struct Run
{
    // Stays -1 when the program had to be killed for running too long, so a test that compares
    // only the exit code with 0, 1 or 2 still fails.
    int exitCode = -1;
    bool crashed = false;
    QString out, err;
};

} // namespace

// Qt Test runs each private slot as a test, except init(), cleanup() and the slots ending in
// _data, which supply the rows for the test of the same name. The tests drive the recorder only
// from outside: arguments, environment, signals, exit code, output and the file it leaves.
class tst_kvz7record : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and also before every data row, so a fault set in the
    // emulator or a file left in the folder cannot reach the next row.
    void init();
    void cleanup();

    void recordsFramesAsConfigured();
    void helpAndVersion();
    void badOptions_data();
    void badOptions();
    void existingFileKept();
    void signalStopsAndClosesTheFile_data();
    void signalStopsAndClosesTheFile();
    void killLeavesReadableFile();
    void unreachableServer();
    void errorsExit1_data();
    void errorsExit1();
    void writeLimitExit1();
    void duration();
    void terminalProgressBar();
    void moduleSelection();
    void unknownModule();
    void settingsStore();
    void settingsStoreMissing();

private:
    // The endpoint is a parameter because unreachableServer() needs an address taken before the
    // emulator was stopped. The other tests pass the running emulator's.
    QProcessEnvironment environment(const QString &endpoint) const;
    // Runs the recorder to its end and collects both output streams. Tests that must act while it
    // is running use startRecorder() instead.
    Run record(const QStringList &args, int timeoutMs = 60000);
    void startRecorder(QProcess &p, const QStringList &args);
    // Returns the script's JSON report of the file, or an empty object on any failure. With swmr
    // set, the file is opened in the single-writer/multiple-reader mode, which the tests use where
    // the recorder was killed or ended by a write error.
    QJsonObject readBack(const QString &path, bool swmr = false);
    // Checks frames, frame numbers 0.., statuses and the sine fit of every recorded channel.
    void checkModule(const QJsonObject &m, const QString &serial, double fs, int frames);
    // Paths are inside the temporary folder, so they are valid only between init() and cleanup().
    QString file(const QString &name) const { return dir->filePath(name); }

    std::unique_ptr<EmulatorProcess> emu;
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_kvz7record::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // The tests search the emulator's standard error for lines such as "K7-A: firmware loaded",
    // "opened" and "acquisition stopped" to learn what the recorder did to the modules.
    emu = std::make_unique<EmulatorProcess>(QStringList{QStringLiteral("--verbose")}, EmulatorConfig);
    QVERIFY2(emu->start(), qPrintable(emu->errorString()));
}

// Runs after failed tests too. The emulator is ended first and the folder removed last.
void tst_kvz7record::cleanup()
{
    emu.reset();
    dir.reset();
}

QProcessEnvironment tst_kvz7record::environment(const QString &endpoint) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // insert() replaces a value inherited from the caller's environment, so an endpoint set on the
    // machine running the tests is not used by mistake.
    env.insert(QStringLiteral("KVZ_SERVER_ENDPOINT"), endpoint);
    // The window's settings store of the tests: a folder of their own.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir->filePath(QStringLiteral("config")));
    // Moved as well, so that anything looked up under the home folder also lands in the temporary
    // one.
    env.insert(QStringLiteral("HOME"), dir->path());
    return env;
}

// Leaves the process in the caller's hands, which signals or kills it and reads its output. A
// failed QVERIFY2 here marks the test as failed but returns only from this helper; the callers'
// own waits then end early because the process is not in the Running state.
void tst_kvz7record::startRecorder(QProcess &p, const QStringList &args)
{
    p.setProcessEnvironment(environment(emu->endpoint()));
    p.start(QStringLiteral(KVZ_RECORD_PROGRAM), args);
    QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
}

Run tst_kvz7record::record(const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(environment(emu->endpoint()));
    p.start(QStringLiteral(KVZ_RECORD_PROGRAM), args);
    Run r;
    // On a timeout the process is killed and waited for, so that no running child is left when the
    // QProcess goes out of scope. The result is marked as crashed, with a message that the
    // callers' QVERIFY2 prints.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("kvz7-record did not end in time");
        r.crashed = true;
        return r;
    }
    // The exit code means nothing after a crash, which is why most tests check crashed together
    // with exitCode.
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Reads the file with h5py in a separate Python process, so the check does not depend on the
// recorder's own code. The script prints JSON; output that does not parse gives an empty object,
// just as a failed script does.
QJsonObject tst_kvz7record::readBack(const QString &path, bool swmr)
{
    QProcess py;
    QStringList args{QStringLiteral(KVZ_REC_CHECK_SCRIPT), path};
    if (swmr)
        args.append(QStringLiteral("--swmr"));
    py.start(QStringLiteral(KVZ_SYSTEM_PYTHON), args);
    // Three separate failures are caught here: no end within 60 s, a crash, and an error exit of
    // the script. The script's own message goes to the test log, since the caller sees only an
    // empty object.
    if (!py.waitForFinished(60000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
        qWarning("h5py failed: %s", py.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// The QVERIFY and QCOMPARE macros return from this function only, so a caller that goes on
// afterwards must ask QTest::currentTestFailed(). A negative frame count means that any number
// above zero will do, for runs whose length is not exact.
void tst_kvz7record::checkModule(const QJsonObject &m, const QString &serial, double fs, int frames)
{
    QVERIFY2(!m.isEmpty(), qPrintable(serial));
    const QJsonObject attrs = m[QStringLiteral("attrs")].toObject();
    QCOMPARE(attrs[QStringLiteral("sample_rate_hz")].toDouble(), fs);
    QCOMPARE(attrs[QStringLiteral("crate_serial")].toString(), Crate);
    QCOMPARE(attrs[QStringLiteral("dropped_frames")].toInt(), 0);
    if (frames >= 0)
        QCOMPARE(m[QStringLiteral("frames")].toInt(), frames);
    const int n = m[QStringLiteral("frames")].toInt();
    // Without this an empty recording would pass, as the loop below would have nothing to check. A
    // missing "frames" key reads as 0 and fails here too.
    QVERIFY(n > 0);
    const QJsonArray numbers = m[QStringLiteral("frame_number")].toArray();
    const QJsonArray status = m[QStringLiteral("status")].toArray();
    // The length of the frame number dataset must agree with the reported frame count before the
    // loop indexes it.
    QCOMPARE(numbers.size(), n);
    for (int i = 0; i < n; ++i) {
        // The number must equal the row, which catches lost, repeated and swapped frames alike:
        // with frame 7 missing, row 7 would hold 8 and the comparison fails there.
        QCOMPARE(numbers[i].toInteger(), qint64(i));
        QCOMPARE(status[i].toInteger() & 0xFF, 0); // a good frame
    }
    const QJsonObject fits = m[QStringLiteral("fits")].toObject();
    // Loop index 0 is "ch1" in the file and channel 0 in tone().
    for (int c = 0; c < 2; ++c) {
        const QString ch = QStringLiteral("ch%1").arg(c + 1);
        // A disabled channel must have left no fit behind. A missing attribute reads as 0 and
        // takes this path as well, so tests that need a channel enabled check its attribute
        // themselves.
        if (!attrs[ch + QStringLiteral("_Enabled")].toInt()) {
            QVERIFY2(!fits.contains(ch), qPrintable(serial + QLatin1Char(' ') + ch));
            continue;
        }
        const Tone t = tone(serial, c);
        const QJsonArray list = fits[ch].toArray();
        // An empty list would let the loop below pass without having compared anything.
        QVERIFY(!list.isEmpty());
        for (const QJsonValue &v : list) {
            const QJsonObject f = v.toObject();
            // The text for a failure carries the whole fit as JSON, so one log line shows which
            // row was off and in which value.
            const QString what = QStringLiteral("%1 %2 row %3: %4")
                                     .arg(serial, ch)
                                     .arg(f[QStringLiteral("row")].toInt())
                                     .arg(QString::fromUtf8(QJsonDocument(f).toJson(QJsonDocument::Compact)));
            // A few converter codes of the largest range; the frequency to a part in 10^5.
            QVERIFY2(std::abs(f[QStringLiteral("amplitude")].toDouble() - t.amplitude) < 3e-3, qPrintable(what));
            // The limit of 3 mV is about four codes of 0.77 mV.
            QVERIFY2(std::abs(f[QStringLiteral("offset")].toDouble() - t.offset) < 3e-3, qPrintable(what));
            // This limit is relative: 0.1 Hz at 10 kHz, 0.41 Hz at 41 kHz. A wrong sample rate or
            // samples missing within a frame would disturb the fit.
            QVERIFY2(std::abs(f[QStringLiteral("frequency_hz")].toDouble() / t.frequency - 1.0) < 1e-5,
                     qPrintable(what));
            // What is left after the fit may be 2 mV, about 2.6 codes of the largest range.
            // Glitches or a break in the sine raise it even where amplitude and frequency still
            // come out right.
            QVERIFY2(f[QStringLiteral("rms_residual")].toDouble() < 2e-3, qPrintable(what));
        }
    }
}

void tst_kvz7record::recordsFramesAsConfigured()
{
    const QString out = file(QStringLiteral("run.h5"));
    // --frames counts per module, while the summary line counts all modules together: 40 frames
    // from each of two modules give the 80 expected below.
    const Run r = record({QStringLiteral("--out"), out, QStringLiteral("--frames"), QStringLiteral("40"),
                          QStringLiteral("--frame-size"), QStringLiteral("2000"),
                          QStringLiteral("--adc-freq"), QStringLiteral("1000000"),
                          QStringLiteral("--frame-freq"), QStringLiteral("100")});
    QVERIFY2(!r.crashed && r.exitCode == 0, qPrintable(r.err + r.out));
    QVERIFY2(r.out.contains(QStringLiteral("Записано кадров: 80")), qPrintable(r.out));
    // The module without firmware got the default image first.
    QTRY_VERIFY2(emu->standardError().contains("K7-A: firmware loaded"), emu->standardError().constData());

    const QJsonObject o = readBack(out);
    QVERIFY(!o.isEmpty());
    const QJsonObject root = o[QStringLiteral("attrs")].toObject();
    QCOMPARE(root[QStringLiteral("format")].toString(), QStringLiteral("kvz7-osc recording"));
    QCOMPARE(root[QStringLiteral("application_version")].toString(), QStringLiteral(KVZ_PROJECT_VERSION));
    const QJsonObject modules = o[QStringLiteral("modules")].toObject();
    // QJsonObject returns its keys sorted, so the comparison does not depend on the order in which
    // the modules were recorded.
    QCOMPARE(modules.keys(), (QStringList{QStringLiteral("K7-A"), QStringLiteral("K7-B")}));
    for (const QString &serial : modules.keys()) {
        const QJsonObject m = modules[serial].toObject();
        const QJsonObject a = m[QStringLiteral("attrs")].toObject();
        // 1 MHz = 10 MHz / (clock divider 10 x decimation 1); frames at 1 MHz / 10000.
        QCOMPARE(a[QStringLiteral("FrameSize")].toInt(), 2000);
        QCOMPARE(a[QStringLiteral("frame_size")].toInt(), 2000);
        // The recorded dividers are one less than the factor they stand for: 9 for a division by
        // 10, 0 for a decimation of 1, and 9999 for 10000 samples from one frame start to the
        // next.
        QCOMPARE(a[QStringLiteral("AdcFreqDiv")].toInt(), 9);
        QCOMPARE(a[QStringLiteral("AdcDcmCnt")].toInt(), 0);
        QCOMPARE(a[QStringLiteral("FrameFreqDiv")].toInt(), 9999);
        // No --sync was given, so 7 is the default. It is the same value that settingsStore()
        // expects for "--sync periodic"; "--sync software" gives 0 in moduleSelection().
        QCOMPARE(a[QStringLiteral("SyncMode")].toInt(), 7);
        QCOMPARE(a[QStringLiteral("sync_mode")].toInt(), 7);
        QCOMPARE(a[QStringLiteral("ch1_Range")].toInt(), 0);
        QCOMPARE(a[QStringLiteral("ch1_Enabled")].toInt(), 1);
        QCOMPARE(a[QStringLiteral("ch2_Enabled")].toInt(), 1);
        checkModule(m, serial, 1e6, 40);
        // checkModule() returns here even when it failed. Leaving at once keeps the next module
        // from adding its failures to the log.
        if (QTest::currentTestFailed())
            return;
    }
}

// Both options must work alone, without --out or a length, although a recording demands these.
void tst_kvz7record::helpAndVersion()
{
    Run r = record({QStringLiteral("--help")});
    QCOMPARE(r.exitCode, 0);
    // The option's name is also the failure message, so the log tells which one the help text
    // lacks.
    for (const char *opt : {"--out", "--module", "--frames", "--duration", "--frame-size", "--adc-freq",
                            "--frame-freq", "--sync", "--settings", "--version"})
        QVERIFY2(r.out.contains(QLatin1String(opt)), opt);
    r = record({QStringLiteral("--version")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.trimmed(), QStringLiteral("kvz7-record " KVZ_PROJECT_VERSION));
}

// Each row must be refused with exit code 2 and an error that names the offending option or value.
void tst_kvz7record::badOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message"); // a part of the error text
    // Qt Test calls this function before init(), when the temporary folder does not exist yet. The
    // rows therefore carry the placeholder %1, which badOptions() replaces with the real path.
    const QString out = QStringLiteral("--out=%1");
    QTest::newRow("no --out") << QStringList{QStringLiteral("--frames"), QStringLiteral("5")} << QStringLiteral("--out");
    // A recording needs either --frames or --duration; the next row gives both, which is refused
    // as well.
    QTest::newRow("no length") << QStringList{out} << QStringLiteral("--frames");
    QTest::newRow("frames and duration")
        << QStringList{out, QStringLiteral("--frames=5"), QStringLiteral("--duration=1")} << QStringLiteral("--duration");
    QTest::newRow("frames 0") << QStringList{out, QStringLiteral("--frames=0")} << QStringLiteral("--frames");
    QTest::newRow("frames negative") << QStringList{out, QStringLiteral("--frames=-3")} << QStringLiteral("--frames");
    QTest::newRow("frames text") << QStringList{out, QStringLiteral("--frames=ten")} << QStringLiteral("ten");
    QTest::newRow("duration 0") << QStringList{out, QStringLiteral("--duration=0")} << QStringLiteral("--duration");
    // "nan" can parse as a number, and every ordering comparison with NaN is false, so a plain
    // test for zero or less would let it through.
    QTest::newRow("duration nan") << QStringList{out, QStringLiteral("--duration=nan")} << QStringLiteral("--duration");
    QTest::newRow("frame size 0")
        << QStringList{out, QStringLiteral("--frames=5"), QStringLiteral("--frame-size=0")} << QStringLiteral("--frame-size");
    QTest::newRow("frame size too large")
        << QStringList{out, QStringLiteral("--frames=5"), QStringLiteral("--frame-size=16776705")} << QStringLiteral("--frame-size");
    // The 10 MHz clock divided by 3 MHz is 3.33, so no whole divider gives this rate. The recorder
    // must refuse it and not round to a neighbouring rate.
    QTest::newRow("adc freq not a divisor")
        << QStringList{out, QStringLiteral("--frames=5"), QStringLiteral("--adc-freq=3000000")} << QStringLiteral("--adc-freq");
    QTest::newRow("adc freq above the clock")
        << QStringList{out, QStringLiteral("--frames=5"), QStringLiteral("--adc-freq=20e6")} << QStringLiteral("--adc-freq");
    // 1 kHz from the 10 MHz clock would take a total division by 10000.
    QTest::newRow("adc freq below the dividers")
        << QStringList{out, QStringLiteral("--frames=5"), QStringLiteral("--adc-freq=1000")} << QStringLiteral("--adc-freq");
    // The frame divider works on the sample rate, here the default 10 MHz, and 10 MHz / 0.3 Hz is
    // not a whole number.
    QTest::newRow("frame freq not a divisor")
        << QStringList{out, QStringLiteral("--frames=5"), QStringLiteral("--frame-freq=0.3")} << QStringLiteral("--frame-freq");
    QTest::newRow("frame freq negative")
        << QStringList{out, QStringLiteral("--frames=5"), QStringLiteral("--frame-freq=-100")} << QStringLiteral("--frame-freq");
    QTest::newRow("sync unknown")
        << QStringList{out, QStringLiteral("--frames=5"), QStringLiteral("--sync=ch1")} << QStringLiteral("--sync");
    QTest::newRow("unknown option") << QStringList{out, QStringLiteral("--frames=5"), QStringLiteral("--fast")} << QStringLiteral("fast");
    QTest::newRow("positional") << QStringList{out, QStringLiteral("--frames=5"), QStringLiteral("extra")} << QStringLiteral("extra");
    // The second path is relative, so a recorder that took the last --out would write into the
    // working directory; badOptions() looks there too.
    QTest::newRow("out twice")
        << QStringList{out, QStringLiteral("--out=other.h5"), QStringLiteral("--frames=5")} << QStringLiteral("--out");
    // With the placeholder replaced, the path lies in "bad.h5.d", a folder that is never created.
    QTest::newRow("out folder missing")
        << QStringList{QStringLiteral("--out=%1.d/x.h5"), QStringLiteral("--frames=5")} << QStringLiteral(".d");
    QTest::newRow("empty module")
        << QStringList{out, QStringLiteral("--frames=5"), QStringLiteral("--module=")} << QStringLiteral("--module");
}

void tst_kvz7record::badOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString out = file(QStringLiteral("bad.h5"));
    // args is this function's own copy of the row, so it can be changed in place. Arguments
    // without the placeholder stay as they are.
    for (QString &a : args)
        a.replace(QStringLiteral("%1"), out);
    const Run r = record(args);
    // Exit code 2 stands for a command line that was refused, 1 for a failure once the options
    // were accepted, such as a lost connection or an unknown module.
    QVERIFY2(!r.crashed && r.exitCode == 2, qPrintable(QString::number(r.exitCode) + r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // A refused command must not leave an empty file behind, which existingFileKept() shows would
    // block the next run with the same name.
    QVERIFY(!QFile::exists(out));
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("other.h5"))));
    // Options are refused before any module is touched.
    QVERIFY(!emu->standardError().contains("opened"));
}

// An existing output file is refused like a bad option, with exit code 2, and its path appears in
// the error.
void tst_kvz7record::existingFileKept()
{
    const QString out = file(QStringLiteral("earlier.h5"));
    {
        // The inner block closes the file, and so flushes it, before the recorder starts.
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("an earlier recording");
    }
    const Run r = record({QStringLiteral("--out"), out, QStringLiteral("--frames"), QStringLiteral("5")});
    QVERIFY2(!r.crashed && r.exitCode == 2, qPrintable(r.err));
    QVERIFY2(r.err.contains(out), qPrintable(r.err));
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Comparing the content, not just the existence, also catches a recorder that truncates or
    // appends before it gives up.
    QCOMPARE(f.readAll(), QByteArray("an earlier recording"));
}

void tst_kvz7record::signalStopsAndClosesTheFile_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_kvz7record::signalStopsAndClosesTheFile()
{
    QFETCH(int, sig);
    const QString out = file(QStringLiteral("stopped.h5"));
    QProcess p;
    // The run is set to 60 s, and the two waits below take at most 20 s each, so an end within
    // them comes from the signal and not from the duration.
    startRecorder(p, {QStringLiteral("--out"), out, QStringLiteral("--duration"), QStringLiteral("60"),
                      QStringLiteral("--frame-size"), QStringLiteral("4000"),
                      QStringLiteral("--frame-freq"), QStringLiteral("50")});
    // A progress line says that frames are being written.
    QByteArray seen;
    // The output is collected across polls, since a line may arrive in pieces. The second
    // condition ends the wait at once if the recorder dies; the check that follows then reports
    // its error text.
    QTRY_VERIFY_WITH_TIMEOUT((seen += p.readAllStandardOutput()).contains("кадров")
                                 || p.state() != QProcess::Running,
                             20000);
    QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
    ::kill(static_cast<pid_t>(p.processId()), sig);
    QVERIFY2(p.waitForFinished(20000), "kvz7-record did not stop on the signal");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // A process ended by the default action of SIGTERM or SIGINT would show as CrashExit, so this
    // proves that the program handled the signal. Code 0 means that a requested stop counts as
    // success.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("сигналу")), qPrintable(err));
    // Closed properly: readable without the single-writer/multiple-reader mode.
    const QJsonObject o = readBack(out, false);
    QVERIFY(!o.isEmpty());
    // Without --adc-freq the sample rate is 10 MHz. The frame count depends on when the signal
    // arrived, hence -1.
    for (const QString &serial : {QStringLiteral("K7-A"), QStringLiteral("K7-B")}) {
        checkModule(o[QStringLiteral("modules")][serial].toObject(), serial, 10e6, -1);
        if (QTest::currentTestFailed())
            return;
    }
    // The modules were stopped, not left running.
    QTRY_VERIFY(emu->standardError().count("acquisition stopped") >= 2);
}

void tst_kvz7record::killLeavesReadableFile()
{
    const QString out = file(QStringLiteral("killed.h5"));
    QProcess p;
    startRecorder(p, {QStringLiteral("--out"), out, QStringLiteral("--duration"), QStringLiteral("60"),
                      QStringLiteral("--frame-size"), QStringLiteral("4000"),
                      QStringLiteral("--frame-freq"), QStringLiteral("50")});
    // Two progress lines: more than a second of frames, so at least one flush.
    QByteArray seen;
    QTRY_VERIFY_WITH_TIMEOUT((seen += p.readAllStandardOutput()).count("кадров") >= 2
                                 || p.state() != QProcess::Running,
                             20000);
    QCOMPARE(p.state(), QProcess::Running);
    // On Unix this sends SIGKILL, which cannot be caught: no closing code runs, and the file holds
    // only what had been written by then.
    p.kill();
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    const QJsonObject o = readBack(out, true);
    QVERIFY(!o.isEmpty());
    const QJsonObject m = o[QStringLiteral("modules")][QStringLiteral("K7-A")].toObject();
    // Half a second of frames at 50 a second, well below the second or more that was recorded, as
    // the frames after the last flush may be lost.
    QVERIFY2(m[QStringLiteral("frames")].toInt() >= 25, qPrintable(QString::number(m[QStringLiteral("frames")].toInt())));
    // Whatever survived must be whole: numbered from 0 without gaps, with good statuses and clean
    // sines.
    checkModule(m, QStringLiteral("K7-A"), 10e6, -1);
}

void tst_kvz7record::unreachableServer()
{
    // A port nobody listens on any more: the emulator's, after it ended.
    const QString endpoint = emu->endpoint();
    // Stopped only after its endpoint was read. record() and startRecorder() ask the emulator for
    // the endpoint, so this test sets up its process itself.
    emu->stop();
    const QString out = file(QStringLiteral("none.h5"));
    QProcess p;
    p.setProcessEnvironment(environment(endpoint));
    p.start(QStringLiteral(KVZ_RECORD_PROGRAM), {QStringLiteral("--out"), out, QStringLiteral("--frames"), QStringLiteral("5")});
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    // The message must include the address that was tried, so that a wrong setting can be
    // recognised.
    QVERIFY2(err.contains(QStringLiteral("Нет связи с сервером крейтов ") + endpoint), qPrintable(err));
    QVERIFY(!QFile::exists(out));
}

// Each row sets one emulator fault for K7-A and gives a part of the error text it must cause. Two
// faults strike before the first frame, so no file may appear; the first strikes during the run.
void tst_kvz7record::errorsExit1_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("fileLeft"); // frames were recorded before the error
    // K7-A's link is cut after some 25 frames of 2000 words.
    QTest::newRow("connection lost mid-run") << QStringLiteral("drop_after_words") << QStringLiteral("50000")
                                             << QStringLiteral("Связь с сервером крейтов потеряна") << true;
    QTest::newRow("configuration refused") << QStringLiteral("refuse_config") << QStringLiteral("IntfTransfRate")
                                           << QStringLiteral("Ошибка установки настроек АЦП") << false;
    QTest::newRow("firmware refused") << QStringLiteral("fail_fpga") << QStringLiteral("1")
                                      << QStringLiteral("Модуль не принял прошивку ПЛИС") << false;
}

void tst_kvz7record::errorsExit1()
{
    QFETCH(QString, fault);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(bool, fileLeft);
    // The fault has to be in place before the recorder connects. Slot 2 is K7-A in EmulatorConfig.
    QVERIFY(emu->setFault(Crate, 2, fault, value));
    const QString out = file(QStringLiteral("error.h5"));
    // The duration equals the time limit of record(), so a recorder that ignored the error would
    // be killed there and fail the test.
    const Run r = record({QStringLiteral("--out"), out, QStringLiteral("--duration"), QStringLiteral("60"),
                          QStringLiteral("--frame-freq"), QStringLiteral("100")});
    QVERIFY2(!r.crashed && r.exitCode == 1, qPrintable(QString::number(r.exitCode) + r.err));
    QVERIFY2(r.err.contains(QStringLiteral("K7-A")) && r.err.contains(message), qPrintable(r.err));
    QCOMPARE(QFile::exists(out), fileLeft);
    if (!fileLeft)
        return;
    // Closed properly with what came before the error.
    const QJsonObject o = readBack(out);
    const QJsonObject m = o[QStringLiteral("modules")][QStringLiteral("K7-A")].toObject();
    QVERIFY(m[QStringLiteral("frames")].toInt() > 0);
    // The link is cut after 50000 words, and 50000 / 2000 = 25 frames is the most that can have
    // arrived whole.
    QVERIFY(m[QStringLiteral("frames")].toInt() <= 25);
    const QJsonArray numbers = m[QStringLiteral("frame_number")].toArray();
    for (int i = 0; i < numbers.size(); ++i)
        QCOMPARE(numbers[i].toInteger(), qint64(i));
}

void tst_kvz7record::writeLimitExit1()
{
    // A file size limit of 6 MB (room for some 150 frames a module): the writer ends the recording before the limit is reached.
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    // A missing tool fails the test instead of skipping it, so the check cannot drop out
    // unnoticed.
    QVERIFY2(!prlimit.isEmpty(), "prlimit (util-linux) is missing");
    const QString out = file(QStringLiteral("limit.h5"));
    QProcess p;
    p.setProcessEnvironment(environment(emu->endpoint()));
    // prlimit sets the limit and then becomes the recorder, so the exit status and the error
    // output below are the recorder's own. The "--" keeps prlimit from reading the recorder's
    // options as its own.
    p.start(prlimit, {QStringLiteral("--fsize=6000000"), QStringLiteral("--"), QStringLiteral(KVZ_RECORD_PROGRAM),
                      QStringLiteral("--out"), out, QStringLiteral("--duration"), QStringLiteral("60"),
                      QStringLiteral("--frame-freq"), QStringLiteral("100")});
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Writing past the limit raises SIGXFSZ, which by default ends the process and would show as
    // CrashExit. A normal exit with code 1 shows that the error was reported in an orderly way.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 1, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("Ошибка записи")), qPrintable(err));
    QVERIFY(QFileInfo(out).size() <= 6000000);
    const QJsonObject o = readBack(out, true);
    QVERIFY(!o.isEmpty());
    const QJsonObject m = o[QStringLiteral("modules")][QStringLiteral("K7-B")].toObject();
    // The frames written before the stop must still be there and, as the loop below checks,
    // numbered from 0 without gaps.
    QVERIFY2(m[QStringLiteral("frames")].toInt() > 10, qPrintable(QString::number(m[QStringLiteral("frames")].toInt())));
    const QJsonArray numbers = m[QStringLiteral("frame_number")].toArray();
    for (int i = 0; i < numbers.size(); ++i)
        QCOMPARE(numbers[i].toInteger(), qint64(i));
}

void tst_kvz7record::duration()
{
    const QString out = file(QStringLiteral("timed.h5"));
    const Run r = record({QStringLiteral("--out"), out, QStringLiteral("--duration"), QStringLiteral("2.5"),
                          QStringLiteral("--frame-freq"), QStringLiteral("50"), QStringLiteral("--adc-freq"),
                          QStringLiteral("1e6"), QStringLiteral("--module"),
                          QStringLiteral("K7-B")});
    QVERIFY2(!r.crashed && r.exitCode == 0, qPrintable(r.err + r.out));
    // Standard output is not a terminal: a plain progress line a second, then the summary.
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One whole progress line: frame count, rate in MB/s or "-- " in its place, time left as
    // minutes and seconds, and a loss count that must be 0. The anchors keep the summary line from
    // matching.
    const QRegularExpression progress(QStringLiteral("^\\d+ кадров, (-- |\\d+\\.\\d\\d )МБ/с, осталось \\d+:\\d\\d, потеряно 0$"));
    int progressLines = 0;
    for (const QString &l : lines)
        progressLines += progress.match(l).hasMatch() ? 1 : 0;
    QVERIFY2(progressLines >= 3, qPrintable(r.out));
    // A carriage return belongs to the redrawn bar that terminalProgressBar() expects; in a log
    // file it would only be clutter.
    QVERIFY2(!r.out.contains(QLatin1Char('\r')), qPrintable(r.out));

    const QJsonObject o = readBack(out);
    const QJsonObject m = o[QStringLiteral("modules")][QStringLiteral("K7-B")].toObject();
    checkModule(m, QStringLiteral("K7-B"), 1e6, -1);
    // 2.5 s of frames at 50 a second, give or take the start and the end of the run.
    const int n = m[QStringLiteral("frames")].toInt();
    // 2.5 s at 50 frames a second is 125 frames; the window allows 25 fewer but only 5 more.
    QVERIFY2(n >= 100 && n <= 130, qPrintable(QString::number(n)));
}

void tst_kvz7record::terminalProgressBar()
{
    // On a terminal (a pseudo-terminal of script(1)) the progress is one line redrawn in place.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    QVERIFY2(!script.isEmpty(), "script (util-linux) is missing");
    const QString out = file(QStringLiteral("tty.h5"));
    // script(1) hands the command to a shell as one string, so the path is quoted.
    const QString command = QStringLiteral(KVZ_RECORD_PROGRAM " --out '%1' --frames 150 --frame-freq 100").arg(out);
    QProcess p;
    p.setProcessEnvironment(environment(emu->endpoint()));
    // Of the joined flags, q drops script's own messages, e makes it return the command's exit
    // code, without which the check below would say nothing about the recorder, and c takes the
    // command. The typescript goes to /dev/null, as the test reads script's standard output.
    p.start(script, {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    QVERIFY(p.waitForFinished(60000));
    // Standard output and standard error of the recorder share the pseudo-terminal, so an error
    // message would also be in this text.
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(text));
    // Redrawn: carriage returns before the bar, the rest of an earlier line erased, a bar that fills,
    // the rate once a second has passed, and the summary on a line of its own at the end.
    QVERIFY2(text.count(QStringLiteral("\r[")) >= 3, qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\x1b[K")), qPrintable(text));
    // 150 frames from each of two modules make 300, and the bar must be shown full at the end.
    QVERIFY2(text.contains(QStringLiteral("[##############################] 300/300 кадров")), qPrintable(text));
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\d+\\.\\d\\d МБ/с"))), qPrintable(text));
    // The newline must come before the summary, so it does not overwrite the bar. The space after
    // 300 makes sure that the number ends there.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\n\r?Записано кадров: 300 "))), qPrintable(text));
}

// Uses the short form -m; unknownModule() uses --module, twice in one command.
void tst_kvz7record::moduleSelection()
{
    const QString out = file(QStringLiteral("one.h5"));
    const Run r = record({QStringLiteral("--out"), out, QStringLiteral("--frames"), QStringLiteral("10"),
                          QStringLiteral("--frame-freq"), QStringLiteral("100"), QStringLiteral("-m"),
                          QStringLiteral("K7-B"), QStringLiteral("--sync"), QStringLiteral("software"),
                          QStringLiteral("--adc-freq"), QStringLiteral("1000000")});
    QVERIFY2(!r.crashed && r.exitCode == 0, qPrintable(r.err + r.out));
    const QJsonObject o = readBack(out);
    const QJsonObject modules = o[QStringLiteral("modules")].toObject();
    QCOMPARE(modules.keys(), QStringList{QStringLiteral("K7-B")});
    const QJsonObject m = modules[QStringLiteral("K7-B")].toObject();
    // 0 is the software start, in place of the default 7.
    QCOMPARE(m[QStringLiteral("attrs")][QStringLiteral("SyncMode")].toInt(), 0);
    checkModule(m, QStringLiteral("K7-B"), 1e6, 10);
    // The module left out was never configured.
    QVERIFY(!emu->standardError().contains("K7-A: firmware loaded"));
}

// One wrong serial stops the whole run, although K7-B exists. The error names the unknown module
// and lists those present. The exit code is 1, not 2, since the serial can only be judged after
// asking the crate.
void tst_kvz7record::unknownModule()
{
    const QString out = file(QStringLiteral("nope.h5"));
    const Run r = record({QStringLiteral("--out"), out, QStringLiteral("--frames"), QStringLiteral("5"),
                          QStringLiteral("--module"), QStringLiteral("K7-B"), QStringLiteral("--module"),
                          QStringLiteral("K7-NOPE")});
    QVERIFY2(!r.crashed && r.exitCode == 1, qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("K7-NOPE")) && r.err.contains(QStringLiteral("K7-A, K7-B")), qPrintable(r.err));
    QVERIFY(!QFile::exists(out));
}

void tst_kvz7record::settingsStore()
{
    // The window's store as the window writes it (the same QSettings INI file and keys); last_devs
    // lists K7-B first, so that K7-B's settings are in DevCfg0 and K7-A's in DevCfg1.
    const QString storePath = dir->filePath(QStringLiteral("config/Nevalt/kvz7-osc.ini"));
    {
        QSettings s(storePath, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("AdcCfg"));
        s.setValue(QStringLiteral("frame_size"), 1500);
        s.setValue(QStringLiteral("hist_size"), 100);
        // The store holds whole factors, 2 x 5 = 10, while the recorded configuration holds each
        // less one: the 1 and 4 expected below.
        s.setValue(QStringLiteral("adc_freq_div"), 2);
        s.setValue(QStringLiteral("adc_dcm_cnt"), 5);       // 10 MHz / 10 = 1 MHz
        s.setValue(QStringLiteral("frame_freq_div"), 5000); // 200 frames/s, refined below
        s.setValue(QStringLiteral("test_mode"), true);      // never for a recording
        s.endGroup();
        s.beginGroup(QStringLiteral("DevCfg0"));
        s.setValue(QStringLiteral("Ch1/range"), 1); // 5 V
        // Only K7-B loses a channel. If the two groups were mixed up, K7-A would come out with one
        // channel and the checks at the end would fail.
        s.setValue(QStringLiteral("Ch2/en"), false);
        s.setValue(QStringLiteral("sync mode"), 7);
        s.endGroup();
        s.beginGroup(QStringLiteral("DevCfg1"));
        // The ranges are smaller but still hold the signals: K7-A peaks at 1.2 V on channel 1 and
        // at 0.6 V on channel 2, so nothing is clipped and the fit remains valid.
        s.setValue(QStringLiteral("Ch1/range"), 2); // 2 V
        s.setValue(QStringLiteral("Ch2/range"), 3); // 1 V
        // Switched off on both channels, so that K7-A's recording must have no "databit" dataset
        // at all.
        s.setValue(QStringLiteral("Ch2/dataBitMode"), 0);
        s.setValue(QStringLiteral("Ch1/dataBitMode"), 0);
        // Stored as a software start, to be overridden by "--sync periodic" on the command line.
        s.setValue(QStringLiteral("sync mode"), 0);
        s.endGroup();
        // The index in this array is what ties a serial to its DevCfg group.
        s.beginWriteArray(QStringLiteral("last_devs"), 2);
        s.setArrayIndex(0);
        s.setValue(QStringLiteral("serial"), QStringLiteral("K7-B"));
        s.setArrayIndex(1);
        s.setValue(QStringLiteral("serial"), QStringLiteral("K7-A"));
        s.endArray();
        // Forces the settings to disk before the recorder, another process, reads them; the status
        // check catches a failed write.
        s.sync();
        QCOMPARE(s.status(), QSettings::NoError);
    }
    // The bytes are kept for the comparison at the end, which would notice even a rewrite with the
    // same values in another order.
    const QByteArray before = [&] { QFile f(storePath); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();

    const QString out = file(QStringLiteral("settings.h5"));
    // The command line refines the store: 100 frames a second, and K7-A's software start periodic.
    const Run r = record({QStringLiteral("--out"), out, QStringLiteral("--settings"), QStringLiteral("--frames"),
                          QStringLiteral("15"), QStringLiteral("--frame-freq"), QStringLiteral("100"),
                          QStringLiteral("--sync"), QStringLiteral("periodic")});
    QVERIFY2(!r.crashed && r.exitCode == 0, qPrintable(r.err + r.out));
    const QJsonObject o = readBack(out);
    const QJsonObject modules = o[QStringLiteral("modules")].toObject();
    QCOMPARE(modules.size(), 2);
    for (const QString &serial : modules.keys()) {
        const QJsonObject m = modules[serial].toObject();
        const QJsonObject a = m[QStringLiteral("attrs")].toObject();
        QCOMPARE(a[QStringLiteral("FrameSize")].toInt(), 1500);
        // The history size is stored as it is, unlike the dividers that follow.
        QCOMPARE(a[QStringLiteral("HistSize")].toInt(), 100);
        QCOMPARE(a[QStringLiteral("AdcFreqDiv")].toInt(), 1);
        QCOMPARE(a[QStringLiteral("AdcDcmCnt")].toInt(), 4);
        // The command line wins over the store: 1 MHz / 100 = 10000, less one, instead of the 4999
        // that the stored 5000 would give.
        QCOMPARE(a[QStringLiteral("FrameFreqDiv")].toInt(), 9999);
        QCOMPARE(a[QStringLiteral("SyncMode")].toInt(), 7);
        QCOMPARE(a[QStringLiteral("Flags")].toInt() & 0x100, 0); // no test mode
        // The fit is in volts, so passing at ranges other than 10 V shows that the scaling follows
        // each channel's range.
        checkModule(m, serial, 1e6, 15);
        if (QTest::currentTestFailed())
            return;
    }
    const QJsonObject b = modules[QStringLiteral("K7-B")][QStringLiteral("attrs")].toObject();
    QCOMPARE(b[QStringLiteral("ch1_Range")].toInt(), 1);
    QCOMPARE(b[QStringLiteral("ch2_Enabled")].toInt(), 0);
    QVERIFY(!modules[QStringLiteral("K7-B")][QStringLiteral("datasets")].toArray().contains(QStringLiteral("ch2")));
    // The last index is the channel: [0][0] is channel 1 at 5 V, and [0][1] below is channel 2 at
    // 1 V.
    QCOMPARE(modules[QStringLiteral("K7-B")][QStringLiteral("full_scale_v")][0][0].toDouble(), 5.0);
    const QJsonObject a = modules[QStringLiteral("K7-A")][QStringLiteral("attrs")].toObject();
    QCOMPARE(a[QStringLiteral("ch1_Range")].toInt(), 2);
    QCOMPARE(a[QStringLiteral("ch2_Range")].toInt(), 3);
    QCOMPARE(a[QStringLiteral("ch1_DataBitMode")].toInt(), 0);
    QVERIFY(!modules[QStringLiteral("K7-A")][QStringLiteral("datasets")].toArray().contains(QStringLiteral("databit")));
    QCOMPARE(modules[QStringLiteral("K7-A")][QStringLiteral("full_scale_v")][0][1].toDouble(), 1.0);

    // The store is read, never written.
    QFile f(storePath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void tst_kvz7record::settingsStoreMissing()
{
    const QString out = file(QStringLiteral("nostore.h5"));
    const Run r = record({QStringLiteral("--out"), out, QStringLiteral("--settings"), QStringLiteral("--frames"),
                          QStringLiteral("5")});
    // A store asked for but not found is refused like a bad option. Going on with defaults would
    // record with settings the user did not choose.
    QVERIFY2(!r.crashed && r.exitCode == 2, qPrintable(r.err));
    // The full path is in the error, so that the user can see where the store was expected.
    QVERIFY2(r.err.contains(dir->filePath(QStringLiteral("config/Nevalt/kvz7-osc.ini"))), qPrintable(r.err));
    QVERIFY(!QFile::exists(out));
}

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_kvz7record)
#include "tst_kvz7record.moc"
