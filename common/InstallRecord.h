#pragma once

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
// install into `installFolder` (a "/" is appended when it lacks one), dated `today`.
// False when the record could not be written, or when the AppID is empty or holds a
// backslash: such an AppID names no key of its own, and replacing it would take the
// whole uninstall list or a part of it. When the registry store failed, `storeError`
// (when given) says why (RegistryStore::LastError).
bool WriteInstallRecord(const TSetupManifest& manifest, const QString& installFolder,
                        const QDate& today, QString* storeError = nullptr);

// A digest of the record that WriteInstallRecord would write, and of the record of appId as
// it stands (empty when there is none): equal digests, equal records.
QByteArray InstallRecordDigest(const TSetupManifest& manifest, const QString& installFolder,
                               const QDate& today);
QByteArray StoredInstallRecordDigest(const QString& appId);

// The install folder that the record of appId names (its InstallLocation), with a "/"
// appended when it lacks one; empty when there is no such record or value, or when the
// AppID names no key of its own.
QString ReadInstallLocation(const QString& appId);

// Deletes the record of appId with everything below it. False when there was none to
// delete, or when the AppID is empty or holds a backslash.
bool DeleteInstallRecord(const QString& appId);
