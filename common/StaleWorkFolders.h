#pragma once

#include "FileDescriptor.h"

#include <QString>

// A setup run that is killed (or loses power) cannot remove its work folder, nor an
// uninstaller's working copy its private folder. Each run therefore holds a lock in its
// folder for as long as it lives, and a later run of either program removes such a folder
// only when it can tell that it is one of theirs and that no run holds it any longer.

// Places the lock file in the open work folder and holds it (flock) through the returned
// descriptor, which the run keeps open until it ends. Invalid when it cannot.
TFileDescriptor LockWorkFolder(int workFolder);

// True for a run's private folder: named like a work folder ("qm_", one to four upper-case
// hexadecimal digits, ".tmp"), a folder of the running user that only it may use, no link.
bool IsRunFolder(const QString& folder);

// Removes every folder in `base` that a setup run of this user left: named like a work
// folder ("qm_", one to four upper-case hexadecimal digits, ".tmp"), a private folder of
// the running user and no link, holding the lock file, whose lock no live run holds.
// Anything else there is left alone.
void RemoveStaleWorkFolders(const QString& base);
