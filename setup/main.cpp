// The setup program `velmora`.

#include "MainFrm.h"
#include "ProgramMain.h"

namespace {

// One line per exit status, passed to RunProgramMain. The numbers must stay in step with the codes
// the main window puts in FExitCode; 3 and 6 have no line.
const QString kStatuses = QStringLiteral("  0  安装完成\n"
                                         "  1  安装程序无法启动或已损坏\n"
                                         "  2  安装开始前关闭了安装程序\n"
                                         "  4  安装失败或安装目录被拒绝，已恢复原状\n"
                                         "  5  安装过程中被取消，已恢复原状\n"
                                         "  7  静默安装时磁盘空间不足\n");

} // namespace

int main(int argc, char* argv[]) {
    return RunProgramMain(argc, argv, frmMain, TProgram::Setup, kStatuses);
}
