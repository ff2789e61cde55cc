/*
 * Builds the list of places outside the install folder for one run, looks places up in it and
 * removes folders that hold nothing. A place this run lacks keeps its entry with an empty Folder,
 * so callers test the folder rather than the entry. Removal works on the parent's descriptor.
 */
#include "OutsidePlaces.h"

#include "FileSystem.h"
#include "Shell.h"
#include "SystemFiles.h"
#include "SystemRoot.h"
#include "TrustedPath.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

QList<TOutsidePlace> OutsidePlaces(const QString& displayIcon) {
    const QString icon = ProductIconPath(displayIcon);
    const TDesktop desktop = RunDesktop();
    return {
        {TOutsidePlaceKind::Desktop, desktop.Folder, desktop.User},
        {TOutsidePlaceKind::ProgramMenu, SHGetSpecialFolderPathW(CSIDL_COMMON_PROGRAMS), {}},
        {TOutsidePlaceKind::IconTheme,
         icon.isEmpty() ? QString() : ExcludeTrailingPathDelimiter(ExtractFilePath(icon)),
         {}},
        {TOutsidePlaceKind::SystemTools, ExcludeTrailingPathDelimiter(SystemToolsLocation()), {}},
    };
}

TOutsidePlace OutsidePlace(const QList<TOutsidePlace>& places, TOutsidePlaceKind kind) {
    for (const TOutsidePlace& place : places) {
        if (place.Kind == kind)
            return place;
    }
    return {kind, QString(), {}};
}

QStringList RootsOutsideFolders(const QList<TOutsidePlace>& places) {
    QStringList folders;
    for (const TOutsidePlace& place : places) {
        if (!place.Folder.isEmpty() && !place.User)
            folders.append(place.Folder);
    }
    return folders;
}

bool RemoveEmptyFolder(const QString& path) {
    const QString folder = ExcludeTrailingPathDelimiter(path);
    const TResult<TFileDescriptor> parent = OpenTrustedFolder(ExtractFilePath(folder));
    // Without a parent the folder is gone too, so ENOENT counts as success; another cause is left
    // in errno for the caller.
    if (!parent) {
        errno = parent.Error();
        return parent.Error() == ENOENT;
    }
    const QByteArray name = QFile::encodeName(ExtractFileName(folder));
    // The kernel itself refuses a folder that holds something, so no separate check can go stale
    // before the delete.
    return ::unlinkat(parent.Value().Get(), name.constData(), AT_REMOVEDIR) == 0 ||
           errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST;
}

QStringList RemoveEmptyFolders(QStringList folders) {
    // A folder's path is longer than its parent's: the longest go first.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    folders.removeDuplicates();
    QStringList stay;
    // With /a/b and /a/b/c, c goes first, which leaves b empty by its turn.
    for (const QString& folder : folders) {
        if (!RemoveEmptyFolder(folder))
            stay.append(folder);
    }
    return stay;
}
