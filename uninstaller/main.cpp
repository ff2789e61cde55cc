// The uninstaller. Started without an argument it relaunches itself from a private
// copy; the copy, started with the install folder's path, shows the window and removes
// the product.

#include "Elevation.h"
#include "Forms.h"
#include "MainFrm.h"
#include "RuntimeFolder.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    if (const std::optional<int> status = EnsureAdministrator(argc, argv))
        return *status;
    TRuntimeFolder runtimeFolder;
    QApplication application(argc, argv);
    runtimeFolder.HideFromChildren();
    TApplication vclApplication;
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(frmMain);
    return Application->Run();
}
