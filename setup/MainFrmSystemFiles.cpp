// The files the setup program places outside the install folder: the system tools, before
// the install starts them, and the product's icon, which its links name.

#include "MainFrm.h"

#include "EmbeddedBlocks.h"
#include "FileSystem.h"
#include "SetupBlocks.h"
#include "SystemFiles.h"
#include "SystemRoot.h"

#include <cerrno>

namespace {

const QString kCannotPlaceTools = QStringLiteral(
    "无法安装系统工具，请检查系统磁盘的剩余空间和系统工具目录的权限后重新运行安装程序。");

} // namespace

bool TfrmMain::InstallSystemTools() {
    const QString folder = SystemToolsLocation();
    if (!ForceDirectories(folder)) {
        FInstallError = TError::FromErrno(kCannotPlaceTools, folder, errno);
        return false;
    }
    for (const TSetupBlock& tool : kSetupBlocks) {
        if (tool.check != TBlockCheck::SystemTool)
            continue;
        const QString name = QLatin1String(tool.file);
        QString error;
        bool damaged = false;
        if (!SaveResourceToFile(QLatin1String(tool.name), QLatin1String(kSetupBlockType),
                                FWorkFolder.Through(name), &error, &damaged)) {
            FInstallError = TError(damaged ? kDamagedSetup : kCannotUnpack, error);
            FInstallFailure = damaged ? secSetupFailed : secInstallFailed;
            return false;
        }
        if (!PlaceSystemFile(FWorkFolder.Through(name), folder + name, 0755)) {
            FInstallError = TError::FromErrno(kCannotPlaceTools, folder + name, errno);
            return false;
        }
    }
    return true;
}

QString TfrmMain::InstallProductIcon(const QString& displayIcon) {
    const QString target = ProductIconPath(displayIcon);
    const QString unpacked = FWorkFolder.Through(QLatin1String(kProductIconBlock.file));
    // Without its icon a link still works: it shows the desktop's default picture.
    if (target.isEmpty())
        return {};
    FLinks.KeepFile(target);
    if (!ForceDirectories(ExtractFilePath(target)) ||
        !SaveResourceToFile(QLatin1String(kProductIconBlock.name), QLatin1String(kSetupBlockType),
                            unpacked) ||
        !PlaceSystemFile(unpacked, target, 0644))
        return {};
    return ProductIconName(displayIcon);
}
