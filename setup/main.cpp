// The setup program `velmora`.

#include "MainFrm.h"
#include "ProgramMain.h"

namespace {

const QString kHelp = QStringLiteral(
    "用法: velmora [/VERYSILENT] [/DIR=\"文件夹\"] [/NOICONS] [/NOTASKS] [/LOG[=\"文件\"]]\n"
    "\n"
    "  /VERYSILENT    静默安装: 不显示任何窗口，失败原因写到标准错误\n"
    "  /DIR=\"文件夹\"   安装目录 (窗口安装时显示在自定义安装页上)\n"
    "  /NOICONS       不在桌面上创建快捷方式\n"
    "  /NOTASKS       不在程序菜单中创建程序组\n"
    "  /LOG           把安装过程记录到临时文件夹中的新日志文件\n"
    "  /LOG=\"文件\"     把安装过程记录到指定的日志文件 (追加)\n"
    "  /?, /HELP      显示本说明\n"
    "\n"
    "退出码:\n"
    "  0  安装完成\n"
    "  1  安装程序无法启动或已损坏\n"
    "  2  安装开始前关闭了安装程序\n"
    "  4  安装失败或安装目录被拒绝，已恢复原状\n"
    "  5  安装过程中被取消，已恢复原状\n"
    "  7  静默安装时磁盘空间不足\n");

} // namespace

int main(int argc, char* argv[]) {
    return RunProgramMain(argc, argv, frmMain, kHelp);
}
