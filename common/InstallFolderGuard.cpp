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

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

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

} // namespace

bool IsProtectedFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    if (!clean.startsWith(u'/') || IsFileSystemRoot(clean))
        return true;
    for (const QString& location : ProtectedLocations()) {
        if (Holds(clean, location))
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
    if (IsProtectedFolder(folder))
        return TError(QStringLiteral("不能安装到这个文件夹：它属于系统、用户或其他软件，安装后将无"
                                     "法卸载。请选择一个新的文件夹作为安装目录。"),
                      folder);
    if (!IsTrustedPlace(folder))
        return TError(
            QStringLiteral("不能安装到这个文件夹：其他用户可以修改它或它的上级文件夹。请选择"
                           "只有管理员能修改的文件夹作为安装目录。"),
            folder);
    return {};
}
