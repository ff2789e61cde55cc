// The installed product's registration: its links, its shell extension and its helper
// programs, its install record, and its first start from the finish page.

#include "MainFrm.h"

#include "FileSystem.h"
#include "HelperPrograms.h"
#include "InstallRecord.h"
#include "InstallUndo.h"
#include "OutsidePlaces.h"
#include "Process.h"
#include "RunLog.h"
#include "SetupBlocks.h"
#include "Shell.h"
#include "SystemFiles.h"
#include "SystemRoot.h"
#include "UserRights.h"

#include <QDate>
#include <QFileInfo>

#include <cstdio>

namespace {

const QString kRegistrationUndone = QStringLiteral("安装已撤销，请重新运行安装程序。");

TError LinkFailure(const QString& linkPath, const TResult<>& saved) {
    return TError::FromErrno(QStringLiteral("无法创建快捷方式，") + kRegistrationUndone, linkPath,
                             saved.Error());
}

// The user's desktop is hers: her child looks at it and writes there. A child she stopped or
// killed costs her the link, never the install.
TError SaveDesktopLink(TUndoLog& log, const TShellLink& link, const QString& path,
                       const std::optional<TUserAccount>& user) {
    const TResult<> kept = user ? KeepUserFile(log, path, *user) : KeepOutsideFile(log, path);
    const TResult<> saved = kept ? link.Save(path, user) : kept;
    if (saved) {
        LogLine(QStringLiteral("Link saved: %1").arg(path));
        return {};
    }
    if (!IsStoppedByUser(saved.Error()))
        return LinkFailure(path, saved);
    // The file the stopped write had begun goes too.
    if (kept && user)
        DeleteFileAsUser(*user, UserWriteSibling(path, PrivateFileMark()));
    const QString told =
        QStringLiteral("桌面快捷方式未创建：写入它的进程被停止或超过 %1 秒，安装照常继续。\n%2")
            .arg(kUserChildSeconds)
            .arg(path);
    LogLine(told);
    fprintf(stderr, "velmora: %s\n", told.toLocal8Bit().constData());
    return {};
}

} // namespace

TError TfrmMain::CreateShortcuts() {
    const QString& groupName = FManifest.GroupName;
    const QString target = FJournal.InstallFolder() + FManifest.DisplayIcon;
    if (!FileExists(target))
        return {};
    TShellLink link;
    link.SetPath(target);
    link.SetWorkingDirectory(ExtractFilePath(target));
    link.SetDescription(FManifest.DisplayName);
    // The program itself holds no picture on Linux: the link shows the product's icon.
    link.SetIconLocation(InstallProductIcon(FManifest.DisplayIcon), 0);
    link.SetCategories(QStringLiteral("Utility;"));

    const QString linkName = u'/' + FManifest.DesktopLinkName;
    // Found once: her settings, read again, could name another folder.
    const QList<TOutsidePlace> places = ::OutsidePlaces(FManifest.DisplayIcon);
    if (FDesktopShortcut != 0) {
        const TOutsidePlace desktop = OutsidePlace(places, TOutsidePlaceKind::Desktop);
        if (desktop.Folder.isEmpty())
            LogLine(QStringLiteral("No desktop folder: no desktop link"));
        else if (TError error =
                     SaveDesktopLink(FJournal.Log(), link, desktop.Folder + linkName, desktop.User))
            return error;
    }

    const QString programs = OutsidePlace(places, TOutsidePlaceKind::ProgramMenu).Folder;
    if (programs.isEmpty())
        return {};
    const QString groupFolder = QStringLiteral("%1/%2").arg(programs, groupName);
    if (!groupName.isEmpty()) {
        if (const TResult<> kept = KeepOutsideFolder(FJournal.Log(), groupFolder); !kept)
            return LinkFailure(groupFolder, kept);
        DeleteFolderTree(groupFolder);
        // A link in the group's place is removed, never followed.
        if (QFileInfo(groupFolder).isSymLink())
            DeleteFileW(groupFolder);
    }
    if (FProgramGroup != 0) {
        if (const TResult<> made = MakeFolders(FJournal.Log(), groupFolder); !made)
            return LinkFailure(groupFolder, made);
        const QString menuLink = groupName.isEmpty()
                                     ? programs + linkName
                                     : QStringLiteral("%1/%2").arg(groupFolder, linkName.mid(1));
        if (const TResult<> kept =
                groupName.isEmpty() ? KeepOutsideFile(FJournal.Log(), menuLink) : TResult<>();
            !kept)
            return LinkFailure(menuLink, kept);
        if (const TResult<> saved = link.Save(menuLink); !saved)
            return LinkFailure(menuLink, saved);
        LogLine(QStringLiteral("Link saved: %1").arg(menuLink));
        const QString uninstallFolder = groupName.isEmpty() ? programs : groupFolder;
        if (TError error = SaveUninstallLink(link, uninstallFolder, FManifest.DisplayName))
            return error;
    }
    return {};
}

// Linux keeps no system list of installed programs: the program group offers the removal.
TError TfrmMain::SaveUninstallLink(TShellLink link, const QString& folder,
                                   const QString& displayName) {
    link.SetPath(FJournal.InstallFolder() + QLatin1String(kUninstallerBlock.file));
    link.SetWorkingDirectory(FJournal.InstallFolder());
    link.SetDescription(UninstallLinkName(displayName));
    const QString path =
        QStringLiteral("%1/%2.desktop").arg(folder, UninstallLinkName(displayName));
    if (const TResult<> kept = KeepOutsideFile(FJournal.Log(), path); !kept)
        return LinkFailure(path, kept);
    if (const TResult<> saved = link.Save(path); !saved)
        return LinkFailure(path, saved);
    LogLine(QStringLiteral("Link saved: %1").arg(path));
    return {};
}

// The registration runs on its own while the setup goes on; its result is looked at
// before the install record is written.
bool TfrmMain::RegisterShellExtension() {
    const QString library =
        FJournal.InstallFolder() + (FFacilities.IsWindows64() ? QStringLiteral("CtxVerb64.dll")
                                                              : QStringLiteral("CtxVerb.dll"));
    if (!FileExists(library) || !FJournal.Log().Append(undo::kShellExtension, {library}))
        return true;
    FShellExtensionRegistration = StartRegistrationTool(QStringLiteral("/s \"%1\"").arg(library));
    return true;
}

TError TfrmMain::ShellExtensionResult() {
    HPROCESS& registration = FShellExtensionRegistration;
    if (!registration)
        return {};
    WaitForSingleObject(registration, INFINITE);
    const int status = registration->ExitStatus();
    LogLine(QStringLiteral("Shell extension registered: regsvr32.exe ended with %1").arg(status));
    if (status == 0)
        return {};
    return TError(QStringLiteral("无法注册外壳扩展，") + kRegistrationUndone,
                  QStringLiteral("regsvr32.exe: exit status %1").arg(status));
}

// Exit codes are not looked at; a helper that is there but cannot be started leaves the
// product out of service, and fails the install.
TError TfrmMain::RegisterHelperPrograms() {
    const QString quotedFolder =
        QStringLiteral("\"%1\"").arg(ExcludeTrailingPathDelimiter(FJournal.InstallFolder()));
    for (const THelperProgram& helper : kHelperPrograms) {
        const QString program = FJournal.InstallFolder() + QLatin1String(helper.name);
        if (!FileExists(program))
            continue;
        const QString option =
            helper.installOption ? QLatin1String(helper.installOption) : quotedFolder;
        // Noted first: a roll-back takes the helper out of service again.
        TResult<> ran = FJournal.Log().Append(undo::kHelper, {QLatin1String(helper.name)});
        if (ran)
            ran = RunAndWait(program, option, true);
        if (!ran)
            return TError::FromErrno(
                QStringLiteral("无法运行 %1，").arg(QLatin1String(helper.name)) +
                    kRegistrationUndone,
                program, ran.Error());
        LogLine(QStringLiteral("Ran %1 %2").arg(program, option));
    }
    return {};
}

// Waits for the unregistration: the file is taken away or replaced right after.
void TfrmMain::UnregisterShellExtension(const QString& library) {
    RunRegistrationTool(QStringLiteral("/s /u \"%1\"").arg(library));
}

TError TfrmMain::WriteInstallRecord() {
    const QDate today = QDate::currentDate();
    QString storeError;
    const QString cannotWrite = QStringLiteral(
        "无法写入安装记录，请关闭其他安装或卸载程序，检查系统磁盘的剩余空间后重新安装。");
    const QStringList made = FJournal.FoldersMadeOutside();
    const TResult<> noted = FJournal.NoteRecord(
        FManifest.AppID, InstallRecordDigest(FManifest, FJournal.InstallFolder(), today, made),
        OutsidePlaces());
    if (!noted)
        return TError::FromErrno(cannotWrite, noted.Detail(), noted.Error());
    if (::WriteInstallRecord(FManifest, FJournal.InstallFolder(), today, &storeError, made)) {
        LogLine(QStringLiteral("Install record written: %1")
                    .arg(InstallRecordKeyPath(FManifest.AppID)));
        return {};
    }
    return TError(cannotWrite, storeError.isEmpty() ? RegistryStoreLocation() : storeError);
}

// The folders outside the install folder that the install writes into and root puts on
// disk. A user's desktop is not among them: her child put the link on disk as it wrote it.
QStringList TfrmMain::OutsidePlaces() const {
    return RootsOutsideFolders(::OutsidePlaces(FManifest.DisplayIcon));
}

void TfrmMain::StartProduct() {
    ShellExecuteW(QStringLiteral("open"), FJournal.InstallFolder() + QStringLiteral("velmora.exe"),
                  QString(), QString(), SW_SHOWNORMAL);
}

void TfrmMain::btnFinishClick(TObject* /*Sender*/) {
    Close();
    StartProduct();
}

void TfrmMain::btnCloseClick(TObject* /*Sender*/) {
    Close();
    if (FInstallFinished != 0)
        StartProduct();
}
