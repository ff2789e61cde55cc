#pragma once

#include "FileDescriptor.h"
#include "Result.h"

#include <QString>
#include <QStringList>

#include <sys/stat.h>

// The one rule by which a program running as root trusts a place in the file system: no
// other user can change what its path names. Every folder from "/" down belongs to root or
// to the running user and is writable by no one else, unless it has the sticky bit (then
// only an entry's owner can rename or remove it, as in /tmp). A symbolic link on the way
// is followed only where it belongs to root or the running user and lies in such a folder,
// and the path it names must pass the same rule.

// Root or the running user.
bool IsTrustedOwner(uid_t owner);

// A folder whose entries no other user can add, rename or remove.
bool IsTrustedFolderStatus(const struct stat& status);

// A regular file that no other user owns or can write.
bool IsTrustedFileStatus(const struct stat& status);

// Opens the folder at the absolute path when the whole path obeys the rule, walking it
// one component at a time from "/" so that what is checked is what is opened. Fails for
// a relative path (EINVAL), a missing folder (ENOENT), a component that breaks the rule
// (EPERM), more links than the kernel follows (ELOOP), or as the system call failed. The
// descriptor serves as the folder of the *at calls (O_PATH). With `made` given, missing
// folders of the path itself (not of a link's target) are created (mode 0755) and their
// paths appended, topmost first.
TResult<TFileDescriptor> OpenTrustedFolder(const QString& path, QStringList* made = nullptr);

bool IsTrustedFolder(const QString& path);
