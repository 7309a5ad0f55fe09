#include "FftPlanner.h"

#include "nmath.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

FftPlanner::FftPlanner(QString program, QString wisdomPath, QObject *parent)
    : QObject(parent), program(std::move(program)), wisdomPath(std::move(wisdomPath))
{
}

FftPlanner::~FftPlanner()
{
    if (process) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(5000);
    } // the process object goes with its parent
}

QString FftPlanner::defaultProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kvz7-fft-plan"));
}

void FftPlanner::noteFrame(const NQChFrameParams &ch1, const NQChFrameParams &ch2)
{
    noteSize(ch1.size);
    noteSize(ch2.size);
}

void FftPlanner::noteSize(int n)
{
    if (n < 1 || seen.contains(n))
        return;
    seen.insert(n);
    if (nmath_fft_plan_effort(n) >= NMATH_PLAN_MEASURE)
        return; // planned thoroughly already (from the wisdom file)
    waiting.enqueue(n);
    startNext();
}

void FftPlanner::startNext()
{
    if (process || waiting.isEmpty() || wisdomPath.isEmpty())
        return;
    running = waiting.dequeue();
    process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({QStringLiteral("--wisdom"), wisdomPath, QStringLiteral("--effort"),
                           QStringLiteral("measure"), QString::number(running)});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    const pid_t parent = getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls. The child gets the
    // lowest priority (planning times the machine's spare cycles, never the display's) and is
    // killed when the thread that started it ends, which is the GUI thread, so the application.
    process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) // the parent died before prctl took effect
            ::_exit(127);
        ::setpriority(PRIO_PROCESS, 0, 19);
    });
    connect(process, &QProcess::finished, this, &FftPlanner::onFinished);
    connect(process, &QProcess::errorOccurred, this, &FftPlanner::onError);
    // Announced first: a program that cannot start ends the turn inside start() already.
    emit planStarted(running);
    process->start();
}

void FftPlanner::onFinished(int exitCode, QProcess::ExitStatus status)
{
    if (status == QProcess::CrashExit)
        finish(false, tr("аварийно завершился"));
    else if (exitCode != 0)
        finish(false, tr("завершился с кодом %1").arg(exitCode));
    else
        finish(true, {});
}

void FftPlanner::onError(QProcess::ProcessError error)
{
    // A crash or a failed wait also ends in finished(); only a child that never started does not.
    if (error == QProcess::FailedToStart)
        finish(false, process->errorString());
}

void FftPlanner::finish(bool ok, const QString &reason)
{
    if (!process)
        return;
    const int n = running;
    if (!ok)
        qWarning("%s", qPrintable(tr("Планировщик БПФ «%1» для размера %2: %3")
                                      .arg(program).arg(n).arg(reason)));
    // Deleted later: this runs inside the process object's own signal.
    process->deleteLater();
    process = nullptr;
    running = 0;
    emit planFinished(n, ok);
    startNext();
}
