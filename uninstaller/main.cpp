// The uninstaller. Started as a user starts it, it is the launcher: it relaunches itself from
// a private copy, its working copy, which it starts with its own folder ("/WORKINGCOPY=");
// the copy shows the window and removes the product.

#include "MainFrm.h"
#include "ProgramMain.h"

namespace {

const QString kStatuses =
    QStringLiteral("  0  卸载完成\n"
                   "  1  没有找到安装，或卸载程序无法启动\n"
                   "  2  卸载开始前关闭了卸载程序\n"
                   "  3  已卸载，但有文件或记录无法删除 (列在标准错误上)\n"
                   "  4  上次未完成的安装或卸载无法完成，或无法记下本次卸载的步骤；\n"
                   "     未做任何更改 (原因在标准错误上)\n"
                   "  5  卸载程序的副本未结束就被终止；已开始的卸载由下一次运行安装程序或\n"
                   "     卸载程序完成\n");

} // namespace

int main(int argc, char* argv[]) {
    const int status = RunProgramMain(argc, argv, frmMain, TProgram::Uninstaller, kStatuses);
    RemoveWorkingCopy();
    return status;
}
