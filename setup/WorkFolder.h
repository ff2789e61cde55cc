#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// What the choice of the work folder's base needs to know of the machine.
struct TDriveProbe {
    std::function<QString()> TempPath;
    std::function<qint64(const QString& path)> FreeMegabytes;
    std::function<QStringList()> Drives;
};

// The machine's own temporary folder, drives and free space.
TDriveProbe SystemDriveProbe();

// The base folder for the work folder: the temporary folder, or, when it has less than
// 300 MiB free, the first drive with more than 300 MiB free.
QString ChooseWorkFolderBase(const TDriveProbe& probe);

// A fresh private folder (mode 0700) of this run alone in the base folder, named "qm_",
// one to four hexadecimal digits and ".tmp", made exclusively in one step; with a
// trailing "/", or empty when none can be made. Never the base itself.
QString MakePrivateFolder(const QString& base);

// A fresh private folder of this run alone, below the chosen base, with a trailing "/";
// empty when none can be made.
QString MakeWorkFolder(const TDriveProbe& probe = SystemDriveProbe());
