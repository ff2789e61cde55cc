// Start-up of the setup program: the switches, the work folder and what it unpacks
// there, the texts taken from the manifest, and the end of the run.

#include "MainFrm.h"

#include "EmbeddedBlocks.h"
#include "FileSystem.h"
#include "MessageBox.h"
#include "ProductLock.h"
#include "ProductSettings.h"
#include "ProgramMain.h"
#include "QmVclImageButton.h"
#include "QmVclUrllabel.h"
#include "Recovery.h"
#include "RunLog.h"
#include "SetupBlocks.h"
#include "Shell.h"
#include "StaleWorkFolders.h"
#include "Switches.h"
#include "TransPanel.h"
#include "WindowRoutines.h"
#include "WorkFolder.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <cstdio>

TfrmMain* frmMain = nullptr;

QString GetProgramFilesFolder() {
    return IncludeTrailingPathDelimiter(SHGetSpecialFolderPathW(CSIDL_PROGRAM_FILES));
}

void TfrmMain::FormCreate(TObject* /*Sender*/) {
    FSignals = std::make_unique<TTerminationSignals>([this] { TerminationSignal(); });
    RoundWindowCorners(this, 11);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    FDesktopShortcut = HasSwitch(arguments, kNoIconsSwitch) ? 0 : -1;
    FProgramGroup = HasSwitch(arguments, kNoTasksSwitch) ? 0 : -1;
    FSilent = HasSwitch(arguments, kSetupSilentSwitch) ? -1 : 0;
    FRequestedFolder = SwitchValue(arguments, kFolderSwitch).value_or(QString());
    if (FSilent != 0) {
        HideApplicationWindow(true);
        FormShow(nullptr);
    }
}

void TfrmMain::FormShow(TObject* /*Sender*/) {
    if (Tag() == 1)
        return;
    CancelFlag = 0;
    FWorkerThread.reset();
    FInstallFinished = 0;
    // The guard is set first: a failed set-up ends the run and is not tried again.
    SetTag(1);
    if (!StartLog() || !PrepareWorkFolder())
        return;

    FManifest = ReadSetupManifest(FConfigIniPath, TManifestReader::SetupProgram);
    LogLine(QStringLiteral("Product: %1 %2").arg(FManifest.DisplayName, FManifest.DisplayVersion));
    FRequiredSize = FManifest.Size;
    edFolder->SetText(FRequestedFolder.isEmpty()
                          ? GetProgramFilesFolder() + FManifest.DefaultDirName
                          : QDir::current().absoluteFilePath(FRequestedFolder));
    SetCaption(FManifest.DisplayName + QStringLiteral(" - 安装程序"));
    lblProgreasTip->SetCaption(QStringLiteral("正在安装 %1,请稍后...").arg(FManifest.DisplayName));
    Application->SetTitle(Caption());
    // A name that would lead a link or a deletion out of its folder makes the setup
    // program unusable: nothing is installed.
    if (FManifest.Fault) {
        FailSetup(FManifest.Fault, secInstallFailed);
        return;
    }
    // Decoded, such a name would be another folder than the one given.
    if (SwitchValue(UndecodableArguments(), kFolderSwitch) == FRequestedFolder) {
        FailSetup(TError(QStringLiteral("安装目录的名称不是有效的 UTF-8 文字，请换一个安装目录后"
                                        "重新运行安装程序。"),
                         FRequestedFolder),
                  secInstallFailed);
        return;
    }
    if (!FinishEarlierRun())
        return;

    pnWelcome->SetBounds(30, 40, pnWelcome->Width(), pnWelcome->Height());
    pnUserDefined->SetBounds(30, 40, pnUserDefined->Width(), pnUserDefined->Height());
    pnInstall->SetBounds(30, 40, pnInstall->Width(), pnInstall->Height());
    imgPBTop->SetBounds(imgPBBK->Left(), imgPBBK->Top(), imgPBTop->Width(), imgPBTop->Height());
    ShowProgress(0);
    pnWelcome->BringToFront();
    lblLicenseFile->SetURL(QString::fromUtf8(kLicensePageAddress));
    lblUseDefined->SetURL(QString());
    btnInstall2->PicNormal()->Assign(btnInstall->PicNormal());
    btnInstall2->PicMouseOn()->Assign(btnInstall->PicMouseOn());
    btnInstall2->PicMouseDown()->Assign(btnInstall->PicMouseDown());
    btnInstall2->PicDisabled()->Assign(btnInstall->PicDisabled());

    if (FSilent != 0)
        btnInstallClick(nullptr);
}

namespace {

// Every block the run will need is there, so that a setup program without one stops
// before the wizard. Their bytes are read only where they are used, whatever the size of
// the payload: the blocks the window shows are checked as first show writes them, the
// others by the install worker before anything is installed.
bool FindEmbeddedBlocks(QString* error) {
    const TEmbeddedBlocks blocks = TEmbeddedBlocks::OfRunningProgram();
    if (!blocks.IsValid()) {
        *error = blocks.Error();
        return false;
    }
    for (const TSetupBlock& block : kSetupBlocks) {
        if (!blocks.Find(QLatin1String(block.name), QLatin1String(kSetupBlockType))) {
            *error = QStringLiteral("the program carries no data block %1").arg(block.name);
            return false;
        }
    }
    return true;
}

// Writes the blocks checked at start-up into the work folder, checked on the way.
TResult<> SaveStartBlocks(const TOpenFolder& workFolder) {
    for (const TSetupBlock& block : kSetupBlocks) {
        if (block.check != TBlockCheck::AtStart)
            continue;
        if (TResult<> saved = SaveSetupBlock(block, workFolder.Through(QLatin1String(block.file)));
            !saved)
            return saved;
    }
    return {};
}

// Reads a page picture and its 2x graphic, which lies beside it; false when either is
// missing or no PNG, or the 2x graphic is not twice the size.
bool LoadPagePicture(TImage* image, const QString& path) {
    return image->Picture()->LoadFromFile(path) && image->Picture()->Has2x();
}

} // namespace

bool TfrmMain::StartLog() {
    const QStringList arguments = QCoreApplication::arguments();
    const TRunSwitches run = ReadRunSwitches(TProgram::Setup, arguments.mid(1));
    if (!run.Log)
        return true;
    if (const TResult<QString> log = OpenRunLog(QStringLiteral("velmora"), run.LogFile); !log) {
        FailSetup(
            TError::FromErrno(QStringLiteral("无法创建安装日志文件，请换一个只有管理员能修改的"
                                             "文件夹后重新运行安装程序。"),
                              log.Detail(), log.Error()));
        return false;
    }
    LogLine(QStringLiteral("Setup program started: %1").arg(arguments.join(u' ')));
    return true;
}

bool TfrmMain::PrepareWorkFolder() {
    QString error;
    if (!FindEmbeddedBlocks(&error)) {
        FailSetup(TError(kDamagedSetup, error));
        return false;
    }
    TResult<TOpenFolder> workFolder = MakeWorkFolder();
    FWorkFolder = std::move(workFolder.Value());
    WorkFolder = FWorkFolder.Path();
    if (!workFolder) {
        FailSetup(TError::FromErrno(QStringLiteral("无法在临时文件夹中创建工作目录，请检查临时文件"
                                                   "夹的剩余空间和权限后重新运行安装程序。"),
                                    GetTempPathW(), workFolder.Error()));
        return false;
    }
    LogLine(QStringLiteral("Work folder: %1").arg(WorkFolder));
    // Once this run's folder is held, what killed runs left, here and in every other place
    // a run may use, can go.
    FWorkFolderLock = LockWorkFolder(FWorkFolder.Descriptor());
    RemoveStaleRunFolders();
    FArchivePath = FWorkFolder.Through(QLatin1String(kArchiveBlock.file));
    FArchiveLibraryPath = FWorkFolder.Through(QLatin1String(kArchiveLibraryBlock.file));
    FConfigIniPath = FWorkFolder.Through(QLatin1String(kManifestBlock.file));

    const QString installOk = FWorkFolder.Through(QLatin1String(kFinishPictureBlock.file));
    const QString welcome = FWorkFolder.Through(QLatin1String(kWelcomePictureBlock.file));
    if (const TResult<> unpacked = SaveStartBlocks(FWorkFolder); !unpacked) {
        FailSetup(IsDamagedBlock(unpacked)
                      ? UnpackFailure(unpacked)
                      : TError::FromErrno(QStringLiteral("无法在临时文件夹中写入安装程序的文件，请"
                                                         "检查临时文件夹的剩余空间后重新运行安装程"
                                                         "序。"),
                                          unpacked.Detail(), unpacked.Error()));
        return false;
    }
    // The pictures passed their checksums: one that is no picture was packed so.
    if (!LoadPagePicture(imgInstallOK, installOk) || !LoadPagePicture(imgWelcome, welcome)) {
        FailSetup(TError(kDamagedSetup, QStringLiteral("a page picture is no PNG of its size")));
        return false;
    }
    return true;
}

// One setup program or uninstaller at a time works on the product, from the start of the
// install to the end of the run.
bool TfrmMain::LockTheProduct() {
    // Held already when an earlier click's folder was refused after the lock was taken.
    if (FProductLock.IsValid())
        return true;
    TResult<TFileDescriptor> lock = LockProduct(FManifest.AppID);
    if (lock) {
        FProductLock = std::move(lock.Value());
        return true;
    }
    FailSetup(
        lock.Error() == EWOULDBLOCK
            ? TError(QStringLiteral("另一个安装程序或卸载程序正在处理 %1，请等它结束后再运行安装"
                                    "程序。")
                         .arg(FManifest.DisplayName),
                     lock.Detail())
            : TError::FromErrno(QStringLiteral("无法使用安装记录所在的文件夹，请检查系统磁盘"
                                               "的剩余空间和权限后重新运行安装程序。"),
                                lock.Detail(), lock.Error()),
        secInstallFailed);
    return false;
}

// Before anything else, a run on the product that was killed before it ended is taken back
// or completed; a run that holds the lock is alive, and its log is its own.
bool TfrmMain::FinishEarlierRun() {
    TResult<TFileDescriptor> lock = LockProduct(FManifest.AppID, 0);
    if (!lock)
        return true;
    const TResult<TRecovery> recovered = FinishUnfinishedRun(FManifest.AppID);
    if (!recovered) {
        FailSetup(TError::FromErrno(QStringLiteral("上次安装未完成，且无法恢复原状，请检查系统磁盘"
                                                   "的剩余空间和权限后重新运行安装程序。"),
                                    recovered.Detail(), recovered.Error()),
                  secInstallFailed);
        return false;
    }
    if (recovered.Value() != TRecovery::Nothing)
        TellRecovery(RecoveryText(recovered.Value()));
    return true;
}

void TfrmMain::TellRecovery(const QString& text) {
    LogLine(QStringLiteral("Unfinished run finished: ") + text);
    fprintf(stderr, "velmora: %s\n", text.toLocal8Bit().constData());
    if (FSilent == 0)
        MessageBoxW(this, text, Application->Title().isEmpty() ? Caption() : Application->Title(),
                    MB_OK | MB_ICONINFORMATION);
}

void TfrmMain::TellFailure(const TError& error) {
    LogFailure(QStringLiteral("Failed"), error);
    // A silent run shows nothing: its failure goes to the standard error stream.
    if (FSilent == 0)
        MessageBoxW(this, error.Text(),
                    Application->Title().isEmpty() ? Caption() : Application->Title(),
                    MB_OK | MB_ICONERROR);
    else
        fprintf(stderr, "velmora: %s\n", error.Text().toLocal8Bit().constData());
}

void TfrmMain::FailSetup(const TError& error, TSetupExitCode code) {
    TellFailure(error);
    EndRun(code);
}

void TfrmMain::EndRun(TSetupExitCode code) {
    FExitCode = code;
    if (!WorkFolder.isEmpty())
        RemoveRunFolder(WorkFolder);
    Application->SetExitCode(FExitCode);
    Application->Terminate();
}
