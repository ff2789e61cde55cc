#include "InstallUndo.h"

#include "FileSystem.h"
#include "HelperPrograms.h"
#include "InstallRecord.h"
#include "OutsidePlaces.h"
#include "RunLog.h"
#include "TrustedPath.h"
#include "UserRights.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kNone = QStringLiteral("none");
const QString kFile = QStringLiteral("file");
const QString kLink = QStringLiteral("link");
const QString kTree = QStringLiteral("tree");
const QString kOther = QStringLiteral("other");
// A desktop link is a few hundred bytes; a larger file there is not kept.
constexpr qsizetype kKeptUserFileMaxSize = 1 << 20;

QByteArray LinkTarget(const QString& path) {
    QByteArray target(PATH_MAX, '\0');
    const ssize_t size =
        ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
    return size > 0 && size < target.size() ? target.left(size) : QByteArray();
}

bool PathExists(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

// Each put-back tells whether the place is as before, also when an earlier pass made it so.
bool PutBackFile(const TUndoLog& log, const TUndoStep& step) {
    const QString path = step.Field(0);
    const QString how = step.Field(1);
    // Root writes by path only where no other user can change what the path names: a place
    // of another user's is passed over on purpose, told in the run log.
    if (!IsTrustedFolder(ExtractFilePath(path))) {
        LogLine(
            QStringLiteral("Roll-back: %1 is left as it is: its folder is not root's").arg(path));
        return true;
    }
    if (how == kNone)
        return DeleteFileW(path) || !PathExists(path);
    if (how == kLink) {
        DeleteFileW(path);
        return ::symlink(QFile::encodeName(step.Field(2)).constData(),
                         QFile::encodeName(path).constData()) == 0;
    }
    if (how == kFile) {
        QFile copy(log.CopyPath(step.Field(2)));
        // Without its copy the file is left as it is: nothing is put in its place.
        if (!copy.open(QIODevice::ReadOnly))
            return false;
        return bool(WriteFileAtomically(path, copy.readAll(), step.Field(3).toUInt(nullptr, 8),
                                        step.Field(4).toUInt(), step.Field(5).toUInt()));
    }
    return true;
}

// Her file is put back with her rights: the copy is read here, written by her child.
TResult<> PutBackUserFile(const TUndoLog& log, const TUndoStep& step, const QByteArray& mark) {
    const QString path = step.Field(0);
    const TUserAccount user{step.Field(1).toUInt(), step.Field(2).toUInt(), QString()};
    const QString how = step.Field(3);
    // What a write of hers that the kill stopped left.
    if (!mark.isEmpty())
        DeleteFileAsUser(user, UserWriteSibling(path, mark));
    if (how == kNone) {
        const TResult<> removed = DeleteFileAsUser(user, path);
        return removed || removed.Error() == ENOENT ? TResult<>() : removed;
    }
    if (how == kLink)
        return MakeLinkAsUser(user, path, QFile::encodeName(step.Field(4)));
    if (how != kFile)
        return {};
    QFile copy(log.CopyPath(step.Field(4)));
    // Without its copy the file is left as it is: nothing is put in its place.
    if (!copy.open(QIODevice::ReadOnly))
        return {};
    return WriteFileAsUser(user, path, copy.readAll(), step.Field(5).toUInt(nullptr, 8));
}

bool PutBackFolder(const TUndoLog& log, const TUndoStep& step) {
    const QString folder = ExcludeTrailingPathDelimiter(step.Field(0));
    const QString how = step.Field(1);
    if (how == kTree && !QFile::exists(log.CopyPath(step.Field(2))))
        return false;
    DeleteFolderTree(folder);
    // A link in the folder's place is removed, never followed.
    DeleteFileW(folder);
    if (how == kLink)
        return ::symlink(QFile::encodeName(step.Field(2)).constData(),
                         QFile::encodeName(folder).constData()) == 0;
    if (how == kTree)
        return bool(log.RestoreTreeCopy(step.Field(2), folder));
    return !PathExists(folder);
}

bool IsTrustedProgram(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && IsTrustedFileStatus(st);
}

// What a roll-back of one install needs besides the steps: the install folder held open,
// the folder of its earlier files, and which places had an earlier file.
class TInstallRollBack {
  public:
    explicit TInstallRollBack(const QList<TUndoStep>& steps) {
        for (const TUndoStep& step : steps) {
            if (step.Kind == undo::kInstall) {
                installFolder_ = IncludeTrailingPathDelimiter(step.Field(0));
                mark_ = step.Field(1).toLatin1();
            } else if (step.Kind == undo::kAsideFolder)
                asideName_ = step.Field(0);
            else if (step.Kind == undo::kAside)
                hadEarlier_.insert(step.Field(0));
        }
        if (!installFolder_.isEmpty()) {
            TResult<TFileDescriptor> folder = OpenTrustedFolder(installFolder_);
            if (folder)
                folder_ = std::move(folder.Value());
            folderGone_ = !folder && folder.Error() == ENOENT;
        }
        if (folder_.IsValid() && !asideName_.isEmpty()) {
            TResult<TFileDescriptor> aside = OpenFolderBelow(folder_.Get(), asideName_);
            if (aside)
                aside_ = std::move(aside.Value());
            asideGone_ = !aside && aside.Error() == ENOENT;
        }
    }

    const QString& InstallFolder() const { return installFolder_; }

    // Where the step acted, for telling what stays.
    QString Place(const TUndoStep& step) const {
        const QString& kind = step.Kind;
        if (kind == undo::kPlaced || kind == undo::kAside || kind == undo::kMade ||
            kind == undo::kHelper || kind == undo::kOutOfService)
            return installFolder_ + step.Field(0);
        if (kind == undo::kAsideFolder)
            return installFolder_ + asideName_;
        return step.Field(0);
    }

    // Takes the step back; false when its place is not as before. The folders made by their
    // paths wait for the end (RemoveFoldersAbove): what a later step put in them goes first.
    bool Undo(const TUndoLog& log, const TUndoStep& step) {
        const QString& kind = step.Kind;
        if (kind == undo::kPlaced)
            return RemovePlaced(step.Field(0));
        if (kind == undo::kAside)
            return PutBackAside(step.Field(0), step.Field(1));
        if (kind == undo::kMade)
            return RemoveFolder(step.Field(0));
        if (kind == undo::kAsideFolder)
            return RemoveAsideFolder();
        if (kind == undo::kAbove)
            above_.append(step.Field(0));
        else if (kind == undo::kMoved)
            return !FileExists(step.Field(1)) || MoveFileW(step.Field(1), step.Field(0));
        else if (kind == undo::kKept)
            return PutBackFile(log, step);
        else if (kind == undo::kKeptAsUser)
            return PutBackAsUser(log, step);
        else if (kind == undo::kKeptFolder)
            return PutBackFolder(log, step);
        else if (kind == undo::kHelper)
            return UndoHelper(step.Field(0));
        else if (kind == undo::kShellExtension)
            return UnregisterExtension(step.Field(0));
        else if (kind == undo::kOutOfService)
            return RegisterAgain(step.Field(0));
        return true;
    }

    // The folders made by their paths, deepest first; those that stay.
    QStringList RemoveFoldersAbove() const { return RemoveEmptyFolders(above_); }

  private:
    // Without the install folder nothing below it is left; one that cannot be opened any
    // longer keeps what is below it.
    bool NothingBelow() const { return folderGone_; }

    // A file with an earlier one aside is replaced by it (PutBackAside): removing it first
    // would, on a second pass, remove the earlier file put back by the first.
    bool RemovePlaced(const QString& relative) {
        if (!folder_.IsValid())
            return NothingBelow();
        if (hadEarlier_.contains(relative))
            return true;
        const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), relative);
        if (!parent)
            return parent.Error() == ENOENT;
        if (::unlinkat(parent.Value().Get(), NativeName(relative).constData(), 0) != 0)
            return errno == ENOENT;
        LogLine(QStringLiteral("Roll-back: removed %1").arg(relative));
        return true;
    }

    // The earlier file comes back in one rename. Kept aside by a link, it is there twice:
    // the rename then changes nothing, and the link aside goes.
    bool PutBackAside(const QString& relative, const QString& asideName) {
        if (!aside_.IsValid())
            return asideGone_ || NothingBelow();
        const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), relative);
        const QByteArray aside = QFile::encodeName(asideName);
        if (!parent)
            return false;
        if (::renameat(aside_.Get(), aside.constData(), parent.Value().Get(),
                       NativeName(relative).constData()) != 0)
            return errno == ENOENT;
        ::unlinkat(aside_.Get(), aside.constData(), 0);
        LogLine(QStringLiteral("Roll-back: put back the earlier %1").arg(relative));
        return true;
    }

    // A folder that still holds something stays.
    bool RemoveFolder(const QString& relative) {
        if (!folder_.IsValid())
            return NothingBelow();
        const TResult<TFileDescriptor> parent = OpenParent(folder_.Get(), relative);
        if (!parent)
            return parent.Error() == ENOENT;
        return ::unlinkat(parent.Value().Get(), NativeName(relative).constData(), AT_REMOVEDIR) ==
                   0 ||
               errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST;
    }

    // Her desktop is hers: a put-back that she stopped, or that her own folder refused, is
    // told in the run log and counts as done, so that nothing of hers can hold root's undo
    // log (and with it every later run) for ever.
    bool PutBackAsUser(const TUndoLog& log, const TUndoStep& step) {
        const TResult<> back = PutBackUserFile(log, step, mark_);
        if (!back)
            LogLine(QStringLiteral("Roll-back: cannot put back %1 as user %2: %3")
                        .arg(step.Field(0), step.Field(1),
                             QString::fromLocal8Bit(strerror(back.Error()))));
        return true;
    }

    // Once every earlier file is back, their folder is empty; one that is not holds them.
    bool RemoveAsideFolder() {
        if (!folder_.IsValid())
            return NothingBelow();
        return ::unlinkat(folder_.Get(), QFile::encodeName(asideName_).constData(), AT_REMOVEDIR) ==
                   0 ||
               errno == ENOENT;
    }

    bool UndoHelper(const QString& name) {
        const THelperProgram* helper = FindHelperProgram(name);
        const QString program = installFolder_ + name;
        if (!helper || !helper->uninstallOption)
            return true;
        if (!IsTrustedProgram(program))
            return !PathExists(program);
        if (!RunAndWait(program, QLatin1String(helper->uninstallOption), true))
            return false;
        LogLine(QStringLiteral("Roll-back: ran %1 %2").arg(name, helper->uninstallOption));
        return true;
    }

    bool UnregisterExtension(const QString& library) {
        if (!IsTrustedProgram(library))
            return !PathExists(library);
        RunRegistrationTool(QStringLiteral("/s /u \"%1\"").arg(library));
        LogLine(QStringLiteral("Roll-back: shell extension unregistered"));
        return true;
    }

    // The earlier program or extension, back in its place, is registered again; one that is
    // not back was told by its own step.
    bool RegisterAgain(const QString& item) {
        const QString file = installFolder_ + item;
        if (!IsTrustedProgram(file))
            return true;
        if (const THelperProgram* helper = FindHelperProgram(item)) {
            const QString option = helper->installOption
                                       ? QLatin1String(helper->installOption)
                                       : u'"' + ExcludeTrailingPathDelimiter(installFolder_) + u'"';
            if (!RunAndWait(file, option, true))
                return false;
            LogLine(QStringLiteral("Roll-back: ran %1 %2").arg(file, option));
            return true;
        }
        RunRegistrationTool(QStringLiteral("/s \"%1\"").arg(file));
        LogLine(QStringLiteral("Roll-back: registered %1 again").arg(file));
        return true;
    }

    QString installFolder_;
    QByteArray mark_;
    QString asideName_;
    QSet<QString> hadEarlier_;
    QStringList above_;
    TFileDescriptor folder_;
    TFileDescriptor aside_;
    bool folderGone_ = false;
    bool asideGone_ = false;
};

// Every folder the steps changed: the install folder and those below it that got files,
// and those outside that hold a kept file or folder.
QStringList ChangedPlaces(const QList<TUndoStep>& steps, const QString& installFolder) {
    QStringList places{installFolder};
    for (const TUndoStep& step : steps) {
        const QString path = ExcludeTrailingPathDelimiter(step.Field(0));
        if (step.Kind == undo::kKept || step.Kind == undo::kKeptFolder || step.Kind == undo::kAbove)
            places.append(ExtractFilePath(path));
        else if (step.Kind == undo::kPlaced || step.Kind == undo::kAside)
            places.append(installFolder + ExtractFilePath(path));
    }
    places.removeDuplicates();
    return places;
}

// The mark of the killed run's private files (PrivateFileMark).
QByteArray RunMark(const QList<TUndoStep>& steps) {
    return steps.isEmpty() ? QByteArray() : steps.first().Field(1).toLatin1();
}

} // namespace

QByteArray NativeName(const QString& relativePath) {
    return QFile::encodeName(ExtractFileName(ExcludeTrailingPathDelimiter(relativePath)));
}

TResult<TFileDescriptor> OpenParent(int root, const QString& relativePath) {
    return OpenFolderBelow(root, ExtractFilePath(ExcludeTrailingPathDelimiter(relativePath)));
}

QStringList MissingFolders(const QString& path) {
    QStringList missing;
    for (QString folder = ExcludeTrailingPathDelimiter(path);
         folder.size() > 1 && !QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink();
         folder = QFileInfo(folder).path())
        missing.prepend(folder);
    return missing;
}

TResult<> MakeFolders(TUndoLog& log, const QString& path) {
    const QStringList missing = MissingFolders(path);
    for (const QString& folder : missing) {
        // Outside the install folder the log is on disk before anything there changes.
        if (TResult<> noted = log.Append(undo::kAbove, {folder}, folder == missing.last()); !noted)
            return noted;
    }
    return ForceDirectories(path);
}

TResult<> KeepOutsideFile(TUndoLog& log, const QString& path) {
    if (const QByteArray target = LinkTarget(path); !target.isEmpty())
        return log.Append(undo::kKept, {path, kLink, QFile::decodeName(target)}, true);
    const TFileDescriptor file(::open(QFile::encodeName(path).constData(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!file.IsValid() && errno == ENOENT)
        return log.Append(undo::kKept, {path, kNone}, true);
    if (!file.IsValid() || ::fstat(file.Get(), &st) != 0)
        return ErrnoFailure(path);
    if (!S_ISREG(st.st_mode))
        return log.Append(undo::kKept, {path, kOther}, true);
    const TResult<QString> copy = log.KeepFileCopy(file.Get());
    if (!copy)
        return copy.Cause();
    return log.Append(undo::kKept,
                      {path, kFile, copy.Value(), QString::number(st.st_mode & 07777, 8),
                       QString::number(st.st_uid), QString::number(st.st_gid)},
                      true);
}

TResult<> KeepUserFile(TUndoLog& log, const QString& path, const TUserAccount& user) {
    const TResult<TUserEntry> entry = ReadEntryAsUser(user, path, kKeptUserFileMaxSize);
    if (!entry)
        return entry.Cause();
    QStringList fields{path, QString::number(user.Uid), QString::number(user.Gid)};
    switch (entry.Value().Kind) {
    case TUserEntry::TKind::None:
        fields.append(kNone);
        break;
    case TUserEntry::TKind::Link:
        fields += {kLink, QFile::decodeName(entry.Value().Bytes)};
        break;
    case TUserEntry::TKind::Other:
        fields.append(kOther);
        break;
    case TUserEntry::TKind::File: {
        const TResult<QString> copy = log.KeepBytesCopy(entry.Value().Bytes);
        if (!copy)
            return copy.Cause();
        fields += {kFile, copy.Value(), QString::number(entry.Value().Mode, 8)};
        break;
    }
    }
    return log.Append(undo::kKeptAsUser, fields, true);
}

TResult<> KeepOutsideFolder(TUndoLog& log, const QString& folder) {
    const QString path = ExcludeTrailingPathDelimiter(folder);
    if (const QByteArray target = LinkTarget(path); !target.isEmpty())
        return log.Append(undo::kKeptFolder, {path, kLink, QFile::decodeName(target)}, true);
    // A file in the folder's place is the user's: kept as any file is.
    if (QFileInfo::exists(path) && !QFileInfo(path).isDir())
        return KeepOutsideFile(log, path);
    if (!DirectoryExists(path))
        return log.Append(undo::kKeptFolder, {path, kNone}, true);
    const TResult<QString> copy = log.KeepTreeCopy(path);
    if (!copy)
        return copy.Cause();
    return log.Append(undo::kKeptFolder, {path, kTree, copy.Value()}, true);
}

bool IsInstallCommitted(const QList<TUndoStep>& steps) {
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        if (it->Kind == undo::kRecord)
            return StoredInstallRecordDigest(it->Field(0)) == it->Field(1).toLatin1();
    }
    return false;
}

TResult<> RollBackInstall(TUndoLog& log) {
    const QList<TUndoStep> steps = log.Steps();
    TInstallRollBack rollBack(steps);
    const QStringList places = ChangedPlaces(steps, rollBack.InstallFolder());
    // What the run was writing when it was killed goes first, so its folders can go too.
    if (const QByteArray mark = RunMark(steps); !mark.isEmpty())
        for (const QString& place : places)
            RemovePrivateFiles(place, mark);
    QStringList stays;
    int cause = 0;
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        if (rollBack.Undo(log, *it))
            continue;
        stays.append(rollBack.Place(*it));
        cause = cause != 0 ? cause : errno;
    }
    const QStringList foldersStay = rollBack.RemoveFoldersAbove();
    if (cause == 0 && !foldersStay.isEmpty())
        cause = errno;
    stays += foldersStay;
    // What was put back is on disk before the log that could put it back again goes; a log
    // with a step not taken back stays for a later run: it holds the only copy of the
    // earlier state.
    SyncFileSystems(places);
    if (stays.isEmpty()) {
        log.Remove();
        return {};
    }
    LogLine(QStringLiteral("Roll-back incomplete, the undo log %1 stays for: %2")
                .arg(log.Path(), stays.join(QStringLiteral(", "))));
    return Failure(cause != 0 ? cause : EIO, stays.join(QStringLiteral(", ")));
}

void CommitInstall(TUndoLog& log) {
    const QList<TUndoStep> steps = log.Steps();
    QString installFolder;
    for (const TUndoStep& step : steps) {
        if (step.Kind == undo::kInstall)
            installFolder = IncludeTrailingPathDelimiter(step.Field(0));
        else if (step.Kind == undo::kAsideFolder && !installFolder.isEmpty() &&
                 IsTrustedFolder(installFolder))
            DeleteFolderTree(installFolder + step.Field(0));
    }
    SyncFileSystems({installFolder});
    log.Remove();
}
