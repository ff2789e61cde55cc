#include "StaleWorkFolders.h"

#include "FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kLockName[] = ".qm-setup.lock";

bool IsPrivateFolderOfOurs(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

bool HasRunFolderName(const QString& name) {
    static const QRegularExpression runFolderName(QStringLiteral("^qm_[0-9A-F]{1,4}\\.tmp$"));
    return runFolderName.match(name).hasMatch();
}

// Nothing in the folder but, perhaps, the lock file (under its own or its private name) and
// the entries named: a run killed right after it made the folder, or after its removal took
// the lock file.
bool HoldsNothing(int folder, const QStringList& besides = {}) {
    const std::optional<QList<TFolderEntry>> entries = ListFolder(PathThrough(folder));
    if (!entries)
        return false;
    for (const TFolderEntry& entry : *entries) {
        if (!entry.Name.startsWith(QLatin1String(kLockName)) && !besides.contains(entry.Name))
            return false;
    }
    return true;
}

// True when the folder holds a lock file of ours that no live run holds, or holds nothing
// and no live run holds the folder's own lock (taken as it was made); the lock is then taken
// through `lock`, so that no run can take the folder while it is removed.
bool IsAbandoned(int base, const QByteArray& name, TFileDescriptor& lock) {
    struct stat st;
    if (::fstatat(base, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !IsPrivateFolderOfOurs(st))
        return false;
    TFileDescriptor folder(
        ::openat(base, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.IsValid())
        return false;
    lock = TFileDescriptor(::openat(folder.Get(), kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock.IsValid() && errno == ENOENT && ::flock(folder.Get(), LOCK_EX | LOCK_NB) == 0 &&
        HoldsNothing(folder.Get())) {
        lock = std::move(folder);
        return true;
    }
    return lock.IsValid() && ::fstat(lock.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid() && ::flock(lock.Get(), LOCK_EX | LOCK_NB) == 0;
}

} // namespace

TFileDescriptor LockWorkFolder(int workFolder) {
    // The lock is taken under a private name and only then given its own: a later run
    // never finds the lock file before it is held.
    const QByteArray privateName = QByteArray(kLockName) + '.' + QByteArray::number(::getpid());
    TFileDescriptor lock(::openat(workFolder, privateName.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.IsValid())
        return lock;
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0 ||
        ::renameat(workFolder, privateName.constData(), workFolder, kLockName) != 0) {
        ::unlinkat(workFolder, privateName.constData(), 0);
        return TFileDescriptor();
    }
    return lock;
}

bool IsRunFolder(const QString& folder) {
    const QString path = ExcludeTrailingPathDelimiter(folder);
    struct stat st;
    return HasRunFolderName(QFileInfo(path).fileName()) &&
           ::lstat(QFile::encodeName(path).constData(), &st) == 0 && IsPrivateFolderOfOurs(st);
}

TFileDescriptor HoldCopyFolder(const QString& folder, const QString& program) {
    if (!IsRunFolder(folder))
        return {};
    const TFileDescriptor held(
        ::open(QFile::encodeName(ExcludeTrailingPathDelimiter(folder)).constData(),
               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.IsValid() || !HoldsNothing(held.Get(), {program}))
        return {};
    return LockWorkFolder(held.Get());
}

void RemoveRunFolder(const QString& folder) {
    const QString path = IncludeTrailingPathDelimiter(folder);
    DeleteFolderTree(path, {.KeepAtTop = {QLatin1String(kLockName)}});
    ::unlink(QFile::encodeName(path + QLatin1String(kLockName)).constData());
    ::rmdir(QFile::encodeName(ExcludeTrailingPathDelimiter(path)).constData());
}

void RemoveStaleWorkFolders(const QString& base) {
    const TFileDescriptor folder(
        ::open(QFile::encodeName(ExcludeTrailingPathDelimiter(base)).constData(),
               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsValid())
        return;
    const std::optional<QList<TFolderEntry>> entries = ListFolder(PathThrough(folder.Get()));
    if (!entries)
        return;
    for (const TFolderEntry& entry : *entries) {
        TFileDescriptor lock;
        if (entry.IsFolder && HasRunFolderName(entry.Name) &&
            IsAbandoned(folder.Get(), QFile::encodeName(entry.Name), lock))
            RemoveRunFolder(PathThrough(folder.Get(), entry.Name));
    }
}
