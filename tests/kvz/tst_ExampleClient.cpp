// The example client against the emulator: its options, and frames of the wrong length (the
// emulator's wrong_size fault) reported as such, without a hang and without the words of one
// frame spilling into the next.
#include "EmulatorProcess.h"

#include <QtTest>

class tst_ExampleClient : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void frameSizes_data();
    void frameSizes();

private:
    // Runs the client; false when it did not end within timeoutMs.
    static bool run(const QStringList &args, QByteArray &out, int &exitCode, int timeoutMs = 30000)
    {
        QProcess p;
        p.start(QStringLiteral(KVZ_EXAMPLE_PATH), args);
        if (!p.waitForStarted(5000))
            return false;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(2000);
            return false;
        }
        out = p.readAllStandardOutput() + p.readAllStandardError();
        exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return true;
    }
};

void tst_ExampleClient::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("usage: kvz7-list-and-stream");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QByteArray("kvz7-list-and-stream " KVZ_PROJECT_VERSION);
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << 2
                                    << QByteArray("unexpected argument '--frobnicate'");
    QTest::newRow("not a number") << QStringList{QStringLiteral("3x")} << 2 << QByteArray("unexpected argument '3x'");
}

void tst_ExampleClient::options()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, text);
    QByteArray out;
    int code = 0;
    QVERIFY(run(args, out, code, 10000));
    QCOMPARE(code, exitCode);
    QVERIFY2(out.contains(text), out.constData());
}

void tst_ExampleClient::frameSizes_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("firstFrame");
    // Two channels of 1000 samples: 2000 samples and a status word per frame; the fault changes
    // each channel by N samples.
    QTest::newRow("good") << QString() << QByteArray("frame 0: 2000 samples, result 0");
    QTest::newRow("short") << QStringLiteral("-5") << QByteArray("frame 0: 1990 samples, expected 2000: wrong size");
    QTest::newRow("long") << QStringLiteral("5") << QByteArray("frame 0: 2010 samples, expected 2000: wrong size");
}

void tst_ExampleClient::frameSizes()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, firstFrame);
    EmulatorProcess emu;
    QVERIFY2(emu.start(), qPrintable(emu.errorString()));
    if (!fault.isEmpty())
        QVERIFY2(emu.setFault(EmulatorProcess::demoCrate(), EmulatorProcess::demoSlot1(), QStringLiteral("wrong_size"),
                              fault),
                 qPrintable(emu.errorString()));
    QByteArray out;
    int code = -1;
    QVERIFY2(run({QStringLiteral("3")}, out, code), "the client did not end");
    QVERIFY2(out.contains(firstFrame), out.constData());
    // The fault is one-shot: the frames after it are whole and converted as usual.
    QVERIFY2(out.contains("frame 1: 2000 samples, result 0"), out.constData());
    QVERIFY2(out.contains("frame 2: 2000 samples, result 0"), out.constData());
    QCOMPARE(code, fault.isEmpty() ? 0 : 1);
}

QTEST_GUILESS_MAIN(tst_ExampleClient)
#include "tst_ExampleClient.moc"
