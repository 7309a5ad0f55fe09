/*
 * Reads settings as text, converts them strictly and falls back to the caller's default, and sets
 * a damaged settings file aside. The check of the file belongs before the first reads, since its
 * result tells whether the stored values could be parsed at all; corruptStoreMessage() turns that
 * result into text for the user.
 */
#include "SettingsValues.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryFile>
#include <QVariant>

#include <algorithm>
#include <cmath>

int SettingsValues::intIn(const QSettings &s, const QString &key, int def, int min, int max)
{
    const QVariant v = s.value(key);
    if (!v.isValid())
        return def;
    bool ok = false;
    // Through qlonglong, so that a huge stored number is refused rather than wrapped.
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    // The comparison is made in 64 bits: a stored 4294967297 is above any int max and gives def,
    // where a cast first could have made it 1. The default itself is not checked against the
    // range.
    if (!ok || n < min || n > max)
        return def;
    return static_cast<int>(n);
}

double SettingsValues::doubleIn(const QSettings &s, const QString &key, double def, double min,
                                double max)
{
    const QVariant v = s.value(key);
    if (!v.isValid())
        return def;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d) || d < min || d > max)
        return def;
    return d;
}

bool SettingsValues::boolOr(const QSettings &s, const QString &key, bool def)
{
    const QVariant v = s.value(key);
    if (!v.isValid())
        return def;
    // INI files give back strings, while a value set in this process or a native store can still
    // be a real bool.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString t = v.toString().trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return def;
}

// A missing file, or one that cannot be opened or copied, is reported as not corrupt; only a
// format error moves it.
SettingsValues::Check SettingsValues::quarantineCorruptStore()
{
    Check check;
    check.storePath = QSettings().fileName();
    QFile store(check.storePath);
    if (!store.exists())
        return check;
    // The store keeps parsed files in a process-wide cache, which would hide a damaged file
    // opened before; a private copy under a name of its own is always parsed afresh.
    {
        QTemporaryFile copy;
        if (!store.open(QIODevice::ReadOnly) || !copy.open())
            return check;
        copy.write(store.readAll());
        // Closing writes out the buffered bytes before QSettings reads the copy by name; the
        // temporary file is removed at the end of the block.
        copy.close();
        store.close();
        QSettings parsed(copy.fileName(), QSettings::IniFormat);
        if (parsed.status() != QSettings::FormatError)
            return check;
    }
    check.corrupt = true;
    QString target = check.storePath + QLatin1String(".corrupt");
    // Earlier damaged files are kept: with ".corrupt" and ".corrupt.1" present the name becomes
    // ".corrupt.2". When names up to ".corrupt.999" are taken, the file stays in place and keptAs
    // stays empty.
    for (int i = 1; QFile::exists(target) && i < 1000; ++i)
        target = check.storePath + QLatin1String(".corrupt.") + QString::number(i);
    if (!QFile::exists(target) && QFile::rename(check.storePath, target))
        check.keptAs = target;
    return check;
}

QString SettingsValues::corruptStoreMessage(const Check &check)
{
    // Both paths go into one arg() call, so a "%2" inside the first path is not replaced by the
    // second.
    if (!check.keptAs.isEmpty())
        return QCoreApplication::translate("OscMainWindow",
                                           "Файл настроек %1 повреждён: настройки сброшены, "
                                           "повреждённый файл сохранён как %2")
            .arg(check.storePath, check.keptAs);
    return QCoreApplication::translate("OscMainWindow",
                                       "Файл настроек %1 повреждён и не может быть сохранён "
                                       "отдельно: настройки из него не прочитаны")
        .arg(check.storePath);
}

// A negative count becomes 0, so a loop over the modules does not run.
int SettingsValues::moduleCount(int storedCount)
{
    return std::clamp(storedCount, 0, MaxModules);
}
