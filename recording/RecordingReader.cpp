/*
 * Turns an HDF5 recording back into per-channel frame records. Opening checks the format name and
 * version, then walks the groups under "modules" and keeps for each one a description with its
 * whole-frame count and a parallel set of open datasets with row buffers; a module index addresses
 * both lists. Reading a frame picks one row from each dataset of a module and builds two records
 * from it. The frame counts stay as they were at opening until a refresh takes in rows appended
 * since. Failures go through one helper, which stores the text and hands back the status code.
 */
#include "RecordingReader.h"

#include "H5Attributes.h"
#include "Kvz7Constants.h"
#include "H5Error.h"
#include "RecordingFormat.h"

#include <QCoreApplication>
#include <QFile>

#include <cmath>

namespace {

// Gives this file's texts the translation context "RecordingReader"; the class declares no tr() of
// its own, so its methods use this function too.
QString tr(const char *text)
{
    return QCoreApplication::translate("RecordingReader", text);
}

// Asks for the link first, so that a set which is simply not there yields an invalid id instead of
// an HDF5 error. The caller decides whether the set was required.
H5Dataset openSet(hid_t group, const char *name)
{
    if (H5Lexists(group, name, H5P_DEFAULT) <= 0)
        return H5Dataset();
    return H5Dataset(H5Dopen2(group, name, H5P_DEFAULT));
}

// Gives the current length of the first dimension. A failed query counts as 0 rows, so
// wholeFrames() then reports no readable frames rather than too many.
hsize_t rowsOf(const H5Dataset &set)
{
    H5Space space(H5Dget_space(set.id()));
    hsize_t dims[2] = {0, 0};
    if (!space.isValid() || H5Sget_simple_extent_ndims(space.id()) < 1
        || H5Sget_simple_extent_dims(space.id(), dims, nullptr) < 0)
        return 0;
    return dims[0];
}

// Gives the row width of a 2-D set, and 0 for any other rank. As openModule() demands at least one
// column, 0 fails its layout checks.
hsize_t columnsOf(const H5Dataset &set)
{
    H5Space space(H5Dget_space(set.id()));
    hsize_t dims[2] = {0, 0};
    if (!space.isValid() || H5Sget_simple_extent_ndims(space.id()) != 2
        || H5Sget_simple_extent_dims(space.id(), dims, nullptr) < 0)
        return 0;
    return dims[1];
}

// Reads row `row` (columns values, or one value of a 1-D set) converted to memType.
bool readRow(const H5Dataset &set, hsize_t row, hsize_t columns, hid_t memType, void *out)
{
    // columns = 0 selects the 1-D form: with rank 1 HDF5 looks only at the first entry of start
    // and count, so exactly one value is read. With columns = 1000 the block is 1 x 1000, and out
    // must have room for 1000 values of memType.
    const int rank = columns > 0 ? 2 : 1;
    H5Space fileSpace(H5Dget_space(set.id()));
    const hsize_t start[2] = {row, 0};
    const hsize_t count[2] = {1, columns};
    H5Space memSpace(H5Screate_simple(rank, count, nullptr));
    const bool ok = fileSpace.isValid() && memSpace.isValid()
                    && H5Sselect_hyperslab(fileSpace.id(), H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0
                    && H5Dread(set.id(), memType, memSpace.id(), fileSpace.id(), H5P_DEFAULT, out) >= 0;
    // Must happen before the return: the two H5Space objects close themselves there, and those
    // HDF5 calls would clear the error stack that fail() wants to report.
    if (!ok)
        H5Error::capture();
    return ok;
}

// Finds the index of the range whose full scale matches. The value comes from a float in the file,
// so the comparison allows a relative error of 1e-6, well above float rounding (about 6e-8). A
// value that matches no range, such as 0, gives the fallback.
int rangeOf(double fullScaleV, int fallback)
{
    const auto &ranges = Kvz7::RangeFullScaleV;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (std::abs(fullScaleV - ranges[i]) < 1e-6 * ranges[i])
            return static_cast<int>(i);
    return fallback;
}

} // namespace

// Appends the HDF5 cause, if there is one, as "text: cause". Taking the cause also clears it, so
// it does not turn up in the message of a later failure. The status is passed through so that
// callers can write return fail(...).
int RecordingReader::fail(int status, const QString &text)
{
    const QString cause = H5Error::takeText();
    error = cause.isEmpty() ? text : text + QStringLiteral(": ") + cause;
    return status;
}

void RecordingReader::close()
{
    // The datasets and groups go before the file: HDF5 by default keeps a file open underneath
    // while objects in it are still open. The error text is left alone, because open() calls
    // close() after openModule() has already stored the reason.
    sets.clear();
    infos.clear();
    file.reset();
    version = 0;
    createdAt = {};
    appVersion.clear();
}

int RecordingReader::open(const QString &path)
{
    H5Error::silence();
    close();
    error.clear();
    filePath = path;
    const QByteArray name = QFile::encodeName(path);
    if (!QFile::exists(path))
        return fail(OpenFailed, tr("Файл %1 не найден").arg(path));
    if (H5Fis_hdf5(name.constData()) <= 0)
        return fail(OpenFailed, tr("Файл %1 не является записью kvz7-osc (это не файл HDF5)").arg(path));
    // Reading while a writer appends (or after it was killed) needs single-writer/multiple-reader
    // access; files of an older HDF5 layout cannot be opened that way and are tried plainly.
    file = H5File(H5Fopen(name.constData(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, H5P_DEFAULT));
    // The first failure is not final, so its errors are dropped; if the plain attempt fails too,
    // the message carries only that attempt's cause.
    if (!file.isValid()) {
        H5Eclear2(H5E_DEFAULT);
        file = H5File(H5Fopen(name.constData(), H5F_ACC_RDONLY, H5P_DEFAULT));
    }
    if (!file.isValid())
        return fail(OpenFailed, tr("Не удалось открыть файл %1").arg(path));
    const hid_t root = file.id();
    const auto format = H5Attributes::readText(root, "format");
    const auto ver = H5Attributes::readInt(root, "format_version");
    // A missing version counts as "not a recording", just like a missing or different format name.
    // The version's value is judged only once both attributes are there.
    if (!format || *format != QLatin1String(RecordingFormat::formatName) || !ver) {
        file.reset();
        return fail(NotRecording, tr("Файл %1 не является записью kvz7-osc").arg(path));
    }
    if (*ver > RecordingFormat::formatVersion || *ver < 1) {
        file.reset();
        return fail(NewerVersion, tr("Запись %1 имеет версию формата %2; эта программа читает версии до %3")
                                      .arg(path).arg(*ver).arg(RecordingFormat::formatVersion));
    }
    version = int(*ver);
    // The creation time and the application version are informative only: when missing they become
    // an invalid date and an empty string, and opening goes on.
    createdAt = QDateTime::fromString(H5Attributes::readText(root, "created").value_or(QString()), Qt::ISODateWithMs);
    appVersion = H5Attributes::readText(root, "application_version").value_or(QString());

    if (H5Lexists(root, RecordingFormat::modulesGroup, H5P_DEFAULT) <= 0) {
        close();
        return fail(BadLayout, tr("В записи %1 нет группы модулей").arg(path));
    }
    H5Group group(H5Gopen2(root, RecordingFormat::modulesGroup, H5P_DEFAULT));
    H5G_info_t info{};
    if (!group.isValid() || H5Gget_info(group.id(), &info) < 0) {
        close();
        return fail(BadLayout, tr("Не удалось прочитать группу модулей записи %1").arg(path));
    }
    // Links are visited in increasing name order, which fixes the module indices: a group "A10"
    // comes before "A9". One module that cannot be opened fails the whole recording, so a
    // successful open() has an entry for every link.
    for (hsize_t i = 0; i < info.nlinks; ++i) {
        char linkName[256] = {};
        if (H5Lget_name_by_idx(group.id(), ".", H5_INDEX_NAME, H5_ITER_INC, i, linkName,
                               sizeof linkName, H5P_DEFAULT) < 0) {
            close();
            return fail(BadLayout, tr("Не удалось прочитать группу модулей записи %1").arg(path));
        }
        const int rc = openModule(group.id(), QString::fromUtf8(linkName));
        if (rc != Ok) {
            close();
            return rc;
        }
    }
    return Ok;
}

// Fills local objects and appends to infos and sets only at the end, both together, which keeps
// the two lists in step. On an early return the local Sets closes whatever it had opened.
int RecordingReader::openModule(hid_t modulesGroup, const QString &name)
{
    Sets s;
    s.group = H5Group(H5Gopen2(modulesGroup, name.toUtf8().constData(), H5P_DEFAULT));
    if (!s.group.isValid())
        return fail(BadLayout, tr("Не удалось открыть группу модуля %1 записи %2").arg(name, filePath));
    const hid_t g = s.group.id();
    using namespace H5Attributes;
    RecordingModuleInfo mi;
    RecordingModule &m = mi.module;
    // Descriptive attributes may be missing: the serial falls back to the group's name, the others
    // to zero or empty. Only the frame size is required, by the check further down.
    m.id.serial = readText(g, "serial").value_or(name);
    m.id.crateSerial = readText(g, "crate_serial").value_or(QString());
    m.id.slot = int(readInt(g, "slot").value_or(0));
    m.sampleRateHz = readDouble(g, "sample_rate_hz").value_or(0.0);
    TKVZ7_CONFIG &c = m.config;
    for (int ch = 0; ch < 2; ++ch) {
        TKVZ7_CHANNEL_CONFIG &cc = c.Channels[ch];
        // Builds the attribute prefix, "ch1_" for ch = 0, giving names such as "ch1_Range". The
        // temporary QByteArray around each name lives until the full expression ends, so the
        // pointer stays valid during the read.
        const QByteArray p = "ch" + QByteArray::number(ch + 1) + '_';
        cc.Enabled = uint8_t(readInt(g, QByteArray(p + "Enabled").constData()).value_or(0));
        cc.Range = uint8_t(readInt(g, QByteArray(p + "Range").constData()).value_or(0));
        cc.Mode = uint8_t(readInt(g, QByteArray(p + "Mode").constData()).value_or(0));
        cc.DataBitMode = uint8_t(readInt(g, QByteArray(p + "DataBitMode").constData()).value_or(0));
        cc.SyncLevelL = readDouble(g, QByteArray(p + "SyncLevelL").constData()).value_or(0.0);
        cc.SyncLevelH = readDouble(g, QByteArray(p + "SyncLevelH").constData()).value_or(0.0);
    }
    const auto frameSize = readInt(g, "frame_size");
    c.FrameSize = uint32_t(frameSize.value_or(0));
    c.HistSize = uint32_t(readInt(g, "hist_size").value_or(0));
    c.SyncMode = uint8_t(readInt(g, "sync_mode").value_or(0));
    c.GroupMode = uint8_t(readInt(g, "GroupMode").value_or(0));
    c.AdcFreqDiv = uint16_t(readInt(g, "AdcFreqDiv").value_or(0));
    c.AdcDcmCnt = uint32_t(readInt(g, "AdcDcmCnt").value_or(0));
    c.FrameFreqDiv = uint32_t(readInt(g, "FrameFreqDiv").value_or(0));
    c.Flags = uint32_t(readInt(g, "Flags").value_or(0));
    c.IntfTransfRate = uint8_t(readInt(g, "IntfTransfRate").value_or(0));
    mi.droppedFrames = readUInt(g, "dropped_frames").value_or(0);

    // Whether a channel was recorded is decided by the presence of its dataset, not by the Enabled
    // attribute; the same goes for the data bit.
    for (int ch = 0; ch < 2; ++ch) {
        s.samples[ch] = openSet(g, RecordingFormat::channelSet[ch]);
        m.recordChannel[ch] = s.samples[ch].isValid();
    }
    s.dataBit = openSet(g, RecordingFormat::dataBitSet);
    m.recordDataBit = s.dataBit.isValid();
    s.frameNumber = openSet(g, RecordingFormat::frameNumberSet);
    s.time = openSet(g, RecordingFormat::timeSet);
    s.status = openSet(g, RecordingFormat::statusSet);
    s.fullScale = openSet(g, RecordingFormat::fullScaleSet);
    s.sampleCount = openSet(g, RecordingFormat::sampleCountSet);
    s.procFlags = openSet(g, RecordingFormat::procFlagsSet);
    const hsize_t cols = hsize_t(c.FrameSize);
    // At least one channel and the four per-frame sets are mandatory, while sample_count and
    // proc_flags may be absent. The widths must equal the frame size because readFrame() reads
    // that many values per row into buffers of exactly that length.
    bool ok = frameSize && cols >= 1 && (m.recordChannel[0] || m.recordChannel[1])
              && s.frameNumber.isValid() && s.time.isValid() && s.status.isValid()
              && s.fullScale.isValid() && columnsOf(s.fullScale) == 2;
    for (int ch = 0; ch < 2 && ok; ++ch)
        ok = !m.recordChannel[ch] || columnsOf(s.samples[ch]) == cols;
    ok = ok && (!m.recordDataBit || columnsOf(s.dataBit) == cols)
         && (!s.sampleCount.isValid() || columnsOf(s.sampleCount) == 2);
    if (!ok)
        return fail(BadLayout, tr("Группа модуля %1 записи %2 повреждена или неполна").arg(name, filePath));
    // Allocated once per module and reused by every readFrame() call, so each read overwrites the
    // row of the one before.
    s.values.resize(size_t(cols));
    if (m.recordDataBit)
        s.bits.resize(size_t(cols));
    mi.frames = wholeFrames(s);
    infos.append(mi);
    sets.push_back(std::move(s));
    return Ok;
}

quint64 RecordingReader::wholeFrames(Sets &s)
{
    // The writer extends every set by one row per frame and writes frame_number last; a frame is
    // whole when every set has its row.
    hsize_t n = rowsOf(s.frameNumber);
    // The shortest set decides: with 12 rows in the sample sets but 11 in frame_number, 11 frames
    // are whole. Sets the module does not have are skipped, as they would otherwise force the
    // count to 0.
    for (const H5Dataset *set : {&s.samples[0], &s.samples[1], &s.dataBit, &s.time, &s.status,
                                 &s.fullScale, &s.sampleCount, &s.procFlags})
        if (set->isValid())
            n = std::min(n, rowsOf(*set));
    return n;
}

// Updates only the modules found by open(). If a set cannot be refreshed, modules earlier in the
// list already have their new counts, later ones keep the old, and the recording stays open.
int RecordingReader::refresh()
{
    if (!isOpen())
        return fail(NotOpen, tr("Запись не открыта"));
    H5Error::silence();
    for (size_t i = 0; i < sets.size(); ++i) {
        Sets &s = sets[i];
        // Without H5Drefresh an open dataset may go on reporting the extent cached earlier, so
        // every set has to be refreshed before its rows are counted.
        for (H5Dataset *set : {&s.samples[0], &s.samples[1], &s.dataBit, &s.frameNumber, &s.time,
                               &s.status, &s.fullScale, &s.sampleCount, &s.procFlags})
            if (set->isValid() && H5Drefresh(set->id()) < 0)
                return fail(ReadFailed, tr("Не удалось обновить сведения записи"));
        infos[qsizetype(i)].frames = wholeFrames(s);
        infos[qsizetype(i)].droppedFrames = H5Attributes::readUInt(s.group.id(), "dropped_frames").value_or(0);
    }
    return Ok;
}

int RecordingReader::readFrame(int mi, quint64 index, NQChFrameParams &ch1, NQChFrameParams &ch2)
{
    if (!isOpen())
        return fail(NotOpen, tr("Запись не открыта"));
    // Checked against the stored count, not the file: with 5 frames known the last index is 4, and
    // a row written since is refused until refresh() has run.
    if (mi < 0 || mi >= int(sets.size()) || index >= infos[mi].frames)
        return fail(NoSuchFrame, tr("В записи нет кадра %1 модуля %2").arg(index).arg(mi));
    H5Error::silence();
    Sets &s = sets[size_t(mi)];
    const RecordingModule &m = infos[mi].module;
    const hsize_t cols = hsize_t(m.config.FrameSize);
    uint64_t number = 0;
    int64_t time = 0;
    // These initial values stand when the optional sets are absent: samples in volts and every
    // column of the row valid.
    uint32_t status = 0, flags = ProcFlagVolts;
    float fullScale[2] = {0.0f, 0.0f};
    uint32_t counts[2] = {uint32_t(cols), uint32_t(cols)};
    // Everything the two channels share is read before either output is touched, so a failure here
    // leaves ch1 and ch2 unchanged. A later failure on channel 2 comes after ch1 has been
    // replaced.
    if (!readRow(s.frameNumber, index, 0, H5T_NATIVE_UINT64, &number)
        || !readRow(s.time, index, 0, H5T_NATIVE_INT64, &time)
        || !readRow(s.status, index, 0, H5T_NATIVE_UINT32, &status)
        || !readRow(s.fullScale, index, 2, H5T_NATIVE_FLOAT, fullScale)
        || (s.sampleCount.isValid() && !readRow(s.sampleCount, index, 2, H5T_NATIVE_UINT32, counts))
        || (s.procFlags.isValid() && !readRow(s.procFlags, index, 0, H5T_NATIVE_UINT32, &flags))
        || (m.recordDataBit && !readRow(s.dataBit, index, cols, H5T_NATIVE_UINT8, s.bits.data())))
        return fail(ReadFailed, tr("Не удалось прочитать кадр %1").arg(index));
    NQChFrameParams *out[2] = {&ch1, &ch2};
    for (int c = 0; c < 2; ++c) {
        NQChFrameParams p;
        p.module = m.id;
        p.ch = c;
        p.frame_number = number;
        p.time_ns = time;
        // Undoes RecordingFormat::statusValue(): a status of 0x00030002 gives result 2 and flags
        // 3.
        p.frame_result = int(status & 0xFFu);
        p.frame_flags = status >> 16;
        p.proc_flags = int(flags | ProcFlagVolts);
        p.mode = m.config.Channels[c].Mode;
        p.dt = m.sampleRateHz > 0.0 ? 1.0 / m.sampleRateHz : 0.0;
        if (m.recordChannel[c]) {
            p.full_scale_v = fullScale[c];
            p.full_scale = p.full_scale_v;
            p.range = rangeOf(p.full_scale_v, m.config.Channels[c].Range);
            // The count from the file is limited to the row width, so the copy loops stay inside
            // the buffers. With 1000 columns and a count of 600, 600 samples are returned and the
            // padding behind them is left out; a count of 0 leaves the record without samples.
            const int n = int(std::min<hsize_t>(counts[c], cols));
            if (n > 0) {
                if (!readRow(s.samples[c], index, cols, H5T_NATIVE_FLOAT, s.values.data()))
                    return fail(ReadFailed, tr("Не удалось прочитать кадр %1").arg(index));
                p.size = n;
                p.data = NQFrameArray(n);
                if (p.data.isNull())
                    return fail(ReadFailed, tr("Не хватает памяти для кадра %1").arg(index));
                for (int i = 0; i < n; ++i)
                    p.data[i] = s.values[size_t(i)];
                if (m.recordDataBit) {
                    p.din = NQFrameBits(n);
                    if (p.din.isNull())
                        return fail(ReadFailed, tr("Не хватает памяти для кадра %1").arg(index));
                    // One byte holds the bits of both channels: a value of 2 gives 0 for channel 1
                    // (c = 0) and 1 for channel 2 (c = 1).
                    for (int i = 0; i < n; ++i)
                        p.din[i] = (s.bits[size_t(i)] >> c) & 1u;
                }
            }
        }
        *out[c] = p;
    }
    return Ok;
}
