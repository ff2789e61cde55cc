/*
 * Builds the product's uninstall entry in the registry, and writes, fingerprints, reads back and
 * deletes it. One value list feeds both the write and the digest, so a digest computed from the
 * manifest can later be compared with one taken from the stored key; IsInstallCommitted does this
 * to tell whether an interrupted install reached its record. The functions that open the registry
 * first reject an AppID that is not a single key name, because the key path is plain
 * concatenation.
 */
#include "InstallRecord.h"

#include "Registry.h"

#include <QCryptographicHash>

#include <cerrno>

namespace {

// With "A\B" the path would reach key B inside A, and with an empty AppID it would end at the
// uninstall list itself.
bool NamesOneKey(const QString& appId) {
    return !appId.isEmpty() && !appId.contains(u'\\');
}

// "/opt/qm" becomes "/opt/qm/" and a second pass changes nothing. Empty input becomes "/", the
// root folder, so callers handling a stored location test for empty first.
QString WithTrailingSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

const QString kMadeFolders = QStringLiteral("QmMadeFolders");

// `folder` must already end in "/", since file names are appended to it directly.
QList<RegistryValue> RecordValues(const TSetupManifest& manifest, const QString& folder,
                                  const QDate& today, const QStringList& madeFolders) {
    QList<RegistryValue> values{
        RegistryValue::String(QStringLiteral("DisplayIcon"), folder + manifest.DisplayIcon),
        RegistryValue::String(QStringLiteral("DisplayName"), manifest.DisplayName),
        RegistryValue::String(QStringLiteral("DisplayVersion"), manifest.DisplayVersion),
        RegistryValue::String(QStringLiteral("Publisher"), manifest.Publisher),
        RegistryValue::String(QStringLiteral("UninstallString"),
                              u'"' + folder + manifest.UninstallDisplayIcon + u'"'),
        RegistryValue::String(QStringLiteral("InstallLocation"), folder),
        RegistryValue::String(QStringLiteral("InstallDate"),
                              today.toString(QStringLiteral("yyyyMMdd"))),
        RegistryValue::Dword(QStringLiteral("VersionMajor"), 8),
        RegistryValue::Dword(QStringLiteral("VersionMinor"), 3),
        RegistryValue::Dword(QStringLiteral("NoModify"), 1),
        RegistryValue::Dword(QStringLiteral("NoRepair"), 1),
    };
    // No folders means no value at all, which ReadMadeFolders returns as an empty list.
    if (!madeFolders.isEmpty())
        values.append(RegistryValue::MultiString(kMadeFolders, madeFolders));
    return values;
}

// The digest depends on the order of the values as well as their content; value names count
// without regard to case.
QByteArray Digest(const QList<RegistryValue>& values) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const RegistryValue& value : values) {
        for (const QString& part : {value.name.toLower(), QString::number(value.type), value.text,
                                    QString::number(value.number), value.strings.join(u'\n')}) {
            hash.addData(part.toUtf8());
            // The zero byte ends each part, so "ab","c" and "a","bc" hash differently. The length
            // is given because "\0" read as a C string would be empty.
            hash.addData(QByteArrayView("\0", 1));
        }
    }
    return hash.result().toHex();
}

QString RecordKey(const QString& appId) {
    // RegistryStore takes the root key's name as part of the path, while TRegistry has its root
    // set separately and takes InstallRecordKeyPath alone.
    return RootKeyName(HKEY_LOCAL_MACHINE) + u'\\' + InstallRecordKeyPath(appId);
}

} // namespace

QByteArray InstallRecordDigest(const TSetupManifest& manifest, const QString& installFolder,
                               const QDate& today, const QStringList& madeFolders) {
    // Must normalise the folder exactly as WriteInstallRecord does. Callers need to pass both the
    // same date and folders, as a different day alone changes the digest.
    return Digest(RecordValues(manifest, WithTrailingSlash(installFolder), today, madeFolders));
}

QByteArray StoredInstallRecordDigest(const QString& appId) {
    if (!NamesOneKey(appId))
        return {};
    RegistryStore store;
    const QString key = RecordKey(appId);
    // A key without values still has a digest, that of empty input; only a missing key gives an
    // empty result.
    return store.KeyExists(key) ? Digest(store.Values(key)) : QByteArray();
}

QString InstallRecordKeyPath(const QString& appId) {
    return QStringLiteral("SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + appId;
}

bool WriteInstallRecord(const TSetupManifest& manifest, const QString& installFolder,
                        const QDate& today, QString* storeError, const QStringList& madeFolders) {
    // This refusal leaves `storeError` untouched, unlike a failure of the store.
    if (!NamesOneKey(manifest.AppID))
        return false;
    const QString key = RecordKey(manifest.AppID);
    // The earlier record and its replacement change places in one transaction, so no
    // value of an earlier install survives and no half-written record is ever seen.
    RegistryStore store;
    if (store.ReplaceKey(
            key, RecordValues(manifest, WithTrailingSlash(installFolder), today, madeFolders)))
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
    if (!registry.KeyExists(key) || !registry.OpenKey(key, false))
        return {};
    const QString location = registry.ReadString(QStringLiteral("InstallLocation"));
    registry.CloseKey();
    // An empty location stays empty rather than turning into "/".
    return location.isEmpty() ? location : WithTrailingSlash(location);
}

QStringList ReadMadeFolders(const QString& appId) {
    if (!NamesOneKey(appId))
        return {};
    RegistryStore store;
    const std::optional<RegistryValue> value = store.Value(RecordKey(appId), kMadeFolders);
    // A value of this name with another registry type counts as no folders.
    return value && value->type == REG_MULTI_SZ ? value->strings : QStringList();
}

TResult<TRecordRemoval> RemoveInstallRecordOf(const QString& appId, const QString& installFolder) {
    if (!NamesOneKey(appId))
        return TRecordRemoval::NoneThere;
    RegistryStore store;
    const QString key = RecordKey(appId);
    // Tested before the key is looked up, so a store that did not open ends in EIO and not in
    // NoneThere.
    if (!store.IsOpen())
        return Failure(EIO, store.LastError());
    if (!store.KeyExists(key))
        return TRecordRemoval::NoneThere;
    const std::optional<RegistryValue> location =
        store.Value(key, QStringLiteral("InstallLocation"));
    // Compared as text with both sides normalised: "/opt/qm" matches "/opt/qm/", but another
    // spelling of the same folder, such as one through a link, does not. A missing or empty
    // location falls through to the deletion.
    if (location && !location->text.isEmpty() &&
        WithTrailingSlash(location->text) != WithTrailingSlash(installFolder))
        return TRecordRemoval::AnotherFolder;
    if (!store.DeleteKey(key))
        return Failure(EIO, store.LastError());
    return TRecordRemoval::Removed;
}
