/*
 * Writes, reads and deletes the product's entry under the machine-wide Uninstall key of the
 * registry. Writing takes the product's details from the setup manifest, turns them into a list of
 * values and replaces the whole key with them; reading and deleting need only the application id.
 * All three refuse an id that does not name exactly one key, and they build the key path in the
 * same way, so a record is found again only under the id it was written with.
 */
#include "InstallRecord.h"

#include "ProductSettings.h"
#include "ProfileFile.h"
#include "Registry.h"

namespace {

const QString Section = QStringLiteral("Setup");

struct RecordSource {
    QString displayName;
    QString displayVersion;
    QString displayIcon;
    QString publisher;
    QString uninstallDisplayIcon;
    QString appId;
};

// A key absent from the manifest falls back to the default given here; only the version has an
// empty one.
RecordSource ReadRecordSource(const QString& manifestPath) {
    const TIniFile manifest(manifestPath);
    RecordSource source;
    source.displayName =
        manifest.ReadString(Section, QStringLiteral("DisplayName"), QStringLiteral("Veilkeep"));
    source.displayVersion =
        manifest.ReadString(Section, QStringLiteral("DisplayVersion"), QString());
    source.displayIcon =
        manifest.ReadString(Section, QStringLiteral("DisplayIcon"), QStringLiteral("velmora.exe"));
    source.publisher =
        manifest.ReadString(Section, QStringLiteral("Publisher"), QString::fromUtf8(kPublisherUrl));
    source.uninstallDisplayIcon = manifest.ReadString(
        Section, QStringLiteral("UninstallDisplayIcon"), QStringLiteral("Uninstaller.exe"));
    source.appId =
        manifest.ReadString(Section, QStringLiteral("AppID"), QString::fromUtf16(DefaultAppID));
    return source;
}

// An empty id would make the path end at the Uninstall key itself, the parent of every product's
// record, and DeleteInstallRecord would then aim at all of them. A backslash would lead to a key
// further down.
bool NamesOneKey(const QString& appId) {
    return !appId.isEmpty() && !appId.contains(u'\\');
}

QString WithTrailingSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The folder must already end in "/", since file names are appended directly: "/opt/app/" and
// "Uninstaller.exe" give "/opt/app/Uninstaller.exe". The uninstall command is quoted so that a
// folder with spaces stays one argument. The date is stored as digits only, 5 March 2024 as
// 20240305.
QList<RegistryValue> RecordValues(const RecordSource& source, const QString& folder,
                                  const QDate& today) {
    return {
        RegistryValue::String(QStringLiteral("DisplayIcon"), folder + source.displayIcon),
        RegistryValue::String(QStringLiteral("DisplayName"), source.displayName),
        RegistryValue::String(QStringLiteral("DisplayVersion"), source.displayVersion),
        RegistryValue::String(QStringLiteral("Publisher"), source.publisher),
        RegistryValue::String(QStringLiteral("UninstallString"),
                              u'"' + folder + source.uninstallDisplayIcon + u'"'),
        RegistryValue::String(QStringLiteral("InstallLocation"), folder),
        RegistryValue::String(QStringLiteral("InstallDate"),
                              today.toString(QStringLiteral("yyyyMMdd"))),
        RegistryValue::Dword(QStringLiteral("VersionMajor"), 8),
        RegistryValue::Dword(QStringLiteral("VersionMinor"), 3),
        RegistryValue::Dword(QStringLiteral("NoModify"), 1),
        RegistryValue::Dword(QStringLiteral("NoRepair"), 1),
    };
}

} // namespace

QString InstallRecordKeyPath(const QString& appId) {
    return QStringLiteral("SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + appId;
}

// On a refused id it returns false and leaves storeError untouched; the store's own message is
// passed on only when the replacement itself fails.
bool WriteInstallRecord(const QString& manifestPath, const QString& installFolder,
                        const QDate& today, QString* storeError) {
    const RecordSource source = ReadRecordSource(manifestPath);
    if (!NamesOneKey(source.appId))
        return false;
    const QString key =
        RootKeyName(HKEY_LOCAL_MACHINE) + u'\\' + InstallRecordKeyPath(source.appId);
    // The earlier record and its replacement change places in one transaction, so no
    // value of an earlier install survives and no half-written record is ever seen.
    RegistryStore store;
    if (store.ReplaceKey(key, RecordValues(source, WithTrailingSlash(installFolder), today)))
        return true;
    if (storeError)
        *storeError = store.LastError();
    return false;
}

QString ReadInstallLocation(const QString& appId) {
    if (!NamesOneKey(appId))
        return {};
    TRegistry registry(KEY_READ);
    registry.RootKey = HKEY_LOCAL_MACHINE;
    const QString key = InstallRecordKeyPath(appId);
    // The false keeps OpenKey from creating the key: reading must not leave an empty record
    // behind.
    if (!registry.KeyExists(key) || !registry.OpenKey(key, false))
        return {};
    const QString location = registry.ReadString(QStringLiteral("InstallLocation"));
    registry.CloseKey();
    // An empty location stays empty; a slash added to it would turn "not known" into the root
    // folder "/".
    return location.isEmpty() ? location : WithTrailingSlash(location);
}

// Also returns false when there is no record, so false does not always mean that a deletion
// failed.
bool DeleteInstallRecord(const QString& appId) {
    if (!NamesOneKey(appId))
        return false;
    TRegistry registry(KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
    registry.RootKey = HKEY_LOCAL_MACHINE;
    const QString key = InstallRecordKeyPath(appId);
    return registry.KeyExists(key) && registry.DeleteKey(key);
}
