// The setup program `velmora`.

#include "MainFrm.h"
#include "ProgramEntry.h"
#include "SetupSwitches.h"

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // A silent run shows nothing and so needs no display at all.
    if (HasSwitch(arguments, QStringLiteral("/VERYSILENT")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return RunMainForm(argc, argv, frmMain);
}
