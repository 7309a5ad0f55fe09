// The planner program kvz7-fft-plan and FftPlanner, which runs it as a child process for each new
// frame size: wisdom written by the program gives a fresh process MEASURE plans; the planner runs
// one child at a time, once per size, at the lowest priority, and carries on after a child that
// fails, crashes or cannot start.
#include "FftPlanner.h"
#include "FftWisdom.h"
#include "nmath.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

const QString Program = QStringLiteral(KVZ_FFT_PLAN_PROGRAM);

int runProgram(const QStringList &args, QString *errorText = nullptr)
{
    QProcess p;
    p.start(Program, args);
    if (!p.waitForFinished(120000))
        return -1000;
    if (errorText)
        *errorText = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1001;
}

// nmath_prepare_fft from a thread that is not the GUI thread, as the analysis lanes call it.
int prepareOffGuiThread(int n, int effort)
{
    int rc = -100;
    std::unique_ptr<QThread> worker(QThread::create([&] { rc = nmath_prepare_fft(n, effort); }));
    worker->start();
    return worker->wait(120000) ? rc : -101;
}

// An executable shell script in dir.
QString script(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

} // namespace

class tst_FftPlanner : public QObject
{
    Q_OBJECT
private slots:
    void programWritesWisdomForAFreshProcess();
    void programRejectsBadOptions_data();
    void programRejectsBadOptions();
    void programReplacesDamagedWisdom();
    void plannerRunsOneChildPerNewSize();
    void plannerSkipsThoroughlyPlannedSizes();
    void plannerSurvivesFailingChildren_data();
    void plannerSurvivesFailingChildren();
    void plannerChildRunsAtLowestPriority();
};

void tst_FftPlanner::programWritesWisdomForAFreshProcess()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sub/fftw-wisdom"));
    QCOMPARE(runProgram({QStringLiteral("--wisdom"), path, QStringLiteral("4096"), QStringLiteral("3000")}), 0);
    QVERIFY(QFile::exists(path));
    QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));

    // This process has never planned these sizes: their plans come from the imported wisdom.
    QCOMPARE(nmath_fft_plan_effort(4096), -1);
    QVERIFY(FftWisdom::load(path));
    for (const int n : {4096, 3000}) {
        QCOMPARE(prepareOffGuiThread(n, NMATH_PLAN_ESTIMATE), NMATH_OK);
        QCOMPARE(nmath_fft_plan_effort(n), NMATH_PLAN_MEASURE);
    }
    // A size not in the file gets the quick plan only.
    QCOMPARE(prepareOffGuiThread(3001, NMATH_PLAN_ESTIMATE), NMATH_OK);
    QCOMPARE(nmath_fft_plan_effort(3001), NMATH_PLAN_ESTIMATE);

    // A second run keeps the sizes of the first and adds its own.
    QCOMPARE(runProgram({QStringLiteral("--wisdom"), path, QStringLiteral("2500")}), 0);
    QVERIFY(FftWisdom::load(path));
    QCOMPARE(prepareOffGuiThread(2500, NMATH_PLAN_ESTIMATE), NMATH_OK);
    QCOMPARE(nmath_fft_plan_effort(2500), NMATH_PLAN_MEASURE);
}

void tst_FftPlanner::programRejectsBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no size") << QStringList{};
    QTest::newRow("not a number") << QStringList{QStringLiteral("4096"), QStringLiteral("x")};
    QTest::newRow("zero") << QStringList{QStringLiteral("0")};
    QTest::newRow("negative") << QStringList{QStringLiteral("-4096")};
    QTest::newRow("too large") << QStringList{QStringLiteral("99999999999")};
    QTest::newRow("unknown effort") << QStringList{QStringLiteral("--effort"), QStringLiteral("fast"), QStringLiteral("64")};
}

void tst_FftPlanner::programRejectsBadOptions()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fftw-wisdom"));
    QString err;
    QCOMPARE(runProgram(QStringList{QStringLiteral("--wisdom"), path} + args, &err), 1);
    QVERIFY2(err.startsWith(QStringLiteral("kvz7-fft-plan: ")), qPrintable(err));
    QVERIFY(!QFile::exists(path)); // nothing planned, nothing written
}

void tst_FftPlanner::programReplacesDamagedWisdom()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fftw-wisdom"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not wisdom\n");
    f.close();
    QString err;
    QCOMPARE(runProgram({QStringLiteral("--wisdom"), path, QStringLiteral("2048")}, &err), 0);
    QVERIFY2(err.contains(path), qPrintable(err)); // told, not silent
    QVERIFY(FftWisdom::load(path));
    QCOMPARE(prepareOffGuiThread(2048, NMATH_PLAN_ESTIMATE), NMATH_OK);
    QCOMPARE(nmath_fft_plan_effort(2048), NMATH_PLAN_MEASURE);
}

void tst_FftPlanner::plannerRunsOneChildPerNewSize()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fftw-wisdom"));
    FftPlanner planner(Program, path);
    QList<int> started;
    QList<int> finished;
    int maxRunning = 0;
    connect(&planner, &FftPlanner::planStarted, this, [&](int n) {
        started.append(n);
        maxRunning = std::max(maxRunning, static_cast<int>(started.size() - finished.size()));
    });
    connect(&planner, &FftPlanner::planFinished, this, [&](int n, bool ok) {
        QVERIFY(ok);
        finished.append(n);
    });

    NQChFrameParams ch1;
    NQChFrameParams ch2;
    ch1.size = 5000;
    ch2.size = 5000;
    planner.noteFrame(ch1, ch2);   // both channels the same size: one child
    planner.noteSize(6000);
    planner.noteSize(5000);
    planner.noteSize(6000);
    planner.noteSize(0);           // an empty channel
    QVERIFY(planner.isBusy());
    QCOMPARE(planner.queued(), 1); // 6000 waits for 5000
    QCOMPARE(started, QList<int>{5000});

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 120000);
    QCOMPARE(started, (QList<int>{5000, 6000}));
    QCOMPARE(finished, (QList<int>{5000, 6000}));
    QCOMPARE(maxRunning, 1);
    QVERIFY(!planner.isBusy());

    // Met again later in the run: not planned again.
    planner.noteSize(5000);
    QVERIFY(!planner.isBusy());
    QCOMPARE(started.size(), 2);

    // The children wrote both sizes.
    QVERIFY(FftWisdom::load(path));
    for (const int n : {5000, 6000}) {
        QCOMPARE(prepareOffGuiThread(n, NMATH_PLAN_ESTIMATE), NMATH_OK);
        QCOMPARE(nmath_fft_plan_effort(n), NMATH_PLAN_MEASURE);
    }
}

void tst_FftPlanner::plannerSkipsThoroughlyPlannedSizes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(prepareOffGuiThread(4500, NMATH_PLAN_MEASURE), NMATH_OK);
    QCOMPARE(prepareOffGuiThread(4600, NMATH_PLAN_ESTIMATE), NMATH_OK);
    FftPlanner planner(QStringLiteral("/bin/true"), dir.filePath(QStringLiteral("fftw-wisdom")));
    QSignalSpy started(&planner, &FftPlanner::planStarted);
    planner.noteSize(4500);
    QCOMPARE(started.size(), 0);
    QVERIFY(!planner.isBusy());
    planner.noteSize(4600); // only an estimate so far
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 4600);
}

void tst_FftPlanner::plannerSurvivesFailingChildren_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("reason");
    QTest::newRow("exits with 1") << QStringLiteral("/bin/false") << QStringLiteral("завершился с кодом 1");
    QTest::newRow("crashes") << QStringLiteral("crash") << QStringLiteral("аварийно завершился");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/kvz7-fft-plan") << QString();
}

void tst_FftPlanner::plannerSurvivesFailingChildren()
{
    QFETCH(QString, program);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (program == QLatin1String("crash"))
        program = script(dir, QStringLiteral("crash"), "kill -SEGV $$");
    QVERIFY(!program.isEmpty());

    FftPlanner planner(program, dir.filePath(QStringLiteral("fftw-wisdom")));
    QList<std::pair<int, bool>> finished;
    connect(&planner, &FftPlanner::planFinished, this,
            [&](int n, bool ok) { finished.append({n, ok}); });
    // One warning per failed size, naming the program, the size and the reason.
    for (const int n : {7000, 7001}) {
        const QString head = QStringLiteral("Планировщик БПФ «%1» для размера %2: ").arg(program).arg(n);
        if (reason.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(head) + QStringLiteral(".+")));
        else
            QTest::ignoreMessage(QtWarningMsg, qPrintable(head + reason));
    }
    planner.noteSize(7000);
    planner.noteSize(7001);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
    QCOMPARE(finished, (QList<std::pair<int, bool>>{{7000, false}, {7001, false}}));
    QVERIFY(!planner.isBusy());
    // A failed size is not tried again in this run.
    planner.noteSize(7000);
    QVERIFY(!planner.isBusy());
    QTest::qWait(50);
    QCOMPARE(finished.size(), 2);
}

void tst_FftPlanner::plannerChildRunsAtLowestPriority()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The child is given the wisdom path as its second argument: it writes its niceness there.
    const QString program = script(dir, QStringLiteral("nice"), "nice > \"$2\"");
    const QString out = dir.filePath(QStringLiteral("niceness"));
    FftPlanner planner(program, out);
    QSignalSpy finished(&planner, &FftPlanner::planFinished);
    planner.noteSize(7100);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QVERIFY(finished.at(0).at(1).toBool());
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().trimmed(), QByteArray("19"));
}

QTEST_GUILESS_MAIN(tst_FftPlanner)
#include "tst_FftPlanner.moc"
