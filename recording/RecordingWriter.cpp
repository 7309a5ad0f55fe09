/*
 * Hands frames from the caller's thread to a file through a mutex-guarded queue and one writing
 * thread. open() checks the modules, creates the file and only then starts the thread; from there
 * until the join in close() the file is used by that thread alone. enqueue() refuses a frame
 * rather than wait, while run() appends frames in queue order and flushes at an interval. A write
 * failure passes through endWithError(), after which the loop returns but its thread still has to
 * be joined, so close() must come before the next open().
 */
#include "RecordingWriter.h"

#include "H5Error.h"
#include "RecordingFile.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

// Memory held by one channel record, for the queue's byte limit: 1000 values in data and 1000 in
// din give 8000 + 1000 = 9000 bytes.
qint64 frameBytes(const NQChFrameParams &p)
{
    return p.data.count() * qint64(sizeof(double)) + p.din.count() * qint64(sizeof(quint8));
}
} // namespace

RecordingWriter::RecordingWriter(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<RecordingStats>("RecordingStats");
}

RecordingWriter::~RecordingWriter()
{
    // Destroying a std::thread that is still joinable would terminate the program, so the join in
    // close() has to happen first.
    close();
}

int RecordingWriter::open(const QString &filePath, const QList<RecordingModule> &modules,
                          const RecordingWriterOptions &options)
{
    // Also true after a write error: the loop has returned, but the thread stays joinable until
    // close().
    if (writerThread.joinable())
        return AlreadyOpen;
    {
        std::lock_guard lock(mutex);
        error.clear();
        stats = RecordingStats{};
        queue.clear();
        queuedBytes = 0;
        stopping = false;
    }
    failedFlag = false;
    path = filePath;
    opts = options;
    // An interval of 0 becomes 10 and 5000 becomes 1000, so the loop neither spins on flushes nor
    // leaves readers waiting for long.
    opts.flushIntervalMs = std::clamp(opts.flushIntervalMs, 10, 1000);
    moduleList = modules;
    moduleIndex.clear();
    for (qsizetype i = 0; i < modules.size(); ++i) {
        // enqueue() finds the module by serial alone, so a repeated serial could not be told
        // apart.
        if (moduleIndex.contains(modules[i].id.serial)) {
            error = tr("Модуль %1 указан дважды").arg(modules[i].id.serial);
            return CreateFailed;
        }
        moduleIndex.insert(modules[i].id.serial, int(i));
    }
    if (modules.isEmpty()) {
        error = tr("Нет модулей для записи");
        return CreateFailed;
    }
    // Both arrays start at zero. The counters are atomic because enqueue() raises them while the
    // writing thread reads them in flushFile().
    dropped = std::make_unique<std::atomic<quint64>[]>(size_t(modules.size()));
    droppedWritten = std::make_unique<quint64[]>(size_t(modules.size()));
    file = std::make_unique<RecordingFile>();
    if (!file->create(path, modules, opts.applicationVersion) || !file->flush()) {
        error = file->errorText();
        file.reset();
        return CreateFailed;
    }
    // Started last, because run() reads the options, the module list and the file without taking
    // the mutex.
    writerThread = std::thread([this] { run(); });
    return Ok;
}

int RecordingWriter::enqueue(const NQChFrameParams &ch1, const NQChFrameParams &ch2)
{
    // The failure flag survives close() and is cleared by open(), so after an error the answer
    // stays WriteFailed.
    if (!writerThread.joinable() || failedFlag.load())
        return failedFlag.load() ? WriteFailed : NotOpen;
    const auto it = moduleIndex.constFind(ch1.module.serial);
    if (it == moduleIndex.cend())
        return UnknownModule;
    const int m = it.value();
    const int frameSize = moduleList[m].frameSize();
    if (ch1.size > frameSize || ch2.size > frameSize) {
        ++dropped[m];
        std::lock_guard lock(mutex);
        ++stats.droppedFrames;
        return BadFrame;
    }
    // Built before the lock is taken, which keeps the locked part down to the limit check and a
    // move.
    Item item{m, ch1, ch2, frameBytes(ch1) + frameBytes(ch2)};
    {
        std::lock_guard lock(mutex);
        // An empty queue takes a frame of any size, otherwise one larger than maxQueuedBytes could
        // never be recorded. With maxQueuedFrames at 1024, a frame arriving while 1024 wait is
        // refused.
        const bool full = !queue.empty()
                          && (qsizetype(queue.size()) >= opts.maxQueuedFrames
                              || queuedBytes + item.bytes > opts.maxQueuedBytes);
        if (full || stopping) {
            ++dropped[m];
            ++stats.droppedFrames;
            return QueueFull;
        }
        queuedBytes += item.bytes;
        queue.push_back(std::move(item));
        stats.queuedFrames = queue.size();
        stats.queuedBytes = queuedBytes;
    }
    wake.notify_one();
    return Ok;
}

void RecordingWriter::run()
{
    H5Error::silence();
    const auto interval = std::chrono::milliseconds(opts.flushIntervalMs);
    auto nextFlush = Clock::now() + interval;
    auto rateStart = Clock::now();
    quint64 rateFrames = 0, rateBytes = 0, frames = 0, bytes = 0;
    for (;;) {
        Item item;
        bool have = false, stop = false;
        {
            std::unique_lock lock(mutex);
            // Wakes for a frame, for close(), or at the flush time, so dropped counts reach the
            // file even when no frames arrive.
            wake.wait_until(lock, nextFlush, [this] { return !queue.empty() || stopping; });
            if (!queue.empty()) {
                item = std::move(queue.front());
                queue.pop_front();
                have = true;
            }
            // Stopping waits until the queue has been found empty, which is how close() gets the
            // queued frames written.
            stop = stopping && !have;
        }
        if (have) {
            const bool ok = file->append(item.module, item.ch1, item.ch2, &bytes);
            {
                std::lock_guard lock(mutex);
                // Subtracted only after the append: until then the frame still occupies memory and
                // counts against the byte limit.
                queuedBytes -= item.bytes;
                stats.queuedFrames = queue.size();
                stats.queuedBytes = queuedBytes;
                if (ok) {
                    stats.framesWritten = ++frames;
                    stats.bytesWritten = bytes;
                }
            }
            item = Item{}; // lets go of the arrays
            if (!ok) {
                endWithError(file->errorText());
                return;
            }
        }
        const auto now = Clock::now();
        // Checked after each frame too, so a queue that never empties cannot hold off the flush.
        if (now >= nextFlush || stop) {
            if (!flushFile(stop))
                return;
            nextFlush = now + interval;
            const double seconds = std::chrono::duration<double>(now - rateStart).count();
            // Rates are renewed only on a flush pass and divide by the time really elapsed: 10
            // frames in 1.25 s give 8 per second.
            if (seconds >= 1.0) {
                RecordingStats copy;
                {
                    std::lock_guard lock(mutex);
                    stats.framesPerSecond = double(frames - rateFrames) / seconds;
                    stats.bytesPerSecond = double(bytes - rateBytes) / seconds;
                    copy = stats;
                }
                rateStart = now;
                rateFrames = frames;
                rateBytes = bytes;
                emit statisticsChanged(copy);
            }
        }
        if (stop)
            return;
    }
}

// Writes the changed dropped counts before flushing, so the same flush carries them. On false the
// recording has already been ended and run() must return at once.
bool RecordingWriter::flushFile(bool final)
{
    for (qsizetype m = 0; m < moduleList.size(); ++m) {
        const quint64 n = dropped[m].load();
        if (n != droppedWritten[m]) {
            if (!file->setDropped(int(m), n)) {
                endWithError(file->errorText());
                return false;
            }
            droppedWritten[m] = n;
        }
    }
    // Only this thread raises framesWritten, so the count taken here is exactly what the flush
    // covers.
    const quint64 written = statistics().framesWritten;
    if (!file->flush()) {
        endWithError(file->errorText());
        return false;
    }
    {
        std::lock_guard lock(mutex);
        stats.framesFlushed = written;
    }
    // On POSIX systems writes to a deleted file still succeed, so its loss has to be asked for.
    if (!file->stillThere()) {
        endWithError(tr("Файл записи %1 удалён или заменён").arg(path));
        return false;
    }
    if (final && !file->close()) {
        endWithError(file->errorText());
        return false;
    }
    return true;
}

void RecordingWriter::endWithError(const QString &text)
{
    const QString message = tr("Запись в файл %1 прекращена: %2").arg(path, text);
    std::deque<Item> lost;
    {
        // The text is stored before failedFlag is set, so a caller that sees WriteFailed finds the
        // reason in errorText(). The queue is swapped out to free its frames outside the lock.
        std::lock_guard lock(mutex);
        error = message;
        lost.swap(queue);
        queuedBytes = 0;
        stats.queuedFrames = 0;
        stats.queuedBytes = 0;
    }
    failedFlag = true;
    lost.clear();
    file->close(); // what was flushed stays readable; a failure to close adds nothing useful
    emit failed(message);
}

int RecordingWriter::close()
{
    if (!writerThread.joinable())
        return NotOpen;
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    // Blocks until the queue is drained and the last flush is done, or an error has ended the
    // loop; only then may the file object go.
    writerThread.join();
    file.reset();
    return failedFlag.load() ? WriteFailed : Ok;
}

QString RecordingWriter::errorText() const
{
    std::lock_guard lock(mutex);
    return error;
}

RecordingStats RecordingWriter::statistics() const
{
    std::lock_guard lock(mutex);
    return stats;
}

quint64 RecordingWriter::droppedFrames(const QString &serial) const
{
    const auto it = moduleIndex.constFind(serial);
    // The array does not exist before the first successful module check in open(); after close()
    // the counts remain readable.
    return it == moduleIndex.cend() || !dropped ? 0 : dropped[it.value()].load();
}
