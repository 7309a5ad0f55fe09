/*
 * Launches the emulator as a child process, learns its port from the first line on stdout and
 * points the endpoint variable at it until stop() puts the old value back. Control lines need a
 * successful start(): each is written to the child's stdin and answered by one line taken through
 * readLine(), which start() uses for the port as well. A non-zero listenPort means that the
 * variable has been changed, which is how stop() knows whether there is something to restore.
 */
#include "EmulatorProcess.h"

#include <QDeadlineTimer>
#include <QTemporaryFile>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
const char kEndpointVar[] = "KVZ_SERVER_ENDPOINT";
}

EmulatorProcess::EmulatorProcess(const QStringList &extraArgs, const QString &configText)
    : args(extraArgs), config(configText)
{
}

EmulatorProcess::~EmulatorProcess()
{
    stop();
}

QString EmulatorProcess::executablePath()
{
    return QStringLiteral(KVZ_EMULATOR_PATH);
}

QString EmulatorProcess::endpoint() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(listenPort);
}

bool EmulatorProcess::isRunning() const
{
    return process && process->state() == QProcess::Running;
}

qint64 EmulatorProcess::processId() const
{
    return isRunning() ? process->processId() : 0;
}

bool EmulatorProcess::start(int timeoutMs)
{
    // A repeated start() first restores the variable, so the value saved further down is the
    // caller's and not the endpoint of the previous run.
    stop();
    QStringList argv{QStringLiteral("--port"), QStringLiteral("0")};
    if (!config.isEmpty()) {
        configFile = std::make_unique<QTemporaryFile>();
        // The flush matters because the child opens the file by name. The file stays a member
        // because QTemporaryFile deletes it on destruction.
        if (!configFile->open() || configFile->write(config.toUtf8()) < 0 || !configFile->flush()) {
            lastError = QStringLiteral("cannot write the emulator configuration");
            return false;
        }
        argv << QStringLiteral("--config") << configFile->fileName();
    }
    argv << args;
    process = std::make_unique<QProcess>();
    process->setProgram(executablePath());
    process->setArguments(argv);
    // The emulator dies with the test process, also when that is killed or crashes, so that no
    // orphaned emulator outlives a test run. The signal comes when the thread that started the
    // child ends; fixtures live on the test's main thread. The check of the parent closes the
    // gap of a parent that died before prctl ran.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
    });
    process->start();
    if (!process->waitForStarted(timeoutMs)) {
        lastError = QStringLiteral("cannot start ") + executablePath() + QStringLiteral(": ") + process->errorString();
        process.reset();
        return false;
    }
    const QString first = readLine(timeoutMs);
    static const QString prefix = QStringLiteral("listening 127.0.0.1:");
    bool ok = false;
    const uint p = first.startsWith(prefix) ? first.mid(prefix.size()).toUInt(&ok) : 0;
    if (!ok || p == 0 || p > 65535) {
        lastError = QStringLiteral("the emulator did not report its port: ") + first + QStringLiteral(" ") +
                    QString::fromUtf8(standardError());
        // listenPort is still 0 here, so this ends the child and leaves the variable alone.
        stop();
        return false;
    }
    listenPort = quint16(p);
    // An unset variable and an empty one both read as empty, so the flag tells stop() whether to
    // set or unset.
    hadEndpoint = qEnvironmentVariableIsSet(kEndpointVar);
    savedEndpoint = qgetenv(kEndpointVar);
    qputenv(kEndpointVar, endpoint().toUtf8());
    return true;
}

// The buffer outlives the process, so the text can still be read after stop().
QByteArray EmulatorProcess::standardError()
{
    if (process)
        errBuffer += process->readAllStandardError();
    return errBuffer;
}

QString EmulatorProcess::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Buffered lines are served first, even when the process has already ended: "ok\nnext\n"
        // returns "ok" and keeps "next\n" for the next call.
        const int nl = outBuffer.indexOf('\n');
        if (nl >= 0) {
            const QString line = QString::fromUtf8(outBuffer.left(nl)).trimmed();
            outBuffer.remove(0, nl + 1);
            return line;
        }
        if (!process || process->state() != QProcess::Running || deadline.hasExpired())
            return QString();
        // One deadline covers all passes. The lower bound of 1 keeps out -1, which QProcess takes
        // as a wait without limit.
        process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        outBuffer += process->readAllStandardOutput();
        errBuffer += process->readAllStandardError();
    }
}

QString EmulatorProcess::control(const QString &line, int timeoutMs)
{
    // Failures take the form of an "error" answer too, so callers need to test only for "ok".
    if (!isRunning())
        return QStringLiteral("error emulator not running");
    process->write(line.toUtf8() + '\n');
    process->waitForBytesWritten(timeoutMs);
    const QString answer = readLine(timeoutMs);
    return answer.isEmpty() ? QStringLiteral("error no answer") : answer;
}

bool EmulatorProcess::setFault(const QString &crate, int slot, const QString &name, const QString &value)
{
    const QString answer = control(QStringLiteral("fault %1 %2 %3 %4").arg(crate).arg(slot).arg(name, value));
    if (!answer.startsWith(QStringLiteral("ok")))
        lastError = answer;
    return answer.startsWith(QStringLiteral("ok"));
}

bool EmulatorProcess::clearFaults(const QString &crate, int slot)
{
    const QString answer = control(QStringLiteral("clear %1 %2").arg(crate).arg(slot));
    if (!answer.startsWith(QStringLiteral("ok")))
        lastError = answer;
    return answer.startsWith(QStringLiteral("ok"));
}

void EmulatorProcess::stop()
{
    if (listenPort != 0) {
        if (hadEndpoint)
            qputenv(kEndpointVar, savedEndpoint);
        else
            qunsetenv(kEndpointVar);
        listenPort = 0;
    }
    if (!process)
        return;
    // An emulator that had already ended before this call counts as not clean. A second stop()
    // returns earlier and keeps the result.
    cleanExit = false;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (process->waitForFinished(10000)) {
            cleanExit = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        } else {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    // Output written during shutdown is collected before the process object goes.
    errBuffer += process->readAllStandardError();
    process.reset();
}
