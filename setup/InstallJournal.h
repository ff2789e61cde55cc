#pragma once

#include "FileDescriptor.h"
#include "Result.h"
#include "UndoLog.h"

#include <QSet>
#include <QString>

#include <functional>

// What one install run changes in and around the install folder, written to the run's undo
// log before each change acts, so that a cancelled, failed or killed run can be taken back
// without losing anything that was there before: the folders it makes, the files it places,
// and the earlier files it takes away, which stay aside on the same file system until the
// run ends. The log is on disk before anything is set aside.
//
// Below the install folder every path is relative to it and reached from its descriptor
// without following a link, so nothing planted there leads a write or a delete outside.
//
// The window's thread opens the journal before the worker runs; the worker writes it;
// the window reads and writes it again only after the worker's final message.
class TInstallJournal {
  public:
    TInstallJournal() = default;
    TInstallJournal(const QString& installFolder, const QString& appId);

    // Begins the product's undo log, then creates the install folder and its missing
    // parents, each noted before it is made, and opens it by the rules of
    // OpenTrustedFolder, which gives the cause of a failure.
    TResult<> Open();
    int Folder() const { return folder_.Get(); }
    // The install folder's path, with a trailing "/"; empty before a folder is chosen.
    const QString& InstallFolder() const { return installFolder_; }
    // The undo log, for the steps outside the install folder.
    TUndoLog& Log() { return log_; }

    // Creates the folder below the install folder and its missing parents, noting each
    // folder before it is made. A link or a file in the way is set aside, never followed. A
    // failure gives the cause of the step that failed.
    TResult<> ForceDirectories(const QString& relativeFolder);

    // True for a regular file at the relative path (a link is none).
    bool IsRegularFile(const QString& relativePath) const;

    // Takes the file or link at the relative path away into the aside folder, unless this
    // run put it there. Succeeds when the place is free for the new file; fails when an
    // earlier entry could not be kept aside, and for a folder (EISDIR), which stays.
    TResult<> SetAside(const QString& relativePath);

    // Writes a file at the relative path so that the name holds the earlier file or the new
    // one, whole, at every moment: `write` fills a private file beside it, which is put on
    // disk and then renamed over the earlier file, kept aside as a second link.
    using TWriter = std::function<TResult<>(const QString& path)>;
    TResult<> ReplaceWhole(const QString& relativePath, const TWriter& write);

    // Notes a file about to be moved to another name in the install folder (full paths).
    TResult<> NoteMovingAside(const QString& original, const QString& asideName);

    // Notes a file about to be put at the relative path.
    TResult<> NotePlacing(const QString& relativePath);

    // Removes what the run made and puts every earlier file back in its place, from the
    // last step to the first, and ends the log. When something could not be put back the
    // log stays, for the next run to finish, and the failure names what.
    TResult<> RollBack();

    // Puts every file and folder of the install on disk, then notes the record's digest,
    // on disk too, before the record is written: the record never names data that a power
    // cut could still take.
    TResult<> NoteRecord(const QString& appId, const QByteArray& digest,
                         const QStringList& outsidePlaces);

    // The folders outside the install folder that this run made, and those that earlier
    // installs made (as their record says) that are still there: the uninstall removes them
    // again when they are empty.
    QStringList FoldersMadeOutside() const;

    // The run succeeded: the earlier files are not needed any longer, nor the log.
    void Commit();

  private:
    TResult<> MakeAsideFolder();
    TResult<> MakeFolder(const QString& relativeFolder);
    TResult<> LinkAside(int parent, const QString& relativePath);

    QString installFolder_;
    QString appId_;
    TUndoLog log_;
    TFileDescriptor folder_;
    TFileDescriptor aside_;
    int asideCount_ = 0;
    QSet<QString> ours_; // relative paths this run put in place
};
