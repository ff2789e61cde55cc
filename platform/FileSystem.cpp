#include "FileSystem.h"

#include "FileDescriptor.h"
#include "SystemRoot.h"
#include "TrustedPath.h"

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

QString TempName(const QString& prefix, unsigned number) {
    return prefix + QString::number(number, 16).toUpper() + QStringLiteral(".tmp");
}

// Tries the names prefix + 1..FFFF + ".tmp" from a random start until `create` makes one
// and returns that name; `create` returns 0 or the errno of its failure.
QString CreateFirstFreeName(const QString& prefix,
                            const std::function<int(const QByteArray&)>& create) {
    const unsigned start = QRandomGenerator::global()->bounded(0u, 0xFFFFu);
    for (unsigned i = 0; i < 0xFFFF; ++i) {
        const QString name = TempName(prefix, (start + i) % 0xFFFF + 1);
        const int error = create(Native(name));
        if (error == 0)
            return name;
        if (error != EEXIST)
            return {};
    }
    return {};
}

// The name of a fresh folder (mode 0700) made in the base folder, or empty.
QString MakeFreeFolderAt(int base, const QString& prefix) {
    return CreateFirstFreeName(prefix, [base](const QByteArray& name) {
        return ::mkdirat(base, name.constData(), 0700) == 0 ? 0 : errno;
    });
}

// The folder just made, opened and checked to be this run's own (mkdir applied the umask:
// the mode is set again).
TFileDescriptor OpenMadeFolder(int base, const QString& name) {
    TFileDescriptor folder(
        ::openat(base, Native(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!folder.IsValid() || ::fstat(folder.Get(), &status) != 0 || status.st_uid != ::geteuid() ||
        ::fchmod(folder.Get(), 0700) != 0)
        return {};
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
    const QString folder = qEnvironmentVariable("TMPDIR");
    if (IsTrustedFolder(folder))
        return IncludeTrailingPathDelimiter(folder);
    return SystemPath(QStringLiteral("/tmp/"));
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

QString CreateUniqueFolderAt(int folder, const QString& prefix) {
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
    const QString name = MakeFreeFolderAt(baseFolder.Get(), prefix);
    return name.isEmpty() ? name : folder + name + u'/';
}

TOpenFolder::TOpenFolder(const QString& path, TFileDescriptor descriptor)
    : path_(IncludeTrailingPathDelimiter(path)), descriptor_(std::move(descriptor)) {}

QString PathThrough(int folder, const QString& relative) {
    return QStringLiteral("/proc/self/fd/%1/").arg(folder) + relative;
}

TOpenFolder CreatePrivateFolder(const QString& base, const QString& prefix) {
    const TFileDescriptor baseFolder = OpenTrustedFolder(base);
    if (!baseFolder.IsValid())
        return {};
    const QString name = MakeFreeFolderAt(baseFolder.Get(), prefix);
    if (name.isEmpty())
        return {};
    TFileDescriptor folder = OpenMadeFolder(baseFolder.Get(), name);
    if (!folder.IsValid()) {
        ::unlinkat(baseFolder.Get(), Native(name).constData(), AT_REMOVEDIR);
        return {};
    }
    return TOpenFolder(IncludeTrailingPathDelimiter(base) + name, std::move(folder));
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
