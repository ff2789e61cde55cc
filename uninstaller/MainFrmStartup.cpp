// Start-up: the launcher that relaunches the program from a private copy, and the
// working copy's search for the install folder and the set-up of its window.

#include "MainFrm.h"

#include "FileSystem.h"
#include "InstallFolderGuard.h"
#include "InstallRecord.h"
#include "Process.h"
#include "QmVclImageButton.h"
#include "SetupBlocks.h"
#include "WindowRoutines.h"
#include "WorkFolder.h"

#include <QCoreApplication>

TfrmMain* frmMain = nullptr;

namespace {

// Only the first argument counts; the launcher passes its own folder, quoted.
QString FirstArgument() {
    return QCoreApplication::arguments().value(1);
}

} // namespace

void TfrmMain::FormCreate(TObject* /*Sender*/) {
    if (!FirstArgument().isEmpty()) {
        FButtonsToPress = RequestedButtonPresses();
        return;
    }
    HideApplicationWindow(true);
    Application->SetExitCode(Relaunch() ? uecUninstalled : uecNoInstallFound);
    Application->Terminate();
}

bool TfrmMain::Relaunch() {
    // A running program cannot empty the folder it runs from: a copy in a private
    // folder of its own does the work.
    const QString folder = MakePrivateFolder(GetTempPathW());
    if (folder.isEmpty())
        return false;
    const QString executable = QCoreApplication::applicationFilePath();
    const QString copy = folder + QStringLiteral("Uninstaller.exe");
    const QString argument = u'"' + ExtractFilePath(executable) + u'"';
    if (CopyFileW(executable, copy, false) &&
        ShellExecuteW(QStringLiteral("open"), copy, argument, QString(), SW_SHOWNORMAL) > 32)
        return true;
    DeleteFolderTree(folder);
    return false;
}

QString TfrmMain::ReadInstallFolder() {
    const QString argument = FirstArgument();
    if (argument.isEmpty())
        return {};
    const QString appId = InstalledManifest(argument).AppID;
    if (appId.isEmpty())
        return {};
    const QString folder = ReadInstallLocation(appId);
    // The walk empties this folder as root: a record naming anything but the product's
    // own folder counts as no install at all.
    return IsProductFolder(folder, appId) ? folder : QString();
}

void TfrmMain::FormShow(TObject* /*Sender*/) {
    FInstallDir = ReadInstallFolder();
    if (FInstallDir.isEmpty() || !DirectoryExists(FInstallDir)) {
        // The show under way goes no further than this event: no window ever appears.
        setAttribute(Qt::WA_DontShowOnScreen);
        Application->SetExitCode(uecNoInstallFound);
        Application->Terminate();
        return;
    }
    FManifest = InstalledManifest(FInstallDir);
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
    return ReadSetupManifest(folder + QLatin1String(kInstalledManifestName),
                             TManifestReader::Uninstaller);
}
