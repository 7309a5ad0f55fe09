// The window and the FFT wisdom: the wisdom file of the user's cache folder is loaded before the
// first analysis, and the frame sizes the analysis meets reach the planner of thorough plans.
// The cache folder is a temporary one named by XDG_CACHE_HOME (Qt's test mode is not enabled
// here: it would move the cache folder to ~/.qttest and ignore XDG_CACHE_HOME).
#include "OscMainWindowTestAccess.h"
#include "TestSettingsStore.h"

#include "FftPlanner.h"
#include "FftWisdom.h"
#include "nmath.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Sizes no other part of this test plans: planned thoroughly into the wisdom file, and not.
constexpr int InWisdom = 4104;
constexpr int NotInWisdom = 4105;

int prepareOffGuiThread(int n, int effort)
{
    int rc = -100;
    std::unique_ptr<QThread> worker(QThread::create([&] { rc = nmath_prepare_fft(n, effort); }));
    worker->start();
    return worker->wait(120000) ? rc : -101;
}

NQChFrameParams frame(int samples)
{
    NQChFrameParams ch;
    ch.size = samples;
    ch.dt = 1e-7;
    ch.full_scale_v = 10.0;
    ch.proc_flags = 1;
    ch.data = NQFrameArray(samples);
    ch.din = NQFrameBits(samples);
    for (int i = 0; i < samples; ++i) {
        ch.data[i] = std::sin(0.05 * i);
        ch.din[i] = 0;
    }
    return ch;
}
} // namespace

class TstFftWisdom : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir cache;
    TestSettingsStore store;

private slots:
    void initTestCase()
    {
        QVERIFY(cache.isValid());
        QVERIFY(store.use());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        QCOMPARE(FftWisdom::defaultPath(), cache.path() + QStringLiteral("/kvz7-osc/fftw-wisdom"));
        // An earlier run of the planner program left its wisdom in the cache folder.
        QProcess planner;
        planner.start(QStringLiteral(KVZ_FFT_PLAN_PROGRAM), {QString::number(InWisdom)});
        QVERIFY(planner.waitForFinished(120000));
        QCOMPARE(planner.exitCode(), 0);
        QVERIFY(QFile::exists(FftWisdom::defaultPath()));
    }

    void loadsWisdomAtStart()
    {
        QCOMPARE(nmath_fft_plan_effort(InWisdom), -1);
        OscMainWindow w;
        // The analysis' first use of the size finds the thorough plan.
        QCOMPARE(prepareOffGuiThread(InWisdom, NMATH_PLAN_ESTIMATE), NMATH_OK);
        QCOMPARE(nmath_fft_plan_effort(InWisdom), NMATH_PLAN_MEASURE);
        QCOMPARE(prepareOffGuiThread(NotInWisdom, NMATH_PLAN_ESTIMATE), NMATH_OK);
        QCOMPARE(nmath_fft_plan_effort(NotInWisdom), NMATH_PLAN_ESTIMATE);
    }

    void analysedSizesReachThePlanner()
    {
        OscMainWindow w;
        OscMainWindowTestAccess access(w);
        auto *planner = w.findChild<FftPlanner *>(QStringLiteral("fftPlanner"));
        QVERIFY(planner);
        QSignalSpy started(planner, &FftPlanner::planStarted);
        QSignalSpy finished(planner, &FftPlanner::planFinished);
        // The planner program is looked for beside the program, which for this test is the test's
        // folder, where there is none: the size's turn ends with a warning.
        QCOMPARE(FftPlanner::defaultProgram(), QCoreApplication::applicationDirPath() + QStringLiteral("/kvz7-fft-plan"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("для размера 1500: ")));

        // A size planned thoroughly already (from the wisdom) and a new one, on the last lane.
        SignalProcessing &lane = access.analysis().lane(access.analysis().count() - 1);
        for (const int n : {InWisdom, 1500}) {
            QVERIFY(QMetaObject::invokeMethod(&lane, "analyseFrame", Qt::QueuedConnection,
                                              Q_ARG(NQChFrameParams, frame(n)),
                                              Q_ARG(NQChFrameParams, NQChFrameParams{})));
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(0).toInt(), 1500);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
    }
};

QTEST_MAIN(TstFftWisdom)
#include "tst_fft_wisdom.moc"
