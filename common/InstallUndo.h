#pragma once

#include "Shell.h"
#include "UndoLog.h"

#include <QString>

// The steps of an install run in its undo log, and how they are taken back or made final.
// Below the install folder, paths are relative to it and reached from its descriptor.
namespace undo {
inline const QString kInstall = QStringLiteral("install");         // install folder (first step)
inline const QString kAbove = QStringLiteral("above");             // folder made by its path
inline const QString kMade = QStringLiteral("made");               // folder made below it
inline const QString kAsideFolder = QStringLiteral("asidefolder"); // folder of earlier files
inline const QString kAside = QStringLiteral("aside");             // earlier file, its name aside
inline const QString kPlaced = QStringLiteral("placed");           // file put in place
inline const QString kMoved = QStringLiteral("moved");             // file in use, its new name
inline const QString kKept = QStringLiteral("kept");               // outside file about to change
inline const QString kKeptFolder = QStringLiteral("keptfolder");   // outside folder about to change
inline const QString kKeptAsUser = QStringLiteral("keptasuser");   // a user's file about to change
inline const QString kOutOfService = QStringLiteral("outofservice"); // earlier program unregistered
inline const QString kHelper = QStringLiteral("helper"); // helper run with its install option
inline const QString kShellExtension = QStringLiteral("shellext"); // extension being registered
inline const QString kRecord = QStringLiteral("record");           // install record, its digest
} // namespace undo

// The file name of the entry at a path relative to the install folder, and the folder that
// holds it, opened below `root` (the install folder) without following a link.
QByteArray NativeName(const QString& relativePath);
TResult<TFileDescriptor> OpenParent(int root, const QString& relativePath);

// The folders of the absolute path that do not exist yet, topmost first.
QStringList MissingFolders(const QString& path);
// Makes the folder at the absolute path with its missing parents, each noted before.
TResult<> MakeFolders(TUndoLog& log, const QString& path);

// Notes the file or link at the path, as it is now (or that there is none), with a copy in
// the log, on disk before it is replaced or removed (so that the log is on disk whenever
// something outside the install folder changes).
TResult<> KeepOutsideFile(TUndoLog& log, const QString& path);
// Likewise for a file of the user's (her desktop link), looked at and, on a roll-back, put
// back or removed with her rights alone (UserRights); the step names her.
TResult<> KeepUserFile(TUndoLog& log, const QString& path, const TUserAccount& user);
// Likewise for a folder and everything below it (or a link in its place).
TResult<> KeepOutsideFolder(TUndoLog& log, const QString& folder);

// Whether the install the log describes reached its record: then it stands, and only the
// earlier files it kept remain to be removed.
bool IsInstallCommitted(const QList<TUndoStep>& steps);

// Takes every step back, from the last to the first; a step whose place is already as
// before counts as taken back, so a second pass over the same steps finishes what the first
// could not. The log goes only when every step is taken back; otherwise it stays, and the
// failure names the places not as before, with the cause of the first.
TResult<> RollBackInstall(TUndoLog& log);

// The install stands: the earlier files it kept go, and the log.
void CommitInstall(TUndoLog& log);
