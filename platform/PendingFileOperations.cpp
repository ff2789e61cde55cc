/*
 * Either notes a move in the registry store for later or carries it out at once, as the flags ask.
 * The delayed case is decided first, since an empty target has a meaning there and is refused
 * otherwise.
 */
#include "PendingFileOperations.h"

#include "FileSystem.h"
#include "Registry.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// An empty path stays empty: as the second string of a pair it marks a deletion.
QString AbsolutePath(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

bool RecordPendingOperation(const QString& existing, const QString& newName) {
    RegistryStore store;
    return store.AppendToMultiString(QString::fromUtf16(PendingOperationsKey),
                                     QString::fromUtf16(PendingOperationsValue),
                                     {AbsolutePath(existing), AbsolutePath(newName)});
}

} // namespace

bool MoveFileExW(const QString& existing, const QString& newName, quint32 flags) {
    if (existing.isEmpty())
        return false;
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT)
        return RecordPendingOperation(existing, newName);
    if (newName.isEmpty())
        return false;
    // rename puts the new file in the place of an existing target in one step.
    if (flags & MOVEFILE_REPLACE_EXISTING)
        return std::rename(QFile::encodeName(existing).constData(),
                           QFile::encodeName(newName).constData()) == 0;
    return MoveFileW(existing, newName);
}
