#pragma once

#include "NQChFrameParams.h"
#include "RecordingModule.h"
#include "RecordingStats.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class RecordingFile;

// Limits and pace of a recording.
struct RecordingWriterOptions
{
    QString applicationVersion;           // root attribute "application_version"
    qint64 maxQueuedBytes = 512ll << 20;  // sample memory the queue may hold (a lone frame always fits)
    int maxQueuedFrames = 1024;           // frames the queue may hold
    int flushIntervalMs = 500;            // readers see new frames at least this often (at most 1000)
};

// Writes the frames of a run into a recording file (layout: docs/recording-format.md) in a thread of
// its own behind a bounded queue. open(), enqueue(), close() and the destructor are called from one
// thread (normally the GUI thread); enqueue() never waits for the disk: a frame the queue cannot take
// is counted in its module's "dropped_frames" and its number is missing from "frame_number".
// A write error (disk full, file size limit, file removed) ends the recording: failed() is emitted
// once with the text, frames still queued are let go, and the file stays readable up to the last
// whole frame. Statuses are the Status values (0 = Ok).
class RecordingWriter : public QObject
{
    Q_OBJECT
public:
    enum Status : int {
        Ok = 0,
        NotOpen = -1,       // no recording is open (never opened, closed, or ended by an error)
        AlreadyOpen = -2,
        CreateFailed = -3,  // the file or its layout could not be made (errorText says why)
        WriteFailed = -4,   // a write error ended the recording (errorText says why)
        QueueFull = -5,     // the frame was not taken and is counted as dropped
        UnknownModule = -6, // the frame's module is not one of the recording's
        BadFrame = -7,      // more samples than the module's frame size; counted as dropped
    };

    explicit RecordingWriter(QObject *parent = nullptr);
    ~RecordingWriter() override; // closes the recording properly (writes what is queued)

    // Creates the file with the layout of every module and starts the writing thread. Modules need a
    // serial without '/', a frame size of 1..KVZ7_MAX_FRAME_SIZE and at least one recorded channel.
    int open(const QString &path, const QList<RecordingModule> &modules,
             const RecordingWriterOptions &options = {});
    // Queues one frame: the two channel records of a frame of the module named by ch1.module.serial.
    // Shares the records' arrays (no copy); they must not change afterwards. Samples in ADC codes are
    // stored as volts. Never blocks.
    int enqueue(const NQChFrameParams &ch1, const NQChFrameParams &ch2);
    // Writes what is queued, flushes and closes the file. Waits for the disk. Returns Ok, or
    // WriteFailed when an error ended the recording (also one found while closing).
    int close();

    bool isOpen() const { return writerThread.joinable() && !failedFlag.load(); }
    QString fileName() const { return path; }
    QString errorText() const;
    RecordingStats statistics() const;
    quint64 droppedFrames(const QString &serial) const;

signals:
    // Emitted from the writing thread (connections to other threads are queued).
    void failed(QString error);
    void statisticsChanged(RecordingStats stats); // about once a second while recording

private:
    struct Item
    {
        int module = 0;
        NQChFrameParams ch1, ch2;
        qint64 bytes = 0;
    };
    void run();
    bool flushFile(bool final);
    void endWithError(const QString &text);

    std::unique_ptr<RecordingFile> file;
    QString path;
    RecordingWriterOptions opts;
    QHash<QString, int> moduleIndex;                  // serial -> position; fixed while running
    QList<RecordingModule> moduleList;
    std::unique_ptr<std::atomic<quint64>[]> dropped;  // per module
    std::unique_ptr<quint64[]> droppedWritten;        // per module, writing thread only

    mutable std::mutex mutex; // guards the queue, stats and error; never held during I/O
    std::condition_variable wake;
    std::deque<Item> queue;
    qint64 queuedBytes = 0;
    bool stopping = false;
    RecordingStats stats;
    QString error;
    std::atomic<bool> failedFlag{false};
    std::thread writerThread;
};
