#pragma once

#include "Controls.h"
#include "Error.h"
#include "FileSystem.h"
#include "Forms.h"
#include "InstallJournal.h"
#include "Messages.h"
#include "Process.h"
#include "SetupManifest.h"
#include "TerminationSignals.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TFileMover;
struct TSetupBlock;
class TfrmMessage;
class TImagePanel;
class TQmVclCheckBoxPicList;
class TQmVclImageButton;
class TQmVclUrllabel;
namespace sevenzip {
class ArchiveReader;
}

class TShellLink;

// The failures the start-up and the install tell alike.
inline const QString kDamagedSetup = QStringLiteral("安装程序已损坏，请重新下载安装程序后再运行。");
inline const QString kCannotUnpack = QStringLiteral(
    "无法在临时文件夹中准备安装文件，请检查临时文件夹所在磁盘的剩余空间后重新运行安装程序。");

// A data block that fails its checksum: the setup program is damaged.
inline bool IsDamagedBlock(const TResult<>& unpacked) {
    return unpacked.Error() == EBADMSG;
}

// A data block that could not be written out or checked: a damaged setup program, or the
// cause the writing met.
inline TError UnpackFailure(const TResult<>& unpacked) {
    return TError::FromErrno(IsDamagedBlock(unpacked) ? kDamagedSetup : kCannotUnpack,
                             unpacked.Detail(), unpacked.Error());
}

// Posted by the install worker: wParam 0 with the index of the item about to be copied,
// or wParam 1 when the worker has ended (the last message of a run).
constexpr unsigned WM_INSTALLPROGRESS = WM_USER + 247;
// Posted by the extraction progress: wParam is the percentage to show.
constexpr unsigned WM_EXTRACTPROGRESS = WM_USER + 248;

// How the setup program ends, in the numbering installer users script against.
enum TSetupExitCode {
    secInstalled = 0,
    secSetupFailed = 1,
    secClosedBeforeInstall = 2,
    secInstallFailed = 4,
    secCancelled = 5,
    secNotEnoughSpace = 7,
};

// The machine facilities the install reaches through the window. Tests replace them to
// inject what a real system does rarely: a file in use, or the other bitness.
struct TInstallFacilities {
    std::function<bool()> IsWindows64;
    // True for a file that cannot be deleted because a process holds it.
    std::function<bool(const QString& path)> IsInUse;
    // Puts the extracted item at `itemPath` into the install folder (TFileMover::Move).
    std::function<TResult<>(TFileMover& mover, const QString& itemPath, bool keepSource)> PlaceFile;
    std::function<qint64(const QString& path)> DiskFreeBytes;
};
TInstallFacilities SystemInstallFacilities();

// The program-files folder, with a trailing "/".
QString GetProgramFilesFolder();

// A byte count as the space texts show it: "0 byte(s)", "1018 byte(s)", "1.5 KB",
// "117.74 MB", "20 GB".
QString FormatByteSize(qint64 bytes);

// Asks for a folder with the folder-browse dialog, which opens on `folder` when that
// exists. True with the chosen folder in `folder` (without a trailing "/" unless it is
// the root); false with `folder` empty when the dialog was cancelled.
bool BrowseForFolder(QWidget* owner, const QString& title, QString& folder);

// State shared between the window's thread and the install worker.
extern QString WorkFolder;
extern std::atomic<int> CancelFlag;
extern std::atomic<qint64> ItemCount;
QString CurrentItemText();
void SetCurrentItemText(const QString& text);

class TfrmMain : public TForm {
  public:
    explicit TfrmMain(QWidget* owner = nullptr);
    ~TfrmMain() override;

    // The window's controls, bottom of the z-order first.
    TImage* imgBK;
    TImage* imgCloud;
    TQmVclImageButton* btnClose;
    TImage* imgWelcome;
    TImagePanel* pnFinish;
    TImagePanel* pnUserDefined;
    TImagePanel* pnInstall;
    TImagePanel* pnWelcome;
    TLabel* Label1;
    TQmVclCheckBoxPicList* QmVclCheckBoxPicList_Small;
    // Welcome page.
    TQmVclImageButton* btnInstall;
    TQmVclUrllabel* lblUseDefined;
    TQmVclImageButton* btnCheck;
    TQmVclImageButton* btnUnCheck;
    TLabel* lblLicense;
    TQmVclUrllabel* lblLicenseFile;
    // Custom page.
    TQmVclImageButton* btnInstall2;
    TImage* Image1;
    TLabel* Label2;
    TQmVclImageButton* btnBrowser;
    TLabel* lblFreeSpace;
    TQmVclUrllabel* lblReturn;
    TEdit* edFolder;
    // Progress page.
    TLabel* lblProgreasTip;
    TImage* imgPBBK;
    TImage* imgPBTop;
    TLabel* lblPercent;
    TLabel* lblTip;
    // Finish page.
    TImage* imgInstallOK;
    TQmVclImageButton* btnFinish;

    // Start-up and close.
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

    // Wizard.
    void btnInstallClick(TObject* Sender);
    void btnInstall2Click(TObject* Sender);
    void lblUseDefinedClick(TObject* Sender);
    void lblReturnClick(TObject* Sender);
    void btnBrowserClick(TObject* Sender);
    void edFolderChange(TObject* Sender);
    void btnCheckClick(TObject* Sender);
    void btnUnCheckClick(TObject* Sender);
    void FormCanResize(TObject* Sender, int& NewWidth, int& NewHeight, bool& Resize);
    void imgBKMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void ShowProgress(int percent);
    void UpdateSpaceLabel();

    // Registration and first run.
    void btnFinishClick(TObject* Sender);
    void btnCloseClick(TObject* Sender);

    // For tests: the facilities the install uses, and how the run ends.
    TInstallFacilities& Facilities() { return FFacilities; }
    TSetupExitCode ExitCode() const { return FExitCode; }
    QString InstallFolder() const { return FJournal.InstallFolder(); }
    bool InstallFinished() const { return FInstallFinished != 0; }

  protected:
    void WndProc(TMessage& Message) override;

  private:
    void CreateControls();
    void CreatePages();
    void CreateWelcomePage();
    void CreateCustomPage();
    void CreateProgressPage();
    void CreateFinishPage();

    // Start-up.
    bool StartLog();
    bool PrepareWorkFolder();
    bool LockTheProduct();
    bool FinishEarlierRun();
    void TellRecovery(const QString& text);
    void TellFailure(const TError& error);
    void FailSetup(const TError& error, TSetupExitCode code = secSetupFailed);
    void EndRun(TSetupExitCode code);

    // Wizard.
    qint64 FreeBytes();
    bool HasEnoughSpace();
    bool FolderIsNearlyEmpty(const QString& folder);
    void RefuseInstallFolder(int error);

    // Install worker.
    unsigned InstallWorker();
    bool UnpackWorkFiles();
    bool UnpackAndExtract(sevenzip::ArchiveReader& reader, const QString& extractFolder);
    TResult<> CopyItem(TFileMover& mover, const QString& path, bool keepSource);
    void CopyItems(const sevenzip::ArchiveReader& reader, const QString& extractFolder);
    TError PlaceItem(TFileMover& mover, const QString& path, bool keepSource, std::uint32_t index,
                     bool windows64);
    void TakeOutOfService(const QString& itemPath, const QString& destination, bool windows64);
    void MoveAsideLockedFile(const QString& destination, const QString& pattern);
    void KillRunningHelpers();
    void WMInstallProgress(TMessage& Message);
    void FinishInstall();
    TError CompleteInstall();
    TError WriteUninstallData();
    TError WriteUninstallFile(const TSetupBlock& block, const QString& name);
    void UndoInstall(TSetupExitCode code);
    void TerminationSignal();
    TError WriteInstallRecord();
    QStringList OutsidePlaces() const;

    // Files outside the install folder.
    bool InstallSystemTools();
    QString InstallProductIcon(const QString& displayIcon);

    // Registration and first run, and their undoing by a roll-back.
    TError CreateShortcuts();
    TError SaveUninstallLink(TShellLink link, const QString& folder, const QString& displayName);
    bool RegisterShellExtension();
    TError RegisterHelperPrograms();
    TError ShellExtensionResult();
    void UnregisterShellExtension(const QString& library);
    void StartProduct();

    // Switches.
    int FSilent = 0;
    int FDesktopShortcut = -1;
    int FProgramGroup = -1;
    QString FRequestedFolder; // the /DIR switch's folder; empty for the default

    // Install.
    HANDLE FWorkerThread;
    int FInstallFinished = 0;
    QString FRequiredSize;
    // The work folder held open: its files are reached through this descriptor only
    // (TOpenFolder::Through), never through its name, which WorkFolder keeps.
    TOpenFolder FWorkFolder;
    QString FArchivePath;
    QString FArchiveLibraryPath;
    QString FConfigIniPath;
    TFileDescriptor FWorkFolderLock; // held while the run lives
    TFileDescriptor FProductLock;    // likewise: no other run works on the product meanwhile
    TSetupManifest FManifest;        // read at first show, before the worker starts
    TInstallJournal FJournal;        // with the run's undo log: every step of the install
    HPROCESS FShellExtensionRegistration;
    bool FCompleting = false; // the completion handling runs
    bool FSignalled = false;  // a termination signal arrived during the install
    std::unique_ptr<TTerminationSignals> FSignals;
    TError FInstallError; // written by the worker before its final message
    TSetupExitCode FInstallFailure = secInstallFailed; // how a run with that error ends
    TInstallFacilities FFacilities;
    TSetupExitCode FExitCode = secClosedBeforeInstall;
    bool FAskingToExit = false;
    TfrmMessage* FQuestion = nullptr; // the exit question while it is open
};

// The main form; set before its OnCreate runs, so the worker can reach the window.
extern TfrmMain* frmMain;
