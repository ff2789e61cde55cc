/*
 * Records an uninstall as a single durable step and, when a run was cut short, does the removal
 * again from that step. BeginUninstall writes the facts, EndUninstall closes the log, and
 * CompleteUninstall rebuilds the facts and runs the parts in order.
 */
#include "UninstallUndo.h"

#include "FileSystem.h"
#include "RunLog.h"

TResult<TUndoLog> BeginUninstall(const TRemovalFacts& facts) {
    TResult<TUndoLog> log = TUndoLog::Begin(facts.AppID);
    if (!log)
        return log;
    if (TResult<> noted = log.Value().Append(undo::kUninstall, facts.Fields(), true); !noted) {
        log.Value().Remove();
        return noted.Cause();
    }
    return log;
}

bool IsUninstallLog(const QList<TUndoStep>& steps) {
    return !steps.isEmpty() && steps.first().Kind == undo::kUninstall;
}

void EndUninstall(TUndoLog& log, const TRemovalFacts& facts) {
    // Synced first: were the log gone before the removals reached the disk, a power loss could
    // bring files back with no record left to finish.
    SyncFileSystems(facts.ChangedPlaces());
    log.Remove();
}

QStringList CompleteUninstall(TUndoLog& log) {
    const QList<TUndoStep> steps = log.Steps();
    if (!IsUninstallLog(steps))
        return {};
    const TRemovalFacts facts = TRemovalFacts::FromFields(steps.first().Fields);
    LogLine(QStringLiteral("Completing the uninstall of %1").arg(facts.InstallFolder));
    QStringList stays;
    TProductRemoval removal(facts, {}, [&stays](const QString& path) {
        LogLine(QStringLiteral("Stays: %1").arg(path));
        stays.append(path);
    });
    removal.RemoveLinks();
    removal.RunHelpers();
    if (FileExists(facts.InstallFolder + facts.ShellExtension))
        removal.SetAsideShellExtension();
    removal.EmptyInstallFolder();
    removal.RemoveRecordAndFolder();
    removal.NoteInstallFolderLeftovers();
    // Comes last, so a run killed earlier leaves the log for the next one.
    EndUninstall(log, facts);
    return stays;
}
