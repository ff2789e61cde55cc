#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What one install run changed in and around the install folder, so that a cancelled
// or failed run can be taken back without losing anything that was there before: the
// files it copied, the folders it made, and the earlier files it took away, which stay
// aside on the same file system until the run ends.
//
// The window's thread starts the journal before the worker runs; the worker writes it;
// the window reads it again only after the worker's final message.
class TInstallJournal {
  public:
    TInstallJournal() = default;
    explicit TInstallJournal(const QString& installFolder);

    // Creates the folder and its missing parents, noting each folder it made.
    bool ForceDirectories(const QString& folder);

    // Takes an existing file away from its place into the aside folder. False when it
    // cannot be moved, as a delete of a file in use fails.
    bool SetAside(const QString& path);

    // Notes a file that was moved to another name in the install folder.
    void NoteMovedAside(const QString& original, const QString& asideName);

    void NoteCopied(const QString& path);

    // Removes what the run made and puts every earlier file back in its place.
    void RollBack();

    // The run succeeded: the earlier files are not needed any longer.
    void Commit();

  private:
    QString AsideFolder();

    QString installFolder_;
    QString asideFolder_;
    QStringList createdFolders_;
    QStringList copiedFiles_;
    QList<QPair<QString, QString>> setAside_; // original place, place aside
    QList<QPair<QString, QString>> movedAside_;
};
