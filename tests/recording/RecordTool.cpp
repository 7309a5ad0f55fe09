// A writer process for the recording tests that need one of their own: killed mid-run, run under a
// file size limit, read by a second process while it writes.
// kvz_record_tool OUT FRAMES FRAME_SIZE INTERVAL_MS
//   writes FRAMES frames (0: until killed) of the fixture's sine, one every INTERVAL_MS; prints
//   "flushed N" whenever N frames have become visible to readers; exit 0 after a proper close,
//   1 after a write error (its text on standard error).
#include "RecordingFixture.h"
#include "RecordingWriter.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    // Under a file size limit the write gets EFBIG instead of the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: kvz_record_tool OUT FRAMES FRAME_SIZE INTERVAL_MS\n");
        return 2;
    }
    const quint64 frames = args[2].toULongLong();
    const RecordingModule m = RecordingFixture::module(QStringLiteral("KVZ7-0201"), args[3].toInt());
    const int interval = args[4].toInt();
    RecordingWriter writer;
    RecordingWriterOptions opts;
    opts.applicationVersion = QStringLiteral("test");
    opts.flushIntervalMs = 100;
    if (writer.open(args[1], {m}, opts) != RecordingWriter::Ok) {
        std::fprintf(stderr, "%s\n", qPrintable(writer.errorText()));
        return 1;
    }
    quint64 flushed = 0;
    auto report = [&] {
        const quint64 now = writer.statistics().framesFlushed;
        if (now != flushed) {
            flushed = now;
            std::printf("flushed %llu\n", static_cast<unsigned long long>(flushed));
            std::fflush(stdout);
        }
    };
    for (quint64 n = 0; frames == 0 || n < frames; ++n) {
        // Keep the queue short: this program wants every frame in the file, not dropped ones.
        while (writer.isOpen() && writer.statistics().queuedFrames > 4)
            QThread::msleep(1);
        const auto [ch1, ch2] = RecordingFixture::frame(m, n);
        const int rc = writer.enqueue(ch1, ch2);
        if (rc == RecordingWriter::WriteFailed)
            break;
        if (rc != RecordingWriter::Ok) {
            std::fprintf(stderr, "enqueue: %d\n", rc);
            return 2;
        }
        report();
        if (interval > 0)
            QThread::msleep(static_cast<unsigned long>(interval));
    }
    const int rc = writer.close();
    report();
    if (rc != RecordingWriter::Ok) {
        std::fprintf(stderr, "%s\n", qPrintable(writer.errorText()));
        return 1;
    }
    std::printf("written %llu\n", static_cast<unsigned long long>(writer.statistics().framesWritten));
    return 0;
}
