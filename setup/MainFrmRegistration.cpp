// The installed product's registration: its links, its shell extension and its helper
// programs, its install record, and its first start from the finish page.

#include "MainFrm.h"

#include "FileSystem.h"
#include "InstallRecord.h"
#include "Process.h"
#include "ProfileFile.h"
#include "Shell.h"
#include "SystemFiles.h"

#include <QDate>

void TfrmMain::CreateShortcuts(const QString& manifestPath) {
    const TIniFile manifest(manifestPath);
    const QString setup = QStringLiteral("Setup");
    const QString displayName =
        manifest.ReadString(setup, QStringLiteral("DisplayName"), QStringLiteral("Veilkeep"));
    const QString displayIcon =
        manifest.ReadString(setup, QStringLiteral("DisplayIcon"), QStringLiteral("velmora.exe"));
    const QString groupName =
        manifest.ReadString(setup, QStringLiteral("DefaultGroupName"), QString());

    const QString target = FInstallDir + displayIcon;
    if (!FileExists(target))
        return;
    TShellLink link;
    link.SetPath(target);
    link.SetWorkingDirectory(ExtractFilePath(target));
    link.SetDescription(displayName);
    // The program itself holds no picture on Linux: the link shows the product's icon.
    link.SetIconLocation(InstallProductIcon(displayIcon), 0);
    link.SetCategories(QStringLiteral("Utility;"));

    const QString linkName = QStringLiteral("/%1.desktop").arg(displayName);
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
        SaveUninstallLink(link, groupName.isEmpty() ? programs : groupFolder, displayName);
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

bool TfrmMain::WriteInstallRecord(const QString& manifestPath) {
    return ::WriteInstallRecord(manifestPath, FInstallDir, QDate::currentDate());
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
