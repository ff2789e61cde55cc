/*
 * Keeps a record of a run's changes that outlives the run, in one folder per product with a file
 * of escaped step lines and the copies of what was replaced. Begin makes that folder and
 * OpenUnfinished opens one left behind; both return a log that holds the folder open, and copies
 * are made and read through its descriptor. The Keep functions return a copy's name, so the copy
 * is made before the step that mentions it is appended. Steps reads the lines back in order, and
 * Remove deletes them before the copies.
 */
#include "UndoLog.h"

#include "FileSystem.h"
#include "ProductLock.h"
#include "SystemRoot.h"
#include "TrustedPath.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kStepsName[] = "steps";

// The percent sign is replaced first, since the later replacements bring in percent signs of their
// own that must stay as they are. A field of a, tab, b, percent becomes a%09b%25, so no raw tab or
// newline is left to be taken for a separator.
QByteArray Escaped(const QString& field) {
    QByteArray bytes = QFile::encodeName(field);
    bytes.replace('%', "%25").replace('\t', "%09").replace('\n', "%0A").replace('\r', "%0D");
    return bytes;
}

QString Unescaped(const QByteArray& field) {
    return QFile::decodeName(QByteArray::fromPercentEncoding(field));
}

QByteArray StepLine(const QString& kind, const QStringList& fields) {
    QByteArray line = Escaped(kind);
    for (const QString& field : fields)
        line += '\t' + Escaped(field);
    return line + '\n';
}

// Takes a line without its newline. It is split before anything is unescaped, so a tab inside a
// field, still written as %09, cannot split it. Splitting yields at least one part, so first() is
// valid even for a line without fields.
TUndoStep ParsedStep(const QByteArray& line) {
    const QList<QByteArray> parts = line.split('\t');
    TUndoStep step{Unescaped(parts.first()), {}};
    for (qsizetype i = 1; i < parts.size(); ++i)
        step.Fields.append(Unescaped(parts[i]));
    return step;
}

QString UndoRoot() {
    return QFileInfo(RegistryStoreLocation()).absolutePath() + QStringLiteral("/undo");
}

// A descriptor that fsync takes, for the folder held as `folder` (O_PATH serves no fsync).
TFileDescriptor Readable(int folder) {
    return TFileDescriptor(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
}

TResult<> SyncDescriptor(int fd) {
    return ::fsync(fd) == 0 ? TResult<>() : ErrnoFailure();
}

// The log folder and its file must be root's (or the running user's) alone.
bool IsPrivate(int fd) {
    struct stat st;
    // Asks the open descriptor, not a path, so the answer holds for the very object used
    // afterwards. Mode 0700 leaves 0 under the mask 077 and passes; 0740 leaves 040 and fails.
    return ::fstat(fd, &st) == 0 && IsTrustedOwner(st.st_uid) && (st.st_mode & 077) == 0;
}

TResult<> CopyBytes(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ErrnoFailure();
        if (got == 0)
            return {};
        if (!WriteAll(to, buffer, static_cast<std::size_t>(got)))
            return ErrnoFailure();
    }
}

// The owner is set before the mode, because a change of owner can clear the set-user-ID and
// set-group-ID bits that the mode then puts back. A link gets only its owner: fchmodat with these
// flags would follow it and change the mode of what it points to.
TResult<> KeepAttributes(int folder, const QByteArray& name, const struct stat& st) {
    if (::fchownat(folder, name.constData(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
        return ErrnoFailure();
    if (!S_ISLNK(st.st_mode) && ::fchmodat(folder, name.constData(), st.st_mode & 07777, 0) != 0)
        return ErrnoFailure();
    return {};
}

// Copies the entry `name` of `from` into `to` under the same name, folders with what they
// hold, each file on disk.
TResult<> CopyEntry(int from, int to, const QByteArray& name) {
    struct stat st;
    if (::fstatat(from, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return ErrnoFailure();
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(PATH_MAX, '\0');
        const ssize_t size = ::readlinkat(from, name.constData(), target.data(), target.size());
        if (size < 0 || ::symlinkat(target.left(size).constData(), to, name.constData()) != 0)
            return ErrnoFailure();
    } else if (S_ISDIR(st.st_mode)) {
        // Made with 0700 and not with its final mode: other ordinary users cannot look in while it
        // fills, and a mode without write permission cannot stop the copying. KeepAttributes sets
        // the real mode once the contents are in.
        if (::mkdirat(to, name.constData(), 0700) != 0)
            return ErrnoFailure();
        const TFileDescriptor source(
            ::openat(from, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const TFileDescriptor target(
            ::openat(to, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!source.IsValid() || !target.IsValid())
            return ErrnoFailure();
        const std::optional<QList<TFolderEntry>> entries = ListFolder(PathThrough(source.Get()));
        if (!entries)
            return Failure(EIO);
        for (const TFolderEntry& entry : *entries) {
            if (TResult<> copied =
                    CopyEntry(source.Get(), target.Get(), QFile::encodeName(entry.Name));
                !copied)
                return copied;
        }
        if (TResult<> synced = SyncDescriptor(target.Get()); !synced)
            return synced;
    } else if (S_ISREG(st.st_mode)) {
        // The flags cover the time since fstatat: a link put in the file's place fails to open,
        // and a FIFO put there does not block the run.
        const TFileDescriptor source(
            ::openat(from, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        const TFileDescriptor target(::openat(
            to, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!source.IsValid() || !target.IsValid())
            return ErrnoFailure();
        if (TResult<> copied = CopyBytes(source.Get(), target.Get()); !copied)
            return copied;
        if (TResult<> synced = SyncDescriptor(target.Get()); !synced)
            return synced;
    } else {
        return {}; // a device, a FIFO or a socket is no part of a link folder
    }
    return KeepAttributes(to, name, st);
}

} // namespace

QString TUndoLog::FolderPath(const QString& appId) {
    return UndoRoot() + u'/' + ProductFileName(appId) + QStringLiteral(".undo");
}

TUndoLog::TUndoLog(QString path, TFileDescriptor folder, TFileDescriptor file)
    : path_(std::move(path)), folder_(std::move(folder)), file_(std::move(file)) {}

TResult<TUndoLog> TUndoLog::Begin(const QString& appId) {
    QStringList made;
    const TResult<TFileDescriptor> root = OpenTrustedFolder(UndoRoot(), &made);
    if (!root)
        return Failure(root.Error(), UndoRoot());
    const QString path = FolderPath(appId);
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    // mkdirat doubles as the test for an earlier log: if the folder exists it fails with EEXIST,
    // and the unfinished log in it stays untouched.
    if (::mkdirat(root.Value().Get(), name.constData(), 0700) != 0)
        return ErrnoFailure(path);
    TFileDescriptor folder(::openat(root.Value().Get(), name.constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.IsValid())
        return ErrnoFailure(path);
    TFileDescriptor file(::openat(folder.Get(), kStepsName,
                                  O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                                  0600));
    if (!file.IsValid())
        return ErrnoFailure(path);
    // The folder's entry and the file's are on disk before any step relies on them.
    const TFileDescriptor rootForSync = Readable(root.Value().Get());
    if (::fsync(file.Get()) != 0 || ::fsync(folder.Get()) != 0 || ::fsync(rootForSync.Get()) != 0)
        return ErrnoFailure(path);
    return TUndoLog(path, std::move(folder), std::move(file));
}

TResult<TUndoLog> TUndoLog::OpenUnfinished(const QString& appId) {
    const TResult<TFileDescriptor> root = OpenTrustedFolder(UndoRoot());
    if (!root)
        return Failure(root.Error(), UndoRoot());
    const QString path = FolderPath(appId);
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    TFileDescriptor folder(::openat(root.Value().Get(), name.constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.IsValid())
        return ErrnoFailure(path);
    if (!IsPrivate(folder.Get()))
        return Failure(EPERM, path);
    // A run killed before it made the file leaves a folder without steps.
    TFileDescriptor file(::openat(folder.Get(), kStepsName,
                                  O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // ENOENT passes here with an invalid file_: the log opens all the same, Steps returns an empty
    // list, and Remove can clear the folder away.
    if (!file.IsValid() && errno != ENOENT)
        return ErrnoFailure(path);
    struct stat st;
    if (file.IsValid() && (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
                           st.st_nlink != 1 || !IsPrivate(file.Get())))
        return Failure(EPERM, path);
    return TUndoLog(path, std::move(folder), std::move(file));
}

TResult<> TUndoLog::Append(const QString& kind, const QStringList& fields, bool durable) {
    const QByteArray line = StepLine(kind, fields);
    // A torn line (a full disk) would join the next one: nothing more is appended after it.
    if (torn_)
        return Failure(EIO, path_);
    // One write: a kill leaves the whole line or a torn end that reads as no step.
    const ssize_t written = ::write(file_.Get(), line.constData(), line.size());
    // A write of 25 bytes out of 40 leaves a partial line and sets torn_, so every later Append on
    // this object fails with EIO. A write that fails outright adds nothing, so torn_ stays false
    // and a later Append may succeed.
    if (written != line.size()) {
        const TFailure failure = written < 0 ? ErrnoFailure(path_) : Failure(ENOSPC, path_);
        torn_ = written > 0;
        return failure;
    }
    // Without `durable` the line may be only in the kernel's cache: it survives the death of the
    // process, but a loss of power can take it until Flush has run.
    return durable ? Flush() : TResult<>();
}

TResult<> TUndoLog::Flush() {
    // The folder is synced too, as the Keep functions sync a copy's contents but not its entry in
    // the log folder. A durable step that names a copy therefore puts that entry on disk as well.
    if (::fdatasync(file_.Get()) != 0 || ::fsync(folder_.Get()) != 0)
        return ErrnoFailure(path_);
    return {};
}

// copies_ starts at 0 in a reopened log as well, so names left by the earlier run are probed and
// passed over: with k0 and k1 there, the first name is k2. The counter moves on even when the copy
// then fails.
QString TUndoLog::NextCopyName() {
    for (;;) {
        const QString name = QStringLiteral("k%1").arg(copies_++);
        struct stat st;
        if (::fstatat(folder_.Get(), QFile::encodeName(name).constData(), &st,
                      AT_SYMLINK_NOFOLLOW) != 0)
            return name;
    }
}

TResult<QString> TUndoLog::KeepFileCopy(int source) {
    const QString name = NextCopyName();
    const TFileDescriptor copy(::openat(folder_.Get(), QFile::encodeName(name).constData(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                        0600));
    if (!copy.IsValid())
        return ErrnoFailure(path_);
    // The caller may have read from `source` already, and CopyBytes starts at the current offset.
    // After a full copy the offset is left at the end of the file.
    if (::lseek(source, 0, SEEK_SET) < 0)
        return ErrnoFailure(path_);
    if (TResult<> copied = CopyBytes(source, copy.Get()); !copied)
        return copied.Cause();
    if (TResult<> synced = SyncDescriptor(copy.Get()); !synced)
        return synced.Cause();
    return name;
}

TResult<QString> TUndoLog::KeepBytesCopy(const QByteArray& bytes) {
    const QString name = NextCopyName();
    const TFileDescriptor copy(::openat(folder_.Get(), QFile::encodeName(name).constData(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                        0600));
    if (!copy.IsValid() || !WriteAll(copy.Get(), bytes.constData(), std::size_t(bytes.size())))
        return ErrnoFailure(path_);
    if (TResult<> synced = SyncDescriptor(copy.Get()); !synced)
        return synced.Cause();
    return name;
}

TResult<QString> TUndoLog::KeepTreeCopy(const QString& folder) {
    const QString name = NextCopyName();
    // With a trailing delimiter, fileName() would be empty and absolutePath() the folder itself
    // instead of its parent.
    const QFileInfo info(ExcludeTrailingPathDelimiter(folder));
    const TFileDescriptor parent(::open(QFile::encodeName(info.absolutePath()).constData(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.IsValid())
        return ErrnoFailure(folder);
    // Copied under its own name into a folder of the copy's name, then renamed there.
    const QByteArray copyName = QFile::encodeName(name);
    if (::mkdirat(folder_.Get(), copyName.constData(), 0700) != 0)
        return ErrnoFailure(path_);
    const TFileDescriptor holder(::openat(folder_.Get(), copyName.constData(),
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!holder.IsValid())
        return ErrnoFailure(path_);
    if (TResult<> copied =
            CopyEntry(parent.Get(), holder.Get(), QFile::encodeName(info.fileName()));
        !copied)
        return Failure(copied.Error(), folder);
    if (TResult<> synced = SyncDescriptor(holder.Get()); !synced)
        return synced.Cause();
    // For /opt/demo this gives a name such as k0/demo: the holder folder, then the tree under its
    // own name. RestoreTreeCopy takes the name apart in the same way.
    return name + u'/' + info.fileName();
}

QString TUndoLog::CopyPath(const QString& name) const {
    return PathThrough(folder_.Get(), name);
}

TResult<> TUndoLog::RestoreTreeCopy(const QString& name, const QString& folder) const {
    const QFileInfo copy(name);
    const QFileInfo target(ExcludeTrailingPathDelimiter(folder));
    const TFileDescriptor holder(::openat(folder_.Get(), QFile::encodeName(copy.path()).constData(),
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const TFileDescriptor parent(::open(QFile::encodeName(target.absolutePath()).constData(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!holder.IsValid() || !parent.IsValid())
        return ErrnoFailure(folder);
    // CopyEntry uses one name on both sides, so a tree can only go back under the name it had:
    // k0/demo fits /opt/demo but not /opt/other.
    if (copy.fileName() != target.fileName())
        return Failure(EINVAL, folder);
    // The copy creates and does not replace: something already at the target gives EEXIST.
    return CopyEntry(holder.Get(), parent.Get(), QFile::encodeName(copy.fileName()));
}

QList<TUndoStep> TUndoLog::Steps() const {
    QList<TUndoStep> steps;
    if (!file_.IsValid())
        return steps;
    QByteArray bytes;
    char buffer[1 << 16];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(file_.Get(), buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer, got);
        offset += got;
    }
    // The last line without its end never acted.
    const qsizetype end = bytes.lastIndexOf('\n');
    // Contents of a, newline, b, newline, c have their last newline at index 3, so the first three
    // bytes yield the steps a and b, and the unfinished c is dropped.
    for (const QByteArray& line : bytes.left(end).split('\n')) {
        if (!line.isEmpty())
            steps.append(ParsedStep(line));
    }
    return steps;
}

void TUndoLog::Remove() {
    if (!folder_.IsValid())
        return;
    // The steps go first: a log without them holds nothing to undo, whatever else stays.
    ::unlinkat(folder_.Get(), kStepsName, 0);
    ::fsync(folder_.Get());
    DeleteFolderTree(path_);
    ::rmdir(QFile::encodeName(path_).constData());
    SyncFolder(UndoRoot());
    file_.Reset();
    folder_.Reset();
}

// Root opens for a sync only a folder that no other user can change (OpenTrustedFolder):
// never a file, FIFO or device named in its place, nor a folder of hers.
TResult<> SyncFolder(const QString& path) {
    const TResult<TFileDescriptor> folder = OpenTrustedFolder(path);
    if (!folder)
        return Failure(folder.Error(), path);
    return SyncDescriptor(Readable(folder.Value().Get()).Get());
}

void SyncFileSystems(const QStringList& paths) {
    QSet<dev_t> synced;
    for (const QString& path : paths) {
        const TResult<TFileDescriptor> folder =
            path.isEmpty() ? TResult<TFileDescriptor>(Failure(ENOENT)) : OpenTrustedFolder(path);
        const TFileDescriptor fd = folder ? Readable(folder.Value().Get()) : TFileDescriptor();
        struct stat st;
        // The device number identifies the file system: two folders with the same st_dev need one
        // syncfs. A folder that cannot be opened or examined is passed over, and no failure is
        // reported to the caller.
        if (!fd.IsValid() || ::fstat(fd.Get(), &st) != 0 || synced.contains(st.st_dev))
            continue;
        ::syncfs(fd.Get());
        synced.insert(st.st_dev);
    }
}
