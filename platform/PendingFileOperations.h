#pragma once

#include <QString>

inline constexpr quint32 MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr quint32 MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

// Where operations put off until the next restart are kept: the registry store's
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager, value PendingFileRenameOperations
// (REG_MULTI_SZ), as pairs of strings: the source path, then the target path, which is
// empty for a deletion.
inline constexpr char16_t PendingOperationsKey[] =
    u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr char16_t PendingOperationsValue[] = u"PendingFileRenameOperations";

// With MOVEFILE_DELAY_UNTIL_REBOOT: records the move of `existing` to `newName` (a
// deletion when `newName` is empty) in the pending operations, with absolute paths. The
// record is kept for the record only: nothing on Linux reads it at a restart (`qmreg`
// shows it), and a file in use, which Windows could not replace, can be moved or deleted
// at once.
// Otherwise moves (renames) the file or folder now, on the same file system; an existing
// target makes it fail unless `flags` holds MOVEFILE_REPLACE_EXISTING.
bool MoveFileExW(const QString& existing, const QString& newName, quint32 flags);
