/*
 * Walks from the target folder's descriptor down to an item's folder and creates files there.
 * OpenFolder takes one component at a time through OpenOrMakeChildFolder, and CreateFile then
 * works on the descriptor the walk returned. Failures travel as an invalid descriptor plus errno,
 * so cleanup on the way out must not disturb errno.
 */
#include "ExtractTarget.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sevenzip {

namespace {

constexpr mode_t kFolderMode = 0755;

int OpenChildFolder(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsSymbolicLink(int parent, const char* name) {
    struct stat info {};
    return ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// mkdirat applies the umask; a folder made here gets exactly 0755 whatever it is. Should
// that fchmod fail, the folder keeps the narrower mode the umask gave it.
int MakeChildFolder(int parent, const char* name) {
    const bool made = ::mkdirat(parent, name, kFolderMode) == 0;
    // EEXIST is accepted because another thread may have made the folder since the caller looked;
    // the open below still refuses a link.
    if (!made && errno != EEXIST)
        return -1;
    const int fd = OpenChildFolder(parent, name);
    if (fd >= 0 && made)
        (void)::fchmod(fd, kFolderMode);
    return fd;
}

int OpenOrMakeChildFolder(int parent, const char* name) {
    const int fd = OpenChildFolder(parent, name);
    if (fd >= 0)
        return fd;
    if (errno == ENOENT)
        return MakeChildFolder(parent, name);
    // A plain file also gives ENOTDIR, so the entry itself is checked: only a link is removed,
    // while a file stays and the call fails.
    if ((errno == ELOOP || errno == ENOTDIR) && IsSymbolicLink(parent, name)) {
        if (::unlinkat(parent, name, 0) != 0)
            return -1;
        return MakeChildFolder(parent, name);
    }
    return -1;
}

} // namespace

ExtractTarget::ExtractTarget(const QString& folder, QString* error)
    : root_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!root_.IsValid()) {
        // Saved first, since building the message may change errno.
        const int reason = errno;
        *error = QStringLiteral("cannot open target folder %1: %2")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(reason)));
    }
}

TFileDescriptor ExtractTarget::OpenFolder(const QStringList& components) const {
    // The walk starts on a duplicate so that root_ stays open for later calls; with no components
    // the duplicate itself is returned.
    TFileDescriptor current(::dup(root_.Get()));
    for (const QString& component : components) {
        if (!current.IsValid())
            break;
        current = TFileDescriptor(
            OpenOrMakeChildFolder(current.Get(), QFile::encodeName(component).constData()));
    }
    return current;
}

TFileDescriptor ExtractTarget::CreateFile(int folder, const QByteArray& name, mode_t mode) {
    // Removing the old entry and creating with O_EXCL gives a new file, so other hard links to the
    // old one keep their content. With flags 0 a folder is not removed and the call fails.
    if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
        return TFileDescriptor();
    TFileDescriptor file(::openat(folder, name.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    // openat applies the umask; the file gets exactly the mode the archive gives it.
    if (file.IsValid() && ::fchmod(file.Get(), mode) != 0) {
        // The unlinkat below may overwrite the errno of the failed fchmod.
        const int error = errno;
        ::unlinkat(folder, name.constData(), 0);
        errno = error;
        return TFileDescriptor();
    }
    return file;
}

} // namespace sevenzip
