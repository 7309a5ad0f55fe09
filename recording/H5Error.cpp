/*
 * Condenses the HDF5 error stack into one line of text. capture() stores it per thread, and
 * takeText() prefers that stored text to the live stack, which later calls may have changed.
 */
#include "H5Error.h"

#include <hdf5.h>

#include <QStringList>

namespace H5Error {

namespace {
thread_local QString captured;
} // namespace

void silence()
{
    // A static initialiser runs once per process, however many threads call this.
    static const bool noExitShutdown = (H5dont_atexit(), true);
    Q_UNUSED(noExitShutdown);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

namespace {
herr_t collect(unsigned, const H5E_error2_t *err, void *data)
{
    auto *lines = static_cast<QStringList *>(data);
    if (err && err->desc && *err->desc)
        lines->append(QString::fromUtf8(err->desc));
    // Zero lets the walk go on to the next entry.
    return 0;
}
} // namespace

namespace {
QString stackText()
{
    QStringList lines;
    // Upward: the innermost cause (e.g. "file write failed ... errno = 27") comes first.
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, collect, &lines);
    H5Eclear2(H5E_DEFAULT);
    if (lines.isEmpty())
        return {};
    if (lines.size() == 1)
        return lines.front();
    // Only the two ends are kept: the innermost cause, then the outermost call in brackets.
    return lines.front() + QStringLiteral(" (") + lines.back() + QStringLiteral(")");
}
} // namespace

void capture()
{
    captured = stackText();
}

QString takeText()
{
    QString text = captured.isEmpty() ? stackText() : captured;
    captured.clear();
    H5Eclear2(H5E_DEFAULT);
    return text;
}

} // namespace H5Error
