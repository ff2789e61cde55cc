// The uninstaller. Started without a folder it relaunches itself from a private copy; the
// copy, started with the install folder's path, shows the window and removes the product.

#include "MainFrm.h"
#include "ProgramMain.h"

namespace {

const QString kHelp =
    QStringLiteral("用法: Uninstaller.exe [/VERYSILENT] [/LOG[=\"文件\"]]\n"
                   "\n"
                   "  /VERYSILENT    静默卸载: 不显示任何窗口，等卸载结束后才退出\n"
                   "  /LOG           把卸载过程记录到临时文件夹中的新日志文件\n"
                   "  /LOG=\"文件\"     把卸载过程记录到指定的日志文件 (追加)\n"
                   "  /?, /HELP      显示本说明\n"
                   "\n"
                   "退出码:\n"
                   "  0  卸载完成\n"
                   "  1  没有找到安装，或卸载程序无法启动\n"
                   "  2  卸载开始前关闭了卸载程序\n"
                   "  3  已卸载，但有文件或记录无法删除 (列在标准错误上)\n"
                   "  4  上次未完成的安装或卸载无法完成，或无法记下本次卸载的步骤；\n"
                   "     未做任何更改 (原因在标准错误上)\n");

} // namespace

int main(int argc, char* argv[]) {
    const int status = RunProgramMain(argc, argv, frmMain, kHelp);
    RemoveWorkingCopy();
    return status;
}
