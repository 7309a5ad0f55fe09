#pragma once
// A settings store of its own for a GUI test: the application identity as the program sets it,
// the INI format, and the user's files inside a temporary directory removed with this object.

#include "OscMainWindow.h"

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

class TestSettingsStore
{
public:
    // Makes QSettings() use this store; false (and nothing set) when the directory is missing.
    [[nodiscard]] bool use() const
    {
        if (!dir.isValid())
            return false;
        OscMainWindow::setApplicationIdentity();
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        return true;
    }

    // A file name inside the store's directory.
    QString filePath(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
};
