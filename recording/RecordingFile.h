#pragma once

#include "H5Id.h"
#include "NQChFrameParams.h"
#include "RecordingModule.h"

#include <QList>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <vector>

// The HDF5 side of a recording being written: creates the layout of every module, then appends
// frames and flushes. Used by one thread at a time (the writer's thread once the recording runs).
// After the layout is made the file is switched to single-writer/multiple-reader access, so readers
// may open it while it grows and a killed writer leaves it readable up to the last flush.
// Calls return true on success; on failure errorText() says why.
class RecordingFile
{
public:
    // One frame turned into the file's types, ready to be written.
    struct PreparedFrame
    {
        int module = -1;
        std::vector<float> values[2]; // volts, NaN after the record's samples
        std::vector<uint8_t> bits;    // bit c = channel c's extra data bit
        uint32_t counts[2] = {0, 0};
        float fullScale[2] = {0.0f, 0.0f};
        uint64_t number = 0;
        int64_t time = 0;
        uint32_t status = 0, flags = 0;
    };

    RecordingFile() = default;
    ~RecordingFile();
    RecordingFile(const RecordingFile &) = delete;
    RecordingFile &operator=(const RecordingFile &) = delete;

    bool create(const QString &path, const QList<RecordingModule> &modules,
                const QString &applicationVersion);
    // Appends one frame of module m (index into the list given to create()). Samples in codes are
    // turned into volts with the record's full scale. Adds the frame's file bytes to *bytes.
    bool append(int m, const NQChFrameParams &ch1, const NQChFrameParams &ch2, quint64 *bytes);
    // append() in two steps: prepare() converts without any HDF5 call (it only reads the layout
    // fixed by create()), write() puts the converted frame into the file.
    void prepare(int m, const NQChFrameParams &ch1, const NQChFrameParams &ch2, PreparedFrame &out) const;
    bool write(const PreparedFrame &frame, quint64 *bytes);
    bool setDropped(int m, quint64 dropped);
    // Makes everything appended so far visible to readers and durable against a killed writer.
    bool flush();
    // Whether the file still is the one created (not removed or replaced); a removed file takes
    // writes without error and would lose them all.
    bool stillThere() const;
    bool close();
    bool isOpen() const { return file.isValid(); }
    QString errorText() const { return error; }

private:
    struct Module
    {
        int frameSize = 0;
        bool recordChannel[2] = {false, false};
        bool recordDataBit = false;
        bool oneRowChunks = false; // one frame a chunk: rows are written as whole chunks
        H5Group group;
        H5Dataset samples[2];
        H5Dataset dataBit, frameNumber, time, status, fullScale, sampleCount, procFlags;
        hsize_t rows = 0;
    };
    bool createModule(hid_t modulesGroup, const RecordingModule &desc, Module &m);
    bool roomFor(quint64 bytes);
    bool fail(const QString &what);

    H5File file;
    std::vector<Module> modules;
    PreparedFrame scratch;
    QString path;
    QString error;
    quint64 pending = 0;        // bytes appended since the last flush: may still sit in HDF5's caches
    quint64 reserve = 1u << 20; // room kept free for metadata and chunks allocated ahead, bytes
    dev_t device = 0;
    ino_t inode = 0;
};
