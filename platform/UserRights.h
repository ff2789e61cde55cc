#pragma once

#include "Result.h"
#include "Shell.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// File work done with a user's own rights, for what root reads and writes on behalf of the
// user who elevated it (her desktop link, her settings file): a child process with that
// user's ids and groups alone does it, so the kernel decides, as it would for the user, what
// it may read, and where it may make, replace or remove a file; what is made belongs to the
// user. A folder that user could not write, however its path was named, takes nothing.
//
// The child is the user's to signal: it holds none of root's open files (the product lock
// among them), has the default signal handlers in a session of its own, dies with the run,
// and is killed when it takes longer than kUserChildSeconds. Root then goes on without what
// it did: ETIMEDOUT, or ECANCELED for a child that a signal ended.

constexpr int kUserChildSeconds = 10;

// Whether the failure is the user's own doing to the child (stopped or killed), not a
// refusal of the file system.
bool IsStoppedByUser(int error);

// What a path names, as the user sees it.
struct TUserEntry {
    enum class TKind { None, File, Link, Other };
    TKind Kind = TKind::None;
    QByteArray Bytes; // a file's content, a link's target
    mode_t Mode = 0;  // a file's permission bits
};

// Looks at the path as the user: nothing there, a symbolic link (unless `followLink`), a
// regular file of at most maxSize bytes (opened without blocking: a FIFO or a device is
// Other, never read), or anything else; EFBIG for a larger file.
TResult<TUserEntry> ReadEntryAsUser(const TUserAccount& user, const QString& path,
                                    qsizetype maxSize, bool followLink = false);

// The private file a write of the path as the user goes through, for the run of the mark:
// a run killed during the write leaves it, and the next removes it (DeleteFileAsUser).
QString UserWriteSibling(const QString& path, const QByteArray& mark);

// Writes the bytes to the path as the user, replacing a file there in one step (its
// UserWriteSibling renamed over it), with the mode given; never through a link. The file and
// its folder are on disk when it returns.
TResult<> WriteFileAsUser(const TUserAccount& user, const QString& path, const QByteArray& bytes,
                          mode_t mode);

// Puts a symbolic link to the target at the path as the user, in place of what is there.
TResult<> MakeLinkAsUser(const TUserAccount& user, const QString& path, const QByteArray& target);

// Deletes the file (or link) at the path as the user; its folder is on disk when it returns.
TResult<> DeleteFileAsUser(const TUserAccount& user, const QString& path);
