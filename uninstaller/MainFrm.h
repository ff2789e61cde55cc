#pragma once

#include "Controls.h"
#include "Error.h"
#include "FileDescriptor.h"
#include "Forms.h"
#include "Messages.h"
#include "Process.h"
#include "ProductRemoval.h"
#include "Recovery.h"
#include "SetupManifest.h"
#include "Shell.h"
#include "Switches.h"
#include "TerminationSignals.h"
#include "UndoLog.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class TImagePanel;
class TQmVclCheckBoxPicList;
class TQmVclImageButton;

// Posted by the uninstall worker: wParam 0 when a file has been reached (the values to
// show are DeletedFileCount and CurrentFileName), wParam 1 when the walk is over.
constexpr unsigned WM_UNINSTALL_PROGRESS = WM_USER + 100;

// How the uninstaller ends.
enum TUninstallExitCode {
    uecUninstalled = 0,           // the uninstall finished (the launcher: the copy started)
    uecNoInstallFound = 1,        // nothing to uninstall (the launcher: no copy could start)
    uecClosedBeforeUninstall = 2, // the user declined on the confirmation page
    uecPartlyRemoved = 3,         // removed, but something stays (named on standard error)
    uecUndoLogUnusable = 4,       // an earlier run's undo log could not be finished, or this run's
                                  // not begun: nothing changed (the reason on standard error)
    uecCopyKilled = 5,            // the launcher: a signal ended its working copy; an uninstall
                                  // it had begun is completed by the next run of either program
};

// In a sandbox run (QM_SYSROOT set), the buttons named in QM_PRESS_BUTTONS, separated by
// blanks, are pressed in turn as soon as each shows; elsewhere, and by default, none.
QStringList RequestedButtonPresses();

// The manifest copy "Setup.dat" in the folder (which ends in "/"), read only where the trust
// rule holds for the folder and the file (ReadTrustedManifest); empty otherwise.
TSetupManifest InstalledManifest(const QString& folder);

// State shared between the window's thread and the uninstall worker.
extern std::atomic<int> DeletedFileCount;
QString CurrentFileName();
void SetCurrentFileName(const QString& path);

class TfrmMain : public TForm {
  public:
    explicit TfrmMain(QWidget* owner = nullptr);
    ~TfrmMain() override;

    // The window's controls, bottom of the z-order first.
    TImage* imgBK;
    TLabel* lblTip;
    TImage* imgStep1;
    TQmVclImageButton* btnClose;
    TLabel* lblProgreasTip;
    TLabel* lblPercent;
    TQmVclImageButton* btnCancel;
    TImage* imgStep2;
    TImage* imgStep3;
    TImage* imgPBBK;
    TImage* imgPBTop;
    TQmVclImageButton* btnOK;
    TQmVclImageButton* btnFinish;
    TLabel* lblTitle;
    TProgressBar* ProgressBar1;
    TImagePanel* pnAD;
    TQmVclCheckBoxPicList* QmVclCheckBoxPicList_Small;

    // Start-up and relaunch.
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);

    // The window and its pages.
    void imgBKMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void btnCancelClick(TObject* Sender);
    void btnFinishClick(TObject* Sender);
    void ShowProgress(int percent);
    void ShowPage(int page);

    // Uninstall procedure.
    void btnOKClick(TObject* Sender);

    // Self-removal.
    void FormClose(TObject* Sender, TCloseAction& Action);

    // Posts WM_UNINSTALL_PROGRESS to the window; from any thread.
    void PostUninstallProgress(WPARAM wParam);

    // The machine's bitness, as the uninstall sees it; tests give the other one.
    std::function<bool()> IsWindows64;

    QString InstallFolder() const { return FInstallDir; }
    bool RemoveSelf() const { return FRemoveSelf; }

  protected:
    void WndProc(TMessage& Message) override;

  private:
    void CreateControls();
    void CreateProgressControls();

    // Start-up and relaunch.
    bool StartLog();
    bool LockTheProduct(const TSetupManifest& manifest);
    bool FinishEarlierRun(const TSetupManifest& manifest);
    void TellRecovery(const QString& text, const QString& title);
    void StopBeforeTheWindow(TUninstallExitCode code);
    int Relaunch();
    TError StartCopy(const QString& base, QString* folder, HPROCESS* started);
    QStringList ForwardedSwitches() const;
    int WaitForCopy(const HPROCESS& copy, const QString& folder);
    void HoldWorkingCopy();
    QString ReadInstallFolder(const QString& appId);
    void TellFailure(const QString& message, const QString& detail);
    void TellFailure(const TError& error);

    // Uninstall procedure.
    bool BeginUninstall();
    unsigned UninstallThreadProc();
    void WMUninstallProgress(TMessage& Message);
    void TerminationSignal();
    void NoteLeftBehind(const QString& path);
    void TellLeftBehind();
    TUninstallExitCode FinishStatus() const;
    void EndSilentRun();

    // Self-removal.
    bool StartSelfRemoval();

    // A sandbox run's stand-in for the user's clicks.
    void PressRequestedButton();

    TRunSwitches FSwitches;
    TFileDescriptor FProductLock; // held from the set-up to the end of the run
    QString FInstallDir;
    TSetupManifest FManifest; // the install folder's, read when the window is set up
    TRecovery FRecovery = TRecovery::Nothing; // what became of an earlier run's undo log
    TUndoLog FUndoLog;                        // this uninstall's, from its confirmation
    std::unique_ptr<TProductRemoval> FRemoval;
    HANDLE FWorkerThread;
    bool FRemoveSelf = false;
    QStringList FLeftBehind;        // what the uninstall could not remove
    bool FUninstallStarted = false; // confirmed: from here on the uninstall runs to its end
    bool FSignalled = false;        // a termination signal came while it ran
    std::unique_ptr<TTerminationSignals> FSignals;
    QStringList FButtonsToPress;
    // One report per file: the window's thread is woken for them every 10 ms, not per file.
    TMessagePacer FProgressPacer{this, 10};
};

// A working copy removes its own file and the private folder its launcher made for it, which
// it holds, when it ends, whatever way it ends; anywhere else (the launcher, a copy started
// elsewhere) this does nothing.
void RemoveWorkingCopy();

// The main form; set before its OnCreate runs, so the worker can reach the window.
extern TfrmMain* frmMain;

// The text of the self-removal script that deletes the executable, then itself.
QByteArray SelfRemovalScript(const QString& executable);
