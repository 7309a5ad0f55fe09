/*
 * Finds, loads and saves the FFTW wisdom file and plans single sizes through the math library. The
 * plans live in the library, so these functions hold no state of their own; prepare() ties
 * planning and saving together.
 */
#include "FftWisdom.h"

#include "nmath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

QString FftWisdom::defaultPath()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    return cache + QStringLiteral("/kvz7-osc/fftw-wisdom");
}

bool FftWisdom::load(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    return nmath_import_wisdom(QFile::encodeName(path).constData()) == NMATH_OK;
}

bool FftWisdom::save(const QString &path)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return nmath_export_wisdom(QFile::encodeName(path).constData()) == NMATH_OK;
}

int FftWisdom::prepare(int n, int effort, const QString &path)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return NMATH_ERR_ARGUMENT;
    // Read before planning, because afterwards a new plan could not be told from a cached one. A
    // size already planned at the requested effort leaves the file untouched, and a failed save
    // does not change the returned status.
    const int before = nmath_fft_plan_effort(n);
    const int rc = nmath_prepare_fft(n, effort);
    if (rc == NMATH_OK && before < effort && !path.isEmpty())
        save(path);
    return rc;
}
