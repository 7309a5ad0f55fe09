#pragma once

#include "H5Id.h"
#include "NQChFrameParams.h"
#include "RecordingModule.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

// One module of an open recording, as its group describes it.
struct RecordingModuleInfo
{
    RecordingModule module;  // identity, configuration, sample rate, recorded channels and data bit
    quint64 frames = 0;      // whole frames in the file (as of open() or the last refresh())
    quint64 droppedFrames = 0; // frames the writer could not take ("dropped_frames")
};

// Reads a recording (layout: docs/recording-format.md), also one that is still being written or
// whose writer was killed (it is opened for single-writer/multiple-reader reading). Frames come back
// as the two channel records the live acquisition gives, so they go through the same analysis.
// One thread at a time. Statuses are the Status values (0 = Ok); errorText() says why a call failed.
class RecordingReader
{
public:
    enum Status : int {
        Ok = 0,
        NotOpen = -1,
        OpenFailed = -2,   // not an HDF5 file, unreadable, missing
        NotRecording = -3, // an HDF5 file but not a recording of ours
        NewerVersion = -4, // a recording of a newer format version than this program reads
        BadLayout = -5,    // a recording whose layout is damaged
        NoSuchFrame = -6,  // module or frame index outside the recording
        ReadFailed = -7,
    };

    RecordingReader() = default;
    RecordingReader(const RecordingReader &) = delete;
    RecordingReader &operator=(const RecordingReader &) = delete;

    int open(const QString &path);
    void close();
    bool isOpen() const { return file.isValid(); }
    QString errorText() const { return error; }

    int formatVersion() const { return version; }
    QDateTime created() const { return createdAt; }
    QString applicationVersion() const { return appVersion; }
    const QList<RecordingModuleInfo> &modules() const { return infos; }

    // Takes in the frames written since open() or the last refresh (a file that grows).
    int refresh();
    // Frame index (0 .. frames - 1, the row, not the frame number) of module m, as the two channel
    // records: identity, frame number, time, status, full scale, range, mode, conversions, dt and
    // the samples in volts (a channel not recorded, or a bad frame, has size 0).
    int readFrame(int m, quint64 index, NQChFrameParams &ch1, NQChFrameParams &ch2);

private:
    struct Sets
    {
        H5Group group;
        H5Dataset samples[2];
        H5Dataset dataBit, frameNumber, time, status, fullScale, sampleCount, procFlags;
        std::vector<float> values;
        std::vector<uint8_t> bits;
    };
    int fail(int status, const QString &text);
    int openModule(hid_t modulesGroup, const QString &name);
    quint64 wholeFrames(Sets &s);

    H5File file;
    QString filePath;
    QString error;
    int version = 0;
    QDateTime createdAt;
    QString appVersion;
    QList<RecordingModuleInfo> infos;
    std::vector<Sets> sets;
};
