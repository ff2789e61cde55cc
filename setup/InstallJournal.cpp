/*
 * Changes the install folder step by step and appends the undo entry ahead of the change it
 * describes. Open has to succeed first: it starts the log and gives the descriptor from which
 * later calls resolve relative paths. ours_ holds the paths the run has claimed for itself, so
 * that only earlier files go into the aside folder, where asideCount_ numbers them. RollBack or
 * Commit ends the run by handing over the log and resetting the object.
 */
#include "InstallJournal.h"

#include "FileSystem.h"
#include "InstallRecord.h"
#include "InstallUndo.h"
#include "TrustedPath.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString AsideFolderName() {
    // The bound 36 below is the number of characters here, 26 letters and 10 digits, without the
    // closing NUL; the two must change together.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = QStringLiteral(".earlier_");
    for (int i = 0; i < 8; ++i)
        name += QLatin1Char(letters[QRandomGenerator::system()->bounded(36)]);
    return name;
}

} // namespace

TInstallJournal::TInstallJournal(const QString& installFolder, const QString& appId)
    : installFolder_(IncludeTrailingPathDelimiter(installFolder)), appId_(appId) {}

TResult<> TInstallJournal::Open() {
    TResult<TUndoLog> log = TUndoLog::Begin(appId_);
    if (!log)
        return log.Cause();
    log_ = std::move(log.Value());
    if (TResult<> noted =
            log_.Append(undo::kInstall, {installFolder_, QString::fromLatin1(PrivateFileMark())});
        !noted)
        return noted;
    // The list is taken before OpenTrustedFolder creates the folders: afterwards none would be
    // missing, and the log could not tell the run's folders from the user's.
    for (const QString& folder : MissingFolders(installFolder_)) {
        if (TResult<> noted = log_.Append(undo::kAbove, {folder}); !noted)
            return noted;
    }
    QStringList made;
    TResult<TFileDescriptor> folder = OpenTrustedFolder(installFolder_, &made);
    if (!folder)
        return folder.Cause();
    folder_ = std::move(folder.Value());
    return {};
}

// Works from the top down, so that a parent is a real folder before its child is looked at:
// "a/b/c" is handled as "a", "a/b" and "a/b/c". Empty parts are skipped, so a doubled or trailing
// "/" changes nothing, and an empty path succeeds without a step.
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
            // A failed fstatat leaves st unfilled; mode 0 makes the free name count as "not a
            // folder" below.
            st.st_mode = 0;
        }
        if (!S_ISDIR(st.st_mode)) {
            // For a free name this succeeds without a change; a file or link has to go, because
            // mkdirat fails on a name that exists.
            if (TResult<> aside = SetAside(walked); !aside)
                return aside;
            if (TResult<> made = MakeFolder(walked); !made)
                return made;
        }
        walked += u'/';
    }
    return {};
}

// Needs an existing parent and a free name.
TResult<> TInstallJournal::MakeFolder(const QString& relativeFolder) {
    const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), relativeFolder);
    if (!parent)
        return parent.Cause();
    if (TResult<> noted = log_.Append(undo::kMade, {relativeFolder}); !noted)
        return noted;
    const QByteArray name = NativeName(relativeFolder);
    if (::mkdirat(parent.Value().Get(), name.constData(), 0755) != 0)
        return ErrnoFailure();
    // Claimed as soon as it exists, before its mode is set.
    ours_.insert(relativeFolder);
    // mkdir's mode passes through the umask; the folder must still be readable by all.
    const TFileDescriptor made(::openat(parent.Value().Get(), name.constData(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.IsValid() || ::fchmod(made.Get(), 0755) != 0)
        return ErrnoFailure();
    return {};
}

// A parent that cannot be opened gives false, not an error, and st is read only after fstatat has
// filled it.
bool TInstallJournal::IsRegularFile(const QString& relativePath) const {
    const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), relativePath);
    struct stat st;
    return parent &&
           ::fstatat(parent.Value().Get(), NativeName(relativePath).constData(), &st,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

// Made on the first need only; later calls find aside_ valid and return, so a run that meets no
// earlier file leaves no such folder.
TResult<> TInstallJournal::MakeAsideFolder() {
    if (aside_.IsValid())
        return {};
    // Named in the log before it is made, so that no kill leaves it unknown.
    QString name = AsideFolderName();
    struct stat st;
    while (::fstatat(folder_.Get(), QFile::encodeName(name).constData(), &st,
                     AT_SYMLINK_NOFOLLOW) == 0)
        name = AsideFolderName();
    if (TResult<> noted = log_.Append(undo::kAsideFolder, {name}); !noted)
        return noted;
    // Mode 0700 keeps other users out of the earlier files. A name taken since the check above
    // makes mkdirat fail instead of reusing a foreign folder.
    if (::mkdirat(folder_.Get(), QFile::encodeName(name).constData(), 0700) != 0)
        return ErrnoFailure();
    TResult<TFileDescriptor> aside = OpenFolderBelow(folder_.Get(), name);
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
    // The aside folder is flat, so files are numbered, not named: "a/x" becomes "0" and "b/x"
    // becomes "1" without a clash. A number is used up even when a later step fails.
    const QString asideName = QString::number(asideCount_++);
    // On disk before the earlier file leaves its place.
    if (TResult<> noted = log_.Append(undo::kAside, {relativePath, asideName}, true); !noted)
        return noted;
    // A rename moves a link itself, not its target, and copies no data.
    if (::renameat(parent.Value().Get(), name.constData(), aside_.Get(),
                   QFile::encodeName(asideName).constData()) != 0)
        return ErrnoFailure();
    return {};
}

// The earlier file stays at its name, kept aside as a second link: no moment leaves the
// name without a whole file.
TResult<> TInstallJournal::LinkAside(int parent, const QString& relativePath) {
    // Without this check a second write of the same file would keep the run's own version aside as
    // if it were an earlier one.
    if (ours_.contains(relativePath))
        return {};
    const QByteArray name = NativeName(relativePath);
    struct stat st;
    if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? TResult<>() : ErrnoFailure();
    if (S_ISDIR(st.st_mode))
        return Failure(EISDIR);
    if (TResult<> made = MakeAsideFolder(); !made)
        return made;
    const QString asideName = QString::number(asideCount_++);
    if (TResult<> noted = log_.Append(undo::kAside, {relativePath, asideName}, true); !noted)
        return noted;
    // With flag 0 a symbolic link is linked as it is, not the file it points to.
    if (::linkat(parent, name.constData(), aside_.Get(), QFile::encodeName(asideName).constData(),
                 0) != 0)
        return ErrnoFailure();
    return {};
}

TResult<> TInstallJournal::ReplaceWhole(const QString& relativePath, const TWriter& write) {
    const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), relativePath);
    if (!parent)
        return parent.Cause();
    const int folder = parent.Value().Get();
    // Named with the run's mark: a roll-back of a killed run finds and removes it.
    const QByteArray privateName =
        PrivateFilePrefix() + QByteArray::number(QRandomGenerator::system()->generate(), 16);
    if (TResult<> written = write(PathThrough(folder, QFile::decodeName(privateName))); !written)
        return written;
    // fsync acts on the file, not on the descriptor that wrote it, so opening it read-only is
    // enough. It must come before the rename, or a power cut could leave the final name on
    // unfinished data.
    const TFileDescriptor file(
        ::openat(folder, privateName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    TResult<> placed = file.IsValid() && ::fsync(file.Get()) == 0 ? TResult<>() : ErrnoFailure();
    // The steps below run only while placed holds: second link, undo entry, rename. The rename
    // comes last because it alone changes what the name shows.
    if (placed)
        placed = LinkAside(folder, relativePath);
    if (placed)
        placed = log_.Append(undo::kPlaced, {relativePath}, true);
    ours_.insert(relativePath);
    if (placed && ::renameat(folder, privateName.constData(), folder,
                             NativeName(relativePath).constData()) != 0)
        placed = ErrnoFailure();
    // A failed rename leaves the final name as it was, so only the private file has to go.
    if (!placed)
        ::unlinkat(folder, privateName.constData(), 0);
    return placed;
}

TResult<> TInstallJournal::NoteMovingAside(const QString& original, const QString& asideName) {
    return log_.Append(undo::kMoved, {original, asideName}, true);
}

// Call SetAside first when an earlier file may be there: once the path is in ours_, SetAside
// returns at once and keeps nothing.
TResult<> TInstallJournal::NotePlacing(const QString& relativePath) {
    ours_.insert(relativePath);
    return log_.Append(undo::kPlaced, {relativePath});
}

TResult<> TInstallJournal::NoteRecord(const QString& appId, const QByteArray& digest,
                                      const QStringList& outsidePlaces) {
    SyncFileSystems(QStringList{installFolder_} + outsidePlaces);
    return log_.Append(undo::kRecord, {appId, QString::fromLatin1(digest)}, true);
}

QStringList TInstallJournal::FoldersMadeOutside() const {
    QStringList folders;
    // The record may be from an earlier install whose folders are gone by now, hence the check.
    for (const QString& folder : ReadMadeFolders(appId_)) {
        if (DirectoryExists(folder))
            folders.append(folder);
    }
    // Both sides are compared with a trailing "/", so "/opt/a" in the log matches an install
    // folder of "/opt/a/" and is left out.
    for (const TUndoStep& step : log_.Steps()) {
        if (step.Kind == undo::kAbove &&
            IncludeTrailingPathDelimiter(step.Field(0)) != installFolder_)
            folders.append(ExcludeTrailingPathDelimiter(step.Field(0)));
    }
    // A folder can stand in both the record and the log.
    folders.removeDuplicates();
    return folders;
}

TResult<> TInstallJournal::RollBack() {
    // Without an open log there is nothing to undo, which counts as success. The outcome is kept
    // before the reset, which drops the log, both descriptors, ours_ and the aside count; only the
    // folder and the product's id remain, so Open must run again before further use.
    const TResult<> undone = log_.IsOpen() ? RollBackInstall(log_) : TResult<>();
    *this = TInstallJournal(installFolder_, appId_);
    return undone;
}

// The reset leaves no open log, so a second call finds nothing to commit.
void TInstallJournal::Commit() {
    if (log_.IsOpen())
        CommitInstall(log_);
    *this = TInstallJournal(installFolder_, appId_);
}
