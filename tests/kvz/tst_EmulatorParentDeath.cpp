// The emulator fixture's child dies with its parent: a test process killed with SIGKILL (no
// destructor runs) leaves no emulator behind.
#include "EmulatorProcess.h"

#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

namespace {
const char kChildVar[] = "KVZ_TEST_EMULATOR_PARENT";

bool processAlive(qint64 pid)
{
    // A zombie still answers kill(0); /proc tells whether it is a live process.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}
} // namespace

class tst_EmulatorParentDeath : public QObject
{
    Q_OBJECT

private slots:
    void emulatorDiesWithKilledParent();
};

void tst_EmulatorParentDeath::emulatorDiesWithKilledParent()
{
    // This same program, as the parent: it starts an emulator, prints its pid and waits.
    QProcess parent;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVar), QStringLiteral("1"));
    parent.setProcessEnvironment(env);
    parent.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(parent.waitForStarted(5000));
    QByteArray out;
    while (!out.contains('\n') && parent.waitForReadyRead(10000))
        out += parent.readAllStandardOutput();
    bool ok = false;
    const qint64 emulatorPid = out.trimmed().toLongLong(&ok);
    QVERIFY2(ok && emulatorPid > 0, out.constData());
    QVERIFY(processAlive(emulatorPid));
    ::kill(pid_t(parent.processId()), SIGKILL);
    QVERIFY(parent.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(emulatorPid), 5000);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVar)) {
        QCoreApplication app(argc, argv);
        EmulatorProcess emu;
        if (!emu.start()) {
            std::fprintf(stdout, "error %s\n", qPrintable(emu.errorString()));
            return 1;
        }
        std::fprintf(stdout, "%lld\n", emu.processId());
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1); // until killed
    }
    QCoreApplication app(argc, argv);
    tst_EmulatorParentDeath test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_EmulatorParentDeath.moc"
