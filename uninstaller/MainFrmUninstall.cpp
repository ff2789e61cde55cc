// The uninstall procedure: links, install record and the product's own unregistration on
// the window's thread, then the deletion of the install folder on a worker thread that
// reports every file to the window.

#include "MainFrm.h"

#include "FileSystem.h"
#include "InstallRecord.h"
#include "PendingFileOperations.h"
#include "Process.h"
#include "Shell.h"
#include "SystemFiles.h"
#include "WindowRoutines.h"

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

void DeleteFolderTreeWithProgress(const QString& folder) {
    TDeleteTreeOptions options;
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
    ShowPage(2);
    RemoveShortcuts();
    RemoveInstallRecord();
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
        DeleteFileW(link);
    const QString programs = SHGetSpecialFolderPathW(CSIDL_COMMON_PROGRAMS);
    if (!programs.isEmpty() && !FManifest.GroupName.isEmpty())
        DeleteFolderTreeWithProgress(programs + u'/' + FManifest.GroupName);
    // Without a group the product's entry and the one that starts this program lie in the
    // menu itself.
    if (!programs.isEmpty() && FManifest.GroupName.isEmpty() &&
        !FManifest.DesktopLinkName.isEmpty()) {
        for (const QString& link : {programs + u'/' + FManifest.DesktopLinkName,
                                    QStringLiteral("%1/%2.desktop")
                                        .arg(programs, UninstallLinkName(FManifest.DisplayName))}) {
            if (FileExists(link))
                DeleteFileW(link);
        }
    }
    RemoveProductIcon();
}

void TfrmMain::RemoveProductIcon() {
    const QString icon = ProductIconPath(FManifest.DisplayIcon);
    if (!icon.isEmpty() && FileExists(icon))
        DeleteFileW(icon);
}

void TfrmMain::RemoveInstallRecord() {
    DeleteInstallRecord(FManifest.AppID);
}

void TfrmMain::UnregisterProduct() {
    RunAndWait(FInstallDir + QStringLiteral("updprobe.exe"), QStringLiteral("-uninstall"), true);
    RunAndWait(FInstallDir + QStringLiteral("velmorasvr.exe"), QStringLiteral("-u"), true);
    if (IsWindows64())
        SetAsideShellExtension(QStringLiteral("CtxVerb64.dll"),
                               QStringLiteral("CtxVerb64_Del.dll"));
    else
        SetAsideShellExtension(QStringLiteral("CtxVerb.dll"), QStringLiteral("CtxVerb_Del.dll"));
}

void TfrmMain::SetAsideShellExtension(const QString& library, const QString& asideName) {
    const QString path = FInstallDir + library;
    // The tool is run wherever the program lookup finds it, as the setup program's
    // registration does; without it there is nothing to unregister with.
    const QString regsvr32 = FindProgram(QStringLiteral("regsvr32.exe"));
    if (FileExists(path) && !regsvr32.isEmpty())
        RunAndWait(regsvr32, QStringLiteral("/s /u \"%1\"").arg(path), true);
    QString aside = FInstallDir + asideName;
    for (int n = 0; FileExists(aside); ++n)
        aside = FInstallDir + QStringLiteral("CtxVerb_%1.dll").arg(n);
    // Both results are passed over: a library that stays is deleted by the walk. The
    // deletion at the next restart is only recorded (see MoveFileExW): nothing carries it
    // out on Linux, where a file in use can be deleted anyway.
    MoveFileW(path, aside);
    MoveFileExW(aside, QString(), MOVEFILE_DELAY_UNTIL_REBOOT);
}

unsigned TfrmMain::UninstallThreadProc() {
    DeleteFolderTreeWithProgress(FInstallDir);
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
    FRemoveSelf = true;
    ShowPage(3);
    SetForegroundWindow(this);
}
