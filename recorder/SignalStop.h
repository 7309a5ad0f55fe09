#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM as a Qt signal. The handler only writes the signal's number into a pipe of
// its own (the one thing it may do safely); a QSocketNotifier on the other end emits
// stopRequested() in the event loop. The handler is reset after its first run, so that a second
// Ctrl-C ends a program that does not stop by itself.
// One instance per process, created in the main thread after the QCoreApplication.
class SignalStop : public QObject
{
    Q_OBJECT
public:
    explicit SignalStop(QObject *parent = nullptr);
    ~SignalStop() override; // gives the two signals their default handling back
    // Whether the pipe and both handlers are in place.
    bool isInstalled() const { return installed; }

signals:
    void stopRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *notifier = nullptr;
    bool installed = false;
};
