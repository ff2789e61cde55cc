#pragma once

#include "SystemRoot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The registry store: keys with typed values, kept in one SQLite file
// (RegistryStoreLocation()). Key names are full names that start with their root,
// "HKEY_LOCAL_MACHINE\SoftWare\...", with the backslash as the separator. Key and
// value names are compared without regard to case and keep the spelling they were
// created with. Every change is one transaction, so two programs may work on the store
// at once and a killed program leaves either all of a change or none of it.

using HKEY = quintptr;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

inline constexpr quint32 KEY_QUERY_VALUE = 0x0001;
inline constexpr quint32 KEY_SET_VALUE = 0x0002;
inline constexpr quint32 KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr quint32 KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr quint32 KEY_READ = 0x20019;
inline constexpr quint32 KEY_ALL_ACCESS = 0xF003F;

inline constexpr quint32 REG_SZ = 1;
inline constexpr quint32 REG_DWORD = 4;
inline constexpr quint32 REG_MULTI_SZ = 7;

struct RegistryValue {
    QString name;
    quint32 type = REG_SZ;
    QString text;        // REG_SZ
    quint32 number = 0;  // REG_DWORD
    QStringList strings; // REG_MULTI_SZ

    static RegistryValue String(const QString& name, const QString& text);
    static RegistryValue Dword(const QString& name, quint32 number);
    static RegistryValue MultiString(const QString& name, const QStringList& strings);

    bool operator==(const RegistryValue&) const = default;
};

// "HKEY_LOCAL_MACHINE" for HKEY_LOCAL_MACHINE; empty for a root the store does not keep.
QString RootKeyName(HKEY root);

class RegistryStore {
  public:
    // Opens the store file, creating it and its folders when missing.
    explicit RegistryStore(const QString& fileName = RegistryStoreLocation());
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // False when the file could not be opened or set up; every call then fails.
    bool IsOpen() const;
    // Why the store could not be opened, or why the last failed change failed: the store
    // damaged, locked by another program beyond a wait of a few seconds (said with the
    // wait), its folder or file open to another user, or SQLite's own text. Empty when
    // nothing failed.
    QString LastError() const;

    bool KeyExists(const QString& key);
    // The key's full name as spelt when each of its parts was created.
    std::optional<QString> KeyName(const QString& key);
    // The names of the key's direct subkeys, in the order of their creation.
    QStringList SubKeyNames(const QString& key);
    // The key's values in the order of their creation; empty for a missing key.
    QList<RegistryValue> Values(const QString& key);
    std::optional<RegistryValue> Value(const QString& key, const QString& name);

    // Creates the key and any missing parents below its root.
    bool CreateKey(const QString& key);
    // Deletes the key with everything below it; a root cannot be deleted.
    bool DeleteKey(const QString& key);
    // Writes one value of an existing key, replacing one of the same name.
    bool WriteValue(const QString& key, const RegistryValue& value);
    bool DeleteValue(const QString& key, const QString& name);
    // Replaces the key, with everything below it, by a key holding exactly `values`,
    // in one transaction.
    bool ReplaceKey(const QString& key, const QList<RegistryValue>& values);
    // Appends `strings` to a REG_MULTI_SZ value, creating the key and the value when
    // missing, in one transaction.
    bool AppendToMultiString(const QString& key, const QString& name, const QStringList& strings);

  private:
    class Database;
    std::unique_ptr<Database> db_;
};

// A registry key opened below a root key with given access rights. Key paths are
// always taken from the root key ("SoftWare\Microsoft\..."; a leading backslash is
// allowed). Writing needs KEY_SET_VALUE, creating a key KEY_CREATE_SUB_KEY, and
// deleting a key KEY_SET_VALUE in the access the call is made with.
class TRegistry {
  public:
    TRegistry();
    explicit TRegistry(quint32 access);

    HKEY RootKey = HKEY_LOCAL_MACHINE;
    quint32 Access = KEY_ALL_ACCESS;

    bool KeyExists(const QString& key);
    bool DeleteKey(const QString& key);
    bool OpenKey(const QString& key, bool canCreate);
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey();
    // Why the last failed call failed (RegistryStore::LastError).
    QString LastError() const { return store_.LastError(); }
    // The open key's full name below the root; empty when no key is open.
    const QString& CurrentPath() const { return currentPath_; }

    // The string value of the open key; empty when it or the key is missing or the
    // value is not a REG_SZ.
    QString ReadString(const QString& name);
    bool WriteString(const QString& name, const QString& value);
    bool WriteInteger(const QString& name, int value);

  private:
    std::optional<QString> FullName(const QString& key) const;
    bool CanWriteOpenKey() const;

    RegistryStore store_;
    QString currentPath_;
    QString currentKey_;
    quint32 currentAccess_ = 0;
};
