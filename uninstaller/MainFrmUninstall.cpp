// The uninstall procedure: the undo log's step, then the links and the product's own
// unregistration on the window's thread, the deletion of the install folder on a worker
// thread that reports every file to the window, and the record, the folder and the log at
// the end. The removal itself is TProductRemoval's, which also completes a killed uninstall.

#include "MainFrm.h"

#include "Elevation.h"
#include "MessageBox.h"
#include "RunLog.h"
#include "UninstallUndo.h"
#include "WindowRoutines.h"

#include <QFileInfo>

#include <mutex>

std::atomic<int> DeletedFileCount{0};

namespace {

std::mutex CurrentFileNameLock;
QString CurrentFileNameText;

} // namespace

QString CurrentFileName() {
    std::lock_guard lock(CurrentFileNameLock);
    return CurrentFileNameText;
}

void SetCurrentFileName(const QString& path) {
    std::lock_guard lock(CurrentFileNameLock);
    CurrentFileNameText = path;
}

// The uninstall is noted in the product's undo log, on disk, before anything changes: a
// run killed from here on is completed by the next run of either program.
bool TfrmMain::BeginUninstall() {
    const TRemovalFacts facts = RemovalFacts(FManifest, FInstallDir, IsWindows64());
    TResult<TUndoLog> log = ::BeginUninstall(facts);
    if (!log) {
        const TError error = TError::FromErrno(
            QStringLiteral("无法记下卸载的步骤，卸载没有开始，请检查系统磁盘的剩余空间和权限后"
                           "重新运行卸载程序。"),
            log.Detail(), log.Error());
        TellFailure(error);
        if (!FSwitches.Silent)
            MessageBoxW(this, error.Text(), Caption(), MB_OK | MB_ICONERROR);
        FInstallDir.clear();
        Application->SetExitCode(uecUndoLogUnusable);
        Application->Terminate();
        return false;
    }
    FUndoLog = std::move(log.Value());
    FRemoval = std::make_unique<TProductRemoval>(
        facts,
        [this](const QString& path) {
            SetCurrentFileName(path);
            ++DeletedFileCount;
            PostUninstallProgress(0);
        },
        [this](const QString& path) { NoteLeftBehind(path); });
    return true;
}

void TfrmMain::btnOKClick(TObject* /*Sender*/) {
    if (!BeginUninstall())
        return;
    FUninstallStarted = true;
    ShowPage(2);
    FRemoval->RemoveLinks();
    FRemoval->RunHelpers();
    FRemoval->SetAsideShellExtension();
    ProgressBar1->SetMax(FManifest.FileCount);
    SetCurrentFileName(QString());
    DeletedFileCount = 0;
    FWorkerThread = CreateThread([this] { return UninstallThreadProc(); });
}

unsigned TfrmMain::UninstallThreadProc() {
    FRemoval->EmptyInstallFolder();
    PostUninstallProgress(1);
    return 0;
}

void TfrmMain::PostUninstallProgress(WPARAM wParam) {
    FProgressPacer.Post(WM_UNINSTALL_PROGRESS, wParam, 0);
}

void TfrmMain::WMUninstallProgress(TMessage& Message) {
    if (Message.WParam == 0) {
        const int count = DeletedFileCount;
        ProgressBar1->SetPosition(count);
        ShowProgress(
            static_cast<int>(qMin<qint64>(qint64(count) * 100 / ProgressBar1->Max(), 100)));
        lblTip->SetCaption(CurrentFileName());
        return;
    }
    ProgressBar1->SetPosition(ProgressBar1->Max());
    ShowProgress(100);
    lblTip->SetCaption(QString());
    CloseHandle(FWorkerThread);
    FRemoval->RemoveRecordAndFolder();
    LogLine(QStringLiteral("Removed %1 files of the install folder").arg(DeletedFileCount.load()));
    FRemoval->NoteInstallFolderLeftovers();
    // The log goes last, after the record and the folder.
    EndUninstall(FUndoLog, FRemoval->Facts());
    TellLeftBehind();
    FRemoveSelf = true;
    if (FSwitches.Silent) {
        EndSilentRun();
        return;
    }
    ShowPage(3);
    SetForegroundWindow(this);
    // A signal that came during the uninstall ends the run now that it is complete.
    if (FSignalled)
        Close();
}

// SIGINT, SIGTERM and SIGHUP: before the confirmation they close the window; once the
// uninstall runs they let it finish (stopping half-way helps no one), then end the run.
void TfrmMain::TerminationSignal() {
    LogLine(QStringLiteral("Termination signal"));
    if (!FUninstallStarted || FRemoveSelf)
        Close();
    else
        FSignalled = true;
}

void TfrmMain::NoteLeftBehind(const QString& path) {
    FLeftBehind.append(path);
}

void TfrmMain::TellLeftBehind() {
    if (FLeftBehind.isEmpty())
        return;
    for (const QString& path : std::as_const(FLeftBehind))
        LogLine(QStringLiteral("Stays: %1").arg(path));
    TellOnStandardError(QStringLiteral("卸载已完成，但以下内容无法删除:\n") +
                        FLeftBehind.join(u'\n'));
}

TUninstallExitCode TfrmMain::FinishStatus() const {
    return FLeftBehind.isEmpty() ? uecUninstalled : uecPartlyRemoved;
}

// Without a window nothing waits for a click: the run ends here, and the copy with its
// folder goes as the program ends (RemoveWorkingCopy).
void TfrmMain::EndSilentRun() {
    Application->SetExitCode(FinishStatus());
    Application->Terminate();
}
