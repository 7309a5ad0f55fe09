#pragma once

#include "NQChFrameParams.h"
#include "RecordingStats.h"
#include "kvz7api.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QList>

#include <functional>
#include <memory>

class AcqSession;
class QAction;
class QKvz7;
class QLabel;
class QMainWindow;
class QMenu;
class QToolBar;
class RecordingWriter;

// The window's action "Запись": records every frame of every module of a run into a recording file
// (RecordingWriter, which writes in its own thread behind a bounded queue; the GUI thread only
// queues the frames and never waits for the disk).
//
// Switched on while a run goes on, it asks for the file and records from the next frame on;
// switched on while idle, it asks for the file and records from the start of the next run. It ends
// when switched off, when the run stops, or when a write error ends it (a message box and a log
// record; the acquisition goes on, the file stays readable up to the last whole frame). A status
// bar field shows the file, frames, megabytes, rate and free disk space.
//
// While recording, the workers may hold as many frames with samples in flight as the writer's
// queue takes (a worker otherwise thins frames for a lagging display, and a thinned frame has no
// samples to record); a frame that comes thinned all the same is not recorded and shows as a gap
// in frame_number. GUI thread only.
class RecordingControl : public QObject
{
    Q_OBJECT

public:
    // Asks for the file to record into: parent, caption, initial name, filter; returns the chosen
    // name or empty. Tests replace it; unset, the file dialog asks.
    using FileChooser =
        std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    static inline FileChooser fileChooser;

    // Adds the action to menu and toolBar and the field to the window's status bar.
    RecordingControl(QMainWindow *window, AcqSession &session, QMenu *menu, QToolBar *toolBar);
    ~RecordingControl() override; // closes a recording that still goes on

    QAction *action() const { return recordAction; }
    bool isRecording() const;
    QString fileName() const { return path; }
    // Frames handed to the writer and frames not recorded (thinned or refused) in this recording.
    quint64 framesQueued() const { return queued; }
    quint64 framesMissed() const { return missed; }
    // The status bar field's text.
    QString statusText() const;

    // Whether the action may be used (off while a recording is replayed).
    void setAvailable(bool on);

    // The action's and the status field's texts in the current language (language change).
    void retranslate();

private:
    void onToggled(bool on);
    void onStarted();
    void onStopped();
    void onFrame(QKvz7 *dev, NQChFrameParams ch1, NQChFrameParams ch2, TKVZ7_FRAME_STATUS status,
                 int procFlags);
    void onFailed(const QString &text);
    void onStatistics(const RecordingStats &stats);
    // Opens the writer with the modules of the session as they are configured now.
    bool beginWriting();
    // Closes the writer (all queued frames written) and says so in the log.
    void endWriting();
    void setFrameBounds(bool recording);
    void showStatus();
    void uncheck();

    QMainWindow *window;
    AcqSession &session;
    QAction *recordAction = nullptr; // child of this object
    QPointer<QLabel> statusLabel;    // owned by the status bar
    std::unique_ptr<RecordingWriter> writer;
    QMetaObject::Connection frameConnection; // session frames, while writing
    QString path;          // file chosen for the current or armed recording
    bool armed = false;    // a file is chosen, the run has not begun yet
    quint64 queued = 0, missed = 0;
    struct SavedBounds
    {
        QPointer<QKvz7> dev;
        int withSamples = 0, total = 0;
    };
    QList<SavedBounds> savedBounds; // the workers' frame bounds before the recording raised them
    RecordingStats lastStats;
    bool haveStats = false;
};
