// kvz7-record: records the frames of KVZ7 modules into an HDF5 recording without a window.
#include "Recorder.h"
#include "RecorderOptions.h"
#include "SignalStop.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Nevalt"));
    QCoreApplication::setApplicationName(QStringLiteral("kvz7-record"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KVZ_RECORDER_VERSION));

    // A reader of the progress that goes away (a closed pipe) must not end the recording.
    std::signal(SIGPIPE, SIG_IGN);
    // In place before anything can take long (discovery waits for the server).
    SignalStop signalStop;
    if (!signalStop.isInstalled()) {
        std::fprintf(stderr, "%s\n", qPrintable(QCoreApplication::translate(
                                         "main", "Не удалось установить обработчики сигналов")));
        return Recorder::Failed;
    }

    RecorderCommandLine cmd;
    switch (cmd.parse(QCoreApplication::arguments())) {
    case RecorderCommandLine::Exit:
        return Recorder::Done;
    case RecorderCommandLine::Error:
        std::fprintf(stderr, "kvz7-record: %s\n%s\n", qPrintable(cmd.errorText()),
                     qPrintable(QCoreApplication::translate("main", "Справка: kvz7-record --help")));
        return Recorder::BadOptions;
    case RecorderCommandLine::Run:
        break;
    }

    Recorder recorder(cmd.options());
    QObject::connect(&recorder, &Recorder::finished, &app, [](int code) { QCoreApplication::exit(code); },
                     Qt::QueuedConnection);
    QObject::connect(&signalStop, &SignalStop::stopRequested, &recorder, &Recorder::requestStop);
    const int started = recorder.start();
    if (started != Recorder::Done) {
        std::fprintf(stderr, "kvz7-record: %s\n", qPrintable(recorder.errorText()));
        return started;
    }
    const int rc = app.exec();
    if (rc != Recorder::Done)
        std::fprintf(stderr, "kvz7-record: %s\n", qPrintable(recorder.errorText()));
    return rc;
}
