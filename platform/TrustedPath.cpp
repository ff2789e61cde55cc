/*
 * Walks an absolute path from "/" one component at a time, looking each name up relative to the
 * descriptor of the last folder checked, so renaming an earlier folder cannot divert the walk.
 * Names still to visit wait in a list; a link's target is put at its front and so passes the same
 * checks as the path itself. The first failure ends the walk, and success hands over the last
 * folder's descriptor.
 */
#include "TrustedPath.h"

#include <QByteArrayList>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// As many links as the kernel itself follows in one lookup.
constexpr int kMaxLinks = 40;

// Drops empty parts and "." but keeps "..", which is then opened and checked like any other
// folder.
QByteArrayList Components(const QByteArray& path) {
    QByteArrayList components;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty() && part != ".")
            components.append(part);
    return components;
}

// The check runs on the opened descriptor, not on the name, so the folder judged is the one
// returned.
TResult<TFileDescriptor> OpenCheckedFolder(int parent, const char* name) {
    TFileDescriptor folder(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!folder.IsValid() || ::fstat(folder.Get(), &status) != 0)
        return ErrnoFailure();
    if (!IsTrustedFolderStatus(status))
        return Failure(EPERM);
    return folder;
}

TResult<TFileDescriptor> OpenRoot() {
    return OpenCheckedFolder(AT_FDCWD, "/");
}

TResult<QByteArray> ReadLinkAt(int folder, const QByteArray& name) {
    QByteArray target(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(folder, name.constData(), target.data(), target.size());
    if (size < 0)
        return ErrnoFailure();
    // readlinkat cuts a long target without an error, so a completely filled buffer may hold only
    // part of it.
    if (size == 0 || size >= target.size())
        return Failure(ENAMETOOLONG);
    target.truncate(size);
    return target;
}

// The link's target takes the link's place in the components still to walk; an absolute
// target starts the walk again at "/". Fails when the link may not be followed.
TResult<> FollowLink(TFileDescriptor& folder, const QByteArray& name, const struct stat& link,
                     QByteArrayList& pending, int& links) {
    if (!IsTrustedOwner(link.st_uid))
        return Failure(EPERM);
    if (++links > kMaxLinks)
        return Failure(ELOOP);
    const TResult<QByteArray> target = ReadLinkAt(folder.Get(), name);
    if (!target)
        return target.Cause();
    // A relative target continues from the current folder, the one that holds the link.
    pending = Components(target.Value()) + pending;
    if (target.Value().startsWith('/')) {
        TResult<TFileDescriptor> root = OpenRoot();
        if (!root)
            return root.Cause();
        folder = std::move(root.Value());
    }
    return {};
}

// A missing folder of the path, made readable by all whatever the umask.
TResult<> MakeFolderAt(int parent, const QByteArray& name) {
    if (::mkdirat(parent, name.constData(), 0755) != 0)
        return ErrnoFailure();
    // mkdirat's mode is reduced by the umask (077 would leave 0700), so fchmod sets it again; that
    // call needs a real descriptor, not an O_PATH one.
    const TFileDescriptor made(
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.IsValid() || ::fchmod(made.Get(), 0755) != 0)
        return ErrnoFailure();
    return {};
}

} // namespace

bool IsTrustedOwner(uid_t owner) {
    return owner == 0 || owner == ::geteuid();
}

bool IsTrustedFolderStatus(const struct stat& status) {
    const bool othersCanWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // Root's folder with mode 1777 passes; with 0775 it fails, whatever its group.
    return S_ISDIR(status.st_mode) && IsTrustedOwner(status.st_uid) &&
           (!othersCanWrite || (status.st_mode & S_ISVTX) != 0);
}

bool IsTrustedFileStatus(const struct stat& status) {
    return S_ISREG(status.st_mode) && IsTrustedOwner(status.st_uid) &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

TResult<TFileDescriptor> OpenTrustedFolder(const QString& path, QStringList* made) {
    if (!path.startsWith(u'/'))
        return Failure(EINVAL);
    QByteArrayList pending = Components(QFile::encodeName(path));
    // The first `fromLinks` pending components come from link targets: nothing is made there.
    qsizetype fromLinks = 0;
    QString walked;
    TResult<TFileDescriptor> folder = OpenRoot();
    int links = 0;
    while (folder && !pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        const bool ownComponent = fromLinks == 0;
        if (!ownComponent)
            --fromLinks;
        else
            walked += u'/' + QFile::decodeName(name);
        const int parent = folder.Value().Get();
        struct stat status;
        if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // Only a missing component that the caller spelled out is made; a new folder then goes
            // through the open and check below.
            if (errno != ENOENT || made == nullptr || !ownComponent)
                return ErrnoFailure();
            if (TResult<> madeFolder = MakeFolderAt(parent, name); !madeFolder)
                return madeFolder.Cause();
            made->append(walked);
        } else if (S_ISLNK(status.st_mode)) {
            const qsizetype before = pending.size();
            if (TResult<> followed = FollowLink(folder.Value(), name, status, pending, links);
                !followed)
                return followed.Cause();
            // With "c" pending, a link to "a/b" leaves "a", "b", "c": the count grows by two, so
            // "c" is still the caller's own.
            fromLinks += pending.size() - before;
            continue;
        }
        folder = OpenCheckedFolder(parent, name.constData());
    }
    return folder;
}

bool IsTrustedFolder(const QString& path) {
    return OpenTrustedFolder(path).Ok();
}
