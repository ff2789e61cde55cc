// The setup program `velmora`.

#include "Elevation.h"
#include "Forms.h"
#include "MainFrm.h"
#include "RuntimeFolder.h"
#include "SetupSwitches.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    if (const std::optional<int> status = EnsureAdministrator(argc, argv))
        return *status;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // A silent run shows nothing and so needs no display at all.
    if (HasSwitch(arguments, QStringLiteral("/VERYSILENT")))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    TRuntimeFolder runtimeFolder;
    QApplication application(argc, argv);
    runtimeFolder.HideFromChildren();
    TApplication vclApplication;
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(frmMain);
    return Application->Run();
}
