#pragma once

#include "Result.h"
#include "SetupManifest.h"

#include <QDate>
#include <QString>

// The install record: the key below the system's uninstall list that names the installed
// product, HKEY_LOCAL_MACHINE\SoftWare\Microsoft\Windows\CurrentVersion\Uninstall\<AppID>.

// The AppID under which the record is written when the manifest names none.
inline constexpr char16_t DefaultAppID[] = u"{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1";

// The record's key path below HKEY_LOCAL_MACHINE.
QString InstallRecordKeyPath(const QString& appId);

// Replaces the record of the manifest's AppID, in one step, by the eleven values of this
// install into `installFolder` (a "/" is appended when it lacks one), dated `today`, and
// the folders outside the install folder that installs of the product made (QmMadeFolders,
// when there are any), which its uninstall removes again when they are empty.
// False when the record could not be written, or when the AppID is empty or holds a
// backslash: such an AppID names no key of its own, and replacing it would take the
// whole uninstall list or a part of it. When the registry store failed, `storeError`
// (when given) says why (RegistryStore::LastError).
bool WriteInstallRecord(const TSetupManifest& manifest, const QString& installFolder,
                        const QDate& today, QString* storeError = nullptr,
                        const QStringList& madeFolders = {});

// A digest of the record that WriteInstallRecord would write, and of the record of appId as
// it stands (empty when there is none): equal digests, equal records.
QByteArray InstallRecordDigest(const TSetupManifest& manifest, const QString& installFolder,
                               const QDate& today, const QStringList& madeFolders = {});
QByteArray StoredInstallRecordDigest(const QString& appId);

// The install folder that the record of appId names (its InstallLocation), with a "/"
// appended when it lacks one; empty when there is no such record or value, or when the
// AppID names no key of its own.
QString ReadInstallLocation(const QString& appId);

// The folders outside the install folder that the record of appId says installs made.
QStringList ReadMadeFolders(const QString& appId);

enum class TRecordRemoval { Removed, NoneThere, AnotherFolder };
// Deletes the record of appId when it names `installFolder` (or no folder); a record that
// names another folder belongs to another install and stays. Fails, with the store's reason,
// when the store cannot be read or written (locked by another program, damaged): a record
// that stays then is never taken for none.
TResult<TRecordRemoval> RemoveInstallRecordOf(const QString& appId, const QString& installFolder);
