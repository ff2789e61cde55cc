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

// For a working copy started in `folder` by its launcher: the lock of the folder, taken
// afresh and held through the returned descriptor, when the folder is a run's private folder
// (IsRunFolder) that holds nothing but the lock file and the copy's `program`, as the
// launcher made it. Invalid otherwise (an install folder of that name, say).
TFileDescriptor HoldCopyFolder(const QString& folder, const QString& program);

// Removes a run's own folder: every entry but the lock file, then the lock file, then the
// folder. A run killed at any point of it leaves a folder that the next run recognises: one
// with its lock file, or an empty one.
void RemoveRunFolder(const QString& folder);

// Removes every folder in `base` that a run of this user left: named like a work folder
// ("qm_", one to four upper-case hexadecimal digits, ".tmp"), a private folder of the
// running user and no link, holding the lock file whose lock no live run holds, or nothing
// at all. Anything else there is left alone.
void RemoveStaleWorkFolders(const QString& base);
