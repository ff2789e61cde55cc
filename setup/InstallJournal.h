#pragma once

#include "FileDescriptor.h"
#include "Result.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

// What one install run changed in and around the install folder, so that a cancelled
// or failed run can be taken back without losing anything that was there before: the
// files it copied, the folders it made, and the earlier files it took away, which stay
// aside on the same file system until the run ends.
//
// Below the install folder every path is relative to it and reached from its descriptor
// without following a link, so nothing planted there leads a write or a delete outside.
//
// The window's thread opens the journal before the worker runs; the worker writes it;
// the window reads and writes it again only after the worker's final message.
class TInstallJournal {
  public:
    TInstallJournal() = default;
    explicit TInstallJournal(const QString& installFolder);

    // Creates the install folder and its missing parents, noting each folder it made, and
    // opens it by the rules of OpenTrustedFolder, which gives the cause of a failure.
    TResult<> Open();
    int Folder() const { return folder_.Get(); }

    // Creates the folder below the install folder and its missing parents, noting each
    // folder it made. A link or a file in the way is set aside, never followed. A failure
    // gives the cause of the step that failed.
    TResult<> ForceDirectories(const QString& relativeFolder);

    // True for a regular file at the relative path (a link is none).
    bool IsRegularFile(const QString& relativePath) const;

    // Takes the file or link at the relative path away into the aside folder, unless this
    // run put it there. Succeeds when the place is free for the new file; fails when an
    // earlier entry could not be kept aside, and for a folder (EISDIR), which stays.
    TResult<> SetAside(const QString& relativePath);

    // Notes a file that was moved to another name in the install folder (full paths).
    void NoteMovedAside(const QString& original, const QString& asideName);

    void NoteCopied(const QString& relativePath);

    // Removes what the run made and puts every earlier file back in its place.
    void RollBack();

    // The run succeeded: the earlier files are not needed any longer.
    void Commit();

  private:
    TResult<> MakeAsideFolder();
    TResult<> MakeFolder(const QString& relativeFolder);
    void Reset();

    QString installFolder_;
    TFileDescriptor folder_;
    TFileDescriptor aside_;
    QString asideName_;
    QStringList madeAbove_;                   // full paths: the install folder and its parents
    QStringList createdFolders_;              // relative, parents first
    QStringList copiedFiles_;                 // relative
    QSet<QString> ours_;                      // relative paths this run put in place
    QList<QPair<QString, QString>> setAside_; // relative place, name in the aside folder
    QList<QPair<QString, QString>> movedAside_;
};

// The links an install run replaced or removed outside the install folder (the desktop
// link, the program group), kept as they were so that a roll-back puts them back.
class TLinkJournal {
  public:
    // Keeps the file at the path as it is now, or that there is none.
    void KeepFile(const QString& path);
    // Keeps the folder as it is now, with its files, links and sub-folders, or that there
    // is no such folder, or the symbolic link in its place.
    void KeepFolder(const QString& folder);

    void RollBack();
    void Commit();

  private:
    struct TKeptFile {
        QString path;
        bool existed = false;
        bool isFolder = false;
        QByteArray bytes;
        unsigned mode = 0;
        unsigned owner = 0;
        unsigned group = 0;
        QByteArray linkTarget; // not empty: the path was this symbolic link
    };
    static TKeptFile Kept(const QString& path);
    static QList<TKeptFile> KeptTree(const QString& folder);
    static void PutBack(const TKeptFile& file);

    QList<TKeptFile> files_;
    // A folder, and everything below it, each folder before what it holds.
    QList<QPair<QString, QList<TKeptFile>>> folders_;
    QStringList missingFolders_;
    QList<TKeptFile> linkedFolders_; // a link in a folder's place, never followed
};
