#include "PendingFileOperations.h"

#include "Registry.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString AbsolutePath(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

bool RecordPendingOperation(const QString& existing, const QString& newName) {
    RegistryStore store;
    return store.AppendToMultiString(QString::fromUtf16(PendingOperationsKey),
                                     QString::fromUtf16(PendingOperationsValue),
                                     {AbsolutePath(existing), AbsolutePath(newName)});
}

bool PathExists(const QByteArray& path) {
    struct stat info;
    return lstat(path.constData(), &info) == 0;
}

bool MoveWithoutReplacing(const QByteArray& from, const QByteArray& to) {
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Some file systems cannot refuse the replacement in the same step.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    return !PathExists(to) && std::rename(from.constData(), to.constData()) == 0;
}

} // namespace

bool MoveFileExW(const QString& existing, const QString& newName, quint32 flags) {
    if (existing.isEmpty())
        return false;
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT)
        return RecordPendingOperation(existing, newName);
    if (newName.isEmpty())
        return false;
    const QByteArray from = QFile::encodeName(existing);
    const QByteArray to = QFile::encodeName(newName);
    if (flags & MOVEFILE_REPLACE_EXISTING)
        return std::rename(from.constData(), to.constData()) == 0;
    return MoveWithoutReplacing(from, to);
}
