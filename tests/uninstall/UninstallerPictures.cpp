// Renders the uninstaller window's three pages to PNG files, to look at:
// uninstaller_pictures <folder>. It makes a small install of its own in a sandbox.

#include "MainFrm.h"

#include "Registry.h"
#include "SetupSandbox.h"

#include <QApplication>
#include <QDir>

namespace {

void Save(TfrmMain* form, const QString& folder, const QString& name) {
    Application->ProcessMessages();
    form->grab().save(folder + '/' + name + ".png");
}

// An install of the shipped manifest, and the folder the program is started with.
QString MakeInstall(const SetupSandbox& sandbox) {
    WriteManifest(sandbox.InstallFolder() + "Setup.dat", ShippedManifestLines());
    RegistryStore store(sandbox.Root() + "/var/lib/qm/registry.db");
    store.ReplaceKey("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\"
                     "Uninstall\\{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1",
                     {RegistryValue::String("InstallLocation", sandbox.InstallFolder())});
    return sandbox.InstallFolder();
}

} // namespace

int main(int argc, char* argv[]) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    SetupSandbox sandbox;
    sandbox.Enter();
    QByteArray argument = QFile::encodeName(MakeInstall(sandbox));
    char* arguments[] = {argv[0], argument.data(), nullptr};
    int count = 2;
    QApplication application(count, arguments);
    TApplication vclApplication;
    vclApplication.Initialize();
    Application->CreateForm(frmMain);
    frmMain->Show();
    Save(frmMain, folder, "uninstaller-confirm");
    frmMain->ShowPage(2);
    frmMain->ShowProgress(54);
    Save(frmMain, folder, "uninstaller-progress");
    frmMain->ShowProgress(100);
    frmMain->ShowPage(3);
    Save(frmMain, folder, "uninstaller-finish");
    // Not closed: a close on the finish page would remove this program.
    return 0;
}
