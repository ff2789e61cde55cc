#pragma once

#include "FileDescriptor.h"
#include "Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>
#include <unordered_map>

// Files and folders. Paths use "/" as the delimiter; folder paths end in "/".
// Every call reports failure through its result and passes no exception.

// Copies a regular file. With failIfExists false an existing file at newName is replaced:
// the copy is written under a private name in the same folder and renamed over newName,
// so a planted symbolic link is replaced (its target stays untouched), the earlier file
// stays when the copy fails and no partial copy is ever left behind. The copy keeps the
// source's permission bits without group and other write.
bool CopyFileW(const QString& existing, const QString& newName, bool failIfExists);

// Writes data to a file by way of a private file in the same folder and a rename: readers
// see the old content or the new, never a part. The file gets `mode` and, when given, the
// owner and group. On any failure nothing has changed at path.
TResult<> WriteFileAtomically(const QString& path, const QByteArray& data, mode_t mode,
                              uid_t owner = uid_t(-1), gid_t group = gid_t(-1));

// Deletes a file or a symbolic link (never a folder).
bool DeleteFileW(const QString& path);

// Renames a file or folder on the same file system; fails when newName exists.
bool MoveFileW(const QString& existing, const QString& newName);

// Removes an empty folder.
bool RemoveDirectoryW(const QString& path);

// True for an existing path that is not a folder (symbolic links followed).
bool FileExists(const QString& path);

// True for an existing folder (symbolic links followed).
bool DirectoryExists(const QString& path);

// Creates the folder and its missing parents, each with mode 0755; succeeds when the
// folder exists afterwards (ENOTDIR when something else holds its name).
TResult<> ForceDirectories(const QString& path);

// The folder part of a path, with its trailing "/"; empty when the path holds no "/".
QString ExtractFilePath(const QString& path);

// The part after the last "/".
QString ExtractFileName(const QString& path);

QString IncludeTrailingPathDelimiter(const QString& path);

// Drops one trailing "/".
QString ExcludeTrailingPathDelimiter(const QString& path);

struct TFolderEntry {
    QString Name;
    bool IsFolder = false; // the entry itself, not the target of a link
    bool IsSymLink = false;
};

// Every entry of a folder, hidden ones included, "." and ".." left out, in the order the
// file system lists them; nothing when the folder cannot be read.
std::optional<QList<TFolderEntry>> ListFolder(const QString& folder);

// The private files this program makes beside a file it replaces by rename are named
// PrivateFilePrefix() and a random part; the mark (this process's number, kept by the
// processes it forks) lets a later run find what a killed run left.
QByteArray PrivateFileMark();
QByteArray PrivateFilePrefix(const QByteArray& mark = PrivateFileMark());
// Removes the regular files of the folder named with the mark's prefix, when the folder obeys
// the trust rule.
void RemovePrivateFiles(const QString& folder, const QByteArray& mark);

// The temporary folder with a trailing "/": $TMPDIR when it names a folder that a program
// running as root may trust (IsTrustedFolder), else "/tmp/" (below QM_SYSROOT when that is
// set, so that a sandbox run never leaves its sandbox).
QString GetTempPathW();

// Creates a fresh private folder (mode 0700) named prefix + 1 to 4 upper-case hexadecimal
// digits + ".tmp" in the base folder, exclusively and in one step, retried on collision. Returns
// its path with a trailing "/", or empty; never the base itself.
QString CreateUniqueFolder(const QString& base, const QString& prefix);

// A path that reaches `relative` below the open folder through its descriptor
// ("/proc/self/fd/N/relative"), for the calls that take a path.
QString PathThrough(int folder, const QString& relative = {});

// A folder held open: once made, it is reached through its descriptor and never again by
// its name, so that renaming it, or a folder above it, changes nothing for this program.
class TOpenFolder {
  public:
    TOpenFolder() = default;
    TOpenFolder(const QString& path, TFileDescriptor descriptor);

    bool IsOpen() const { return descriptor_.IsValid(); }
    // The name the folder was made with, with a trailing "/": for messages and for the
    // final removal.
    const QString& Path() const { return path_; }
    int Descriptor() const { return descriptor_.Get(); }
    // PathThrough this folder.
    QString Through(const QString& relative = {}) const {
        return PathThrough(descriptor_.Get(), relative);
    }

  private:
    QString path_;
    TFileDescriptor descriptor_;
};

// As CreateUniqueFolder, in a base folder that passes IsTrustedFolder (reached through
// the descriptor that check opened), and held open. Not open when the base is not
// trusted (the cause OpenTrustedFolder gives) or no folder can be made.
TResult<TOpenFolder> CreatePrivateFolder(const QString& base, const QString& prefix);

struct TDeleteTreeOptions {
    // Called with the full path of each file (or symbolic link) before its delete is tried.
    std::function<void(const QString& filePath)> BeforeFileDelete = {};
    // Entry names, files or folders, left alone; compared without regard to case.
    QStringList SkipNames = {};
    // A path shorter than this is left alone.
    qsizetype MinimumPathLength = 0;
    // Names of entries of the folder itself (not below it) left for the caller to remove.
    QStringList KeepAtTop = {};
};

// Deletes a folder with everything in it, depth first. Failures are passed over: what cannot
// be deleted stays, and so does every folder above it. A symbolic link is removed, never
// followed; a folder on another mount than the starting one (another file system, or a
// folder bound there from elsewhere) is left alone. A path that is not a folder, or is a
// symbolic link to one, is left alone. Any depth is walked with a few descriptors and
// without recursion; a tree moved away while it is walked is left where it went.
void DeleteFolderTree(const QString& path, const TDeleteTreeOptions& options = {});

// Opens the folder at `relativeFolder` below the open folder `root`, one component at a
// time, following no symbolic link (a link fails with ENOTDIR) and refusing ".." (EINVAL).
TResult<TFileDescriptor> OpenFolderBelow(int root, const QString& relativeFolder);

// Creates a fresh private folder (mode 0700) named as CreateUniqueFolder's in the open
// folder, exclusively. Returns its name.
TResult<QString> CreateUniqueFolderAt(int folder, const QString& prefix);

// Moves files from one folder tree into another. Both folders are opened once; every path
// below them is then reached from their descriptors one component at a time, and no
// symbolic link below either of them is followed.
class TFileMover {
  public:
    TFileMover(const QString& fromFolder, const QString& toFolder);
    // The second folder given by an open descriptor, which the mover duplicates.
    TFileMover(const QString& fromFolder, int toFolder);

    bool IsOpen() const { return from_.IsValid() && to_.IsValid(); }

    // Puts the regular file at `relativePath` below the first folder at the same place below
    // the second, whose folder must exist, replacing what is there. The file is renamed
    // into place when both lie on one file system and `keepSource` is false; otherwise it
    // is copied with the kernel's copy facility under a private name and renamed into
    // place, with its permission bits without group and other write. On failure nothing
    // has changed at the target; a source that is no regular file fails with EINVAL.
    TResult<> Move(const QString& relativePath, bool keepSource = false);

  private:
    using TFolderCache = std::unordered_map<QString, TFileDescriptor>;
    static TResult<int> Subfolder(int root, TFolderCache& cache, const QString& relativeFolder);

    TFileDescriptor from_;
    TFileDescriptor to_;
    TFolderCache fromFolders_;
    TFolderCache toFolders_;
};
