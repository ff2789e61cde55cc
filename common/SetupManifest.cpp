/*
 * Turns the [Setup] section of a manifest into a filled TSetupManifest. ReadSetupManifest fetches
 * each value with its default, then hands the names that become files or folders to CheckNames. A
 * bad name does not stop the reading: its checked field stays empty and Fault keeps the first
 * failure, so a caller has to look at Fault before it uses those names.
 */
#include "SetupManifest.h"

#include "InstallFolderGuard.h"
#include "InstallRecord.h"
#include "ProductSettings.h"
#include "ProfileFile.h"

namespace {

constexpr int kDefaultFileCount = 7;

const QString kProductName = QStringLiteral("Veilkeep");

// Names and counts a manifest gives that no one may rely on.
TError Broken(const QString& what, const QString& key, const QString& value) {
    return TError(
        QStringLiteral("安装程序的配置有误：%1。请联系软件发行商获取新的安装程序。").arg(what),
        QStringLiteral("Setup.ini: %1=%2").arg(key, value));
}

// A folder path below another: one or more names separated by "/".
bool IsRelativeFolderPath(const QString& path) {
    if (path.isEmpty())
        return false;
    // The split keeps empty parts, so "/a", "a//b" and "a/" each give IsPlainName an empty name to
    // judge as well.
    for (const QString& part : path.split(u'/')) {
        if (!IsPlainName(part))
            return false;
    }
    return true;
}

// Keeps the names that obey their rules; the first that breaks one is the fault.
void CheckNames(TSetupManifest& manifest, const QString& groupName, const QString& dirName) {
    // DisplayName itself is kept even when it breaks the rule, as titles use it too;
    // DesktopLinkName then stays empty. This check comes first, so it can set Fault without
    // looking for an earlier one.
    if (IsPlainName(manifest.DisplayName))
        manifest.DesktopLinkName = manifest.DisplayName + QStringLiteral(".desktop");
    else
        manifest.Fault = Broken(QStringLiteral("产品名称不能用作文件名"),
                                QStringLiteral("DisplayName"), manifest.DisplayName);
    // An empty group name is valid and means no group. A bad one is still dropped when Fault is
    // already set, but the earlier cause stays.
    if (groupName.isEmpty() || IsPlainName(groupName))
        manifest.GroupName = groupName;
    else if (!manifest.Fault)
        manifest.Fault = Broken(QStringLiteral("程序菜单中的文件夹名称无效"),
                                QStringLiteral("DefaultGroupName"), groupName);
    if (IsRelativeFolderPath(dirName))
        manifest.DefaultDirName = dirName;
    else if (!manifest.Fault)
        manifest.Fault = Broken(QStringLiteral("默认安装目录不是程序文件夹下的一个文件夹"),
                                QStringLiteral("DefaultDirName"), dirName);
}

} // namespace

TSetupManifest ReadSetupManifest(const QString& path, TManifestReader reader) {
    const TIniFile file(path);
    const auto read = [&file](const char* key, const QString& defaultValue) {
        return file.ReadString(QStringLiteral("Setup"), QLatin1String(key), defaultValue);
    };
    TSetupManifest manifest;
    manifest.DisplayName = read("DisplayName", kProductName);
    manifest.DisplayIcon = read("DisplayIcon", QStringLiteral("velmora.exe"));
    manifest.DisplayVersion = read("DisplayVersion", QString());
    manifest.Publisher = read("Publisher", QString::fromUtf8(kPublisherUrl));
    // For the uninstaller a manifest without an AppID gives an empty string, so it never takes the
    // built-in one for the product's.
    manifest.AppID =
        read("AppID", reader == TManifestReader::SetupProgram ? QString::fromUtf16(DefaultAppID)
                                                              : QString());
    manifest.UninstallDisplayIcon = read("UninstallDisplayIcon", QStringLiteral("Uninstaller.exe"));
    manifest.Size = read("Size", QStringLiteral("6"));
    // A count of 0 or less promises nothing and counts as missing.
    const int fileCount =
        file.ReadInteger(QStringLiteral("Setup"), QStringLiteral("FileCount"), kDefaultFileCount);
    // FileCount=0 and FileCount=-3 both give 7 here, which keeps the count at 1 or more.
    manifest.FileCount = fileCount > 0 ? fileCount : kDefaultFileCount;
    // Has to follow the reading of DisplayName, which CheckNames takes from the manifest.
    CheckNames(manifest, read("DefaultGroupName", QString()), read("DefaultDirName", kProductName));
    return manifest;
}
