#pragma once

#include "kvzapi.h"

#include <QSettings>
#include <QString>

// Reading values back from the settings store, which is outside input: the file may have been
// edited by hand, written by another version or damaged. Every reader gives the default when the key
// is missing, its text does not convert to the expected type, or the value lies outside the range
// that the control accepts, so that a stored value can never produce an invalid configuration.
class SettingsValues
{
public:
    // Integer in [min, max]; anything else gives def.
    static int intIn(const QSettings &s, const QString &key, int def, int min, int max);
    // Finite double in [min, max]; anything else gives def.
    static double doubleIn(const QSettings &s, const QString &key, double def, double min,
                           double max);
    // "true"/"false" (any case) or 1/0; anything else gives def.
    static bool boolOr(const QSettings &s, const QString &key, bool def);

    // The most modules that can exist: every slot of every crate the server can list.
    static constexpr int MaxModules = KVZ_MAX_CRATES * KVZ_SLOTS;
    // An entry count of a stored array of modules (last_devs) as read by beginReadArray(),
    // limited to 0..MaxModules: a count in the file beyond what can exist is not walked through.
    static int moduleCount(int storedCount);

    // Outcome of checking the store before it is read.
    struct Check
    {
        bool corrupt = false;  // the store does not parse: the program starts with the defaults
        QString storePath;     // the store's file
        QString keptAs;        // where the damaged file was moved (empty: it could not be moved)
    };
    // Opens the default store; when it does not parse, moves the file aside (name + ".corrupt",
    // then ".corrupt.1", ...) so that nothing of it is read and the next write starts a fresh file,
    // while the user keeps the damaged one for inspection.
    static Check quarantineCorruptStore();
    // The log text for a damaged store (through tr() of the main window's context).
    static QString corruptStoreMessage(const Check &check);
};
