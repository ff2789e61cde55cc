// Every close of the setup window: at once when no install runs, otherwise only after the
// exit question, whose answer becomes the cancel flag that the install worker honours;
// and the termination signals, which the install takes as a cancel. Once the install
// stands (the finish page shows), nothing takes it back.

#include "MainFrm.h"

#include "FileSystem.h"
#include "MessageFrm.h"
#include "RunLog.h"
#include "StaleWorkFolders.h"

#include <cstdio>

namespace {

void LeaveTheRun(TSetupExitCode code) {
    if (!WorkFolder.isEmpty())
        RemoveRunFolder(WorkFolder);
    Application->SetExitCode(code);
}

} // namespace

void TfrmMain::FormClose(TObject* /*Sender*/, TCloseAction& Action) {
    if (!FWorkerThread) {
        LeaveTheRun(FExitCode);
        return;
    }
    const TCloseAction asked = Action;
    Action = caNone;
    // A second close request while the question is open is the same request.
    if (FAskingToExit)
        return;
    FAskingToExit = true;
    auto* question = new TfrmMessage(this);
    FQuestion = question;
    question->ShowModal();
    FQuestion = nullptr;
    const int answer = question->ConfirmResult;
    delete question;
    FAskingToExit = false;
    // The install came to its end while the question was open: it stands, and OK closes
    // the window on the finished install.
    if (!FWorkerThread) {
        if (answer != 0) {
            Action = asked;
            LeaveTheRun(FExitCode);
        }
        return;
    }
    // A termination signal that arrived meanwhile stays a cancel, whatever the answer.
    CancelFlag = FSignalled ? -1 : answer;
}

// SIGINT, SIGTERM and SIGHUP: a cancel without a question while the install runs, up to
// the writing of its record, and an open exit question is answered as OK would answer it.
// Otherwise the run ends at once with its status, also before the window is the main one (a
// silent run's start-up), so that nothing of the run goes on without its work folder.
void TfrmMain::TerminationSignal() {
    if (FWorkerThread || FCompleting) {
        LogLine(QStringLiteral("Termination signal: the install is cancelled"));
        FSignalled = true;
        CancelFlag = -1;
    }
    if (FQuestion) {
        FQuestion->btnOKClick(nullptr);
        return;
    }
    if (FWorkerThread || FCompleting)
        return;
    LogLine(QStringLiteral("Termination signal: the run ends"));
    if (FSilent != 0 && FExitCode == secClosedBeforeInstall)
        fprintf(stderr, "velmora: %s\n",
                QStringLiteral("收到终止信号，安装尚未开始，安装程序已退出。")
                    .toLocal8Bit()
                    .constData());
    EndRun(FExitCode);
}
