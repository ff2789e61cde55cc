#include "FileSystem.h"

#include "FileDescriptor.h"
#include "SystemRoot.h"
#include "TrustedPath.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

bool CopyByReadWrite(int in, int out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!WriteAll(out, buffer.data(), got))
            return false;
    }
}

// copy_file_range lets the kernel (or the file system, by sharing extents) move the bytes;
// where it cannot serve this pair of files the plain loop does the job.
bool CopyBytes(int in, int out) {
    bool copiedAny = false;
    for (;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied > 0) {
            copiedAny = true;
            continue;
        }
        if (copied == 0)
            return true;
        if (errno == EINTR)
            continue;
        const bool unsupported =
            errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP;
        return unsupported && !copiedAny && CopyByReadWrite(in, out);
    }
}

// rename() that fails with EEXIST instead of replacing. File systems without
// RENAME_NOREPLACE get a look-before-rename, the best they allow.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st;
    if (::lstat(to.constData(), &st) == 0)
        return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

bool PathExists(const QByteArray& path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// A private, exclusively created file in the folder of `target`, for content that later
// replaces `target` by rename.
int CreateSiblingFile(const QString& target, QByteArray& siblingPath) {
    const QString folder = ExtractFilePath(target);
    siblingPath =
        Native(folder.isEmpty() ? QStringLiteral("./") : folder) + PrivateFilePrefix() + "XXXXXX";
    return ::mkostemp(siblingPath.data(), O_CLOEXEC);
}

bool FillCopy(int in, int out, mode_t sourceMode) {
    const mode_t mode = sourceMode & 0777 & ~(S_IWGRP | S_IWOTH);
    return CopyBytes(in, out) && ::fchmod(out, mode) == 0;
}

int OpenChildFolderAt(int parent, const QByteArray& name) {
    return ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A private file with a fresh name in the folder, for content that later replaces another
// file there by rename.
TResult<TFileDescriptor> CreatePrivateFileAt(int folder, QByteArray& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = PrivateFilePrefix() + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        const int file = ::openat(folder, name.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file >= 0)
            return TFileDescriptor(file);
        if (errno != EEXIST)
            return ErrnoFailure();
    }
    return Failure(EEXIST);
}

// A regular file, not a link, in the folder; EINVAL for anything else.
TResult<> CheckRegularFileAt(int folder, const QByteArray& name) {
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return ErrnoFailure();
    if (!S_ISREG(st.st_mode))
        return Failure(EINVAL);
    return {};
}

TResult<> CopyFileAt(int fromFolder, const QByteArray& name, int toFolder) {
    const TFileDescriptor in(
        ::openat(fromFolder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.IsValid())
        return ErrnoFailure();
    struct stat source;
    if (::fstat(in.Get(), &source) != 0)
        return ErrnoFailure();
    if (!S_ISREG(source.st_mode))
        return Failure(EINVAL);
    QByteArray privateName;
    const TResult<TFileDescriptor> out = CreatePrivateFileAt(toFolder, privateName);
    if (!out)
        return out.Cause();
    if (FillCopy(in.Get(), out.Value().Get(), source.st_mode) &&
        ::renameat(toFolder, privateName.constData(), toFolder, name.constData()) == 0)
        return {};
    const TFailure failure = ErrnoFailure();
    ::unlinkat(toFolder, privateName.constData(), 0);
    return failure;
}

QString TempName(const QString& prefix, unsigned number) {
    return prefix + QString::number(number, 16).toUpper() + QStringLiteral(".tmp");
}

// Tries the names prefix + 1..FFFF + ".tmp" from a random start until `create` makes one
// and returns that name; `create` returns 0 or the errno of its failure.
TResult<QString> CreateFirstFreeName(const QString& prefix,
                                     const std::function<int(const QByteArray&)>& create) {
    const unsigned start = QRandomGenerator::global()->bounded(0u, 0xFFFFu);
    for (unsigned i = 0; i < 0xFFFF; ++i) {
        const QString name = TempName(prefix, (start + i) % 0xFFFF + 1);
        const int error = create(Native(name));
        if (error == 0)
            return name;
        if (error != EEXIST)
            return Failure(error);
    }
    return Failure(EEXIST);
}

// The name of a fresh folder (mode 0700) made in the base folder.
TResult<QString> MakeFreeFolderAt(int base, const QString& prefix) {
    return CreateFirstFreeName(prefix, [base](const QByteArray& name) {
        return ::mkdirat(base, name.constData(), 0700) == 0 ? 0 : errno;
    });
}

// The folder just made, opened, locked (flock, held with the descriptor: a run killed before
// it put anything in the folder leaves it unlocked) and checked to be this run's own (mkdir
// applied the umask: the mode is set again).
TResult<TFileDescriptor> OpenMadeFolder(int base, const QString& name) {
    TFileDescriptor folder(
        ::openat(base, Native(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!folder.IsValid() || ::flock(folder.Get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstat(folder.Get(), &status) != 0)
        return ErrnoFailure();
    if (status.st_uid != ::geteuid())
        return Failure(EPERM);
    if (::fchmod(folder.Get(), 0700) != 0)
        return ErrnoFailure();
    return folder;
}

bool IsSkipped(const QString& name, const QStringList& skipNames) {
    return skipNames.contains(name, Qt::CaseInsensitive);
}

std::vector<QByteArray> ReadEntryNames(int folderFd) {
    std::vector<QByteArray> names;
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return names;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Where an open folder lies: its file system, its mount (a bind mount shares the file
// system of its source but not its mount) and its inode.
struct TFolderPlace {
    dev_t device = 0;
    std::uint64_t mount = 0; // 0 where the kernel does not tell
    ino_t inode = 0;

    bool OnSameMount(const TFolderPlace& other) const {
        return device == other.device && mount == other.mount;
    }
    bool IsSame(const TFolderPlace& other) const {
        return OnSameMount(other) && inode == other.inode;
    }
};

std::optional<TFolderPlace> PlaceOf(int folderFd) {
    struct statx status;
    if (folderFd < 0 ||
        ::statx(folderFd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_INO | STATX_MNT_ID, &status) != 0 ||
        !S_ISDIR(status.stx_mode))
        return std::nullopt;
    const std::uint64_t mount = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
    return TFolderPlace{makedev(status.stx_dev_major, status.stx_dev_minor), mount,
                        static_cast<ino_t>(status.stx_ino)};
}

// The deletion walk: depth first, without recursion, holding one folder open at a time
// whatever the depth. It goes down with openat and climbs back through "..", which must
// be the folder it came from; otherwise (the tree was moved meanwhile) it stops.
class TDeleteWalk {
  public:
    TDeleteWalk(TFileDescriptor top, const TFolderPlace& place, const QString& path,
                const TDeleteTreeOptions& options)
        : folder_(std::move(top)), top_(place), path_(path), options_(options) {
        levels_.push_back({place, {}, ReadEntryNames(folder_.Get()), 0, path_.size()});
    }

    void Run() {
        while (!levels_.empty()) {
            TLevel& level = levels_.back();
            if (level.next < level.names.size()) {
                const QByteArray name = level.names[level.next++];
                Visit(name);
            } else if (levels_.size() == 1 || !Climb()) {
                return;
            }
        }
    }

  private:
    struct TLevel {
        TFolderPlace place;
        QByteArray name; // in the folder above
        std::vector<QByteArray> names;
        std::size_t next;
        qsizetype pathLength; // the length of the folder above's path
    };

    void Visit(const QByteArray& name) {
        const QString decodedName = QFile::decodeName(name);
        if (IsSkipped(decodedName, options_.SkipNames) ||
            (levels_.size() == 1 && options_.KeepAtTop.contains(decodedName)))
            return;
        struct stat st;
        if (::fstatat(folder_.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            Descend(name, decodedName);
            return;
        }
        if (options_.BeforeFileDelete)
            options_.BeforeFileDelete(path_ + decodedName);
        // A file that cannot be deleted stays, and so do the folders above it.
        ::unlinkat(folder_.Get(), name.constData(), 0);
    }

    void Descend(const QByteArray& name, const QString& decodedName) {
        TFileDescriptor child(OpenChildFolderAt(folder_.Get(), name));
        if (!child.IsValid()) {
            // Fails, as intended, while anything is left inside.
            ::unlinkat(folder_.Get(), name.constData(), AT_REMOVEDIR);
            return;
        }
        // A file system mounted inside the tree, or a folder bound there from elsewhere,
        // is not ours to empty.
        const std::optional<TFolderPlace> place = PlaceOf(child.Get());
        if (!place || !place->OnSameMount(top_))
            return;
        levels_.push_back({*place, name, ReadEntryNames(child.Get()), 0, path_.size()});
        path_ += decodedName + u'/';
        folder_ = std::move(child);
    }

    bool Climb() {
        const TLevel done = std::move(levels_.back());
        levels_.pop_back();
        TFileDescriptor parent(::openat(folder_.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::optional<TFolderPlace> place = PlaceOf(parent.Get());
        if (!place || !place->IsSame(levels_.back().place))
            return false;
        folder_ = std::move(parent);
        path_.truncate(done.pathLength);
        // Fails, as intended, while anything is left inside.
        ::unlinkat(folder_.Get(), done.name.constData(), AT_REMOVEDIR);
        return true;
    }

    TFileDescriptor folder_;
    TFolderPlace top_;
    QString path_;
    const TDeleteTreeOptions& options_;
    std::vector<TLevel> levels_;
};

} // namespace

QByteArray PrivateFileMark() {
    static const QByteArray mark = QByteArray::number(::getpid());
    return mark;
}

QByteArray PrivateFilePrefix(const QByteArray& mark) {
    return ".qmtmp-" + mark + '-';
}

void RemovePrivateFiles(const QString& folder, const QByteArray& mark) {
    if (!IsTrustedFolder(folder))
        return;
    const TFileDescriptor opened(
        ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.IsValid())
        return;
    const QByteArray prefix = PrivateFilePrefix(mark);
    for (const QByteArray& name : ReadEntryNames(opened.Get())) {
        struct stat st;
        if (name.startsWith(prefix) &&
            ::fstatat(opened.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            ::unlinkat(opened.Get(), name.constData(), 0);
    }
}

bool CopyFileW(const QString& existing, const QString& newName, bool failIfExists) {
    const QByteArray target = Native(newName);
    if (failIfExists && PathExists(target))
        return false;
    const TFileDescriptor in(::open(Native(existing).constData(), O_RDONLY | O_CLOEXEC));
    struct stat source;
    if (!in.IsValid() || ::fstat(in.Get(), &source) != 0 || !S_ISREG(source.st_mode))
        return false;
    QByteArray siblingPath;
    const TFileDescriptor out(CreateSiblingFile(newName, siblingPath));
    if (!out.IsValid())
        return false;
    const bool filled = FillCopy(in.Get(), out.Get(), source.st_mode);
    const bool placed =
        filled && (failIfExists ? RenameNoReplace(siblingPath, target)
                                : ::rename(siblingPath.constData(), target.constData()) == 0);
    if (!placed)
        ::unlink(siblingPath.constData());
    return placed;
}

TResult<> WriteFileAtomically(const QString& path, const QByteArray& data, mode_t mode, uid_t owner,
                              gid_t group) {
    QByteArray siblingPath;
    const TFileDescriptor out(CreateSiblingFile(path, siblingPath));
    if (!out.IsValid())
        return ErrnoFailure();
    if (WriteAll(out.Get(), data.constData(), data.size()) && ::fchmod(out.Get(), mode) == 0 &&
        ::fchown(out.Get(), owner, group) == 0 && ::fsync(out.Get()) == 0 &&
        ::rename(siblingPath.constData(), Native(path).constData()) == 0)
        return {};
    const TFailure failure = ErrnoFailure();
    ::unlink(siblingPath.constData());
    return failure;
}

bool DeleteFileW(const QString& path) {
    return ::unlink(Native(path).constData()) == 0;
}

bool MoveFileW(const QString& existing, const QString& newName) {
    return RenameNoReplace(Native(existing), Native(newName));
}

bool RemoveDirectoryW(const QString& path) {
    return ::rmdir(Native(path).constData()) == 0;
}

bool FileExists(const QString& path) {
    struct stat st;
    return !path.isEmpty() && ::stat(Native(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const QString& path) {
    struct stat st;
    return !path.isEmpty() && ::stat(Native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

TResult<> ForceDirectories(const QString& path) {
    if (path.isEmpty())
        return Failure(ENOENT);
    const QString folder = QDir::cleanPath(path);
    if (DirectoryExists(folder))
        return {};
    const qsizetype slash = folder.lastIndexOf(u'/');
    if (slash > 0) {
        if (TResult<> parent = ForceDirectories(folder.left(slash)); !parent)
            return parent;
    }
    // mkdir's mode passes through the umask; the folder must still be readable by all.
    if (::mkdir(Native(folder).constData(), 0755) == 0) {
        ::chmod(Native(folder).constData(), 0755);
        return {};
    }
    const int error = errno;
    // Made meanwhile by another program: what counts is that the folder is there.
    if (DirectoryExists(folder))
        return {};
    return Failure(error == EEXIST ? ENOTDIR : error);
}

QString ExtractFilePath(const QString& path) {
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString ExtractFileName(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString IncludeTrailingPathDelimiter(const QString& path) {
    return path.endsWith(u'/') ? path : path + u'/';
}

QString ExcludeTrailingPathDelimiter(const QString& path) {
    return path.endsWith(u'/') ? path.chopped(1) : path;
}

std::optional<QList<TFolderEntry>> ListFolder(const QString& folder) {
    DIR* dir = ::opendir(Native(folder).constData());
    if (dir == nullptr)
        return std::nullopt;
    QList<TFolderEntry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        struct stat st;
        if (type == DT_UNKNOWN &&
            ::fstatat(::dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        entries.append({QFile::decodeName(name), type == DT_DIR, type == DT_LNK});
    }
    ::closedir(dir);
    return entries;
}

QString GetTempPathW() {
    const QString folder = qEnvironmentVariable("TMPDIR");
    if (IsTrustedFolder(folder))
        return IncludeTrailingPathDelimiter(folder);
    return SystemPath(QStringLiteral("/tmp/"));
}

TResult<TFileDescriptor> OpenFolderBelow(int root, const QString& relativeFolder) {
    TFileDescriptor folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!folder.IsValid())
        return ErrnoFailure();
    for (const QString& component : relativeFolder.split(u'/', Qt::SkipEmptyParts)) {
        if (component == QLatin1String(".."))
            return Failure(EINVAL);
        const int child = OpenChildFolderAt(folder.Get(), Native(component));
        if (child < 0)
            return ErrnoFailure();
        folder = TFileDescriptor(child);
    }
    return folder;
}

TResult<QString> CreateUniqueFolderAt(int folder, const QString& prefix) {
    return MakeFreeFolderAt(folder, prefix);
}

QString CreateUniqueFolder(const QString& base, const QString& prefix) {
    if (base.isEmpty())
        return {};
    const QString folder = IncludeTrailingPathDelimiter(base);
    const TFileDescriptor baseFolder(
        ::open(Native(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!baseFolder.IsValid())
        return {};
    const TResult<QString> name = MakeFreeFolderAt(baseFolder.Get(), prefix);
    return name ? folder + name.Value() + u'/' : QString();
}

TOpenFolder::TOpenFolder(const QString& path, TFileDescriptor descriptor)
    : path_(IncludeTrailingPathDelimiter(path)), descriptor_(std::move(descriptor)) {}

QString PathThrough(int folder, const QString& relative) {
    return QStringLiteral("/proc/self/fd/%1/").arg(folder) + relative;
}

TResult<TOpenFolder> CreatePrivateFolder(const QString& base, const QString& prefix) {
    const TResult<TFileDescriptor> baseFolder = OpenTrustedFolder(base);
    if (!baseFolder)
        return baseFolder.Cause();
    const int baseFd = baseFolder.Value().Get();
    // A run cleaning up may take an empty folder for a killed run's between its making and
    // its lock: another one is made then.
    TFailure failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const TResult<QString> name = MakeFreeFolderAt(baseFd, prefix);
        if (!name)
            return name.Cause();
        TResult<TFileDescriptor> folder = OpenMadeFolder(baseFd, name.Value());
        if (folder)
            return TOpenFolder(IncludeTrailingPathDelimiter(base) + name.Value(),
                               std::move(folder.Value()));
        failure = folder.Cause();
        if (failure.error != EWOULDBLOCK && failure.error != ENOENT)
            break;
    }
    return failure;
}

void DeleteFolderTree(const QString& path, const TDeleteTreeOptions& options) {
    if (path.size() < options.MinimumPathLength)
        return;
    // Opened without its trailing "/", so that O_NOFOLLOW refuses a symbolic link.
    TFileDescriptor folder(::open(Native(ExcludeTrailingPathDelimiter(path)).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::optional<TFolderPlace> place = PlaceOf(folder.Get());
    if (!place)
        return;
    TDeleteWalk(std::move(folder), *place, IncludeTrailingPathDelimiter(path), options).Run();
    ::rmdir(Native(path).constData());
}

TFileMover::TFileMover(const QString& fromFolder, const QString& toFolder)
    : from_(::open(Native(fromFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      to_(::open(Native(toFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

TFileMover::TFileMover(const QString& fromFolder, int toFolder)
    : from_(::open(Native(fromFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      to_(::fcntl(toFolder, F_DUPFD_CLOEXEC, 0)) {}

// Opened folders are kept for the next files; a tree of many folders only costs a fresh
// start now and then, never running out of descriptors.
TResult<int> TFileMover::Subfolder(int root, TFolderCache& cache, const QString& relativeFolder) {
    constexpr std::size_t kKeptFolders = 64;
    if (relativeFolder.isEmpty())
        return root;
    const auto kept = cache.find(relativeFolder);
    if (kept != cache.end())
        return kept->second.Get();
    TResult<TFileDescriptor> folder = OpenFolderBelow(root, relativeFolder);
    if (!folder)
        return folder.Cause();
    if (cache.size() >= kKeptFolders)
        cache.clear();
    return cache.emplace(relativeFolder, std::move(folder.Value())).first->second.Get();
}

TResult<> TFileMover::Move(const QString& relativePath, bool keepSource) {
    if (!IsOpen())
        return Failure(EBADF);
    const QString folder = ExtractFilePath(relativePath);
    const QByteArray name = Native(ExtractFileName(relativePath));
    if (name.isEmpty() || name == "..")
        return Failure(EINVAL);
    const TResult<int> from = Subfolder(from_.Get(), fromFolders_, folder);
    if (!from)
        return from.Cause();
    const TResult<int> to = Subfolder(to_.Get(), toFolders_, folder);
    if (!to)
        return to.Cause();
    if (TResult<> regular = CheckRegularFileAt(from.Value(), name); !regular)
        return regular;
    if (!keepSource) {
        if (::renameat(from.Value(), name.constData(), to.Value(), name.constData()) == 0)
            return {};
        // Only another file system stands in the way of a rename; anything else is a failure.
        if (errno != EXDEV)
            return ErrnoFailure();
    }
    return CopyFileAt(from.Value(), name, to.Value());
}
