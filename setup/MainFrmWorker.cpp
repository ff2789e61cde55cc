// The install worker: unpacks the payload, extracts it, takes old files out of service
// and copies the product into the install folder; and the window's handling of its
// messages, up to the completion of the install or its roll-back.

#include "MainFrm.h"

#include "ArchiveReader.h"
#include "Drives.h"
#include "FileSystem.h"
#include "InstallUndo.h"
#include "ItemPath.h"
#include "Library.h"
#include "MessageBox.h"
#include "PendingFileOperations.h"
#include "Process.h"
#include "RunLog.h"
#include "SetupBlocks.h"
#include "TransPanel.h"
#include "WindowRoutines.h"

#include <QSet>

#include <cerrno>
#include <mutex>

namespace {

std::mutex CurrentItemLock;
QString CurrentItem;

struct TOutOfServiceRule {
    const char* name;   // the item's path in lower case
    int bitness;        // 64 or 32: only on that bitness; 0: always
    const char* option; // the program's own option, or nullptr to unregister a library
    const char* asidePattern;
};

// The old files that must be taken out of service before they are replaced.
constexpr TOutOfServiceRule kOutOfService[] = {
    {"ctxverb.dll", 32, nullptr, "/ctxverb_%1.dll"},
    {"ctxverb64.dll", 64, nullptr, "/ctxverb_%1.dll"},
    {"updprobe.exe", 0, "-uninstall", "/updprobe_%1.exe"},
    {"velmorasvr.exe", 0, "-u", "/velmorasvr_%1.exe"},
};

const TOutOfServiceRule* FindOutOfServiceRule(const QString& itemName, bool windows64) {
    for (const TOutOfServiceRule& rule : kOutOfService) {
        if (itemName == QLatin1String(rule.name) &&
            (rule.bitness == 0 || (rule.bitness == 64) == windows64))
            return &rule;
    }
    return nullptr;
}

// The failure to put a file of the install in place; a folder in its place is told as such.
TError PlaceFailure(const QString& sentence, const QString& relativePath,
                    const QString& destination, int error) {
    if (error == EISDIR)
        return TError::FromErrno(
            QStringLiteral(
                "安装目录中的 %1 是一个文件夹，安装程序不会替换它，请移走这个文件夹后重新安装。")
                .arg(relativePath),
            destination, error);
    return TError::FromErrno(sentence, destination, error);
}

const QString kCannotLoadLibrary =
    QStringLiteral("无法加载解压组件，请确认临时文件夹允许运行程序后重新运行安装程序。");
const QString kCannotExtract = QStringLiteral(
    "无法解压安装文件，请检查临时文件夹所在磁盘的剩余空间，或重新下载安装程序后再试。");

// Called on the extraction's threads, one call at a time, with the bytes done on all of
// them together. A cancel stops the extraction.
int ExtractProgress(void* /*data*/, bool isTotal, std::uint64_t value) {
    if (isTotal) {
        ItemCount = static_cast<qint64>(value);
        return CancelFlag != 0;
    }
    const qint64 total = ItemCount;
    // With a total of 0 the percentage cannot be formed; the display stays where it is.
    if (total > 0)
        PostMessageW(frmMain, WM_EXTRACTPROGRESS,
                     static_cast<WPARAM>(static_cast<qint64>(value) * 20 / total), 0);
    return CancelFlag != 0;
}

// For each item, whether a later item has the same path: its extracted file (the later
// item's content) must then stay for that item.
QList<bool> SourcesToKeep(const QStringList& paths) {
    QList<bool> keep(paths.size(), false);
    QSet<QString> seen;
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        if (seen.contains(paths[i]))
            keep[i] = true;
        seen.insert(paths[i]);
    }
    return keep;
}

std::uint32_t PayloadFileCount(const sevenzip::ArchiveReader& reader) {
    std::uint32_t files = 0;
    for (std::uint32_t i = 0; i < reader.ItemCount(); ++i)
        files += reader.IsFolder(i) ? 0 : 1;
    return files;
}

} // namespace

QString WorkFolder;
std::atomic<int> CancelFlag{0};
std::atomic<qint64> ItemCount{0};

QString CurrentItemText() {
    std::lock_guard<std::mutex> lock(CurrentItemLock);
    return CurrentItem;
}

void SetCurrentItemText(const QString& text) {
    std::lock_guard<std::mutex> lock(CurrentItemLock);
    CurrentItem = text;
}

TInstallFacilities SystemInstallFacilities() {
    return {IsWindows64, [](const QString&) { return false; },
            [](TFileMover& mover, const QString& itemPath, bool keepSource) {
                return mover.Move(itemPath, keepSource);
            },
            DiskFreeBytes};
}

unsigned TfrmMain::InstallWorker() {
    const QString extractFolder = FWorkFolder.Through(QStringLiteral("ExtractFile/"));
    sevenzip::ArchiveReader reader;
    if (UnpackAndExtract(reader, extractFolder) && CancelFlag == 0) {
        LogLine(QStringLiteral("Payload extracted: %1 items").arg(reader.ItemCount()));
        KillRunningHelpers();
        SetCurrentItemText(QString());
        CopyItems(reader, extractFolder);
    }
    reader.Release();
    PostMessageW(this, WM_INSTALLPROGRESS, 1, 0);
    return 0;
}

namespace {

// Writes out, or only checks, a block that the worker checks before anything is installed;
// passes over the others.
TResult<> UnpackBeforeInstall(const TSetupBlock& block, const TOpenFolder& workFolder) {
    switch (block.check) {
    case TBlockCheck::BeforeInstall:
        return SaveSetupBlock(block, workFolder.Through(QLatin1String(block.file)));
    case TBlockCheck::ReadBeforeInstall:
    case TBlockCheck::WithLinks:
        return VerifySetupBlock(block);
    default:
        return {};
    }
}

} // namespace

// The archive and the library are checked against their checksums while they are written,
// and the uninstaller and the product's icon, which are written only at the end, before
// anything is installed: a damaged setup program ends the run as a failed set-up, not as a
// half install.
bool TfrmMain::UnpackWorkFiles() {
    for (const TSetupBlock& block : kSetupBlocks) {
        if (const TResult<> unpacked = UnpackBeforeInstall(block, FWorkFolder); !unpacked) {
            FInstallError = UnpackFailure(unpacked);
            if (IsDamagedBlock(unpacked))
                FInstallFailure = secSetupFailed;
            return false;
        }
    }
    return InstallSystemTools();
}

bool TfrmMain::UnpackAndExtract(sevenzip::ArchiveReader& reader, const QString& extractFolder) {
    if (!UnpackWorkFiles())
        return false;
    ItemCount = 0;
    if (!reader.Create(FArchiveLibraryPath)) {
        FInstallError = TError(kCannotLoadLibrary, reader.LastError());
        return false;
    }
    reader.SetProgressCallback(ExtractProgress, nullptr);
    if (!reader.Open(FArchivePath)) {
        FInstallError = TError(kCannotExtract, reader.LastError());
        return false;
    }
    // Fewer files than the manifest promises is a damaged setup program, not an install.
    const std::uint32_t files = PayloadFileCount(reader);
    if (files < static_cast<std::uint32_t>(FManifest.FileCount)) {
        FInstallError = TError(kDamagedSetup, QStringLiteral("%1: %2 files, FileCount=%3")
                                                  .arg(FArchivePath)
                                                  .arg(files)
                                                  .arg(FManifest.FileCount));
        return false;
    }
    if (const TResult<> made = ForceDirectories(extractFolder); !made) {
        FInstallError = TError::FromErrno(kCannotUnpack, extractFolder, made.Error());
        return false;
    }
    if (!reader.ExtractAll(extractFolder)) {
        // A cancel stops the extraction; that is no failure.
        if (CancelFlag == 0)
            FInstallError = TError(kCannotExtract, reader.LastError());
        return false;
    }
    return true;
}

void TfrmMain::CopyItems(const sevenzip::ArchiveReader& reader, const QString& extractFolder) {
    const bool windows64 = FFacilities.IsWindows64();
    const std::uint32_t count = reader.ItemCount();
    QStringList paths;
    for (std::uint32_t i = 0; i < count; ++i)
        paths.append(reader.ItemPath(i));
    const QList<bool> keepSources = SourcesToKeep(paths);
    TFileMover mover(extractFolder, FJournal.Folder());
    ItemCount = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        const QString& path = paths[i];
        if (reader.IsFolder(i) || !sevenzip::IsSafeItemPath(path))
            continue;
        FInstallError = PlaceItem(mover, path, keepSources[i], i, windows64);
        if (FInstallError || CancelFlag != 0)
            break;
    }
}

// Makes the item's folder, takes an earlier program in its place out of service and puts
// the extracted file there; a cancel stops before the earlier file is touched.
TError TfrmMain::PlaceItem(TFileMover& mover, const QString& path, bool keepSource,
                           std::uint32_t index, bool windows64) {
    const QString& installFolder = FJournal.InstallFolder();
    const QString destination = installFolder + path;
    const QString cannotCopy =
        QStringLiteral("无法把文件 %1 复制到安装目录，请检查磁盘空间和安装目录的权限后重新安装。")
            .arg(path);
    const QString folder = ExtractFilePath(path);
    if (const TResult<> made = FJournal.ForceDirectories(folder); !made)
        return TError::FromErrno(cannotCopy, installFolder + folder, made.Error());
    if (CancelFlag != 0)
        return {};
    TakeOutOfService(path, destination, windows64);
    SetCurrentItemText(destination);
    PostMessageW(this, WM_INSTALLPROGRESS, 0, static_cast<LPARAM>(index));
    if (const TResult<> copied = CopyItem(mover, path, keepSource); !copied)
        return PlaceFailure(cannotCopy, path, destination, copied.Error());
    return {};
}

void TfrmMain::TakeOutOfService(const QString& itemPath, const QString& destination,
                                bool windows64) {
    const TOutOfServiceRule* rule = FindOutOfServiceRule(itemPath.toLower(), windows64);
    // A link in the file's place is never run: it is set aside like any earlier file.
    if (!rule || !FJournal.IsRegularFile(itemPath))
        return;
    // Noted first: a roll-back registers the earlier program again once it is back.
    if (!FJournal.Log().Append(undo::kOutOfService, {itemPath}, true))
        return;
    if (rule->option)
        RunAndWait(destination, QLatin1String(rule->option), true);
    else
        UnregisterShellExtension(destination);
    LogLine(QStringLiteral("Earlier %1 taken out of service").arg(itemPath));
    // The old file stays aside until the run ends, so a roll-back can bring it back.
    if (FFacilities.IsInUse(destination) || !FJournal.SetAside(itemPath))
        MoveAsideLockedFile(destination, QLatin1String(rule->asidePattern));
}

// The locked file is renamed by its path inside the install folder, which passed the trust
// rule when the journal opened it.
void TfrmMain::MoveAsideLockedFile(const QString& destination, const QString& pattern) {
    const QString installFolder = ExcludeTrailingPathDelimiter(FJournal.InstallFolder());
    QString aside;
    for (int n = 0;; ++n) {
        aside = installFolder + pattern.arg(n);
        if (!FileExists(aside))
            break;
    }
    // Results are passed over: a file that cannot be moved is simply copied over.
    if (FJournal.NoteMovingAside(destination, aside))
        MoveFileW(destination, aside);
    MoveFileExW(aside, QString(), MOVEFILE_DELAY_UNTIL_REBOOT);
}

// The freshly extracted file is moved into place where it can be: it is private to this
// run and goes with the work folder anyway.
TResult<> TfrmMain::CopyItem(TFileMover& mover, const QString& path, bool keepSource) {
    // An earlier file that the copy would replace is kept aside for a roll-back; one that
    // cannot be kept is not replaced.
    if (TResult<> aside = FJournal.SetAside(path); !aside)
        return aside;
    if (TResult<> noted = FJournal.NotePlacing(path); !noted)
        return noted;
    if (TResult<> placed = FFacilities.PlaceFile(mover, path, keepSource); !placed)
        return placed;
    LogLine(QStringLiteral("Installed: %1").arg(path));
    return {};
}

void TfrmMain::KillRunningHelpers() {
    HMODULE library = LoadLibraryW(FWorkFolder.Through(QStringLiteral("ExtractFile/ISTask.DLL")));
    if (!library)
        return;
    using TRunTask = int (*)(const char*, int);
    using TKillTask = int (*)(const char*);
    auto runTask = reinterpret_cast<TRunTask>(GetProcAddress(library, "RunTask"));
    auto killTask = reinterpret_cast<TKillTask>(GetProcAddress(library, "KillTask"));
    if (runTask && killTask) {
        for (const char* name : {"updprobe.exe", "qshifter.exe"}) {
            if (runTask(name, 0) != 0)
                killTask(name);
        }
    }
    FreeLibrary(library);
}

void TfrmMain::WMInstallProgress(TMessage& Message) {
    if (Message.WParam != 1) {
        lblTip->SetCaption(CurrentItemText());
        const qint64 count = ItemCount;
        if (count > 0)
            ShowProgress(static_cast<int>(Message.LParam * 80 / count + 20));
        return;
    }
    if (FInstallError)
        UndoInstall(FInstallFailure);
    else if (CancelFlag != 0)
        UndoInstall(secCancelled);
    else
        FinishInstall();
}

namespace {

const QString kNotFullyUndone =
    QStringLiteral("安装无法完全撤销，请检查系统磁盘的剩余空间和权限后重新运行安装程序，"
                   "它会完成撤销。");

} // namespace

// Everything the run did goes back, step by step from its undo log's end: the new product
// is taken out of service, the links and files are put back as they were, and the earlier
// product, each of its programs once its file is back, is registered again.
void TfrmMain::UndoInstall(TSetupExitCode code) {
    LogLine(QStringLiteral("Rolling the install back"));
    if (FShellExtensionRegistration) {
        WaitForSingleObject(FShellExtensionRegistration, INFINITE);
        CloseHandle(FShellExtensionRegistration);
    }
    const TResult<> undone = FJournal.RollBack();
    LogLine(QStringLiteral("Roll-back done"));
    CloseHandle(FWorkerThread);
    FInstallFinished = 0;
    FExitCode = code;
    if (code == secInstallFailed || code == secSetupFailed)
        TellFailure(FInstallError);
    // Even a cancel ends as a failure then: the system is not as before the run.
    if (!undone) {
        FExitCode = secInstallFailed;
        TellFailure(TError::FromErrno(kNotFullyUndone, undone.Detail(), undone.Error()));
    }
    Close();
}

// A failure of any step after the copy, or a cancel before the install record is
// written, takes the whole install back: an install never stays half registered. The
// finish page shows only once the install stands, so that no close asked for in front of
// it can take the install back.
void TfrmMain::FinishInstall() {
    FCompleting = true;
    const TError error = CompleteInstall();
    FCompleting = false;
    if (error || CancelFlag != 0) {
        FInstallError = error;
        UndoInstall(error ? secInstallFailed : secCancelled);
        return;
    }
    FJournal.Commit();
    CloseHandle(FShellExtensionRegistration);
    CloseHandle(FWorkerThread);
    FInstallFinished = -1;
    FExitCode = secInstalled;
    LogLine(QStringLiteral("Install complete"));
    pnInstall->SetVisible(false);
    imgWelcome->SetVisible(false);
    pnFinish->SetVisible(true);
    pnFinish->BringToFront();
    if (FSilent != 0)
        Close();
}

// The progress page stays at its end while the install is completed: a close asked for
// meanwhile is still a close during the install, which asks and keeps the work folder.
TError TfrmMain::CompleteInstall() {
    // The uninstaller and its manifest copy are in place before any entry that starts it.
    if (TError error = WriteUninstallFile(kManifestBlock, QLatin1String(kInstalledManifestName)))
        return error;
    if (TError error = WriteUninstallFile(kUninstallerBlock, QLatin1String(kUninstallerBlock.file)))
        return error;
    if (TError error = CreateShortcuts())
        return error;
    ShowProgress(100);
    lblTip->SetCaption(QString());
    RegisterShellExtension();
    Application->ProcessMessages();
    return WriteUninstallData();
}

TError TfrmMain::WriteUninstallFile(const TSetupBlock& block, const QString& name) {
    const QString cannotWrite =
        QStringLiteral("无法在安装目录中写入卸载程序，请检查磁盘空间和安装目录的权限后重新安装。");
    // The block was checked before the install began: what fails here is the writing,
    // through the held install folder. The installed uninstaller (the menu's entry) finds a
    // whole Setup.dat and Uninstaller.exe whenever the run is killed.
    const TResult<> saved = FJournal.ReplaceWhole(
        name, [&](const QString& path) { return SaveSetupBlock(block, path); });
    if (!saved)
        return PlaceFailure(cannotWrite, name, FJournal.InstallFolder() + name, saved.Error());
    LogLine(QStringLiteral("Installed: %1").arg(name));
    return {};
}

TError TfrmMain::WriteUninstallData() {
    if (TError error = RegisterHelperPrograms())
        return error;
    SetForegroundWindow(this);
    if (TError error = ShellExtensionResult())
        return error;
    // The record is the point of no return: a cancel until here takes the install back.
    if (CancelFlag != 0)
        return {};
    return WriteInstallRecord();
}
