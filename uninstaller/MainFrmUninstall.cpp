// The uninstall procedure: links, install record and the product's own unregistration on
// the window's thread, then the deletion of the install folder on a worker thread that
// reports every file to the window.

#include "MainFrm.h"

#include "Elevation.h"
#include "FileSystem.h"
#include "InstallRecord.h"
#include "PendingFileOperations.h"
#include "Process.h"
#include "RunLog.h"
#include "SetupBlocks.h"
#include "Shell.h"
#include "SystemFiles.h"
#include "UserRights.h"
#include "WindowRoutines.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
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

void DeleteFolderTreeWithProgress(const QString& folder, const QStringList& keepAtTop) {
    TDeleteTreeOptions options;
    options.KeepAtTop = keepAtTop;
    options.MinimumPathLength = 3;
    options.SkipNames = {QStringLiteral("xxx")};
    options.BeforeFileDelete = [](const QString& path) {
        SetCurrentFileName(path);
        ++DeletedFileCount;
        frmMain->PostUninstallProgress(0);
    };
    DeleteFolderTree(folder, options);
}

void TfrmMain::btnOKClick(TObject* /*Sender*/) {
    FUninstallStarted = true;
    ShowPage(2);
    RemoveShortcuts();
    UnregisterProduct();
    ProgressBar1->SetMax(FManifest.FileCount);
    SetCurrentFileName(QString());
    DeletedFileCount = 0;
    FWorkerThread = CreateThread([this] { return UninstallThreadProc(); });
}

void TfrmMain::RemoveShortcuts() {
    // A name that breaks its rule reads as none: nothing outside its folder is touched.
    const QString desktop = SHGetSpecialFolderPathW(CSIDL_DESKTOPDIRECTORY);
    const QString link = desktop + u'/' + FManifest.DesktopLinkName;
    if (!desktop.isEmpty() && !FManifest.DesktopLinkName.isEmpty() && FileExists(link))
        RemoveFile(link, DesktopLinkUser(link));
    const QString programs = SHGetSpecialFolderPathW(CSIDL_COMMON_PROGRAMS);
    if (!programs.isEmpty() && !FManifest.GroupName.isEmpty()) {
        const QString group = programs + u'/' + FManifest.GroupName;
        DeleteFolderTreeWithProgress(group);
        LogLine(QStringLiteral("Removed the program group %1").arg(group));
        if (QFileInfo::exists(group))
            NoteLeftBehind(group);
    }
    // Without a group the product's entry and the one that starts this program lie in the
    // menu itself.
    if (!programs.isEmpty() && FManifest.GroupName.isEmpty() &&
        !FManifest.DesktopLinkName.isEmpty()) {
        for (const QString& entry :
             {programs + u'/' + FManifest.DesktopLinkName,
              QStringLiteral("%1/%2.desktop")
                  .arg(programs, UninstallLinkName(FManifest.DisplayName))}) {
            if (FileExists(entry))
                RemoveFile(entry);
        }
    }
    RemoveProductIcon();
}

void TfrmMain::RemoveProductIcon() {
    const QString icon = ProductIconPath(FManifest.DisplayIcon);
    if (!icon.isEmpty() && FileExists(icon))
        RemoveFile(icon);
}

// A link on the desktop of the user the uninstaller serves is removed with that user's
// rights, as it was written.
void TfrmMain::RemoveFile(const QString& path, const std::optional<TUserAccount>& user) {
    const TResult<> removed = user ? DeleteFileAsUser(*user, path)
                                   : (DeleteFileW(path) ? TResult<>() : ErrnoFailure(path));
    if (removed) {
        LogLine(QStringLiteral("Removed %1").arg(path));
        return;
    }
    LogLine(QStringLiteral("Cannot remove %1: %2")
                .arg(path, QString::fromLocal8Bit(strerror(removed.Error()))));
    NoteLeftBehind(path);
}

// The record named the install folder a moment ago: failing to delete it is no "none there".
void TfrmMain::RemoveInstallRecord() {
    if (DeleteInstallRecord(FManifest.AppID))
        LogLine(QStringLiteral("Removed the install record %1")
                    .arg(InstallRecordKeyPath(FManifest.AppID)));
    else
        NoteLeftBehind(QStringLiteral("HKEY_LOCAL_MACHINE\\") +
                       InstallRecordKeyPath(FManifest.AppID));
}

QStringList UninstallRuns() {
    return {QStringLiteral("updprobe.exe"), QStringLiteral("velmorasvr.exe"),
            QStringLiteral("CtxVerb64.dll"), QStringLiteral("CtxVerb.dll")};
}

void TfrmMain::UnregisterProduct() {
    RunHelper(QStringLiteral("updprobe.exe"), QStringLiteral("-uninstall"));
    RunHelper(QStringLiteral("velmorasvr.exe"), QStringLiteral("-u"));
    if (IsWindows64())
        SetAsideShellExtension(QStringLiteral("CtxVerb64.dll"),
                               QStringLiteral("CtxVerb64_Del.dll"));
    else
        SetAsideShellExtension(QStringLiteral("CtxVerb.dll"), QStringLiteral("CtxVerb_Del.dll"));
}

void TfrmMain::RunHelper(const QString& name, const QString& option) {
    if (RunAndWait(FInstallDir + name, option, true))
        LogLine(QStringLiteral("Ran %1 %2").arg(FInstallDir + name, option));
}

void TfrmMain::SetAsideShellExtension(const QString& library, const QString& asideName) {
    const QString path = FInstallDir + library;
    // The tool is run wherever the program lookup finds it, as the setup program's
    // registration does; without it there is nothing to unregister with.
    const QString regsvr32 = FindProgram(QStringLiteral("regsvr32.exe"));
    if (FileExists(path) && !regsvr32.isEmpty() &&
        RunAndWait(regsvr32, QStringLiteral("/s /u \"%1\"").arg(path), true))
        LogLine(QStringLiteral("Unregistered %1").arg(path));
    QString aside = FInstallDir + asideName;
    for (int n = 0; FileExists(aside); ++n)
        aside = FInstallDir + QStringLiteral("CtxVerb_%1.dll").arg(n);
    // Both results are passed over: a library that stays is deleted by the walk. The
    // deletion at the next restart is only recorded (see MoveFileExW): nothing carries it
    // out on Linux, where a file in use can be deleted anyway.
    MoveFileW(path, aside);
    MoveFileExW(aside, QString(), MOVEFILE_DELAY_UNTIL_REBOOT);
}

// What running the installed Uninstaller.exe again needs stays until the walk is over: an
// uninstall stopped half-way can then be completed.
QStringList LastFiles() {
    return {QLatin1String(kUninstallerBlock.file), QLatin1String(kInstalledManifestName)};
}

unsigned TfrmMain::UninstallThreadProc() {
    DeleteFolderTreeWithProgress(FInstallDir, LastFiles());
    // Then the uninstaller and the manifest copy, reported as every other file; the record
    // goes after them, on the window's thread.
    for (const QString& name : LastFiles()) {
        const QString path = FInstallDir + name;
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        SetCurrentFileName(path);
        ++DeletedFileCount;
        PostUninstallProgress(0);
        DeleteFileW(path);
    }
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
    RemoveRecordAndFolder();
    LogLine(QStringLiteral("Removed %1 files of the install folder").arg(DeletedFileCount.load()));
    NoteInstallFolderLeftovers();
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

// The record, the point after which the product is gone; then the folder itself.
void TfrmMain::RemoveRecordAndFolder() {
    RemoveInstallRecord();
    RemoveDirectoryW(FInstallDir);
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

// What the walk left: every file, link or other entry below the install folder, or the
// folder itself when only folders stay.
void TfrmMain::NoteInstallFolderLeftovers() {
    if (!QFileInfo::exists(FInstallDir))
        return;
    const qsizetype before = FLeftBehind.size();
    QDirIterator entries(FInstallDir,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        if (!entry.isDir() || entry.isSymLink())
            NoteLeftBehind(entry.filePath());
    }
    if (FLeftBehind.size() == before)
        NoteLeftBehind(FInstallDir);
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
