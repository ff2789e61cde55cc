// Start-up: the launcher that relaunches the program from a private copy, and the
// working copy's search for the install folder and the set-up of its window.

#include "MainFrm.h"

#include "Elevation.h"
#include "FileSystem.h"
#include "InstallFolderGuard.h"
#include "InstallRecord.h"
#include "MessageBox.h"
#include "Process.h"
#include "ProductLock.h"
#include "QmVclImageButton.h"
#include "Recovery.h"
#include "RunLog.h"
#include "SetupBlocks.h"
#include "StaleWorkFolders.h"
#include "SystemRoot.h"
#include "WindowRoutines.h"
#include "WorkFolder.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>

TfrmMain* frmMain = nullptr;

namespace {

// The working copy's first argument is the launcher's folder; the launcher's arguments are
// switches only.
QString FolderArgument() {
    const QString first = QCoreApplication::arguments().value(1);
    return IsRunSwitch(first) ? QString() : first;
}

// The switches: after the folder in the working copy, all arguments in the launcher.
TRunSwitches Switches() {
    const QStringList arguments = QCoreApplication::arguments();
    return ReadRunSwitches(arguments.mid(FolderArgument().isEmpty() ? 1 : 2));
}

} // namespace

void TfrmMain::FormCreate(TObject* /*Sender*/) {
    FSwitches = Switches();
    if (!StartLog()) {
        Application->SetExitCode(uecNoInstallFound);
        Application->Terminate();
        return;
    }
    if (FolderArgument().isEmpty()) {
        HideApplicationWindow(true);
        Application->SetExitCode(Relaunch());
        Application->Terminate();
        return;
    }
    FSignals = std::make_unique<TTerminationSignals>([this] { TerminationSignal(); });
    HoldWorkingCopy();
    FButtonsToPress = RequestedButtonPresses();
    if (FSwitches.Silent) {
        HideApplicationWindow(true);
        FormShow(nullptr);
        if (!FInstallDir.isEmpty())
            btnOKClick(nullptr);
    }
}

bool TfrmMain::StartLog() {
    if (!FSwitches.Log)
        return true;
    const TResult<QString> log = OpenRunLog(QStringLiteral("Uninstaller"), FSwitches.LogFile);
    if (!log) {
        TellOnStandardError(
            TError::FromErrno(QStringLiteral("无法创建卸载日志文件。"), log.Detail(), log.Error())
                .Text());
        return false;
    }
    // The working copy adds its lines to the launcher's log.
    FSwitches.LogFile = log.Value();
    LogLine(
        QStringLiteral("Uninstaller started: %1").arg(QCoreApplication::arguments().join(u' ')));
    return true;
}

namespace {

// Where the copy may go, in this order: the temporary folder, then places of root's that
// let programs run when the temporary folder does not (mounted noexec, full).
QStringList CopyBases() {
    return {GetTempPathW(), SystemPath(QStringLiteral("/var/tmp/")),
            IncludeTrailingPathDelimiter(QFileInfo(RegistryStoreLocation()).absolutePath())};
}

bool AllowsPrograms(const QString& folder) {
    struct statvfs status;
    return statvfs(QFile::encodeName(folder).constData(), &status) != 0 ||
           (status.f_flag & ST_NOEXEC) == 0;
}

} // namespace

// A running program cannot empty the folder it runs from: a copy in a private folder of
// its own does the work. A window run ends at once; a silent run waits for the copy, ends
// with its status and removes its folder.
int TfrmMain::Relaunch() {
    // What killed copies (and killed setup runs) left there can go first.
    RemoveStaleWorkFolders(GetTempPathW());
    TError firstFailure;
    for (const QString& base : CopyBases()) {
        QString folder;
        HPROCESS started;
        const TError failed = StartCopy(base, &folder, &started);
        if (!failed)
            return FSwitches.Silent ? WaitForCopy(started, folder) : uecUninstalled;
        LogFailure(QStringLiteral("No working copy in ") + base, failed);
        if (!firstFailure)
            firstFailure = failed;
    }
    TellFailure(firstFailure.Message(), firstFailure.Detail());
    if (!FSwitches.Silent && DisplayNamed())
        MessageBoxW(nullptr, firstFailure.Text(), QStringLiteral("Uninstaller"),
                    MB_OK | MB_ICONERROR);
    return uecNoInstallFound;
}

// Makes the copy in a fresh private folder of the base and starts it; what failed, with
// nothing left in the base.
TError TfrmMain::StartCopy(const QString& base, QString* folder, HPROCESS* started) {
    if (!AllowsPrograms(base))
        return TError(
            QStringLiteral("临时文件夹所在的磁盘不允许运行程序，无法启动卸载程序的副本。"), base);
    const TResult<TOpenFolder> made = CreatePrivateFolder(base, QStringLiteral("qm_"));
    if (!made)
        return TError::FromErrno(QStringLiteral("无法在临时文件夹中为卸载程序的副本创建文件夹。"),
                                 base, made.Error());
    *folder = made.Value().Path();
    // Held while the copy is made and started (which then takes a lock of its own): a launcher
    // killed meanwhile leaves a folder that the next run recognises and removes.
    const TFileDescriptor lock = LockWorkFolder(made.Value().Descriptor());
    const QString executable = QCoreApplication::applicationFilePath();
    const QString copy = *folder + QStringLiteral("Uninstaller.exe");
    QStringList arguments{ExtractFilePath(executable)};
    if (FSwitches.Silent)
        arguments.append(QStringLiteral("/VERYSILENT"));
    if (FSwitches.Log)
        arguments.append(QStringLiteral("/LOG=") + FSwitches.LogFile);
    TError failed;
    if (!CopyFileW(executable, copy, false))
        failed =
            TError::FromErrno(QStringLiteral("无法把卸载程序复制到临时文件夹中。"), copy, errno);
    else if (!(*started = StartProgram(copy, arguments)))
        failed = TError(QStringLiteral("无法启动卸载程序的副本。"), copy);
    if (failed) {
        DeleteFolderTree(*folder);
        return failed;
    }
    LogLine(QStringLiteral("Working copy started: %1").arg(copy));
    return {};
}

namespace {

// The private folder the running program was copied into by its launcher (a run's folder);
// empty for any other place (an install folder).
QString WorkingCopyFolder() {
    const QString folder =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return IsRunFolder(folder) ? IncludeTrailingPathDelimiter(folder) : QString();
}

} // namespace

// The copy holds its folder's lock while it lives: a copy killed outright leaves a folder
// that the next run of either program recognises and removes.
void TfrmMain::HoldWorkingCopy() {
    const QString folder = WorkingCopyFolder();
    if (folder.isEmpty())
        return;
    const TFileDescriptor held(open(QFile::encodeName(folder).constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (held.IsValid())
        FCopyLock = LockWorkFolder(held.Get());
}

void RemoveWorkingCopy() {
    // Linux lets a running program's file go: the copy and its folder go on every way out.
    if (const QString folder = WorkingCopyFolder(); !folder.isEmpty())
        DeleteFolderTree(folder);
}

int TfrmMain::WaitForCopy(const HPROCESS& copy, const QString& folder) {
    // A signal meanwhile goes to the copy, which finishes what it does; the launcher waits
    // for it all the same, to end with its status and remove its folder.
    const TTerminationSignals waitingForTheCopy([] {});
    copy->WaitForEnd(-1);
    const int status = copy->ExitStatus();
    LogLine(QStringLiteral("Working copy ended with status %1").arg(status));
    DeleteFolderTree(folder);
    return status;
}

// One setup program or uninstaller at a time works on the product, from here to its end.
bool TfrmMain::LockTheProduct(const TSetupManifest& manifest) {
    TResult<TFileDescriptor> lock = LockProduct(manifest.AppID);
    if (lock) {
        FProductLock = std::move(lock.Value());
        return true;
    }
    const QString message =
        lock.Error() == EWOULDBLOCK
            ? QStringLiteral("另一个安装程序或卸载程序正在处理 %1，请等它结束后再运行卸载程序。")
                  .arg(manifest.DisplayName)
            : QStringLiteral("无法使用安装记录所在的文件夹，请检查系统磁盘的剩余空间和权限后重新运"
                             "行卸载程序。");
    TellFailure(message, lock.Detail());
    if (!FSwitches.Silent)
        MessageBoxW(nullptr, message, manifest.DisplayName, MB_OK | MB_ICONINFORMATION);
    StopBeforeTheWindow(uecNoInstallFound);
    return false;
}

// Under the lock, a run on the product that was killed before it ended is finished first:
// an install is taken back (or made final when its record was written), an uninstall
// completed. A log that cannot be finished stops the run, changing nothing.
bool TfrmMain::FinishEarlierRun(const TSetupManifest& manifest) {
    const TResult<TRecovery> recovered = FinishUnfinishedRun(manifest.AppID);
    if (!recovered) {
        const TError error = TError::FromErrno(
            QStringLiteral("上次安装或卸载未完成，且无法完成，请检查系统磁盘的剩余空间和权限后"
                           "重新运行卸载程序。"),
            recovered.Detail(), recovered.Error());
        TellFailure(error);
        if (!FSwitches.Silent)
            MessageBoxW(nullptr, error.Text(), manifest.DisplayName, MB_OK | MB_ICONERROR);
        StopBeforeTheWindow(uecUndoLogUnusable);
        return false;
    }
    FRecovery = recovered.Value();
    if (FRecovery != TRecovery::Nothing)
        TellRecovery(RecoveryText(FRecovery), manifest.DisplayName);
    return true;
}

void TfrmMain::TellRecovery(const QString& text, const QString& title) {
    LogLine(QStringLiteral("Unfinished run finished: ") + text);
    TellOnStandardError(text);
    if (!FSwitches.Silent)
        MessageBoxW(nullptr, text, title, MB_OK | MB_ICONINFORMATION);
}

// The show under way goes no further than this event: no window ever appears.
void TfrmMain::StopBeforeTheWindow(TUninstallExitCode code) {
    setAttribute(Qt::WA_DontShowOnScreen);
    FInstallDir.clear();
    Application->SetExitCode(code);
    Application->Terminate();
}

void TfrmMain::TellFailure(const QString& message, const QString& detail) {
    TellFailure(TError(message, detail));
}

void TfrmMain::TellFailure(const TError& error) {
    LogFailure(QStringLiteral("Failed"), error);
    TellOnStandardError(error.Text());
}

QString TfrmMain::ReadInstallFolder(const QString& appId) {
    const QString folder = ReadInstallLocation(appId);
    // The walk empties this folder as root, and the helpers and the library in it are run
    // as root: a record naming anything but the product's own folder, or a folder another
    // user could have changed, counts as no install at all.
    return IsProductFolder(folder, appId, UninstallRuns()) ? folder : QString();
}

// The AppID comes from the launcher's folder. The product is locked, and a killed run's log
// finished, only where there is an install or such a log: a run that finds neither changes
// nothing. Under the lock the install is read again, as no setup program can change it then.
void TfrmMain::FormShow(TObject* /*Sender*/) {
    const QString argument = FolderArgument();
    const TSetupManifest launcher =
        argument.isEmpty() ? TSetupManifest() : InstalledManifest(argument);
    const QString& appId = launcher.AppID;
    if (!appId.isEmpty() && (!ReadInstallFolder(appId).isEmpty() || HasUndoLog(appId)) &&
        LockTheProduct(launcher) && FinishEarlierRun(launcher))
        FInstallDir = ReadInstallFolder(appId);
    if (Application->Terminated())
        return;
    if (!FInstallDir.isEmpty())
        FManifest = InstalledManifest(FInstallDir);
    // An uninstall completed, or an install taken back, just now has done what was asked:
    // the product is gone.
    if (FInstallDir.isEmpty() &&
        (FRecovery == TRecovery::UninstallCompleted || FRecovery == TRecovery::RolledBack)) {
        StopBeforeTheWindow(uecUninstalled);
        return;
    }
    if (FInstallDir.isEmpty() || !DirectoryExists(FInstallDir)) {
        TellFailure(QStringLiteral("没有找到要卸载的安装。"), argument);
        StopBeforeTheWindow(uecNoInstallFound);
        return;
    }
    LogLine(QStringLiteral("Product: %1 %2").arg(FManifest.DisplayName, FManifest.DisplayVersion));
    LogLine(QStringLiteral("Install folder: %1").arg(FInstallDir));
    RoundWindowCorners(this, 11);
    SetCaption(FManifest.DisplayName);

    Application->SetTitle(Caption());
    lblTitle->SetCaption(Caption());

    for (TImage* step : {imgStep1, imgStep2, imgStep3})
        step->SetBounds(79, 50, step->Width(), step->Height());
    imgPBTop->SetBounds(imgPBBK->Left(), imgPBBK->Top(), imgPBTop->Width(), imgPBTop->Height());
    btnCancel->PicNormal()->Assign(btnOK->PicNormal());
    btnCancel->PicMouseOn()->Assign(btnOK->PicMouseOn());
    btnCancel->PicMouseDown()->Assign(btnOK->PicMouseDown());

    ShowProgress(0);
    FRemoveSelf = false;
    FWorkerThread.reset();
    Application->SetExitCode(uecClosedBeforeUninstall);
    ShowPage(1);
}

TSetupManifest InstalledManifest(const QString& folder) {
    return ReadTrustedManifest(folder).value_or(TSetupManifest());
}
