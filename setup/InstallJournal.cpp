#include "InstallJournal.h"

#include "FileSystem.h"

#include <QDir>

#include <algorithm>

TInstallJournal::TInstallJournal(const QString& installFolder)
    : installFolder_(IncludeTrailingPathDelimiter(installFolder)) {}

bool TInstallJournal::ForceDirectories(const QString& folder) {
    QStringList missing;
    for (QString path = ExcludeTrailingPathDelimiter(QDir::cleanPath(folder));
         !path.isEmpty() && !DirectoryExists(path);
         path = ExcludeTrailingPathDelimiter(ExtractFilePath(path)))
        missing.prepend(path);
    const bool made = ::ForceDirectories(folder);
    for (const QString& path : missing) {
        if (DirectoryExists(path))
            createdFolders_.append(path);
    }
    return made;
}

QString TInstallJournal::AsideFolder() {
    if (asideFolder_.isEmpty())
        asideFolder_ = CreateUniqueFolder(installFolder_, QStringLiteral(".earlier_"));
    return asideFolder_;
}

bool TInstallJournal::SetAside(const QString& path) {
    const QString folder = AsideFolder();
    if (folder.isEmpty())
        return false;
    const QString aside = folder + QString::number(setAside_.size());
    if (!MoveFileW(path, aside))
        return false;
    setAside_.append({path, aside});
    return true;
}

void TInstallJournal::NoteMovedAside(const QString& original, const QString& asideName) {
    movedAside_.append({original, asideName});
}

void TInstallJournal::NoteCopied(const QString& path) {
    copiedFiles_.append(path);
}

void TInstallJournal::RollBack() {
    for (const QString& file : std::as_const(copiedFiles_))
        DeleteFileW(file);
    for (auto it = setAside_.crbegin(); it != setAside_.crend(); ++it)
        MoveFileW(it->second, it->first);
    for (auto it = movedAside_.crbegin(); it != movedAside_.crend(); ++it)
        MoveFileW(it->second, it->first);
    if (!asideFolder_.isEmpty())
        RemoveDirectoryW(asideFolder_);
    // Deepest first; a folder that still holds something stays.
    for (auto it = createdFolders_.crbegin(); it != createdFolders_.crend(); ++it)
        RemoveDirectoryW(*it);
    *this = TInstallJournal(installFolder_);
}

void TInstallJournal::Commit() {
    if (!asideFolder_.isEmpty())
        DeleteFolderTree(asideFolder_);
    *this = TInstallJournal(installFolder_);
}
