#include "FileSystem.h"

#include "FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
    siblingPath = Native(folder.isEmpty() ? QStringLiteral("./") : folder) + ".qmtmp-XXXXXX";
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
TFileDescriptor CreatePrivateFileAt(int folder, QByteArray& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = ".qmtmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        TFileDescriptor file(::openat(folder, name.constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.IsValid() || errno != EEXIST)
            return file;
    }
    return TFileDescriptor();
}

bool CopyFileAt(int fromFolder, const QByteArray& name, int toFolder) {
    const TFileDescriptor in(
        ::openat(fromFolder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat source;
    if (!in.IsValid() || ::fstat(in.Get(), &source) != 0 || !S_ISREG(source.st_mode))
        return false;
    QByteArray privateName;
    const TFileDescriptor out = CreatePrivateFileAt(toFolder, privateName);
    if (!out.IsValid())
        return false;
    if (FillCopy(in.Get(), out.Get(), source.st_mode) &&
        ::renameat(toFolder, privateName.constData(), toFolder, name.constData()) == 0)
        return true;
    ::unlinkat(toFolder, privateName.constData(), 0);
    return false;
}

bool IsRegularFileAt(int folder, const QByteArray& name) {
    struct stat st;
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

QString TempName(const QString& folder, const QString& prefix, unsigned number) {
    return folder + prefix + QString::number(number, 16).toUpper() + QStringLiteral(".tmp");
}

// Tries the names folder + prefix + 1..FFFF + ".tmp" from a random start until `create`
// makes one; `create` returns 0 or the errno of its failure.
QString CreateFirstFreeNameIn(const QString& folder, const QString& prefix,
                              const std::function<int(const QByteArray&)>& create) {
    const unsigned start = QRandomGenerator::global()->bounded(0u, 0xFFFFu);
    for (unsigned i = 0; i < 0xFFFF; ++i) {
        const QString path = TempName(folder, prefix, (start + i) % 0xFFFF + 1);
        const int error = create(Native(path));
        if (error == 0)
            return path;
        if (error != EEXIST)
            return {};
    }
    return {};
}

QString CreateFirstFreeName(const QString& base, const QString& prefix,
                            const std::function<int(const QByteArray&)>& create) {
    if (base.isEmpty())
        return {};
    return CreateFirstFreeNameIn(IncludeTrailingPathDelimiter(base), prefix, create);
}

// Root's run follows this entry only when no other user can have changed it.
bool HasTrustedOwner(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

bool IsClosedFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && HasTrustedOwner(st) &&
           ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

class TTrustedWalk {
  public:
    explicit TTrustedWalk(QStringList* made) : made_(made) {}

    TFileDescriptor Open(const QString& path) {
        if (!path.startsWith(u'/')) {
            errno = EINVAL;
            return TFileDescriptor();
        }
        TFileDescriptor folder = OpenRoot();
        QString walked;
        for (const QString& component : path.split(u'/', Qt::SkipEmptyParts)) {
            if (!folder.IsValid())
                break;
            walked += u'/' + component;
            folder = Step(std::move(folder), component, walked);
        }
        return folder;
    }

  private:
    static TFileDescriptor OpenRoot() {
        TFileDescriptor root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return Checked(std::move(root));
    }

    static TFileDescriptor Checked(TFileDescriptor folder) {
        struct stat st;
        if (folder.IsValid() && (::fstat(folder.Get(), &st) != 0 || !IsClosedFolder(st))) {
            errno = EPERM;
            return TFileDescriptor();
        }
        return folder;
    }

    // One component of the path; `walked` is the path up to it, for a folder made here.
    TFileDescriptor Step(TFileDescriptor folder, const QString& component, const QString& walked) {
        const QByteArray name = Native(component);
        struct stat st;
        if (::fstatat(folder.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || made_ == nullptr || !MakeFolder(folder.Get(), name))
                return TFileDescriptor();
            made_->append(walked);
        } else if (S_ISLNK(st.st_mode)) {
            return FollowLink(std::move(folder), name, st);
        }
        return Checked(TFileDescriptor(OpenChildFolderAt(folder.Get(), name)));
    }

    static bool MakeFolder(int folder, const QByteArray& name) {
        if (::mkdirat(folder, name.constData(), 0755) != 0)
            return false;
        // mkdir's mode passes through the umask; the folder must still be readable by all.
        const TFileDescriptor made(OpenChildFolderAt(folder, name));
        return made.IsValid() && ::fchmod(made.Get(), 0755) == 0;
    }

    // The link's target is walked by the same rules, from "/" or from the link's folder.
    TFileDescriptor FollowLink(TFileDescriptor folder, const QByteArray& name,
                               const struct stat& st) {
        constexpr int kMostLinks = 40;
        if (!HasTrustedOwner(st)) {
            errno = EPERM;
            return TFileDescriptor();
        }
        if (++links_ > kMostLinks) {
            errno = ELOOP;
            return TFileDescriptor();
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t size =
            ::readlinkat(folder.Get(), name.constData(), target.data(), target.size());
        if (size <= 0 || size >= target.size())
            return TFileDescriptor();
        target.truncate(size);
        if (target.startsWith('/'))
            folder = OpenRoot();
        QStringList* made = std::exchange(made_, nullptr); // nothing is made inside a link
        for (const QByteArray& component : target.split('/')) {
            if (!folder.IsValid())
                break;
            if (component.isEmpty() || component == ".")
                continue;
            folder = component == ".."
                         ? Checked(TFileDescriptor(
                               ::openat(folder.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)))
                         : Step(std::move(folder), QFile::decodeName(component), QString());
        }
        made_ = made;
        return folder;
    }

    QStringList* made_;
    int links_ = 0;
};

bool IsTrustedTempFolder(const QByteArray& path) {
    if (!path.startsWith('/'))
        return false;
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & S_IWOTH) == 0 || (st.st_mode & S_ISVTX) != 0;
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

void WalkFolder(int folderFd, const QString& folderPath, dev_t device,
                const TDeleteTreeOptions& options);

void DeleteSubfolder(int parentFd, const QByteArray& name, const QString& path, dev_t device,
                     const TDeleteTreeOptions& options) {
    const TFileDescriptor folder(
        ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (folder.IsValid() && ::fstat(folder.Get(), &st) == 0 && st.st_dev == device)
        WalkFolder(folder.Get(), path + u'/', device, options);
    // Fails, as intended, while anything is left inside.
    ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR);
}

void DeleteEntry(int folderFd, const QByteArray& name, const QString& folderPath, dev_t device,
                 const TDeleteTreeOptions& options) {
    const QString decodedName = QFile::decodeName(name);
    if (IsSkipped(decodedName, options.SkipNames))
        return;
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const QString path = folderPath + decodedName;
    if (S_ISDIR(st.st_mode)) {
        // A file system mounted inside the tree is not ours to empty.
        if (st.st_dev == device)
            DeleteSubfolder(folderFd, name, path, device, options);
        return;
    }
    if (options.BeforeFileDelete)
        options.BeforeFileDelete(path);
    // A file that cannot be deleted stays, and so do the folders above it.
    ::unlinkat(folderFd, name.constData(), 0);
}

void WalkFolder(int folderFd, const QString& folderPath, dev_t device,
                const TDeleteTreeOptions& options) {
    for (const QByteArray& name : ReadEntryNames(folderFd))
        DeleteEntry(folderFd, name, folderPath, device, options);
}

} // namespace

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

bool WriteFileAtomically(const QString& path, const QByteArray& data, mode_t mode, uid_t owner,
                         gid_t group) {
    QByteArray siblingPath;
    const TFileDescriptor out(CreateSiblingFile(path, siblingPath));
    if (!out.IsValid())
        return false;
    const bool placed = WriteAll(out.Get(), data.constData(), data.size()) &&
                        ::fchmod(out.Get(), mode) == 0 && ::fchown(out.Get(), owner, group) == 0 &&
                        ::fsync(out.Get()) == 0 &&
                        ::rename(siblingPath.constData(), Native(path).constData()) == 0;
    if (!placed)
        ::unlink(siblingPath.constData());
    return placed;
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

bool ForceDirectories(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString folder = QDir::cleanPath(path);
    if (DirectoryExists(folder))
        return true;
    const qsizetype slash = folder.lastIndexOf(u'/');
    if (slash > 0 && !ForceDirectories(folder.left(slash)))
        return false;
    // mkdir's mode passes through the umask; the folder must still be readable by all.
    if (::mkdir(Native(folder).constData(), 0755) == 0)
        ::chmod(Native(folder).constData(), 0755);
    return DirectoryExists(folder);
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
    const QByteArray folder = qgetenv("TMPDIR");
    if (IsTrustedTempFolder(folder))
        return IncludeTrailingPathDelimiter(QFile::decodeName(folder));
    return QStringLiteral("/tmp/");
}

QString GetTempFileNameW(const QString& base, const QString& prefix, unsigned unique) {
    if (unique != 0)
        return TempName(IncludeTrailingPathDelimiter(base), prefix, unique & 0xFFFF);
    return CreateFirstFreeName(base, prefix, [](const QByteArray& path) {
        const int fd =
            ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        ::close(fd);
        return 0;
    });
}

TFileDescriptor OpenFolderBelow(int root, const QString& relativeFolder) {
    TFileDescriptor folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (const QString& component : relativeFolder.split(u'/', Qt::SkipEmptyParts)) {
        if (!folder.IsValid())
            break;
        if (component == QLatin1String("..")) {
            errno = EINVAL;
            return TFileDescriptor();
        }
        folder = TFileDescriptor(OpenChildFolderAt(folder.Get(), Native(component)));
    }
    return folder;
}

TFileDescriptor OpenTrustedFolder(const QString& path, QStringList* made) {
    return TTrustedWalk(made).Open(path);
}

QString CreateUniqueFolderAt(int folder, const QString& prefix) {
    return CreateFirstFreeNameIn(QString(), prefix, [folder](const QByteArray& name) {
        return ::mkdirat(folder, name.constData(), 0700) == 0 ? 0 : errno;
    });
}

QString CreateUniqueFolder(const QString& base, const QString& prefix) {
    const QString path = CreateFirstFreeName(base, prefix, [](const QByteArray& folder) {
        return ::mkdir(folder.constData(), 0700) == 0 ? 0 : errno;
    });
    return path.isEmpty() ? path : path + u'/';
}

void DeleteFolderTree(const QString& path, const TDeleteTreeOptions& options) {
    if (path.size() < options.MinimumPathLength)
        return;
    // Opened without its trailing "/", so that O_NOFOLLOW refuses a symbolic link.
    const TFileDescriptor folder(::open(Native(ExcludeTrailingPathDelimiter(path)).constData(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!folder.IsValid() || ::fstat(folder.Get(), &st) != 0)
        return;
    WalkFolder(folder.Get(), IncludeTrailingPathDelimiter(path), st.st_dev, options);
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
int TFileMover::Subfolder(int root, TFolderCache& cache, const QString& relativeFolder) {
    constexpr std::size_t kKeptFolders = 64;
    if (relativeFolder.isEmpty())
        return root;
    const auto kept = cache.find(relativeFolder);
    if (kept != cache.end())
        return kept->second.Get();
    TFileDescriptor folder = OpenFolderBelow(root, relativeFolder);
    if (!folder.IsValid())
        return -1;
    if (cache.size() >= kKeptFolders)
        cache.clear();
    return cache.emplace(relativeFolder, std::move(folder)).first->second.Get();
}

bool TFileMover::Move(const QString& relativePath, bool keepSource) {
    if (!IsOpen())
        return false;
    const QString folder = ExtractFilePath(relativePath);
    const QByteArray name = Native(ExtractFileName(relativePath));
    const int from = Subfolder(from_.Get(), fromFolders_, folder);
    const int to = Subfolder(to_.Get(), toFolders_, folder);
    if (from < 0 || to < 0 || name.isEmpty() || name == ".." || !IsRegularFileAt(from, name))
        return false;
    if (!keepSource && ::renameat(from, name.constData(), to, name.constData()) == 0)
        return true;
    // Only another file system stands in the way of a rename; anything else is a failure.
    return (keepSource || errno == EXDEV) && CopyFileAt(from, name, to);
}
