#include "Recovery.h"

#include "InstallUndo.h"
#include "RunLog.h"
#include "UninstallUndo.h"

#include <QFileInfo>

#include <cerrno>

bool HasUndoLog(const QString& appId) {
    const QFileInfo folder(TUndoLog::FolderPath(appId));
    return folder.exists() || folder.isSymLink();
}

TResult<TRecovery> FinishUnfinishedRun(const QString& appId, QStringList* staying) {
    TResult<TUndoLog> log = TUndoLog::OpenUnfinished(appId);
    if (!log)
        return log.Error() == ENOENT ? TResult<TRecovery>(TRecovery::Nothing) : log.Cause();
    const QList<TUndoStep> steps = log.Value().Steps();
    // A run killed before its first step changed nothing.
    if (steps.isEmpty()) {
        log.Value().Remove();
        return TRecovery::Nothing;
    }
    LogLine(QStringLiteral("Unfinished run found: %1").arg(log.Value().Path()));
    if (IsUninstallLog(steps)) {
        const QStringList stays = CompleteUninstall(log.Value());
        if (staying)
            staying->append(stays);
        return TRecovery::Completed;
    }
    if (IsInstallCommitted(steps)) {
        CommitInstall(log.Value());
        return TRecovery::Completed;
    }
    RollBackInstall(log.Value());
    return TRecovery::RolledBack;
}
