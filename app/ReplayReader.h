#pragma once

#include "NQChFrameParams.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class RecordingReader;

// Reads the frames of an open recording in a thread of its own (a frame of a million samples takes
// tens of milliseconds to read). Lives in that thread; the replay asks by a queued call of read()
// and has one request in flight at a time.
class ReplayReader : public QObject
{
    Q_OBJECT

public:
    // Takes over an open reader (opened in another thread; the queued calls that follow order its
    // use after that).
    explicit ReplayReader(std::unique_ptr<RecordingReader> reader);
    ~ReplayReader() override;

public slots:
    // Row `index` of every module that has it: emits frameSetRead() once, with the two channel
    // records of each such module in module order (ch1, ch2, ch1, ch2, ...), or with the error.
    void read(quint64 index);

signals:
    void frameSetRead(quint64 index, QList<NQChFrameParams> records, QString error);

private:
    std::unique_ptr<RecordingReader> reader;
};
