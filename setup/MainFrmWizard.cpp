// The wizard: its page changes, the checks before the install starts, the folder-browse
// dialog, the space texts and the progress display.

#include "MainFrm.h"

#include "Drives.h"
#include "FileSystem.h"
#include "FolderDialog.h"
#include "InstallFolderGuard.h"
#include "MessageBox.h"
#include "ProfileFile.h"
#include "QmVclImageButton.h"
#include "QmVclUrllabel.h"
#include "RunLog.h"
#include "TransPanel.h"
#include "WindowRoutines.h"

#include <QDir>
#include <QLocale>
#include <cerrno>
#include <cmath>

namespace {

// Counts megabytes, since HasEnoughSpace compares it with free bytes divided twice by 1024. It
// applies only when the manifest's size text does not parse as a number.
constexpr int kRequiredSizeFallback = 200;

// Rounds to two decimals, halves to even, as the space texts have always been rounded.
double RoundToHundredths(long double value) {
    // The tie rule comes from nearbyint in the default rounding mode: 0.125 becomes 12.5, then 12,
    // and gives 0.12, while 0.375 gives 0.38.
    return static_cast<double>(std::nearbyint(value * 100.0L) * 0.01L);
}

// At most 15 significant digits, no trailing zeros, the user's decimal separator.
QString FloatToStr(double value) {
    // Fifteen digits hide the binary error of a value such as 0.12. QString::number writes "." in
    // every locale, so the replacement below finds it.
    QString text = QString::number(value, 'g', 15);
    return text.replace(u'.', QLocale().decimalPoint());
}

// The last part of the manifest's default folder: what follows its first "/".
QString DefaultFolderName(const QString& defaultDirName) {
    // Only the first "/" counts: "a/b/c" gives "b/c", not "c".
    const qsizetype slash = defaultDirName.indexOf(u'/');
    return slash < 0 ? defaultDirName : defaultDirName.mid(slash + 1);
}

} // namespace

// Tries the largest unit first and takes the first one whose rounded number does not begin with 0.
// 700 MB is 0.68 GB, so it reads "700 MB"; 1000 bytes are 0.98 KB, so the plain byte count is
// returned.
QString FormatByteSize(qint64 bytes) {
    const char* const units[] = {" GB", " MB", " KB"};
    for (int unit = 0; unit < 3; ++unit) {
        long double value = bytes;
        // The number of divisions follows from the unit's place in the table: three for GB, two
        // for MB, one for KB.
        for (int division = unit; division < 3; ++division)
            value /= 1024;
        const QString text = FloatToStr(RoundToHundredths(value));
        if (!text.startsWith(u'0'))
            return text + QLatin1String(units[unit]);
    }
    return QString::number(bytes) + QStringLiteral(" byte(s)");
}

// The folder parameter goes both ways: it brings the folder to start from and returns the choice.
// It is emptied on cancel, so a caller that needs the old value must pass a copy.
bool BrowseForFolder(QWidget* owner, const QString& title, QString& folder) {
    if (!DirectoryExists(folder))
        folder.clear();
    const std::optional<QString> chosen = SHBrowseForFolderW(owner, title, folder);
    if (!chosen || chosen->isEmpty()) {
        folder.clear();
        return false;
    }
    // A file-system root keeps its "/", other folders come without one.
    folder = *chosen == QStringLiteral("/") ? *chosen : ExcludeTrailingPathDelimiter(*chosen);
    return true;
}

// Serves both install buttons and the silent start, which passes a null Sender. The order matters:
// the folder and space checks change nothing on disk, the product lock comes before the journal is
// opened, and the worker starts last. In a silent run a refusal ends the run; in the wizard the
// user can choose again.
void TfrmMain::btnInstallClick(TObject* Sender) {
    const QString folder = QDir::cleanPath(edFolder->Text());
    if (const TError refused = CheckInstallFolder(folder)) {
        if (FSilent != 0) {
            FailSetup(refused, secInstallFailed);
            return;
        }
        LogFailure(QStringLiteral("Install folder refused"), refused);
        MessageBoxW(this, refused.Text(), Application->Title(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (!HasEnoughSpace()) {
        if (FSilent != 0) {
            TellFailure(
                TError(QStringLiteral("磁盘 %1 的剩余空间不足，请释放磁盘空间后重新运行安装程序。")
                           .arg(ExtractFileDrive(edFolder->Text())),
                       QStringLiteral("%1: %2 MB needed, %3 MB free")
                           .arg(edFolder->Text(), FRequiredSize)
                           .arg(FreeBytes() / 1024 / 1024)));
            EndRun(secNotEnoughSpace);
            return;
        }
        MessageBoxW(this,
                    QStringLiteral("磁盘 %1 的剩余空间不足，请重新设置安装目录！")
                        .arg(ExtractFileDrive(edFolder->Text())),
                    Application->Title(), MB_OK | MB_ICONINFORMATION);
        btnBrowserClick(nullptr);
        return;
    }
    // Only the button of the folder page asks about overwriting; the welcome page's button and a
    // silent run go on without a question.
    if (Sender == btnInstall2 && FSilent == 0 && !FolderIsNearlyEmpty(folder) &&
        MessageBoxW(this, QStringLiteral("安装目录中已经存在，覆盖所有的文件吗？"),
                    Application->Title(), MB_YESNO | MB_ICONQUESTION) == IDNO)
        return;
    if (!LockTheProduct())
        return;
    FJournal = TInstallJournal(folder, FManifest.AppID);
    if (const TResult<> opened = FJournal.Open(); !opened) {
        // Must come before the refusal, which replaces FJournal in the wizard and would lose what
        // there is to undo.
        FJournal.RollBack();
        RefuseInstallFolder(opened.Error());
        return;
    }
    LogLine(QStringLiteral("Install folder: %1").arg(FJournal.InstallFolder()));
    ShowProgress(0);
    pnWelcome->SetVisible(false);
    pnUserDefined->SetVisible(false);
    imgWelcome->SetVisible(true);
    imgCloud->SetVisible(true);
    pnInstall->SetVisible(true);
    pnInstall->BringToFront();
    Application->ProcessMessages();
    // A close request among the pending messages ended the run before the install began.
    if (Application->Terminated()) {
        FJournal.RollBack();
        return;
    }
    // Set before the worker exists, so the run counts as failed until another exit code is stored.
    FExitCode = secInstallFailed;
    FWorkerThread = CreateThread([this] { return InstallWorker(); });
}

// The install folder could not be opened by the trust rule: a silent run ends, the wizard
// stays on its page for another folder, as it does for a refused one.
void TfrmMain::RefuseInstallFolder(int error) {
    // Built before the journal is replaced below, because the folder's name is taken from it.
    const TError refused = TError::FromErrno(
        QStringLiteral(
            "无法使用安装目录，请确认它及其上级文件夹只能由管理员修改，或选择其他目录。"),
        FJournal.InstallFolder(), error);
    if (FSilent != 0) {
        FailSetup(refused, secInstallFailed);
        return;
    }
    MessageBoxW(this, refused.Text(), Application->Title(), MB_OK | MB_ICONINFORMATION);
    // The product lock stays held; LockTheProduct accepts it at the next click.
    FJournal = TInstallJournal();
}

void TfrmMain::btnInstall2Click(TObject* /*Sender*/) {
    btnInstallClick(btnInstall2);
}

void TfrmMain::lblUseDefinedClick(TObject* /*Sender*/) {
    pnUserDefined->SetVisible(true);
    // The two pictures are not switched by the panel's visibility, so each page change sets them
    // as well.
    pnUserDefined->BringToFront();
    pnWelcome->SetVisible(false);
    imgCloud->SetVisible(false);
    imgWelcome->SetVisible(false);
    Application->ProcessMessages();
}

void TfrmMain::lblReturnClick(TObject* /*Sender*/) {
    pnUserDefined->SetVisible(false);
    pnWelcome->BringToFront();
    pnWelcome->SetVisible(true);
    imgCloud->SetVisible(true);
    imgWelcome->SetVisible(true);
    Application->ProcessMessages();
}

void TfrmMain::btnBrowserClick(TObject* /*Sender*/) {
    // A copy, so that a cancelled dialog leaves the typed folder as it was.
    QString folder = edFolder->Text();
    if (!BrowseForFolder(this, QStringLiteral("选择安装目录"), folder) || folder.isEmpty())
        return;
    // With the default "Tools/App", choosing "/opt" gives "/opt/App".
    edFolder->SetText(IncludeTrailingPathDelimiter(folder) +
                      DefaultFolderName(FManifest.DefaultDirName));
}

void TfrmMain::edFolderChange(TObject* /*Sender*/) {
    UpdateSpaceLabel();
}

void TfrmMain::UpdateSpaceLabel() {
    // Shows the manifest's size text as it stands, even where the space check falls back to its
    // own number.
    lblFreeSpace->SetCaption(QStringLiteral("所需空间: %1 MB (磁盘剩余空间: %2)")
                                 .arg(FRequiredSize, FormatByteSize(FreeBytes())));
}

void TfrmMain::btnCheckClick(TObject* /*Sender*/) {
    btnCheck->SetVisible(false);
    btnUnCheck->SetVisible(true);
    btnInstall->SetEnabled(false);
    lblUseDefined->SetEnabled(false);
    Application->ProcessMessages();
}

void TfrmMain::btnUnCheckClick(TObject* /*Sender*/) {
    btnCheck->SetVisible(true);
    btnUnCheck->SetVisible(false);
    btnInstall->SetEnabled(true);
    lblUseDefined->SetEnabled(true);
    Application->ProcessMessages();
}

qint64 TfrmMain::FreeBytes() {
    return FFacilities.DiskFreeBytes(edFolder->Text());
}

bool TfrmMain::HasEnoughSpace() {
    const qint64 required = ParseProfileInteger(FRequiredSize).value_or(kRequiredSizeFallback);
    // Both sides are whole megabytes and must differ: with 200 required, 200.9 MB free counts as
    // 200 and is refused.
    return required < FreeBytes() / 1024 / 1024;
}

bool TfrmMain::FolderIsNearlyEmpty(const QString& folder) {
    if (!DirectoryExists(folder))
        return true;
    const auto entries = ListFolder(folder);
    // A folder that cannot be listed counts as nearly empty, so no overwrite question is asked; a
    // fourth entry brings the question.
    return !entries || entries->size() <= 3;
}

void TfrmMain::ShowProgress(int percent) {
    percent = std::min(percent, 100);
    // Multiplied before dividing, since integer division of the percentage first would give 0
    // below 100. A bar of 333 at 50 percent is 166 wide.
    imgPBTop->SetWidth(percent * imgPBBK->Width() / 100);
    lblPercent->SetCaption(QString::number(percent) + u'%');
}

void TfrmMain::FormCanResize(TObject* /*Sender*/, int& /*NewWidth*/, int& /*NewHeight*/,
                             bool& Resize) {
    // Refuses every resize, whatever size is asked for.
    Resize = false;
}

void TfrmMain::imgBKMouseDown(TObject* /*Sender*/, TMouseButton /*Button*/, TShiftState /*Shift*/,
                              int /*X*/, int /*Y*/) {
    StartWindowDrag(this);
}
