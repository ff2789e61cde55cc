#pragma once

#include "FileDescriptor.h"
#include "Result.h"

#include <QList>
#include <QString>
#include <QStringList>

// The undo log of one run of the setup program or the uninstaller: the only record of what
// the run changed, each step appended before it acts, so that a run killed at any point
// (a crash, SIGKILL, the power going) can be taken back, or completed, by the next run.
//
// It lives in a folder of its own per product below the registry store's folder, which
// obeys the trust rule and belongs to root: a file of steps, one line each (a kind and its
// fields, tab-separated, escaped), and the copies of what the run replaced outside the
// install folder. A line is written with one write; a line without its end is a step that
// never acted. Only the run that holds the product's lock writes it, so a log that a run
// finds when it takes the lock belongs to a run that is no longer alive.
struct TUndoStep {
    QString Kind;
    QStringList Fields;

    QString Field(qsizetype index) const { return Fields.value(index); }
};

class TUndoLog {
  public:
    TUndoLog() = default;

    // Makes the product's log folder and its file of steps, on disk before the first step;
    // EEXIST when an unfinished log is there.
    static TResult<TUndoLog> Begin(const QString& appId);
    // Opens the unfinished log of the product; ENOENT when there is none.
    static TResult<TUndoLog> OpenUnfinished(const QString& appId);
    // The folder that holds the product's log.
    static QString FolderPath(const QString& appId);

    bool IsOpen() const { return folder_.IsValid(); }
    const QString& Path() const { return path_; }

    // Appends a step before it acts; with `durable` the log is on disk before this returns,
    // as it must be before a step that destroys something.
    TResult<> Append(const QString& kind, const QStringList& fields = {}, bool durable = false);
    // Puts every step appended so far on disk.
    TResult<> Flush();

    // Copies the regular file open as `source` into the log folder, on disk, under a new
    // name, which it returns.
    TResult<QString> KeepFileCopy(int source);
    // Likewise for bytes read elsewhere.
    TResult<QString> KeepBytesCopy(const QByteArray& bytes);
    // Copies the folder tree at the path into the log folder, links kept as links, with
    // modes and owners, on disk, under a new name, which it returns.
    TResult<QString> KeepTreeCopy(const QString& folder);
    // The path of a copy, for putting it back.
    QString CopyPath(const QString& name) const;
    // Puts the folder tree copied as `name` at `folder`, whose place must be free.
    TResult<> RestoreTreeCopy(const QString& name, const QString& folder) const;

    // The steps as they stand in the file, in their order.
    QList<TUndoStep> Steps() const;

    // The run is over, done or taken back: the log and its copies go.
    void Remove();

  private:
    TUndoLog(QString path, TFileDescriptor folder, TFileDescriptor file);
    QString NextCopyName();

    QString path_;
    TFileDescriptor folder_;
    TFileDescriptor file_;
    int copies_ = 0;
    bool torn_ = false; // a step was written in part
};

// Puts the folder's entries, and the folder itself, on disk (fsync of the folder opened by
// OpenTrustedFolder: a path another user could change is refused).
TResult<> SyncFolder(const QString& path);
// Puts every file system that holds one of the folders on disk, each once (syncfs); a folder
// that OpenTrustedFolder refuses is passed over.
void SyncFileSystems(const QStringList& paths);
