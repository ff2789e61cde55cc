// The installed product's registration: its links, its shell extension and its helper
// programs, its install record, and its first start from the finish page.

#include "MainFrm.h"

#include "FileSystem.h"
#include "InstallRecord.h"
#include "Process.h"
#include "Shell.h"
#include "SystemFiles.h"
#include "SystemRoot.h"

#include <QDate>

void TfrmMain::CreateShortcuts() {
    const QString& groupName = FManifest.GroupName;
    const QString target = FInstallDir + FManifest.DisplayIcon;
    if (!FileExists(target))
        return;
    TShellLink link;
    link.SetPath(target);
    link.SetWorkingDirectory(ExtractFilePath(target));
    link.SetDescription(FManifest.DisplayName);
    // The program itself holds no picture on Linux: the link shows the product's icon.
    link.SetIconLocation(InstallProductIcon(FManifest.DisplayIcon), 0);
    link.SetCategories(QStringLiteral("Utility;"));

    const QString linkName = u'/' + FManifest.DesktopLinkName;
    const QString desktop = SHGetSpecialFolderPathW(CSIDL_DESKTOPDIRECTORY);
    if (FDesktopShortcut != 0 && !desktop.isEmpty())
        link.Save(desktop + linkName);

    const QString programs = SHGetSpecialFolderPathW(CSIDL_COMMON_PROGRAMS);
    if (programs.isEmpty())
        return;
    const QString groupFolder = QStringLiteral("%1/%2").arg(programs, groupName);
    if (!groupName.isEmpty())
        DeleteFolderTree(groupFolder);
    if (FProgramGroup != 0) {
        if (!DirectoryExists(groupFolder))
            ForceDirectories(groupFolder);
        link.Save(groupName.isEmpty() ? programs + linkName
                                      : QStringLiteral("%1/%2").arg(groupFolder, linkName.mid(1)));
        SaveUninstallLink(link, groupName.isEmpty() ? programs : groupFolder,
                          FManifest.DisplayName);
    }
}

// Linux keeps no system list of installed programs: the program group offers the removal.
void TfrmMain::SaveUninstallLink(TShellLink link, const QString& folder,
                                 const QString& displayName) {
    link.SetPath(FInstallDir + QStringLiteral("Uninstaller.exe"));
    link.SetWorkingDirectory(FInstallDir);
    link.SetDescription(UninstallLinkName(displayName));
    link.Save(QStringLiteral("%1/%2.desktop").arg(folder, UninstallLinkName(displayName)));
}

bool TfrmMain::RegisterShellExtension() {
    const QString library =
        FInstallDir + (FFacilities.IsWindows64() ? QStringLiteral("CtxVerb64.dll")
                                                 : QStringLiteral("CtxVerb.dll"));
    if (FileExists(library))
        ShellExecuteW(QStringLiteral("open"), QStringLiteral("regsvr32.exe"),
                      QStringLiteral("/s \"%1\"").arg(library), QString(), SW_HIDE);
    return true;
}

bool TfrmMain::RegisterHelperPrograms() {
    const QString quotedFolder =
        QStringLiteral("\"%1\"").arg(ExcludeTrailingPathDelimiter(FInstallDir));
    RunAndWait(FInstallDir + QStringLiteral("qshifter.exe"), quotedFolder, true);
    RunAndWait(FInstallDir + QStringLiteral("updprobe.exe"), QStringLiteral("-install"), true);
    RunAndWait(FInstallDir + QStringLiteral("velmorasvr.exe"), QStringLiteral("-i"), true);
    return true;
}

TError TfrmMain::WriteInstallRecord() {
    QString storeError;
    if (::WriteInstallRecord(FManifest, FInstallDir, QDate::currentDate(), &storeError))
        return {};
    return TError(
        QStringLiteral(
            "无法写入安装记录，请关闭其他安装或卸载程序，检查系统磁盘的剩余空间后重新安装。"),
        storeError.isEmpty() ? RegistryStoreLocation() : storeError);
}

void TfrmMain::StartProduct() {
    ShellExecuteW(QStringLiteral("open"), FInstallDir + QStringLiteral("velmora.exe"), QString(),
                  QString(), SW_SHOWNORMAL);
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
