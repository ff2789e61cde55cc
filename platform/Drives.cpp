/*
 * Finds the drives an installation can go to, the mount a path belongs to and the space free
 * there. The kernel's mount table is parsed into entries, which LogicalDrives filters down to
 * local writable mounts and ExtractFileDrive searches for the one that encloses a path. Free space
 * is asked of the file system directly and does not depend on that table. Paths need not exist
 * yet: both lookups first climb to the nearest ancestor that does.
 */
#include "Drives.h"

#include "FileSystem.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <optional>
#include <sys/statvfs.h>

namespace {

// Kernel and memory file systems: no place for an installation's files.
constexpr const char* kPseudoFileSystemTypes[] = {
    "proc",     "sysfs",      "devtmpfs", "devpts",     "tmpfs",     "ramfs",   "overlay",
    "squashfs", "cgroup",     "cgroup2",  "securityfs", "debugfs",   "tracefs", "configfs",
    "fusectl",  "pstore",     "bpf",      "mqueue",     "hugetlbfs", "autofs",  "binfmt_misc",
    "efivarfs", "rpc_pipefs", "nsfs",     "selinuxfs",  "nfsd"};

constexpr const char* kNetworkFileSystemTypes[] = {"nfs",       "nfs4",       "cifs", "smb3",
                                                   "smbfs",     "ceph",       "9p",   "afs",
                                                   "glusterfs", "fuse.sshfs", "davfs"};

template <std::size_t N> bool IsOneOf(const QString& type, const char* const (&types)[N]) {
    for (const char* candidate : types)
        if (type == QLatin1String(candidate))
            return true;
    return false;
}

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// mountinfo writes a space in a path as \040, which keeps the fields separable by spaces. Here the
// digits give 0 * 64 + 4 * 8 + 0 = 32, the space; a backslash without three octal digits after it
// is copied as it is.
QByteArray DecodeOctalEscapes(const QByteArray& field) {
    QByteArray decoded;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
            IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
            decoded += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                            (field[i + 3] - '0'));
            i += 3;
        } else {
            decoded += field[i];
        }
    }
    return decoded;
}

// Compares whole options, so ro is not found in errors=remount-ro.
bool HasOption(const QByteArray& options, const char* option) {
    return options.split(',').contains(QByteArray(option));
}

// id parent major:minor root mount-point mount-options [optional fields...] - type source
// super-options
std::optional<TMountEntry> ParseMountInfoLine(const QByteArray& line) {
    const QList<QByteArray> fields = line.split(' ');
    // The optional fields vary in number, so the lone dash is searched for from index 6, after the
    // six fixed fields. With one optional field it is at index 7, and type, source and
    // super-options follow at 8, 9 and 10.
    const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
    if (separator < 0 || separator + 3 >= fields.size())
        return std::nullopt;
    const QByteArray mountPoint = DecodeOctalEscapes(fields[4]);
    if (!mountPoint.startsWith('/'))
        return std::nullopt;
    const bool readOnly = HasOption(fields[5], "ro") || HasOption(fields[separator + 3], "ro");
    return TMountEntry{QFile::decodeName(mountPoint), QString::fromUtf8(fields[separator + 1]),
                       readOnly};
}

// The added slash keeps /homework from counting as below /home. The root needs its own case, since
// adding a slash to it would give two.
bool IsAtOrBelow(const QString& path, const QString& folder) {
    if (folder == QStringLiteral("/"))
        return path.startsWith(u'/');
    return path == folder || path.startsWith(folder + u'/');
}

bool IsSystemArea(const QString& mountPoint) {
    for (const char* area : {"/proc", "/sys", "/dev", "/run"})
        if (IsAtOrBelow(mountPoint, QString::fromLatin1(area)))
            return true;
    return false;
}

// A later mount on the same point covers the earlier one, so only the last entry for a point can
// be a drive.
bool IsHiddenByLaterMount(const QList<TMountEntry>& mounts, qsizetype index) {
    for (qsizetype later = index + 1; later < mounts.size(); ++later)
        if (mounts[later].MountPoint == mounts[index].MountPoint)
            return true;
    return false;
}

// The place counts as well as the type: a disk with an ordinary file system mounted below /run is
// no drive here.
bool IsLocalWritableDrive(const TMountEntry& mount) {
    return !mount.ReadOnly && !IsOneOf(mount.FileSystemType, kPseudoFileSystemTypes) &&
           !IsOneOf(mount.FileSystemType, kNetworkFileSystemTypes) &&
           !IsSystemArea(mount.MountPoint);
}

QList<TMountEntry> ReadMountTable() {
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    return ParseMountInfo(table.readAll());
}

// The path with symbolic links resolved, or that of its nearest existing ancestor.
QString NearestExistingFolder(const QString& path) {
    QString candidate = QDir::cleanPath(path);
    for (;;) {
        char* resolved = ::realpath(QFile::encodeName(candidate).constData(), nullptr);
        if (resolved != nullptr) {
            const QString result = QFile::decodeName(resolved);
            std::free(resolved);
            return result;
        }
        // When only /opt exists, /opt/new/app is tried, then /opt/new, then /opt. The root ends
        // the climb.
        if (candidate == QStringLiteral("/"))
            return {};
        const qsizetype slash = candidate.lastIndexOf(u'/');
        candidate = slash > 0 ? candidate.left(slash) : QStringLiteral("/");
    }
}

// Several mounts can enclose a path, and the longest is the nearest: for /home/a with mounts / and
// /home the result is /home.
QString EnclosingMountPoint(const QString& path, const QList<TMountEntry>& mounts) {
    QString best;
    for (const TMountEntry& mount : mounts)
        if (IsAtOrBelow(path, mount.MountPoint) && mount.MountPoint.size() >= best.size())
            best = mount.MountPoint;
    return best;
}

} // namespace

QList<TMountEntry> ParseMountInfo(const QByteArray& text) {
    QList<TMountEntry> mounts;
    for (const QByteArray& line : text.split('\n'))
        if (const std::optional<TMountEntry> mount = ParseMountInfoLine(line))
            mounts.append(*mount);
    return mounts;
}

QString ExtractFileDrive(const QString& path) {
    if (!path.startsWith(u'/'))
        return {};
    const QString folder = NearestExistingFolder(path);
    const QString mountPoint =
        folder.isEmpty() ? QString() : EnclosingMountPoint(folder, ReadMountTable());
    return mountPoint.isEmpty() ? mountPoint : IncludeTrailingPathDelimiter(mountPoint);
}

qint64 DiskFreeBytes(const QString& path) {
    // Asked of the file system itself: a mount table may lack the mount (a chroot, some
    // containers) without the space being any less.
    const QString folder = path.startsWith(u'/') ? NearestExistingFolder(path) : QString();
    struct statvfs info;
    if (folder.isEmpty() || ::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return 0;
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 256000 blocks of
    // 4096 bytes are 1048576000 bytes, which FreeMegabytes turns into 1000. A failure above gives
    // 0, the same answer as a full disk.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

qint64 FreeMegabytes(const QString& path) {
    return DiskFreeBytes(path) / 1024 / 1024;
}

QStringList LogicalDrives(const QList<TMountEntry>& mounts) {
    QStringList drives;
    for (qsizetype i = 0; i < mounts.size(); ++i)
        if (IsLocalWritableDrive(mounts[i]) && !IsHiddenByLaterMount(mounts, i))
            drives.append(IncludeTrailingPathDelimiter(mounts[i].MountPoint));
    return drives;
}

QStringList LogicalDrives() {
    return LogicalDrives(ReadMountTable());
}
