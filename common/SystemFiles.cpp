#include "SystemFiles.h"

#include "FileDescriptor.h"
#include "FileSystem.h"
#include "InstallFolderGuard.h"
#include "SystemRoot.h"
#include "TrustedPath.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder or file no one but the running user can change.
bool OwnedAndClosed(const struct stat& st) {
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The whole path obeys the trust rule, and the folder itself is closed even to a sticky bit
// (EPERM otherwise).
TResult<> CheckFolderIsTrusted(const QString& folder) {
    if (TResult<TFileDescriptor> opened = OpenTrustedFolder(folder); !opened)
        return opened.Cause();
    struct stat st;
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return ErrnoFailure();
    if (!S_ISDIR(st.st_mode))
        return Failure(ENOTDIR);
    if (!OwnedAndClosed(st))
        return Failure(EPERM);
    return {};
}

// Whether `path` is a regular file, not a link, with `mode` and the wanted bytes, that
// only the running user can change.
bool HoldsAlready(const QString& path, const QByteArray& wanted, mode_t mode) {
    const TFileDescriptor in(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!in.IsValid() || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !OwnedAndClosed(st) || (st.st_mode & 07777) != mode || st.st_size != wanted.size())
        return false;
    QFile file;
    return file.open(in.Get(), QIODevice::ReadOnly) && file.readAll() == wanted;
}

} // namespace

TResult<> PlaceSystemFile(const QString& source, const QString& target, mode_t mode) {
    const TFileDescriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!in.IsValid())
        return ErrnoFailure();
    if (TResult<> trusted = CheckFolderIsTrusted(QFileInfo(target).path()); !trusted)
        return trusted;
    QFile reader;
    if (!reader.open(in.Get(), QIODevice::ReadOnly))
        return Failure(EIO);
    const QByteArray wanted = reader.readAll();
    if (HoldsAlready(target, wanted, mode))
        return {};
    return WriteFileAtomically(target, wanted, mode);
}

QString ProductIconName(const QString& displayIcon) {
    const QString name = QFileInfo(displayIcon).completeBaseName();
    return IsPlainName(displayIcon) && IsPlainName(name) ? name : QString();
}

QString ProductIconPath(const QString& displayIcon) {
    const QString name = ProductIconName(displayIcon);
    if (name.isEmpty())
        return {};
    return SystemPath(
        QStringLiteral("/usr/local/share/icons/hicolor/256x256/apps/%1.png").arg(name));
}

QString UninstallLinkName(const QString& displayName) {
    return QStringLiteral("卸载 %1").arg(displayName);
}
