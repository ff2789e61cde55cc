#pragma once

#include "Result.h"

#include <QString>
#include <QStringList>

// What the next run of either program does about a run on the same product that was
// killed before it ended (told by its undo log, which a living run would hold under the
// product's lock): an install is taken back, or completed when its record was written;
// an uninstall is completed.
enum class TRecovery {
    Nothing, // no unfinished run
    RolledBack,
    InstallCompleted,
    UninstallCompleted,
};

// What the user is told of a recovery, one text per outcome; empty for Nothing.
QString RecoveryText(TRecovery recovery);

// Whether the product has an undo log, left by a killed run (or held by a living one): a look
// that changes nothing, for a run that would otherwise find nothing to do.
bool HasUndoLog(const QString& appId);

// Finishes the product's unfinished run; the caller holds the product's lock. Fails,
// changing nothing, when the log cannot be used (its folder or file open to other users,
// unreadable); fails too when a roll-back could not put everything back: the log then
// stays, for a later run to finish, and the failure names what is not as before. What a
// completed uninstall could not remove is added to `staying`.
TResult<TRecovery> FinishUnfinishedRun(const QString& appId, QStringList* staying = nullptr);
