// Renders the setup window's pages and its exit question to PNG files, to look at:
// window_pictures <folder>. Like the window's test program, it carries the setup program's
// blocks. The pages are reached through the window's own handlers.

#include "MainFrm.h"

#include "MessageFrm.h"
#include "QmVclUrllabel.h"
#include "TransPanel.h"

#include <QApplication>
#include <QDir>

namespace {

void Save(QWidget* window, const QString& folder, const QString& name) {
    Application->ProcessMessages();
    window->grab().save(folder + '/' + name + ".png");
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    TApplication vclApplication;
    vclApplication.Initialize();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    Application->CreateForm(frmMain);
    frmMain->Show();
    Save(frmMain, folder, "setup-welcome");

    frmMain->lblUseDefinedClick(frmMain->lblUseDefined);
    Save(frmMain, folder, "setup-custom");

    frmMain->lblReturnClick(frmMain->lblReturn);
    frmMain->pnWelcome->SetVisible(false);
    frmMain->pnInstall->SetVisible(true);
    frmMain->pnInstall->BringToFront();
    frmMain->ShowProgress(54);
    Save(frmMain, folder, "setup-progress");
    frmMain->ShowProgress(100);
    Save(frmMain, folder, "setup-progress-full");

    TfrmMessage question(frmMain);
    Save(&question, folder, "setup-exit-question");

    frmMain->pnInstall->SetVisible(false);
    frmMain->imgWelcome->SetVisible(false);
    frmMain->pnFinish->SetVisible(true);
    frmMain->pnFinish->BringToFront();
    Save(frmMain, folder, "setup-finish");
    frmMain->Close();
    return 0;
}
