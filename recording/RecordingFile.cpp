/*
 * Writes the frames of one or more modules into an HDF5 file that others can read while it grows.
 * create() lays out every group, attribute and dataset and then switches to
 * single-writer/multiple-reader mode, after which frames only extend datasets. A frame passes
 * through prepare(), which converts it in memory, and write(), which checks for room and adds one
 * row to each dataset of its module; append() does both. The calls share each module's row counter
 * and two byte totals, pending and reserve, from which roomFor() decides whether recording may go
 * on.
 */
#include "RecordingFile.h"

#include "H5Attributes.h"
#include "H5Error.h"
#include "RecordingFormat.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rows per chunk: about 256 KiB of float32 per chunk, so that appending or reading one frame touches
// one chunk (large frames: one frame per chunk) and small frames do not make a chunk each.
hsize_t rowsPerChunk(int frameSize)
{
    // Frames of 1000 samples give 262144 / 4000 = 65 rows. Frames of 100000 give 0, which the
    // clamp raises to 1, and frames of 10 give 6553, cut to 4096. The inner max() keeps a frame
    // size of 0 from dividing by zero.
    const hsize_t target = 256 * 1024 / (4 * static_cast<hsize_t>(std::max(frameSize, 1)));
    return std::clamp<hsize_t>(target, 1, 4096);
}

// An extendable dataset of shape (0, columns), or (0) when columns is 0.
H5Dataset makeSet(hid_t loc, const char *name, hid_t type, hsize_t columns, hsize_t chunkRows,
                  const void *fill)
{
    // The arrays below have two entries in either case; with rank 1 HDF5 reads only the first, so
    // the zero columns do no harm.
    const int rank = columns > 0 ? 2 : 1;
    const hsize_t dims[2] = {0, columns};
    const hsize_t maxDims[2] = {H5S_UNLIMITED, columns};
    const hsize_t chunk[2] = {chunkRows, columns};
    H5Space space(H5Screate_simple(rank, dims, maxDims));
    H5Plist props(H5Pcreate(H5P_DATASET_CREATE));
    // A dataset with an unlimited dimension must be chunked. The fill value is what a reader sees
    // in a row that was added but not written; without one HDF5 uses zero.
    if (!space.isValid() || !props.isValid() || H5Pset_chunk(props.id(), rank, chunk) < 0
        || (fill && H5Pset_fill_value(props.id(), type, fill) < 0)) {
        H5Error::capture();
        return H5Dataset();
    }
    H5Dataset set(H5Dcreate2(loc, name, type, space.id(), H5P_DEFAULT, props.id(), H5P_DEFAULT));
    if (!set.isValid())
        H5Error::capture();
    return set;
}

// Grows the dataset by one row at index row and writes it.
bool appendRow(hid_t set, hsize_t row, hsize_t columns, hid_t memType, const void *data)
{
    const int rank = columns > 0 ? 2 : 1;
    const hsize_t dims[2] = {row + 1, columns};
    // The extent has to grow first, since only rows inside it can be selected. If the write below
    // then fails, the dataset stays one row longer and that row reads as the fill value.
    if (H5Dset_extent(set, dims) < 0) {
        H5Error::capture();
        return false;
    }
    H5Space fileSpace(H5Dget_space(set));
    // Selects exactly the new row: for row 5 of a set with 1000 columns the start is {5, 0} and
    // the count {1, 1000}.
    const hsize_t start[2] = {row, 0};
    const hsize_t count[2] = {1, columns};
    H5Space memSpace(H5Screate_simple(rank, count, nullptr));
    const bool ok = fileSpace.isValid() && memSpace.isValid()
                    && H5Sselect_hyperslab(fileSpace.id(), H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0
                    && H5Dwrite(set, memType, memSpace.id(), fileSpace.id(), H5P_DEFAULT, data) >= 0;
    if (!ok)
        H5Error::capture();
    return ok;
}

// Grows the dataset by one row and writes it as a chunk of its own, past HDF5's type conversion and
// chunk cache: the row is already in the file's type, and a cache copy is a whole extra memmove of
// every sample. Only for sets of one row a chunk.
bool appendChunk(hid_t set, hsize_t row, hsize_t columns, size_t bytes, const void *data)
{
    const hsize_t dims[2] = {row + 1, columns};
    // The offset counts elements and must be the first element of a chunk, which holds for every
    // row when a chunk is one row. The data must fill the chunk, so bytes is columns times the
    // element size.
    const hsize_t offset[2] = {row, 0};
    const bool ok = H5Dset_extent(set, dims) >= 0 && H5Dwrite_chunk(set, H5P_DEFAULT, 0, offset, bytes, data) >= 0;
    if (!ok)
        H5Error::capture();
    return ok;
}

// Stores the module's configuration as attributes named after the structure's fields, those of a
// channel with a prefix, such as ch1_Range. The explicit casts choose the write() overload and so
// fix the type in the file; without them a change of a field's type would change the format. The
// first failure stops the rest.
bool writeConfig(hid_t g, const TKVZ7_CONFIG &c)
{
    using H5Attributes::write;
    bool ok = true;
    for (int ch = 0; ch < 2; ++ch) {
        const TKVZ7_CHANNEL_CONFIG &cc = c.Channels[ch];
        const QByteArray p = "ch" + QByteArray::number(ch + 1) + '_';
        // The joined name is a temporary that lives to the end of the full expression, so
        // constData() stays valid during the call.
        ok = ok && write(g, QByteArray(p + "Enabled").constData(), uint8_t(cc.Enabled))
             && write(g, QByteArray(p + "Range").constData(), uint8_t(cc.Range))
             && write(g, QByteArray(p + "Mode").constData(), uint8_t(cc.Mode))
             && write(g, QByteArray(p + "DataBitMode").constData(), uint8_t(cc.DataBitMode))
             && write(g, QByteArray(p + "SyncLevelL").constData(), double(cc.SyncLevelL))
             && write(g, QByteArray(p + "SyncLevelH").constData(), double(cc.SyncLevelH));
    }
    return ok && write(g, "FrameSize", uint32_t(c.FrameSize)) && write(g, "HistSize", uint32_t(c.HistSize))
           && write(g, "SyncMode", uint8_t(c.SyncMode)) && write(g, "GroupMode", uint8_t(c.GroupMode))
           && write(g, "AdcFreqDiv", uint16_t(c.AdcFreqDiv)) && write(g, "AdcDcmCnt", uint32_t(c.AdcDcmCnt))
           && write(g, "FrameFreqDiv", uint32_t(c.FrameFreqDiv)) && write(g, "Flags", uint32_t(c.Flags))
           && write(g, "IntfTransfRate", uint8_t(c.IntfTransfRate));
}

// Gives the free functions and the members here one translation context, RecordingFile.
QString tr(const char *text)
{
    return QCoreApplication::translate("RecordingFile", text);
}

} // namespace

RecordingFile::~RecordingFile()
{
    // The result is lost here, so a caller that must know whether the file was closed properly
    // calls close() itself beforehand.
    close();
}

// Sets the error to what, followed by the HDF5 cause if there is one, and returns false so that
// callers can write return fail(...). Taking the cause also clears it, so it cannot turn up in a
// later message.
bool RecordingFile::fail(const QString &what)
{
    const QString cause = H5Error::takeText();
    error = cause.isEmpty() ? what : what + QStringLiteral(": ") + cause;
    return false;
}

bool RecordingFile::create(const QString &filePath, const QList<RecordingModule> &descs,
                           const QString &applicationVersion)
{
    H5Error::silence();
    path = filePath;
    H5Plist access(H5Pcreate(H5P_FILE_ACCESS));
    // Single-writer/multiple-reader mode needs the newer file structures, which HDF5 uses only
    // when asked for them at creation.
    if (!access.isValid() || H5Pset_libver_bounds(access.id(), H5F_LIBVER_LATEST, H5F_LIBVER_LATEST) < 0)
        return fail(tr("Не удалось подготовить файл записи"));
    // H5F_ACC_TRUNC empties a file that already has this name.
    file = H5File(H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, access.id()));
    if (!file.isValid())
        return fail(tr("Не удалось создать файл записи %1").arg(path));
    struct stat st {};
    // Device and inode identify this very file, whatever its path leads to later; stillThere()
    // compares against them.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        device = st.st_dev;
        inode = st.st_ino;
    }
    const hid_t root = file.id();
    const QString created = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    if (!H5Attributes::write(root, "format", QString::fromLatin1(RecordingFormat::formatName))
        || !H5Attributes::write(root, "format_version", int32_t(RecordingFormat::formatVersion))
        || !H5Attributes::write(root, "created", created)
        || !H5Attributes::write(root, "application_version", applicationVersion))
        return fail(tr("Не удалось записать атрибуты файла"));
    H5Group group(H5Gcreate2(root, RecordingFormat::modulesGroup, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    if (!group.isValid())
        return fail(tr("Не удалось создать группу модулей"));
    // A module's index here equals its position in descs, and it is the number that append() and
    // setDropped() take.
    modules.clear();
    modules.resize(static_cast<size_t>(descs.size()));
    // createModule() has set the error text itself when it fails.
    for (qsizetype i = 0; i < descs.size(); ++i)
        if (!createModule(group.id(), descs[i], modules[static_cast<size_t>(i)]))
            return false;
    // From here on no object or attribute may be created, only extended and overwritten.
    if (H5Fstart_swmr_write(root) < 0)
        return fail(tr("Не удалось открыть файл для чтения во время записи"));
    return true;
}

bool RecordingFile::createModule(hid_t modulesGroup, const RecordingModule &d, Module &m)
{
    const QString serial = d.id.serial;
    // The serial becomes a group name, in which HDF5 takes a slash as a path separator and a
    // single dot as the current group. At least one channel is needed because prepare() takes the
    // frame's number, time and status from a recorded one.
    if (serial.isEmpty() || serial.contains(QLatin1Char('/')) || serial == QLatin1String(".")
        || d.config.FrameSize < 1 || d.config.FrameSize > KVZ7_MAX_FRAME_SIZE
        || !(d.recordChannel[0] || d.recordChannel[1])) {
        error = tr("Неверное описание модуля «%1»: нужен серийный номер, размер кадра и хотя бы один канал")
                    .arg(serial);
        return false;
    }
    m.group = H5Group(H5Gcreate2(modulesGroup, serial.toUtf8().constData(), H5P_DEFAULT, H5P_DEFAULT,
                                 H5P_DEFAULT));
    if (!m.group.isValid())
        return fail(tr("Не удалось создать группу модуля %1").arg(serial));
    const hid_t g = m.group.id();
    m.frameSize = d.frameSize();
    m.recordChannel[0] = d.recordChannel[0];
    m.recordChannel[1] = d.recordChannel[1];
    m.recordDataBit = d.recordDataBit;
    using H5Attributes::write;
    // dropped_frames is created now with zero although nothing is dropped yet: once create() has
    // finished, setDropped() can overwrite the attribute but not add it.
    if (!write(g, "serial", serial) || !write(g, "crate_serial", d.id.crateSerial)
        || !write(g, "slot", int32_t(d.id.slot)) || !write(g, "sample_rate_hz", d.sampleRateHz)
        || !write(g, "frame_size", uint32_t(d.config.FrameSize))
        || !write(g, "hist_size", uint32_t(d.config.HistSize))
        || !write(g, "sync_mode", uint8_t(d.config.SyncMode))
        || !write(g, "dropped_frames", uint64_t(0)) || !writeConfig(g, d.config))
        return fail(tr("Не удалось записать атрибуты модуля %1").arg(serial));

    const hsize_t cols = static_cast<hsize_t>(m.frameSize);
    const hsize_t rows = rowsPerChunk(m.frameSize);
    // Whole chunks go straight to the file only where the file's types are the memory's.
    m.oneRowChunks = rows == 1 && H5Tequal(H5T_NATIVE_FLOAT, H5T_IEEE_F32LE) > 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    bool ok = true;
    for (int c = 0; c < 2 && ok; ++c) {
        // A channel that is not recorded gets no dataset at all; its identifier stays invalid, and
        // write() skips it by the same flag.
        if (!m.recordChannel[c])
            continue;
        m.samples[c] = makeSet(g, RecordingFormat::channelSet[c], H5T_IEEE_F32LE, cols, rows, &nan);
        ok = m.samples[c].isValid();
    }
    if (ok && m.recordDataBit) {
        m.dataBit = makeSet(g, RecordingFormat::dataBitSet, H5T_STD_U8LE, cols, rows, nullptr);
        ok = m.dataBit.isValid();
    }
    // These sets hold only a few bytes per frame, so many rows share a chunk: 4096 rows of 8 bytes
    // make 32 KiB.
    constexpr hsize_t perFrameRows = 4096;
    // Zero columns make a set with one value per frame; the sets with 2 columns hold one value per
    // channel.
    m.frameNumber = makeSet(g, RecordingFormat::frameNumberSet, H5T_STD_U64LE, 0, perFrameRows, nullptr);
    m.time = makeSet(g, RecordingFormat::timeSet, H5T_STD_I64LE, 0, perFrameRows, nullptr);
    m.status = makeSet(g, RecordingFormat::statusSet, H5T_STD_U32LE, 0, perFrameRows, nullptr);
    m.fullScale = makeSet(g, RecordingFormat::fullScaleSet, H5T_IEEE_F32LE, 2, perFrameRows, &nan);
    m.sampleCount = makeSet(g, RecordingFormat::sampleCountSet, H5T_STD_U32LE, 2, perFrameRows, nullptr);
    m.procFlags = makeSet(g, RecordingFormat::procFlagsSet, H5T_STD_U32LE, 0, perFrameRows, nullptr);
    if (!ok || !m.frameNumber.isValid() || !m.time.isValid() || !m.status.isValid()
        || !m.fullScale.isValid() || !m.sampleCount.isValid() || !m.procFlags.isValid())
        return fail(tr("Не удалось создать наборы данных модуля %1").arg(serial));
    // Space that appending a frame may claim at once: a new chunk of every set.
    const hsize_t chunkBytes = 2 * rows * cols; // the chunk being filled and the next
    // chunkBytes counts elements, so it is multiplied by 4 for each float channel and by 1 for the
    // data bits. Frames of 1000 samples have 65 rows a chunk: 130000 elements, times 9 with both
    // channels and data bits is 1170000 bytes, plus 4096 * 40 = 163840 for the per-frame sets. The
    // sum grows with each module, since all of them share one file.
    reserve += chunkBytes * (4 * hsize_t(m.recordChannel[0] + m.recordChannel[1]) + (m.recordDataBit ? 1 : 0))
               + perFrameRows * (8 + 8 + 4 + 8 + 8 + 4);
    return true;
}

// A write that fails for want of space (file size limit, full disk) can leave the file claiming more
// bytes than it holds, and HDF5 then refuses to open it as truncated. So the recording ends before:
// while there is still room for the next frame, the chunks it may allocate and the closing metadata.
bool RecordingFile::roomFor(quint64 bytes)
{
    // The file's end as HDF5 has claimed it (which may lie beyond what is on disk), plus what the
    // caches still hold and will claim when they are written out.
    hsize_t size = 0;
    haddr_t eoa = 0;
    if (H5Fget_filesize(file.id(), &size) < 0 || H5Fget_eoa(file.id(), &eoa) < 0)
        return fail(tr("Не удалось узнать размер файла записи"));
    // The larger of the two counts, so that space claimed but not yet on disk is included.
    size = std::max<hsize_t>(size, eoa);
    // pending holds everything written since the last flush(), even what HDF5 has already passed
    // on, so the estimate errs towards stopping early.
    const quint64 need = pending + bytes + reserve;
    rlimit limit{};
    // When a limit cannot be read or is infinite, this check is passed over and does not stop the
    // recording.
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size + need > limit.rlim_cur) {
        error = tr("достигнут предел размера файла (%1 байт)").arg(quint64(limit.rlim_cur));
        return false;
    }
    struct statvfs fs {};
    // f_bavail counts the blocks open to ordinary users, without those the file system keeps for
    // root.
    if (::statvfs(QFile::encodeName(path).constData(), &fs) == 0
        && quint64(fs.f_bavail) * quint64(fs.f_frsize) < need) {
        // Set directly and not through fail(), because no HDF5 call has failed and there is no
        // cause to add.
        error = tr("на диске не осталось места");
        return false;
    }
    return true;
}

bool RecordingFile::append(int mi, const NQChFrameParams &ch1, const NQChFrameParams &ch2, quint64 *bytes)
{
    // Uses the one member buffer, so two append() calls must not overlap; a caller with a
    // PreparedFrame of its own calls prepare() and write() separately.
    prepare(mi, ch1, ch2, scratch);
    return write(scratch, bytes);
}

void RecordingFile::prepare(int mi, const NQChFrameParams &ch1, const NQChFrameParams &ch2,
                            PreparedFrame &f) const
{
    // Only the layout fixed by create() is read from the module, not its row counter, and no HDF5
    // call is made. The conversion therefore does not depend on how many frames are already
    // written.
    const Module &m = modules[static_cast<size_t>(mi)];
    const NQChFrameParams *chs[2] = {&ch1, &ch2};
    f.module = mi;
    if (m.recordDataBit) {
        f.bits.resize(static_cast<size_t>(m.frameSize));
        // Both channels are ORed into these bytes, so bits left from an earlier frame in the
        // reused buffer must go first.
        std::fill(f.bits.begin(), f.bits.end(), uint8_t(0));
    }
    for (int c = 0; c < 2; ++c) {
        const NQChFrameParams &p = *chs[c];
        f.counts[c] = 0;
        // NaN marks a channel that is not recorded, whose count stays 0.
        f.fullScale[c] = m.recordChannel[c] ? float(p.full_scale_v) : std::numeric_limits<float>::quiet_NaN();
        if (!m.recordChannel[c])
            continue;
        // Samples beyond the record's size (a short or bad frame) stay NaN; sample_count says how
        // many hold.
        const int n = std::clamp(p.data ? p.size : 0, 0, m.frameSize);
        f.counts[c] = static_cast<uint32_t>(n);
        f.values[c].resize(static_cast<size_t>(m.frameSize));
        // The file holds volts. Samples already in volts are only narrowed to float; codes are
        // multiplied by volts per code, so at a full scale of 5 V a code of half
        // KVZ7_FULL_SCALE_CODES becomes 2.5.
        const double scale = (p.proc_flags & ProcFlagVolts) ? 1.0 : p.full_scale_v / KVZ7_FULL_SCALE_CODES;
        const double *src = p.data.get();
        float *dst = f.values[c].data();
        if (scale == 1.0)
            for (int i = 0; i < n; ++i)
                dst[i] = static_cast<float>(src[i]);
        else
            for (int i = 0; i < n; ++i)
                dst[i] = static_cast<float>(src[i] * scale);
        std::fill(dst + n, dst + m.frameSize, std::numeric_limits<float>::quiet_NaN());
        // Data bits shorter than the samples are left out as a whole, and this channel's bits then
        // stay 0.
        if (m.recordDataBit && p.din && p.din.count() >= n) {
            const quint8 *bit = p.din.get();
            uint8_t *bits = f.bits.data();
            // The first channel uses bit 0 and the second bit 1, so a byte of 3 means both inputs
            // were set at that sample.
            const uint8_t mask = uint8_t(1u << c);
            for (int i = 0; i < n; ++i)
                bits[i] |= bit[i] != 0 ? mask : uint8_t(0);
        }
    }
    // Number, time, status and flags are stored once per frame and come from the first recorded
    // channel; the other channel's are not kept.
    const NQChFrameParams &first = m.recordChannel[0] ? ch1 : ch2;
    f.number = first.frame_number;
    f.time = first.time_ns;
    f.status = RecordingFormat::statusValue(first.frame_result, first.frame_flags);
    // The volts flag is added in every case, because the values stored above are volts even when
    // the input was codes.
    f.flags = static_cast<uint32_t>(first.proc_flags) | ProcFlagVolts;
}

bool RecordingFile::write(const PreparedFrame &f, quint64 *bytes)
{
    Module &m = modules[static_cast<size_t>(f.module)];
    // An upper bound for one frame: 9 bytes a sample cover two floats and one data bit byte, and
    // 64 covers the 40 bytes of the per-frame rows. For 1000 samples that is 9064 against at most
    // 9040 written.
    if (!roomFor(quint64(m.frameSize) * 9 + 64))
        return false;
    const hsize_t cols = static_cast<hsize_t>(m.frameSize);
    // The same row index is used in every dataset of the module, which is what ties a frame's
    // values together.
    const hsize_t row = m.rows;
    quint64 written = 0;
    for (int c = 0; c < 2; ++c) {
        if (!m.recordChannel[c])
            continue;
        const float *dst = f.values[c].data();
        const bool ok = m.oneRowChunks ? appendChunk(m.samples[c].id(), row, cols, cols * sizeof(float), dst)
                                       : appendRow(m.samples[c].id(), row, cols, H5T_NATIVE_FLOAT, dst);
        if (!ok)
            return fail(tr("Не удалось записать кадр"));
        written += cols * sizeof(float);
    }
    if (m.recordDataBit) {
        const bool ok = m.oneRowChunks ? appendChunk(m.dataBit.id(), row, cols, cols, f.bits.data())
                                       : appendRow(m.dataBit.id(), row, cols, H5T_NATIVE_UINT8, f.bits.data());
        if (!ok)
            return fail(tr("Не удалось записать кадр"));
        written += cols;
    }
    // frame_number last: its length is the number of whole frames after a failed write.
    if (!appendRow(m.time.id(), row, 0, H5T_NATIVE_INT64, &f.time)
        || !appendRow(m.status.id(), row, 0, H5T_NATIVE_UINT32, &f.status)
        || !appendRow(m.fullScale.id(), row, 2, H5T_NATIVE_FLOAT, f.fullScale)
        || !appendRow(m.sampleCount.id(), row, 2, H5T_NATIVE_UINT32, f.counts)
        || !appendRow(m.procFlags.id(), row, 0, H5T_NATIVE_UINT32, &f.flags)
        || !appendRow(m.frameNumber.id(), row, 0, H5T_NATIVE_UINT64, &f.number))
        return fail(tr("Не удалось записать кадр"));
    written += 8 + 8 + 4 + 8 + 8 + 4;
    // Moves on only after every dataset has its row. After a failure the counter still names the
    // same row, so a further write() would fill that row again and leave no gap.
    m.rows = row + 1;
    pending += written;
    // Added to the caller's total, not assigned, so the caller must start it at a known value;
    // null means the total is not wanted.
    if (bytes)
        *bytes += written;
    return true;
}

bool RecordingFile::setDropped(int mi, quint64 dropped)
{
    if (!H5Attributes::write(modules[static_cast<size_t>(mi)].group.id(), "dropped_frames", uint64_t(dropped)))
        return fail(tr("Не удалось записать число пропущенных кадров"));
    return true;
}

bool RecordingFile::flush()
{
    if (H5Fflush(file.id(), H5F_SCOPE_GLOBAL) < 0)
        return fail(tr("Не удалось сбросить файл записи на диск"));
    // What was pending is now part of the file size that roomFor() asks for, so counting it
    // further would count it twice.
    pending = 0;
    return true;
}

bool RecordingFile::stillThere() const
{
    struct stat st {};
    // A file that was deleted or replaced can still be written through the open descriptor, while
    // nobody finds it under its path. False also when the path cannot be examined.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

bool RecordingFile::close()
{
    // Makes a repeated call harmless, such as the destructor's after an explicit close().
    if (!file.isValid())
        return true;
    modules.clear(); // datasets and groups close before the file
    // reset() gives up the identifier even when closing fails, so the failure is reported once and
    // a later close() returns true.
    if (file.reset() < 0)
        return fail(tr("Не удалось закрыть файл записи"));
    return true;
}
