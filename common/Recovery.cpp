/*
 * Finishes what a killed run left, choosing the way from the steps in its undo log: an uninstall
 * is completed, a committed install is completed, and what remains is rolled back.
 */
#include "Recovery.h"

#include "InstallUndo.h"
#include "RunLog.h"
#include "UninstallUndo.h"

#include <QFileInfo>

#include <cerrno>

QString RecoveryText(TRecovery recovery) {
    switch (recovery) {
    case TRecovery::Nothing:
        break;
    case TRecovery::RolledBack:
        return QStringLiteral("上次安装未完成，已恢复原状。");
    case TRecovery::InstallCompleted:
        return QStringLiteral("上次安装已完成。");
    case TRecovery::UninstallCompleted:
        return QStringLiteral("上次卸载未完成，现已卸载完毕。");
    }
    return {};
}

bool HasUndoLog(const QString& appId) {
    const QFileInfo folder(TUndoLog::FolderPath(appId));
    // exists() follows links and is false for a dangling one, so a link is asked for separately.
    return folder.exists() || folder.isSymLink();
}

TResult<TRecovery> FinishUnfinishedRun(const QString& appId, QStringList* staying) {
    TResult<TUndoLog> log = TUndoLog::OpenUnfinished(appId);
    // Only a missing log means there is nothing to do; other failures go to the caller.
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
        // The outcome is UninstallCompleted even when paths stay, so a caller that passes no list
        // does not learn of them.
        if (staying)
            staying->append(stays);
        return TRecovery::UninstallCompleted;
    }
    if (IsInstallCommitted(steps)) {
        CommitInstall(log.Value());
        return TRecovery::InstallCompleted;
    }
    if (TResult<> undone = RollBackInstall(log.Value()); !undone)
        return undone.Cause();
    return TRecovery::RolledBack;
}
