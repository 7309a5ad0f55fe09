#pragma once

#include "AcqSession.h"
#include "RecorderOptions.h"
#include "RecorderProgress.h"
#include "RecorderSettings.h"
#include "RecordingWriter.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// One run of kvz7-record: finds the modules, configures them as the options (and the window's
// settings store) say, records their frames with a RecordingWriter until the frame count or the
// duration is reached, a stop is asked for, or an error ends it; then stops the modules and closes
// the file properly. Lives in the main thread; the frames come queued from the workers' threads.
//
// Frames. The workers keep a frame's samples until every holder has let them go, and the writer's
// queue is one of the holders: each worker's bound of frames in flight is set to what the queue
// takes, so that a slow disk makes the workers wait (the frames stay in the module memory) rather
// than thin frames out. A frame the queue still cannot take is counted as dropped in the file.
class Recorder : public QObject
{
    Q_OBJECT
public:
    enum ExitCode { Done = 0, Failed = 1, BadOptions = 2 };

    explicit Recorder(const RecorderOptions &options, QObject *parent = nullptr);
    ~Recorder() override;

    // Prepares and starts the run; Done when it runs (finished() follows), otherwise the exit code
    // with errorText() set.
    int start();
    QString errorText() const { return error; }

public slots:
    // Ends the run as asked (a signal): the frames so far stay in a properly closed file.
    void requestStop(int signalNumber);

signals:
    // The run is over and the file closed; exitCode as the program's.
    void finished(int exitCode);

private:
    int selectModules();
    int configureModules();
    void onFrame(QKvz7 *dev, NQChFrameParams ch1, NQChFrameParams ch2, TKVZ7_FRAME_STATUS status);
    void onModuleError(QKvz7 *dev, QString title, int err);
    void fail(const QString &text);
    void finish(int code);
    void showProgress();
    RecorderProgress::Figures figures() const;

    RecorderOptions opts;
    RecorderSettings settings; // the window's store, read with --settings
    AcqSession session;
    RecordingWriter writer;
    RecorderProgress progress;
    QTimer progressTimer;
    QTimer durationTimer;
    QTimer softwareStartTimer;
    QElapsedTimer runClock;
    QHash<const QKvz7 *, quint64> recorded; // frames taken into the file, per module
    quint64 totalRecorded = 0;
    quint64 modulesDone = 0;   // modules that reached the frame count
    quint64 thinned = 0;       // frames that reached the recorder without samples
    RecordingStats lastStats;
    QString error;
    int pendingCode = Done;
    bool running = false;
    bool ending = false;
};
