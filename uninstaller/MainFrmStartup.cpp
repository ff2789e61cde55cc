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
#include "WindowRoutines.h"
#include "WorkFolder.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <string_view>
#include <sys/statvfs.h>

TfrmMain* frmMain = nullptr;

namespace {

QStringList Arguments() {
    return QCoreApplication::arguments().mid(1);
}

// The working copy's launcher's folder, with its trailing "/"; none in the launcher.
std::optional<QString> LauncherFolder() {
    return SwitchValue(Arguments(), kWorkingCopySwitch);
}

} // namespace

void TfrmMain::FormCreate(TObject* /*Sender*/) {
    FSwitches = ReadRunSwitches(TProgram::Uninstaller, Arguments());
    if (!StartLog()) {
        Application->SetExitCode(uecNoInstallFound);
        Application->Terminate();
        return;
    }
    if (!LauncherFolder()) {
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
    // What killed copies and killed setup runs left, wherever they ran, can go first.
    RemoveStaleRunFolders();
    TError firstFailure;
    for (const QString& base : WorkingCopyBases()) {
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
    const QStringList arguments =
        QStringList{SwitchArgument(kWorkingCopySwitch, ExtractFilePath(executable))} +
        ForwardedSwitches();
    TError failed;
    if (!CopyFileW(executable, copy, false))
        failed =
            TError::FromErrno(QStringLiteral("无法把卸载程序复制到临时文件夹中。"), copy, errno);
    else if (!(*started = StartProgram(copy, arguments)))
        failed = TError(QStringLiteral("无法启动卸载程序的副本。"), copy);
    if (failed) {
        RemoveRunFolder(*folder);
        return failed;
    }
    LogLine(QStringLiteral("Working copy started: %1").arg(copy));
    return {};
}

// The switches the table hands on to the working copy, as given to the launcher; the log as
// the one the launcher opened, which the copy adds to.
QStringList TfrmMain::ForwardedSwitches() const {
    QStringList forwarded;
    for (const TSwitch& which : kSwitches) {
        if (!which.forwarded || !IsSwitchOf(which, TProgram::Uninstaller) ||
            !HasSwitch(Arguments(), which))
            continue;
        const bool isLog = which.name == std::string_view(kUninstallerLogSwitch.name);
        forwarded.append(
            SwitchArgument(which, isLog ? FSwitches.LogFile : SwitchValue(Arguments(), which)));
    }
    return forwarded;
}

namespace {

// The working copy's own folder, made by its launcher, and its lock, held from the copy's
// start to its end; nothing in a launcher, nor in a copy whose folder is not as its launcher
// made it.
struct TWorkingCopy {
    QString Folder;
    TFileDescriptor Lock;
};
TWorkingCopy HeldCopy;

} // namespace

// A copy killed outright leaves a folder whose lock no run holds: the next run of either
// program recognises it and removes it.
void TfrmMain::HoldWorkingCopy() {
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString folder = IncludeTrailingPathDelimiter(QFileInfo(executable).absolutePath());
    TFileDescriptor lock = HoldCopyFolder(folder, QFileInfo(executable).fileName());
    if (lock.IsValid())
        HeldCopy = {folder, std::move(lock)};
}

void RemoveWorkingCopy() {
    // Linux lets a running program's file go: the copy and its folder go on every way out.
    if (HeldCopy.Lock.IsValid())
        RemoveRunFolder(HeldCopy.Folder);
    HeldCopy = {};
}

int TfrmMain::WaitForCopy(const HPROCESS& copy, const QString& folder) {
    // A signal meanwhile goes to the copy, which finishes what it does; the launcher waits
    // for it all the same, to end with its status and remove its folder.
    const TTerminationSignals waitingForTheCopy([] {});
    copy->WaitForEnd(-1);
    const int status = copy->ExitStatus();
    LogLine(QStringLiteral("Working copy ended with status %1").arg(status));
    // A copy that could not remove its folder (killed, or ended before it held it) leaves one
    // that no run holds: removed as such, and never a later run's that took its name since.
    RemoveStaleWorkFolders(ExtractFilePath(ExcludeTrailingPathDelimiter(folder)));
    if (status >= uecUninstalled && status <= uecUndoLogUnusable)
        return status;
    // A status of none of the copy's own: a signal ended it (a crash, a kill).
    TellFailure(QStringLiteral("卸载程序的副本未结束就被终止 (退出码 %1)；已开始的卸载由下一次"
                               "运行安装程序或卸载程序完成。")
                    .arg(status),
                folder);
    return uecCopyKilled;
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
    const TResult<TRecovery> recovered = FinishUnfinishedRun(manifest.AppID, &FLeftBehind);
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
    // Only a folder given with its trailing "/" is one: its Setup.dat is read below it.
    const QString argument = LauncherFolder().value_or(QString());
    const TSetupManifest launcher =
        argument.endsWith(u'/') ? InstalledManifest(argument) : TSetupManifest();
    const QString& appId = launcher.AppID;
    if (!appId.isEmpty() && (!ReadInstallFolder(appId).isEmpty() || HasUndoLog(appId)) &&
        LockTheProduct(launcher) && FinishEarlierRun(launcher))
        FInstallDir = ReadInstallFolder(appId);
    if (Application->Terminated())
        return;
    if (!FInstallDir.isEmpty())
        FManifest = InstalledManifest(FInstallDir);
    // An uninstall completed, or an install taken back, just now has done what was asked:
    // the product is gone, but for what it could not remove.
    if (FInstallDir.isEmpty() &&
        (FRecovery == TRecovery::UninstallCompleted || FRecovery == TRecovery::RolledBack)) {
        TellLeftBehind();
        StopBeforeTheWindow(FinishStatus());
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
