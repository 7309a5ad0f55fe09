#pragma once

#include "NQChFrameParams.h"
#include "NQModuleId.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class ReplayBar;
class ReplayReader;

// Replays a recording in the window: "Открыть запись…" opens a file (a file that is not a recording,
// or of a newer format version, is refused with a message), its modules become the window's
// sources, and its frames go the way of live frames — to the analysis (toAnalysis, connected to the
// analysis object), and back to the window, which asks takeAnalysed() whether a frame is one of the
// replay's and shows it in the graphs and the panel. The ReplayBar moves through the frames.
//
// Frames are read off the GUI thread: a ReplayReader in a thread of its own. One request is in
// flight at a time — from the read until the window has taken every analysed frame of it — and
// while it is, only the latest position asked for is remembered, so a fast slider costs one read
// per step of the analysis, not one per pixel. Playing goes on to the next frame when one is
// shown, at the recorded pace (the frames' time_ns) or as fast as the reading and the analysis go.
//
// Live acquisition is off while a recording is open (the window asks isOpen()); "Закрыть запись"
// returns to the modules. GUI thread only.
class ReplayControl : public QObject
{
    Q_OBJECT

public:
    // Asks for the recording to open: parent, caption, initial name, filter; returns the chosen name
    // or empty. Tests replace it; unset, the file dialog asks.
    using FileChooser =
        std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    static inline FileChooser fileChooser;

    // Adds the actions to menu and the bar (hidden until a recording is open) to the window.
    ReplayControl(QMainWindow *window, QMenu *menu);
    ~ReplayControl() override; // ends the reading thread

    bool isOpen() const { return open; }
    QString fileName() const { return path; }
    // The recording's modules, in file order; module i shows as plots 2i and 2i + 1.
    const QList<NQModuleId> &modules() const { return moduleIds; }
    int moduleIndex(const NQModuleId &module) const { return moduleIds.indexOf(module); }
    quint64 frameCount() const { return frames; }
    // The position shown last (-1 before the first frame is shown).
    qint64 shownIndex() const { return shown; }
    bool isBusy() const { return busy; }
    ReplayBar *bar() const { return replayBar; }
    QAction *openAction() const { return openRec; }
    QAction *closeAction() const;
    // The menu entry's and the bar's titles in the current language (language change); the bar's
    // own texts follow its changeEvent.
    void retranslate();

    // Opens path as the window's source; false (with a message box and a log record) when refused.
    bool openFile(const QString &path);
    // Goes to frame index (clamped to the recording).
    void seek(qint64 index);
    void setPlaying(bool on);

    // Whether opening a recording is allowed (not while acquisition runs).
    void setAvailable(bool on);

    // Called by the window for every analysed frame: true when it is one of the replay's frames in
    // flight (the window shows it), false otherwise (a live frame still queued, or one of a request
    // given up: the window lets it go).
    bool takeAnalysed(const NQChFrameParams &ch1, const NQChFrameParams &ch2);

public slots:
    void openRecording(); // asks for the file, then openFile()
    void closeRecording();

signals:
    // A recording is open: its modules take the panel's rows and the plots.
    void opened(QList<NQModuleId> modules);
    // The recording is closed: the window shows its modules again.
    void closed();
    // One frame for the analysis (connected to SignalProcessing::analyseFrame).
    void toAnalysis(NQChFrameParams ch1, NQChFrameParams ch2);
    // A frame has been shown (all modules of one position).
    void frameShown(qint64 index);

private:
    // Ends the reading thread and hides the bar; closeRecording() tells the window besides.
    void shutDown();
    void issue();
    void onFrameSetRead(quint64 index, const QList<NQChFrameParams> &records, const QString &error);
    void dispatch();
    void finish();
    void playNext();
    void step(int delta);
    void fail(const QString &title, const QString &text);
    QString infoText(const NQChFrameParams &rec) const;

    QMainWindow *window;
    QAction *openRec = nullptr;
    QToolBar *barHolder = nullptr; // the window's bottom tool bar holding the bar
    ReplayBar *replayBar = nullptr;

    bool open = false;
    QString path;
    QList<NQModuleId> moduleIds;
    quint64 frames = 0;
    qint64 firstTimeNs = 0;
    bool haveFirstTime = false;

    QThread readerThread;
    ReplayReader *reader = nullptr; // lives in readerThread; deleted when it ends

    // The request in flight and the position asked for meanwhile.
    bool busy = false;
    quint64 current = 0;
    std::optional<quint64> wanted;
    qint64 shown = -1;
    QList<NQChFrameParams> pendingRecords; // read, waiting for their time (recorded pace)
    struct Expected
    {
        NQModuleId module;
        quint64 frameNumber = 0;
        qint64 timeNs = 0;
    };
    QList<Expected> expected; // sent to the analysis, not taken back yet
    bool readComplete = false;
    NQChFrameParams shownInfo; // what describes the position in flight (its first record)

    // Recorded pace: the wall clock and recording time of the first frame played.
    QElapsedTimer paceClock;
    qint64 paceStartNs = 0;
    bool paceAnchored = false;
    QTimer paceTimer;
};
