#include "InstallJournal.h"

#include "FileSystem.h"
#include "RunLog.h"
#include "TrustedPath.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray NativeName(const QString& relativePath) {
    return QFile::encodeName(ExtractFileName(ExcludeTrailingPathDelimiter(relativePath)));
}

// The folder that holds the entry at the relative path.
TResult<TFileDescriptor> OpenParent(int root, const QString& relativePath) {
    return OpenFolderBelow(root, ExtractFilePath(ExcludeTrailingPathDelimiter(relativePath)));
}

} // namespace

TInstallJournal::TInstallJournal(const QString& installFolder)
    : installFolder_(IncludeTrailingPathDelimiter(installFolder)) {}

TResult<> TInstallJournal::Open() {
    TResult<TFileDescriptor> folder = OpenTrustedFolder(installFolder_, &madeAbove_);
    if (!folder)
        return folder.Cause();
    folder_ = std::move(folder.Value());
    return {};
}

TResult<> TInstallJournal::ForceDirectories(const QString& relativeFolder) {
    QString walked;
    for (const QString& component : relativeFolder.split(u'/', Qt::SkipEmptyParts)) {
        walked += component;
        const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), walked);
        if (!parent)
            return parent.Cause();
        struct stat st;
        const QByteArray name = QFile::encodeName(component);
        if (::fstatat(parent.Value().Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return ErrnoFailure();
            st.st_mode = 0;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (TResult<> aside = SetAside(walked); !aside)
                return aside;
            if (TResult<> made = MakeFolder(walked); !made)
                return made;
        }
        walked += u'/';
    }
    return {};
}

TResult<> TInstallJournal::MakeFolder(const QString& relativeFolder) {
    const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), relativeFolder);
    if (!parent)
        return parent.Cause();
    const QByteArray name = NativeName(relativeFolder);
    if (::mkdirat(parent.Value().Get(), name.constData(), 0755) != 0)
        return ErrnoFailure();
    createdFolders_.append(relativeFolder);
    ours_.insert(relativeFolder);
    // mkdir's mode passes through the umask; the folder must still be readable by all.
    const TFileDescriptor made(::openat(parent.Value().Get(), name.constData(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.IsValid() || ::fchmod(made.Get(), 0755) != 0)
        return ErrnoFailure();
    return {};
}

bool TInstallJournal::IsRegularFile(const QString& relativePath) const {
    const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), relativePath);
    struct stat st;
    return parent &&
           ::fstatat(parent.Value().Get(), NativeName(relativePath).constData(), &st,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

TResult<> TInstallJournal::MakeAsideFolder() {
    if (aside_.IsValid())
        return {};
    const TResult<QString> made = CreateUniqueFolderAt(folder_.Get(), QStringLiteral(".earlier_"));
    if (!made)
        return made.Cause();
    asideName_ = made.Value();
    TResult<TFileDescriptor> aside = OpenFolderBelow(folder_.Get(), asideName_);
    if (!aside)
        return aside.Cause();
    aside_ = std::move(aside.Value());
    return {};
}

TResult<> TInstallJournal::SetAside(const QString& relativePath) {
    // A file this run put in place holds nothing earlier: the new one simply replaces it.
    if (ours_.contains(relativePath))
        return {};
    const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), relativePath);
    const QByteArray name = NativeName(relativePath);
    struct stat st;
    // Nothing there: the place is free.
    if (!parent)
        return parent.Error() == ENOENT ? TResult<>() : parent.Cause();
    if (::fstatat(parent.Value().Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? TResult<>() : ErrnoFailure();
    // A folder is the user's to move: what it holds would be lost with the earlier files.
    if (S_ISDIR(st.st_mode))
        return Failure(EISDIR);
    if (TResult<> made = MakeAsideFolder(); !made)
        return made;
    const QString asideName = QString::number(setAside_.size());
    if (::renameat(parent.Value().Get(), name.constData(), aside_.Get(),
                   QFile::encodeName(asideName).constData()) != 0)
        return ErrnoFailure();
    setAside_.append({relativePath, asideName});
    return {};
}

void TInstallJournal::NoteMovedAside(const QString& original, const QString& asideName) {
    movedAside_.append({original, asideName});
}

void TInstallJournal::NoteCopied(const QString& relativePath) {
    copiedFiles_.append(relativePath);
    ours_.insert(relativePath);
}

// Failures are passed over: whatever cannot be taken back stays, and nothing else is lost.
void TInstallJournal::RollBack() {
    for (const QString& file : std::as_const(copiedFiles_)) {
        const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), file);
        if (parent && ::unlinkat(parent.Value().Get(), NativeName(file).constData(), 0) == 0)
            LogLine(QStringLiteral("Roll-back: removed %1").arg(file));
    }
    // Deepest first; a folder that still holds something stays.
    for (auto it = createdFolders_.crbegin(); it != createdFolders_.crend(); ++it) {
        const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), *it);
        if (parent)
            ::unlinkat(parent.Value().Get(), NativeName(*it).constData(), AT_REMOVEDIR);
    }
    for (auto it = setAside_.crbegin(); it != setAside_.crend(); ++it) {
        const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), it->first);
        if (parent && ::renameat(aside_.Get(), QFile::encodeName(it->second).constData(),
                                 parent.Value().Get(), NativeName(it->first).constData()) == 0)
            LogLine(QStringLiteral("Roll-back: put back the earlier %1").arg(it->first));
    }
    for (auto it = movedAside_.crbegin(); it != movedAside_.crend(); ++it)
        MoveFileW(it->second, it->first);
    if (aside_.IsValid())
        ::unlinkat(folder_.Get(), QFile::encodeName(asideName_).constData(), AT_REMOVEDIR);
    for (auto it = madeAbove_.crbegin(); it != madeAbove_.crend(); ++it)
        RemoveDirectoryW(*it);
    Reset();
}

void TInstallJournal::Commit() {
    if (aside_.IsValid())
        DeleteFolderTree(installFolder_ + asideName_);
    Reset();
}

void TInstallJournal::Reset() {
    const QString installFolder = installFolder_;
    *this = TInstallJournal(installFolder);
}

TLinkJournal::TKeptFile TLinkJournal::Kept(const QString& path) {
    TKeptFile kept;
    kept.path = path;
    QByteArray target(PATH_MAX, '\0');
    const ssize_t size =
        ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
    if (size > 0 && size < target.size()) {
        kept.existed = true;
        kept.linkTarget = target.left(size);
        return kept;
    }
    const TFileDescriptor file(::open(QFile::encodeName(path).constData(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!file.IsValid() || ::fstat(file.Get(), &st) != 0)
        return kept;
    kept.mode = st.st_mode & 07777;
    kept.owner = st.st_uid;
    kept.group = st.st_gid;
    if (S_ISDIR(st.st_mode)) {
        kept.existed = kept.isFolder = true;
        return kept;
    }
    if (!S_ISREG(st.st_mode))
        return kept;
    QFile reader;
    if (!reader.open(file.Get(), QIODevice::ReadOnly))
        return kept;
    kept.bytes = reader.readAll();
    kept.existed = true;
    return kept;
}

// Everything below the folder, each folder before what it holds; a link is kept as a link.
QList<TLinkJournal::TKeptFile> TLinkJournal::KeptTree(const QString& folder) {
    QList<TKeptFile> kept;
    QStringList pending{IncludeTrailingPathDelimiter(folder)};
    while (!pending.isEmpty()) {
        const QString current = pending.takeFirst();
        const std::optional<QList<TFolderEntry>> entries = ListFolder(current);
        for (const TFolderEntry& entry : entries.value_or(QList<TFolderEntry>())) {
            kept.append(Kept(current + entry.Name));
            if (kept.last().isFolder)
                pending.append(current + entry.Name + u'/');
        }
    }
    return kept;
}

void TLinkJournal::PutBack(const TKeptFile& file) {
    if (file.isFolder) {
        const QByteArray path = QFile::encodeName(file.path);
        if (::mkdir(path.constData(), 0700) == 0) {
            ::lchown(path.constData(), file.owner, file.group);
            ::chmod(path.constData(), file.mode);
        }
    } else if (!file.linkTarget.isEmpty()) {
        DeleteFileW(file.path);
        ::symlink(file.linkTarget.constData(), QFile::encodeName(file.path).constData());
    } else if (file.existed)
        WriteFileAtomically(file.path, file.bytes, file.mode, file.owner, file.group);
    else
        DeleteFileW(file.path);
}

void TLinkJournal::KeepFile(const QString& path) {
    files_.append(Kept(path));
}

void TLinkJournal::KeepFolder(const QString& folder) {
    const TKeptFile link = Kept(folder);
    if (!link.linkTarget.isEmpty()) {
        linkedFolders_.append(link);
        return;
    }
    if (!DirectoryExists(folder)) {
        missingFolders_.append(folder);
        return;
    }
    folders_.append({folder, KeptTree(folder)});
}

// Failures are passed over: a link that cannot be put back stays as it is.
void TLinkJournal::RollBack() {
    for (auto it = files_.crbegin(); it != files_.crend(); ++it)
        PutBack(*it);
    for (const QString& folder : std::as_const(missingFolders_))
        DeleteFolderTree(folder);
    for (const auto& [folder, files] : std::as_const(folders_)) {
        DeleteFolderTree(folder);
        ForceDirectories(folder);
        for (const TKeptFile& file : files)
            PutBack(file);
    }
    for (const TKeptFile& link : std::as_const(linkedFolders_)) {
        DeleteFolderTree(link.path);
        PutBack(link);
    }
    Commit();
}

void TLinkJournal::Commit() {
    *this = TLinkJournal();
}
