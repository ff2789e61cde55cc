// Every close of the setup window: at once when no install runs, otherwise only after the
// exit question, whose answer becomes the cancel flag that the install worker honours.

#include "MainFrm.h"

#include "FileSystem.h"
#include "MessageFrm.h"

void TfrmMain::FormClose(TObject* /*Sender*/, TCloseAction& Action) {
    if (!FWorkerThread) {
        if (!WorkFolder.isEmpty())
            DeleteFolderTree(WorkFolder);
        Application->SetExitCode(FExitCode);
        return;
    }
    Action = caNone;
    // A second close request while the question is open is the same request.
    if (FAskingToExit)
        return;
    FAskingToExit = true;
    auto* question = new TfrmMessage(this);
    question->ShowModal();
    CancelFlag = question->ConfirmResult;
    delete question;
    FAskingToExit = false;
}
