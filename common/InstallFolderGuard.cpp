#include "InstallFolderGuard.h"

#include "Drives.h"
#include "FileSystem.h"
#include "SetupBlocks.h"
#include "SetupManifest.h"
#include "Shell.h"
#include "SystemRoot.h"
#include "TrustedPath.h"

#include <QDir>
#include <QFileInfo>

#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Folders of the system's own layout. Below QM_SYSROOT they are protected twice: as
// the real folders and as the sandbox's.
constexpr const char* kSystemFolders[] = {"/bin",
                                          "/boot",
                                          "/dev",
                                          "/etc",
                                          "/etc/opt",
                                          "/home",
                                          "/lib",
                                          "/lib32",
                                          "/lib64",
                                          "/libx32",
                                          "/media",
                                          "/mnt",
                                          "/opt",
                                          "/proc",
                                          "/root",
                                          "/run",
                                          "/sbin",
                                          "/srv",
                                          "/sys",
                                          "/tmp",
                                          "/usr",
                                          "/usr/bin",
                                          "/usr/include",
                                          "/usr/lib",
                                          "/usr/lib32",
                                          "/usr/lib64",
                                          "/usr/libexec",
                                          "/usr/local",
                                          "/usr/local/bin",
                                          "/usr/local/etc",
                                          "/usr/local/lib",
                                          "/usr/local/libexec",
                                          "/usr/local/libexec/qm",
                                          "/usr/local/sbin",
                                          "/usr/local/share",
                                          "/usr/local/share/applications",
                                          "/usr/sbin",
                                          "/usr/share",
                                          "/usr/src",
                                          "/var",
                                          "/var/backups",
                                          "/var/cache",
                                          "/var/lib",
                                          "/var/lib/qm",
                                          "/var/local",
                                          "/var/log",
                                          "/var/mail",
                                          "/var/opt",
                                          "/var/spool",
                                          "/var/tmp"};

// Folders whose whole content is no install's: the kernel's own file systems, where a path
// names what the process that looks at it sees (/proc/self/cwd), and the registry store's
// folder with the undo logs and the product locks.
QStringList ProtectedTrees() {
    const QString store = QFileInfo(RegistryStoreLocation()).absolutePath();
    QStringList trees{QStringLiteral("/proc"), QStringLiteral("/sys"), store};
    if (!SystemRoot().isEmpty())
        trees.append(QDir::cleanPath(store.mid(SystemRoot().size())));
    return trees;
}

QStringList HomeFolders() {
    QStringList homes{qEnvironmentVariable("HOME")};
    setpwent();
    while (const passwd* account = getpwent())
        homes.append(QFile::decodeName(account->pw_dir));
    endpwent();
    return homes;
}

QStringList ProtectedLocations() {
    QStringList locations{
        QStringLiteral("/"),   SystemRoot(),    ProgramFilesLocation(), CommonProgramsLocation(),
        SystemToolsLocation(), DesktopFolder(), GetTempPathW()};
    for (const char* folder : kSystemFolders) {
        locations.append(QLatin1String(folder));
        if (!SystemRoot().isEmpty())
            locations.append(SystemPath(QLatin1String(folder)));
    }
    locations.append(HomeFolders());
    return locations;
}

// The folder is the location or one of the folders above it.
bool Holds(const QString& folder, const QString& location) {
    const QString clean = QDir::cleanPath(location);
    if (location.isEmpty() || !clean.startsWith(u'/'))
        return false;
    return clean == folder || folder == QStringLiteral("/") || clean.startsWith(folder + u'/');
}

// The folder is the tree's top or lies below it.
bool IsInside(const QString& folder, const QString& tree) {
    return folder == tree || folder.startsWith(tree + u'/');
}

bool IsFileSystemRoot(const QString& folder) {
    return IncludeTrailingPathDelimiter(folder) == ExtractFileDrive(folder);
}

// Absolute, without "." or ".." parts or doubled delimiters.
bool IsPlainPath(const QString& folder) {
    return folder.startsWith(u'/') &&
           QDir::cleanPath(folder) == ExcludeTrailingPathDelimiter(folder);
}

// The entry of the open folder, a link as a link; nothing when there is none.
std::optional<struct stat> StatusAt(int folder, const QString& name) {
    struct stat status;
    if (fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status;
}

// The "Setup.dat" of the open folder, which obeys the trust rule, when it is a regular file,
// no link, that no other user owns or can write: no other user can then put anything else in
// its place.
std::optional<TSetupManifest> ManifestAt(int folder) {
    const QString name = QLatin1String(kInstalledManifestName);
    const std::optional<struct stat> status = StatusAt(folder, name);
    if (!status || !IsTrustedFileStatus(*status))
        return std::nullopt;
    return ReadSetupManifest(PathThrough(folder, name), TManifestReader::Uninstaller);
}

// The folders of the path that exist obey the trust rule, and the folder would not lie
// directly in a sticky folder that others can write, where another user could make it
// first, or again after a restart.
bool IsTrustedPlace(const QString& folder) {
    QString existing = QDir::cleanPath(folder);
    while (existing != QStringLiteral("/") && !QFileInfo::exists(existing))
        existing = QFileInfo(existing).absolutePath();
    if (!IsTrustedFolder(existing))
        return false;
    struct stat parent;
    const QByteArray parentPath =
        QFile::encodeName(QFileInfo(QDir::cleanPath(folder)).absolutePath());
    return stat(parentPath.constData(), &parent) != 0 ||
           (parent.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH);
}

// A folder of the kernel's own file systems, whose entries name what the looking process
// sees.
bool IsKernelFolder(const QByteArray& path) {
    struct statfs status;
    return ::statfs(path.constData(), &status) == 0 &&
           (status.f_type == PROC_SUPER_MAGIC || status.f_type == SYSFS_MAGIC);
}

// The path, with its links followed as the kernel follows them, passes through a folder of
// the kernel's own file systems (as /dev/fd/3 does through /proc/self/fd).
bool PassesThroughKernelFolder(const QByteArray& path, int linksLeft = 40) {
    QByteArray walked = "/";
    const QByteArrayList parts = path.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].isEmpty() || parts[i] == ".")
            continue;
        if (IsKernelFolder(walked))
            return true;
        const QByteArray next = walked + (walked.endsWith('/') ? "" : "/") + parts[i];
        char target[PATH_MAX];
        const ssize_t size = ::readlink(next.constData(), target, sizeof target);
        if (size > 0 && size < ssize_t(sizeof target)) {
            const QByteArray link(target, size);
            const QByteArray rest = parts.mid(i + 1).join('/');
            return linksLeft > 0 &&
                   PassesThroughKernelFolder((link.startsWith('/') ? link : walked + '/' + link) +
                                                 '/' + rest,
                                             linksLeft - 1);
        }
        struct stat status;
        if (::lstat(next.constData(), &status) != 0)
            return false;
        walked = next;
    }
    return IsKernelFolder(walked);
}

// Room below the folder for a name of the longest length, so that every path the install
// writes or names there, the links' targets and the helpers' command lines included, is
// one the system can take.
bool FitsThePathLimit(const QString& folder) {
    const QByteArray path = QFile::encodeName(IncludeTrailingPathDelimiter(folder));
    if (path.size() + NAME_MAX >= PATH_MAX)
        return false;
    for (const QByteArray& name : path.split('/')) {
        if (name.size() > NAME_MAX)
            return false;
    }
    return true;
}

} // namespace

bool IsProtectedFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    if (!clean.startsWith(u'/') || IsFileSystemRoot(clean))
        return true;
    for (const QString& location : ProtectedLocations()) {
        if (Holds(clean, location))
            return true;
    }
    for (const QString& tree : ProtectedTrees()) {
        if (IsInside(clean, tree))
            return true;
    }
    return false;
}

std::optional<TSetupManifest> ReadTrustedManifest(const QString& folder) {
    const TResult<TFileDescriptor> held = OpenTrustedFolder(folder);
    return held ? ManifestAt(held.Value().Get()) : std::nullopt;
}

bool IsProductFolder(const QString& folder, const QString& appId, const QStringList& runs) {
    if (appId.isEmpty() || !IsPlainPath(folder) || IsProtectedFolder(folder))
        return false;
    const TResult<TFileDescriptor> held = OpenTrustedFolder(folder);
    if (!held)
        return false;
    for (const QString& name : runs) {
        const std::optional<struct stat> status = StatusAt(held.Value().Get(), name);
        if (status && !IsTrustedFileStatus(*status))
            return false;
    }
    const std::optional<TSetupManifest> manifest = ManifestAt(held.Value().Get());
    return manifest && manifest->AppID.compare(appId, Qt::CaseInsensitive) == 0;
}

bool IsPlainName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && name != QStringLiteral(".") &&
           name != QStringLiteral("..");
}

TError CheckInstallFolder(const QString& folder) {
    if (folder.contains(u'"'))
        return TError(QStringLiteral("安装目录的路径中不能含有双引号（\"），请选择其他安装目录。"),
                      folder);
    if (!folder.startsWith(u'/'))
        return TError(QStringLiteral("安装目录必须是以“/”开头的完整路径，请重新设置安装目录。"),
                      folder);
    if (!FitsThePathLimit(folder))
        return TError(QStringLiteral("安装目录的路径太长，安装后将无法使用和卸载。请选择路径较短的"
                                     "文件夹作为安装目录。"),
                      folder);
    if (IsProtectedFolder(folder))
        return TError(QStringLiteral("不能安装到这个文件夹：它属于系统、用户或其他软件，安装后将无"
                                     "法卸载。请选择一个新的文件夹作为安装目录。"),
                      folder);
    if (PassesThroughKernelFolder(QFile::encodeName(QDir::cleanPath(folder))))
        return TError(QStringLiteral("不能安装到这个文件夹：它的路径经过系统内核提供的文件夹（如 "
                                     "/proc），所指的位置随程序而变，安装后将无法卸载。请选择其他"
                                     "文件夹作为安装目录。"),
                      folder);
    if (!IsTrustedPlace(folder))
        return TError(
            QStringLiteral("不能安装到这个文件夹：其他用户可以修改它或它的上级文件夹。请选择"
                           "只有管理员能修改的文件夹作为安装目录。"),
            folder);
    return {};
}
