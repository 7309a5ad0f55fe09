#pragma once

#include <QString>

// FFTW wisdom of the math library kept in the user's cache folder, so that a frame size once
// planned with a thorough planner is fast from the first frame of later runs.
//
// Planning calls block for milliseconds up to minutes: they refuse to run on the GUI thread (the
// application's main thread) and belong in the analysis thread.
class FftWisdom
{
public:
    // <generic cache folder>/kvz7-osc/fftw-wisdom: $XDG_CACHE_HOME/kvz7-osc/fftw-wisdom, by default
    // ~/.cache/kvz7-osc/fftw-wisdom. Empty if the system names no cache folder.
    static QString defaultPath();

    // Imports the wisdom file at path into the library. False if it is missing or not wisdom (the
    // wisdom in memory then stays as it was).
    static bool load(const QString &path);

    // Writes the library's wisdom to path, creating its folder. False if it cannot be written.
    static bool save(const QString &path);

    // Plans frame size n with effort (NMATH_PLAN_*), keeps the plan in the library and, when a
    // new plan was made, saves the wisdom to path (empty: not saved). Returns the nmath status;
    // NMATH_ERR_ARGUMENT without planning when called on the GUI thread.
    static int prepare(int n, int effort, const QString &path);
};
