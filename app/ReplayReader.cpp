/*
 * Gathers one row of a recording across its modules and answers a read() with a single
 * frameSetRead(), carrying either the complete set or an error and no records.
 */
#include "ReplayReader.h"

#include "RecordingReader.h"

ReplayReader::ReplayReader(std::unique_ptr<RecordingReader> r) : reader(std::move(r)) {}

ReplayReader::~ReplayReader() = default;

void ReplayReader::read(quint64 index)
{
    QList<NQChFrameParams> records;
    const QList<RecordingModuleInfo> &modules = reader->modules();
    for (int m = 0; m < modules.size(); ++m) {
        // Modules may differ in length: one with 5 frames has none at index 5.
        if (index >= modules.at(m).frames)
            continue;
        NQChFrameParams ch1, ch2;
        if (reader->readFrame(m, index, ch1, ch2) != RecordingReader::Ok) {
            emit frameSetRead(index, {}, reader->errorText());
            return;
        }
        records.append(ch1);
        records.append(ch2);
    }
    emit frameSetRead(index, records, QString());
}
