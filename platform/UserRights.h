#pragma once

#include "Result.h"
#include "Shell.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// File work done with a user's own rights, for what root writes on behalf of the user who
// elevated it (the desktop link): a child process with that user's ids and groups alone does
// it, so the kernel decides, as it would for the user, where it may be made, replaced or
// removed, and what is made belongs to the user. A folder that user could not write, however
// its path was named, takes nothing.

// Writes the bytes to the path as the user, replacing a file there in one step (a sibling
// file renamed over it), with the mode given; never through a link.
TResult<> WriteFileAsUser(const TUserAccount& user, const QString& path, const QByteArray& bytes,
                          mode_t mode);

// Deletes the file (or link) at the path as the user.
TResult<> DeleteFileAsUser(const TUserAccount& user, const QString& path);
