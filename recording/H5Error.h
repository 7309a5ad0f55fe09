#pragma once

#include <QString>

// HDF5 reports errors on a per-thread error stack and, by default, prints them to standard error.
// We turn the printing off and turn the stack into our own text instead.
namespace H5Error {

// Turns off HDF5's automatic error printing for the calling thread (the setting is per thread in a
// thread-safe library build). Call before the first HDF5 call of every thread; cheap to repeat.
// The first call also keeps HDF5 from shutting itself down at process exit: after a failed file
// close (disk full) that shutdown closes the file a second time and crashes; the process ends
// anyway, so nothing is lost by leaving it to the system.
void silence();

// Saves the text of the calling thread's error stack now. Every HDF5 call clears the stack on entry,
// so a failure must be captured before any other call (a closing H5Id included) runs.
void capture();

// The captured text, or else that of the current error stack (innermost cause first, then the
// failed call); empty when there is none. Clears both.
QString takeText();

} // namespace H5Error
