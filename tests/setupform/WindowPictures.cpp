// Renders the setup window's pages to PNG files, to look at: window_pictures <folder>.
// Like the window's test program, it carries the setup program's blocks.

#include "MainFrm.h"

#include "TransPanel.h"

#include <QApplication>
#include <QDir>

namespace {

void Save(TfrmMain* form, const QString& folder, const QString& name) {
    Application->ProcessMessages();
    form->grab().save(folder + '/' + name + ".png");
}

void ShowPage(TfrmMain* form, TImagePanel* page) {
    for (TImagePanel* panel :
         {form->pnWelcome, form->pnUserDefined, form->pnInstall, form->pnFinish})
        panel->SetVisible(panel == page);
    page->BringToFront();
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

    ShowPage(frmMain, frmMain->pnUserDefined);
    frmMain->imgCloud->SetVisible(false);
    frmMain->imgWelcome->SetVisible(false);
    Save(frmMain, folder, "setup-custom");

    ShowPage(frmMain, frmMain->pnInstall);
    frmMain->imgCloud->SetVisible(true);
    frmMain->imgWelcome->SetVisible(true);
    frmMain->ShowProgress(54);
    Save(frmMain, folder, "setup-progress");

    ShowPage(frmMain, frmMain->pnFinish);
    frmMain->imgWelcome->SetVisible(false);
    Save(frmMain, folder, "setup-finish");
    frmMain->Close();
    return 0;
}
