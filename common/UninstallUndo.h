#pragma once

#include "ProductRemoval.h"
#include "UndoLog.h"

#include <QList>
#include <QString>

// The undo log of an uninstall: one step, on disk before the uninstall changes anything,
// that carries every fact the removal uses. An uninstall is never taken back: one killed
// half-way is completed by the next run of either program, from that step alone.
namespace undo {
inline const QString kUninstall = QStringLiteral("uninstall"); // the removal's facts (only step)
} // namespace undo

// Begins the product's undo log with the uninstall's step, on disk when this returns; on a
// failure no log stays.
TResult<TUndoLog> BeginUninstall(const TRemovalFacts& facts);

// Whether the log is an uninstall's: its first step is the uninstall's.
bool IsUninstallLog(const QList<TUndoStep>& steps);

// The removal is over: what it changed is put on disk, then the log goes.
void EndUninstall(TUndoLog& log, const TRemovalFacts& facts);

// Does the whole removal again from the log's step, without a window, each part only where
// there is still something to do (the helpers' uninstall where their files are still there
// and trusted, the links, the program group and the icon, the install folder's files, the
// record, the folder), then ends the log. What cannot be removed stays, told in the run log
// and returned.
QStringList CompleteUninstall(TUndoLog& log);
