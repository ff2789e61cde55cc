// The wizard's checks before the install starts, and the progress display.

#include "MainFrm.h"

#include "Drives.h"
#include "FileSystem.h"
#include "MessageBox.h"
#include "ProfileFile.h"
#include "QmVclImageButton.h"
#include "TransPanel.h"
#include "WindowRoutines.h"

namespace {

constexpr int kRequiredSizeFallback = 200;

} // namespace

void TfrmMain::btnInstallClick(TObject* Sender) {
    if (!HasEnoughSpace()) {
        if (FSilent == 0)
            MessageBoxW(this,
                        QStringLiteral("磁盘 %1 的剩余空间不足，请重新设置安装目录！")
                            .arg(ExtractFileDrive(edFolder->Text())),
                        Application->Title(), MB_OK | MB_ICONINFORMATION);
        else
            EndRun(secNotEnoughSpace);
        return;
    }
    FInstallDir = edFolder->Text();
    if (Sender == btnInstall2 && FSilent == 0 && !FolderIsNearlyEmpty(FInstallDir) &&
        MessageBoxW(this, QStringLiteral("安装目录中已经存在，覆盖所有的文件吗？"),
                    Application->Title(), MB_YESNO | MB_ICONQUESTION) == IDNO)
        return;
    FInstallDir = IncludeTrailingPathDelimiter(FInstallDir);
    FJournal = TInstallJournal(FInstallDir);
    FJournal.ForceDirectories(FInstallDir);
    ShowProgress(0);
    pnWelcome->SetVisible(false);
    pnUserDefined->SetVisible(false);
    imgWelcome->SetVisible(true);
    imgCloud->SetVisible(true);
    pnInstall->SetVisible(true);
    pnInstall->BringToFront();
    Application->ProcessMessages();
    FExitCode = secInstallFailed;
    FWorkerThread = CreateThread([this] { return InstallWorker(); });
}

void TfrmMain::btnInstall2Click(TObject* /*Sender*/) {
    btnInstallClick(btnInstall2);
}

bool TfrmMain::HasEnoughSpace() {
    const qint64 required = ParseProfileInteger(FRequiredSize).value_or(kRequiredSizeFallback);
    return required < FreeMegabytes(edFolder->Text());
}

bool TfrmMain::FolderIsNearlyEmpty(const QString& folder) {
    if (!DirectoryExists(folder))
        return true;
    const auto entries = ListFolder(folder);
    return !entries || entries->size() <= 3;
}

void TfrmMain::ShowProgress(int percent) {
    percent = std::min(percent, 100);
    imgPBTop->SetWidth(percent * imgPBBK->Width() / 100);
    lblPercent->SetCaption(QString::number(percent) + u'%');
}

void TfrmMain::FormCanResize(TObject* /*Sender*/, int& /*NewWidth*/, int& /*NewHeight*/,
                             bool& Resize) {
    Resize = false;
}

void TfrmMain::imgBKMouseDown(TObject* /*Sender*/, TMouseButton /*Button*/, TShiftState /*Shift*/,
                              int /*X*/, int /*Y*/) {
    StartWindowDrag(this);
}
