#pragma once

#include "FileSystem.h"

#include <QString>
#include <QStringList>

#include <functional>

// What the choice of the work folder's base needs to know of the machine.
struct TDriveProbe {
    std::function<QString()> TempPath;
    std::function<qint64(const QString& path)> FreeMegabytes;
    std::function<QStringList()> Drives;
    // Whether root may put its work folder there (IsTrustedFolder).
    std::function<bool(const QString& folder)> IsTrusted;
};

// The machine's own temporary folder, drives and free space. Under QM_SYSROOT only the
// drives inside the sandbox count.
TDriveProbe SystemDriveProbe();

// The base folder for the work folder: the temporary folder, or, when it has less than
// 300 MiB free, the first trusted drive with more than 300 MiB free.
QString ChooseWorkFolderBase(const TDriveProbe& probe);

// A fresh private folder (mode 0700) of this run alone in the trusted base folder, named
// "qm_", one to four hexadecimal digits and ".tmp", made exclusively in one step; with a
// trailing "/", or empty when none can be made. Never the base itself.
QString MakePrivateFolder(const QString& base);

// A fresh private folder of this run alone, below the chosen base, held open; the cause
// when none can be made.
TResult<TOpenFolder> MakeWorkFolder(const TDriveProbe& probe = SystemDriveProbe());

// Where the uninstaller's launcher may put its working copy, in this order: the temporary
// folder, then places of root's that let programs run when the temporary folder does not
// (mounted noexec, full).
QStringList WorkingCopyBases();

// Every place a run of either program may make its private folder in: the working copy's
// places and the trusted drives the work folder may move to.
QStringList RunFolderBases(const TDriveProbe& probe = SystemDriveProbe());

// Removes what killed runs of either program left in every one of those places
// (RemoveStaleWorkFolders).
void RemoveStaleRunFolders();
