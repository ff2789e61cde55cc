#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Drives: the mounted file systems. A drive is named by its mount point, with a
// trailing "/".

struct TMountEntry {
    QString MountPoint;
    QString FileSystemType;
    bool ReadOnly = false;
};

// The entries of a mount table in the form of /proc/self/mountinfo, in table order;
// octal escapes such as "\040" in mount points are decoded. Malformed lines are left out.
QList<TMountEntry> ParseMountInfo(const QByteArray& text);

// The mount point of the file system that holds the path (for a path that does not exist
// yet, of its nearest existing ancestor), with a trailing "/"; empty for a relative path
// or when the mount table cannot be read.
QString ExtractFileDrive(const QString& path);

// Free bytes for unprivileged use on the file system that holds the path (for a path that
// does not exist yet, its nearest existing ancestor); 0 for a relative path or when they
// cannot be read. The mount table plays no part.
qint64 DiskFreeBytes(const QString& path);

// DiskFreeBytes / 1024 / 1024, truncated.
qint64 FreeMegabytes(const QString& path);

// The mounted, writable, local file systems of a mount table, in table order: their mount
// points with a trailing "/". Pseudo file systems (proc, sysfs, devtmpfs, tmpfs, overlay
// and the like), network file systems and whatever is mounted below /proc, /sys, /dev or
// /run (where removable media of a user appear) are left out, and so is a mount hidden by a later
// one on the same mount point.
QStringList LogicalDrives(const QList<TMountEntry>& mounts);

// LogicalDrives of the running system's mount table, folders only.
QStringList LogicalDrives();
