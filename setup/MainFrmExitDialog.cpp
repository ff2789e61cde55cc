// Every close of the setup window: at once when no install runs, otherwise only after the
// exit question, whose answer becomes the cancel flag that the install worker honours;
// and the termination signals, which the install takes as a cancel.

#include "MainFrm.h"

#include "FileSystem.h"
#include "MessageFrm.h"
#include "RunLog.h"
#include "StaleWorkFolders.h"

void TfrmMain::FormClose(TObject* /*Sender*/, TCloseAction& Action) {
    if (!FWorkerThread) {
        if (!WorkFolder.isEmpty())
            RemoveRunFolder(WorkFolder);
        Application->SetExitCode(FExitCode);
        return;
    }
    Action = caNone;
    // A second close request while the question is open is the same request.
    if (FAskingToExit)
        return;
    FAskingToExit = true;
    auto* question = new TfrmMessage(this);
    FQuestion = question;
    question->ShowModal();
    FQuestion = nullptr;
    // A termination signal that arrived meanwhile stays a cancel, whatever the answer.
    CancelFlag = FSignalled ? -1 : question->ConfirmResult;
    delete question;
    FAskingToExit = false;
}

// SIGINT, SIGTERM and SIGHUP: a cancel without a question while the install runs, up to
// the writing of its record; otherwise a close.
void TfrmMain::TerminationSignal() {
    if (FWorkerThread || FCompleting) {
        LogLine(QStringLiteral("Termination signal: the install is cancelled"));
        FSignalled = true;
        CancelFlag = -1;
        // An open exit question is answered as OK would answer it.
        if (FQuestion)
            FQuestion->btnOKClick(nullptr);
        return;
    }
    Close();
}
