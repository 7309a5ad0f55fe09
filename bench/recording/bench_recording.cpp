// Recording figures, measured in one run:
//  1. throughput of RecordingWriter (eight modules, two channels and the data bit) against a plain
//     sequential write() of the same number of bytes (goal: ratio >= 0.8), both ending with fsync;
//  2. that throughput against what eight modules can deliver at the fastest interface rate
//     (KVZ7_TRANSF_RATE_MAX_WORDS_PER_S, goal: >= 10x);
//  3. seek to random frames of a large recording with RecordingReader, against reading the same
//     bytes of one frame from a plain file; both from a cold page cache (posix_fadvise DONTNEED on
//     the file), goal: under 50 ms.
// bench_recording [--dir DIR] [--bytes N] [--frame-size N] [--seek-bytes N] [--seek-frame-size N] [--seeks N]
#include "RecordingReader.h"
#include "RecordingWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Describes one synthetic module with both channels on. The serial is the index padded to four
// digits, so index 7 gives "KVZ7-0007", which keeps the modules of one recording apart.
RecordingModule benchModule(int index, int frameSize)
{
    // Value initialisation zeroes every field, so whatever is not set below is 0 and not stack
    // garbage.
    TKVZ7_CONFIG c{};
    for (int ch = 0; ch < 2; ++ch) {
        c.Channels[ch].Enabled = 1;
        c.Channels[ch].Range = KVZ7_RANGE_5V;
        c.Channels[ch].DataBitMode = KVZ7_DATABIT_CH1;
    }
    c.FrameSize = uint32_t(frameSize);
    c.SyncMode = KVZ7_SYNC_CONTINUOUS;
    return RecordingModule::fromConfig({QStringLiteral("KVZ7-%1").arg(index, 4, 10, QLatin1Char('0')),
                                        QStringLiteral("BENCH"), index + 1},
                                       c, 10e6);
}

// Builds the pair of channel records that record() queues again and again. The seed shifts the
// sine along the sample axis so that modules differ, and channel 1 runs one radian ahead of
// channel 0. The 4.0 amplitude stays inside the 5 V full scale.
std::pair<NQChFrameParams, NQChFrameParams> benchFrame(const RecordingModule &m, int seed)
{
    NQChFrameParams p[2];
    for (int c = 0; c < 2; ++c) {
        p[c].module = m.id;
        p[c].ch = c;
        p[c].full_scale_v = 5.0;
        p[c].proc_flags = 1;
        p[c].size = m.frameSize();
        p[c].data = NQFrameArray(p[c].size);
        p[c].din = NQFrameBits(p[c].size);
        for (int i = 0; i < p[c].size; ++i) {
            p[c].data[i] = 4.0 * std::sin(0.001 * (i + seed) + c);
            // The data bit follows the sign of the sample, so it comes in long runs of equal
            // values.
            p[c].din[i] = p[c].data[i] > 0 ? 1 : 0;
        }
    }
    return {p[0], p[1]};
}

// Flushes the file through a descriptor of its own, so it works after the writer has closed its
// file. A file that cannot be opened is passed over silently.
void syncFile(const QString &path, bool evict)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fsync(fd);
    // Must follow the fsync: DONTNEED does not drop dirty pages. Offset 0 with length 0 means the
    // whole file.
    if (evict)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Outcome of one record() run. An early return leaves ok false and the figures at zero, so check
// ok before dividing by seconds.
struct WriteResult
{
    double seconds = 0;
    quint64 bytes = 0;
    quint64 frames = 0;
    quint64 dropped = 0;
    bool ok = false;
};

// Writes `frames` frames round robin over the modules, never dropping: waits while the queue is full.
WriteResult record(const QString &path, const QList<RecordingModule> &modules, quint64 frames)
{
    // The frames are computed before the clock starts, so the cost of the sines is not charged to
    // the writer. The modulo below needs at least one module.
    std::vector<std::pair<NQChFrameParams, NQChFrameParams>> made;
    for (qsizetype m = 0; m < modules.size(); ++m)
        made.push_back(benchFrame(modules[m], int(m)));
    WriteResult r;
    RecordingWriter w;
    RecordingWriterOptions o;
    o.maxQueuedFrames = 64;
    QElapsedTimer t;
    t.start();
    if (w.open(path, modules, o) != RecordingWriter::Ok) {
        std::fprintf(stderr, "open: %s\n", qPrintable(w.errorText()));
        return r;
    }
    for (quint64 n = 0; n < frames; ++n) {
        // Works on a copy, so the prepared pair keeps its own frame number. With eight modules, n
        // = 0..7 are frame 0 of modules 0..7, and n = 8 is frame 1 of module 0.
        auto [a, b] = made[size_t(n % made.size())];
        a.frame_number = b.frame_number = n / quint64(made.size());
        int rc;
        // A full queue is back pressure, not an error: the same frame is offered again after 200
        // µs, so the sequence has no gaps. Any other code than Ok ends the run.
        while ((rc = w.enqueue(a, b)) == RecordingWriter::QueueFull)
            QThread::usleep(200);
        if (rc != RecordingWriter::Ok) {
            std::fprintf(stderr, "enqueue %d: %s\n", rc, qPrintable(w.errorText()));
            return r;
        }
    }
    // Close comes first, then the fsync, and the clock is read last: the time covers everything
    // from open() to data on disk, the same span that plainWrite() measures.
    r.ok = w.close() == RecordingWriter::Ok;
    syncFile(path, false);
    r.seconds = t.nsecsElapsed() / 1e9;
    const RecordingStats s = w.statistics();
    r.bytes = s.bytesWritten;
    r.frames = s.framesWritten;
    r.dropped = s.droppedFrames; // counts the waits above, which were retried
    if (!r.ok)
        std::fprintf(stderr, "close: %s\n", qPrintable(w.errorText()));
    return r;
}

// Returns the seconds from open to fsync, or -1 on failure. The block must not be 0, or the loop
// would make no progress. Removing the file is left to the caller, also after a failure.
double plainWrite(const QString &path, quint64 bytes, size_t block)
{
    std::vector<char> buffer(block, 'x');
    QElapsedTimer t;
    t.start();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -1;
    for (quint64 done = 0; done < bytes;) {
        // The last block is cut to what is left: 10 bytes in blocks of 4 go out as 4, 4 and 2.
        const size_t n = size_t(std::min<quint64>(block, bytes - done));
        // A short write counts as a failure too; it is not continued.
        if (::write(fd, buffer.data(), n) != ssize_t(n)) {
            ::close(fd);
            return -1;
        }
        done += n;
    }
    ::fsync(fd);
    ::close(fd);
    return t.nsecsElapsed() / 1e9;
}

// Takes the vector by value, so sorting leaves the caller's order alone. For an even count it
// gives the upper of the two middle values: element 20 of 40.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("dir"), QStringLiteral("folder for the files"), QStringLiteral("DIR"), QDir::tempPath()});
    p.addOption({QStringLiteral("bytes"), QStringLiteral("bytes of the throughput run"), QStringLiteral("N"), QStringLiteral("1073741824")});
    p.addOption({QStringLiteral("frame-size"), QStringLiteral("samples per channel, throughput run"), QStringLiteral("N"), QStringLiteral("65536")});
    p.addOption({QStringLiteral("seek-bytes"), QStringLiteral("size of the seek recording (default 4 GB if the disk allows)"), QStringLiteral("N"), QString()});
    p.addOption({QStringLiteral("seek-frame-size"), QStringLiteral("samples per channel, seek recording"), QStringLiteral("N"), QStringLiteral("1048576")});
    p.addOption({QStringLiteral("seeks"), QStringLiteral("random seeks"), QStringLiteral("N"), QStringLiteral("40")});
    p.process(app);
    const QString dir = p.value(QStringLiteral("dir"));
    const quint64 bytes = p.value(QStringLiteral("bytes")).toULongLong();
    const int frameSize = p.value(QStringLiteral("frame-size")).toInt();
    const int seekFrameSize = p.value(QStringLiteral("seek-frame-size")).toInt();
    const int seeks = p.value(QStringLiteral("seeks")).toInt();
    // toInt() and toULongLong() return 0 for text that is not a number, so such input is caught
    // here as well.
    if (bytes == 0 || frameSize < 1 || seekFrameSize < 1 || seeks < 1) {
        std::fprintf(stderr, "bad option\n");
        return 2;
    }

    // --- 1, 2: throughput ---
    QList<RecordingModule> eight;
    for (int i = 0; i < 8; ++i)
        eight.append(benchModule(i, frameSize));
    // Each sampling instant takes two 4-byte samples and one data bit byte. The default 65536
    // samples give 65536 * 9 + 40 = 589864 bytes, so 1 GiB makes 1820 frames.
    const quint64 frameBytes = quint64(frameSize) * (2 * 4 + 1) + 40; // as the writer counts them
    // At least eight, so that each module gets a frame even with a tiny --bytes.
    const quint64 frames = std::max<quint64>(8, bytes / frameBytes);
    const QString recPath = QDir(dir).filePath(QStringLiteral("bench_recording.h5"));
    const QString plainPath = QDir(dir).filePath(QStringLiteral("bench_recording.bin"));
    const WriteResult rec = record(recPath, eight, frames);
    // Writes the byte count the writer reported, not the one requested, so both rates refer to the
    // same amount. The block is one channel's float32 samples: 262144 bytes by default.
    const double plain = plainWrite(plainPath, rec.bytes, size_t(frameSize) * 4);
    // Both files go before the results are checked, so a failed run does not leave them behind.
    QFile::remove(plainPath);
    QFile::remove(recPath);
    if (!rec.ok || plain <= 0) {
        std::fprintf(stderr, "throughput run failed\n");
        return 1;
    }
    const double recRate = rec.bytes / rec.seconds, plainRate = rec.bytes / plain;
    // Eight modules at the fastest interface: every word one sample, stored as 4 bytes of float32
    // plus, per sampling instant of the two channels, one data bit byte.
    const double wordsPerSecond = 8.0 * KVZ7_TRANSF_RATE_MAX_WORDS_PER_S;
    // Comes to 4.5 bytes per word, or 9 bytes per instant of two words.
    const double interfaceRate = wordsPerSecond * 4.0 + wordsPerSecond / 2.0;
    std::printf("throughput: %llu frames of 2 x %d samples + data bit over 8 modules, %.0f MB\n",
                static_cast<unsigned long long>(rec.frames), frameSize, rec.bytes / 1e6);
    std::printf("  recording      %8.1f MB/s  (%.2f s, with fsync)\n", recRate / 1e6, rec.seconds);
    std::printf("  plain write()  %8.1f MB/s  (%.2f s, with fsync)\n", plainRate / 1e6, plain);
    std::printf("  ratio recording / plain       %6.2f   (goal >= 0.8)\n", recRate / plainRate);
    std::printf("  interface maximum, 8 modules  %6.1f MB/s (8 x %u words/s)\n", interfaceRate / 1e6,
                KVZ7_TRANSF_RATE_MAX_WORDS_PER_S);
    std::printf("  ratio recording / interface   %6.1f x (goal >= 10)\n", recRate / interfaceRate);

    // --- 3: seek ---
    struct statvfs fs {};
    // f_bavail counts the blocks open to unprivileged users. If the call fails, 0 is taken as free
    // space, and the default size then shrinks to the two-frame minimum below.
    const quint64 freeBytes = ::statvfs(QFile::encodeName(dir).constData(), &fs) == 0
                                  ? quint64(fs.f_bavail) * fs.f_frsize : 0;
    quint64 seekBytes = 4'000'000'000ull;
    // An explicit size bypasses the free space check. Without one, the full 4 GB needs about 18.7
    // GB free (twice the size plus 10 GiB); with 12 GB free the recording becomes 3 GB.
    if (!p.value(QStringLiteral("seek-bytes")).isEmpty()) {
        seekBytes = p.value(QStringLiteral("seek-bytes")).toULongLong();
    } else if (freeBytes < 2 * seekBytes + (10ull << 30)) {
        // Keep room for others: at most a quarter of what is free.
        seekBytes = freeBytes / 4;
        std::printf("seek: only %.1f GB free in %s: the seek recording is %.2f GB instead of 4 GB\n",
                    freeBytes / 1e9, qPrintable(dir), seekBytes / 1e9);
    }
    const RecordingModule big = benchModule(0, seekFrameSize);
    const quint64 bigFrameBytes = quint64(seekFrameSize) * 9 + 40;
    // The default frame is 9437224 bytes, so 4 GB holds 423. At least two are needed to give the
    // plain read below a whole frame of room for its offset.
    const quint64 bigFrames = std::max<quint64>(2, seekBytes / bigFrameBytes);
    const QString seekPath = QDir(dir).filePath(QStringLiteral("bench_seek.h5"));
    const WriteResult made = record(seekPath, {big}, bigFrames);
    if (!made.ok) {
        std::fprintf(stderr, "seek recording failed\n");
        QFile::remove(seekPath);
        return 1;
    }
    std::printf("seek: recording of %llu frames of 2 x %d samples + data bit, %.2f GB, written at %.1f MB/s\n",
                static_cast<unsigned long long>(made.frames), seekFrameSize, made.bytes / 1e9,
                made.bytes / made.seconds / 1e6);
    RecordingReader reader;
    if (reader.open(seekPath) != RecordingReader::Ok) {
        std::fprintf(stderr, "%s\n", qPrintable(reader.errorText()));
        return 1;
    }
    // A second descriptor beside the reader's: it serves both to evict the file's pages and to do
    // the plain reads.
    const int fd = ::open(QFile::encodeName(seekPath).constData(), O_RDONLY);
    // The fixed seed repeats the same choice of frames for the same frame count. The distribution
    // includes both ends, hence frames - 1.
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<quint64> pick(0, made.frames - 1);
    const size_t oneFrame = size_t(seekFrameSize) * 9; // the frame's sample and data bit bytes
    std::vector<char> buffer(oneFrame);
    std::vector<double> seekMs, plainMs;
    bool ok = true;
    for (int i = 0; i < seeks; ++i) {
        const quint64 index = pick(rng);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        QElapsedTimer t;
        t.start();
        NQChFrameParams a, b;
        // The recording has a single module, so the stored frame number equals the index, which
        // proves that the right frame came back. After a first failure the reads are skipped; the
        // times still collected are never printed.
        ok = ok && reader.readFrame(0, index, a, b) == RecordingReader::Ok && a.frame_number == index;
        seekMs.push_back(t.nsecsElapsed() / 1e6);
        // The same bytes, read plainly from a random place of the same (cold) file.
        const off_t at = off_t((index * oneFrame) % (made.bytes - oneFrame));
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        // Restarted after the eviction, so that only the read is timed.
        t.restart();
        // The modulo above keeps the offset below bytes - oneFrame, so a full frame's bytes always
        // lie ahead and a shorter read is a failure.
        ok = ok && ::pread(fd, buffer.data(), oneFrame, at) == ssize_t(oneFrame);
        plainMs.push_back(t.nsecsElapsed() / 1e6);
    }
    // The same seeks with the file in the page cache: what the reader itself costs.
    std::vector<double> warmMs;
    for (int i = 0; i < seeks && ok; ++i) {
        const quint64 index = pick(rng);
        NQChFrameParams a, b;
        // This first read is not timed; the second one of the same frame is.
        ok = reader.readFrame(0, index, a, b) == RecordingReader::Ok; // brings it into the cache
        QElapsedTimer t;
        t.start();
        ok = ok && reader.readFrame(0, index, a, b) == RecordingReader::Ok;
        warmMs.push_back(t.nsecsElapsed() / 1e6);
    }
    ::close(fd);
    reader.close();
    QFile::remove(seekPath);
    // Must stay ahead of the figures: after a failure warmMs may be empty, and max_element would
    // then give an end iterator to dereference. On success each vector holds at least one time, as
    // seeks >= 1.
    if (!ok) {
        std::fprintf(stderr, "seek run failed\n");
        return 1;
    }
    const double worst = *std::max_element(seekMs.begin(), seekMs.end());
    std::printf("  seek + read frame   median %7.2f ms, worst %7.2f ms over %d random frames (goal < 50 ms)\n",
                median(seekMs), worst, seeks);
    std::printf("  plain pread %5.1f MB median %7.2f ms, worst %7.2f ms\n", oneFrame / 1e6,
                median(plainMs), *std::max_element(plainMs.begin(), plainMs.end()));
    std::printf("  ratio seek / plain read (median)  %.2f\n", median(seekMs) / median(plainMs));
    std::printf("  seek + read frame, file in page cache: median %.2f ms, worst %.2f ms\n", median(warmMs),
                *std::max_element(warmMs.begin(), warmMs.end()));
    return 0;
}
