// The uninstaller. Started without an argument it relaunches itself from a private
// copy; the copy, started with the install folder's path, shows the window and removes
// the product.

#include "MainFrm.h"
#include "ProgramEntry.h"

int main(int argc, char* argv[]) {
    return RunMainForm(argc, argv, frmMain);
}
