#include "TrustedPath.h"

#include <QByteArrayList>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// As many links as the kernel itself follows in one lookup.
constexpr int kMaxLinks = 40;

QByteArrayList Components(const QByteArray& path) {
    QByteArrayList components;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty() && part != ".")
            components.append(part);
    return components;
}

TFileDescriptor OpenCheckedFolder(int parent, const char* name) {
    TFileDescriptor folder(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!folder.IsValid() || ::fstat(folder.Get(), &status) != 0)
        return {};
    if (!IsTrustedFolderStatus(status)) {
        errno = EPERM;
        return {};
    }
    return folder;
}

TFileDescriptor OpenRoot() {
    return OpenCheckedFolder(AT_FDCWD, "/");
}

QByteArray ReadLinkAt(int folder, const QByteArray& name) {
    QByteArray target(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(folder, name.constData(), target.data(), target.size());
    if (size <= 0 || size >= target.size())
        return {};
    target.truncate(size);
    return target;
}

// The link's target takes the link's place in the components still to walk; an absolute
// target starts the walk again at "/". False when the link may not be followed.
bool FollowLink(TFileDescriptor& folder, const QByteArray& name, const struct stat& link,
                QByteArrayList& pending, int& links) {
    if (!IsTrustedOwner(link.st_uid) || ++links > kMaxLinks) {
        errno = links > kMaxLinks ? ELOOP : EPERM;
        return false;
    }
    const QByteArray target = ReadLinkAt(folder.Get(), name);
    if (target.isEmpty())
        return false;
    pending = Components(target) + pending;
    if (target.startsWith('/'))
        folder = OpenRoot();
    return folder.IsValid();
}

// A missing folder of the path, made readable by all whatever the umask.
bool MakeFolderAt(int parent, const QByteArray& name) {
    if (::mkdirat(parent, name.constData(), 0755) != 0)
        return false;
    const TFileDescriptor made(
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return made.IsValid() && ::fchmod(made.Get(), 0755) == 0;
}

} // namespace

bool IsTrustedOwner(uid_t owner) {
    return owner == 0 || owner == ::geteuid();
}

bool IsTrustedFolderStatus(const struct stat& status) {
    const bool othersCanWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return S_ISDIR(status.st_mode) && IsTrustedOwner(status.st_uid) &&
           (!othersCanWrite || (status.st_mode & S_ISVTX) != 0);
}

bool IsTrustedFileStatus(const struct stat& status) {
    return S_ISREG(status.st_mode) && IsTrustedOwner(status.st_uid) &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

TFileDescriptor OpenTrustedFolder(const QString& path, QStringList* made) {
    if (!path.startsWith(u'/')) {
        errno = EINVAL;
        return {};
    }
    QByteArrayList pending = Components(QFile::encodeName(path));
    // The first `fromLinks` pending components come from link targets: nothing is made there.
    qsizetype fromLinks = 0;
    QString walked;
    TFileDescriptor folder = OpenRoot();
    int links = 0;
    while (folder.IsValid() && !pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        const bool ownComponent = fromLinks == 0;
        if (!ownComponent)
            --fromLinks;
        else
            walked += u'/' + QFile::decodeName(name);
        struct stat status;
        if (::fstatat(folder.Get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || made == nullptr || !ownComponent ||
                !MakeFolderAt(folder.Get(), name))
                return {};
            made->append(walked);
        } else if (S_ISLNK(status.st_mode)) {
            const qsizetype before = pending.size();
            if (!FollowLink(folder, name, status, pending, links))
                return {};
            fromLinks += pending.size() - before;
            continue;
        }
        folder = OpenCheckedFolder(folder.Get(), name.constData());
    }
    return folder;
}

bool IsTrustedFolder(const QString& path) {
    return OpenTrustedFolder(path).IsValid();
}
