// The files the setup program places outside the install folder: the system tools, before
// the install starts them, and the product's icon, which its links name.

#include "MainFrm.h"

#include "FileSystem.h"
#include "InstallUndo.h"
#include "RunLog.h"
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
    if (const TResult<> made = MakeFolders(FJournal.Log(), folder); !made) {
        FInstallError = TError::FromErrno(kCannotPlaceTools, folder, made.Error());
        return false;
    }
    for (const TSetupBlock& tool : kSetupBlocks) {
        if (tool.check != TBlockCheck::SystemTool)
            continue;
        const QString name = QLatin1String(tool.file);
        const TResult<> unpacked = SaveSetupBlock(tool, FWorkFolder.Through(name));
        if (!unpacked) {
            FInstallError = UnpackFailure(unpacked);
            FInstallFailure = IsDamagedBlock(unpacked) ? secSetupFailed : secInstallFailed;
            return false;
        }
        TResult<> placed = KeepOutsideFile(FJournal.Log(), folder + name);
        if (placed)
            placed = PlaceSystemFile(FWorkFolder.Through(name), folder + name, 0755);
        if (!placed) {
            FInstallError = TError::FromErrno(kCannotPlaceTools, folder + name, placed.Error());
            return false;
        }
        LogLine(QStringLiteral("System tool in place: %1").arg(folder + name));
    }
    return true;
}

QString TfrmMain::InstallProductIcon(const QString& displayIcon) {
    const QString target = ProductIconPath(displayIcon);
    const QString unpacked = FWorkFolder.Through(QLatin1String(kProductIconBlock.file));
    // Without its icon a link still works: it shows the desktop's default picture.
    if (target.isEmpty())
        return {};
    // The folders first: undone from the log's end, the icon goes before its folders.
    if (!MakeFolders(FJournal.Log(), ExtractFilePath(target)) ||
        !KeepOutsideFile(FJournal.Log(), target) || !SaveSetupBlock(kProductIconBlock, unpacked) ||
        !PlaceSystemFile(unpacked, target, 0644))
        return {};
    return ProductIconName(displayIcon);
}
