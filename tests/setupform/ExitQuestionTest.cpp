// Every close of the setup window, and the exit question it asks while the install runs.

#include "SetupFormFixture.h"

#include "InstallRecord.h"
#include "ProfileFile.h"
#include "QmVclImageButton.h"
#include "Registry.h"
#include "TransPanel.h"

#include <QCloseEvent>
#include <QTimer>

#include <csignal>

namespace {

// Calls the handler as a click would, with the button as sender. These four functions share one
// signature so that a test table can hold them.
void ClickOK(TfrmMessage* question) {
    question->btnOK->OnClick(question->btnOK);
}
void ClickCancel(TfrmMessage* question) {
    question->btnCancel->OnClick(question->btnCancel);
}
void ClickItsCloseButton(TfrmMessage* question) {
    question->btnClose->OnClick(question->btnClose);
}
// Closes the window itself, without going through a button's handler.
void CloseItsWindow(TfrmMessage* question) {
    question->close();
}

// Keeps the install running for as long as a test needs: the worker is held at a copy until
// ReleaseCopies, so the question can be asked and answered without a race against the end of the
// install.
class ExitQuestionTest : public SetupFormTest {
  protected:
    // Starts the default install and waits until the worker holds at its first copy.
    void StartHeldInstall() {
        // Must come before the click, or the first copies could pass before the hold is in place.
        HoldCopies();
        form_->Show();
        form_->btnInstall->OnClick(form_->btnInstall);
        ASSERT_TRUE(WaitFor([this] { return copiesBegun_ > 0; }));
    }

    void WaitForTheWorker() {
        ASSERT_TRUE(WaitFor([this] { return WorkerEnded(); })) << "the worker never ended";
    }

    // Reads the expected value from the build's own Setup.ini, so the tests follow the product's
    // data. A missing key gives an empty string.
    QString ManifestValue(const QString& key) const {
        return TIniFile(kBuild + "/product/Setup.ini").ReadString("Setup", key, QString());
    }
};

TEST_F(ExitQuestionTest, QuestionShowsItsTextButtonsAndTheMainWindowsClosePictures) {
    form_->Show();
    TfrmMessage question(form_);
    EXPECT_EQ(question.size(), QSize(415, 168));
    EXPECT_EQ(question.lblDes->Caption(), "确定要退出安装程序吗？");
    EXPECT_EQ(question.btnOK->Caption(), "确定");
    EXPECT_EQ(question.btnCancel->Caption(), "取消");
    EXPECT_EQ(question.btnCancel->geometry(), QRect(287, 118, 94, 34));
    // The graphics are dereferenced, so their contents are compared and not their addresses.
    EXPECT_EQ(*question.btnCancel->PicNormal()->Graphic(), *question.btnOK->PicNormal()->Graphic());
    EXPECT_EQ(*question.btnCancel->PicMouseDown()->Graphic(),
              *question.btnOK->PicMouseDown()->Graphic());
    EXPECT_EQ(*question.btnClose->PicMouseOn()->Graphic(),
              *form_->btnClose->PicMouseOn()->Graphic());
    EXPECT_EQ(question.btnClose->geometry(), QRect(363, 1, 40, 34));
    EXPECT_EQ(question.ConfirmResult, 0);
}

using Answer = void (*)(TfrmMessage*);

struct GoOnCase {
    // Becomes the end of the test's name, where GoogleTest takes letters, digits and underscores.
    const char* name;
    Answer answer;
};

class AnswerThatGoesOn : public ExitQuestionTest, public testing::WithParamInterface<GoOnCase> {};

TEST_P(AnswerThatGoesOn, LetsTheInstallFinishWhileTheWindowStays) {
    StartHeldInstall();
    // Set up before Close(), which returns only after the question has been answered; the checks
    // right after it rely on that.
    AnswerExitQuestions(GetParam().answer);
    form_->Close();
    EXPECT_EQ(questionsAsked_, 1);
    // The worker is still held here, so a flag set by mistake would be seen before the install
    // could finish.
    EXPECT_EQ(CancelFlag, 0);
    EXPECT_TRUE(form_->isVisible());
    ReleaseCopies();
    WaitForTheWorker();
    EXPECT_TRUE(form_->pnFinish->isVisible());
    EXPECT_EQ(form_->ExitCode(), secInstalled);
    EXPECT_TRUE(DirectoryExists(WorkFolder)) << "the work folder stays until the window closes";
}

INSTANTIATE_TEST_SUITE_P(Rows, AnswerThatGoesOn,
                         testing::Values(GoOnCase{"Cancel", ClickCancel},
                                         GoOnCase{"ItsCloseButton", ClickItsCloseButton},
                                         GoOnCase{"ItsWindowClosed", CloseItsWindow}),
                         [](const testing::TestParamInfo<GoOnCase>& info) {
                             return info.param.name;
                         });

TEST_F(ExitQuestionTest, OKStopsTheInstallAndLeavesTheFolderAsItWas) {
    WriteFile(InstallFolder() + "notes.txt", "the user's own");
    StartHeldInstall();
    // Taken while the install runs, because the path is needed again after the run has ended.
    const QString workFolder = WorkFolder;
    AnswerExitQuestions(ClickOK);
    form_->Close();
    EXPECT_EQ(questionsAsked_, 1);
    // OK just sets the flag. The worker is still held in its copy and can act on it only after
    // ReleaseCopies, so the window has to stay until then.
    EXPECT_NE(CancelFlag, 0);
    EXPECT_TRUE(form_->isVisible()) << "the window waits for the worker";
    ReleaseCopies();
    WaitForTheWorker();
    // The one copy is the one that was held when the question was answered.
    EXPECT_EQ(copiesBegun_, 1) << "no copy after the answer";
    EXPECT_EQ(EntriesOf(InstallFolder()), QStringList({"notes.txt"}));
    EXPECT_EQ(Application->ExitCode(), secCancelled);
    EXPECT_FALSE(DirectoryExists(workFolder));
    EXPECT_EQ(questionsAsked_, 1) << "the close after the roll-back asks nothing";
}

TEST_F(ExitQuestionTest, ATerminationSignalAnswersAnOpenQuestionWithACancel) {
    WriteFile(InstallFolder() + "notes.txt", "the user's own");
    StartHeldInstall();
    // The answer does nothing and the second function raises the signal while the question is
    // open, so the signal alone can end it.
    AnswerExitQuestions([](TfrmMessage*) {}, [] { ::raise(SIGTERM); });
    // Should the signal leave the question open, Cancel ends it, and the test fails.
    bool leftOpen = false;
    // Close() does not return while the question is open, so without this timer a failure would
    // hang the test. The question's own event loop lets it fire.
    QTimer fallback;
    QObject::connect(&fallback, &QTimer::timeout, [&leftOpen] {
        if (TfrmMessage* question = ShownQuestion()) {
            leftOpen = true;
            ClickCancel(question);
        }
    });
    fallback.start(30000);
    form_->Close();
    EXPECT_FALSE(leftOpen) << "the signal closes the question";
    EXPECT_NE(CancelFlag, 0);
    ReleaseCopies();
    WaitForTheWorker();
    EXPECT_EQ(EntriesOf(InstallFolder()), QStringList({"notes.txt"}));
    EXPECT_EQ(Application->ExitCode(), secCancelled);
}

struct EndsWhileOpenCase {
    const char* name;
    // True goes through the handler of btnClose, false through a plain close of the window. The
    // two differ in whether the product is started.
    bool fromCloseButton;
    Answer answer;
    bool closes; // the answer ends the program, the install in place
};

class WorkerEndsWhileTheQuestionIsOpen : public ExitQuestionTest,
                                         public testing::WithParamInterface<EndsWhileOpenCase> {};

TEST_P(WorkerEndsWhileTheQuestionIsOpen, ShowsTheFinishPageAndTheAnswerNeverTakesItBack) {
    StartHeldInstall();
    bool finishPageBehind = false;
    QStringList percentsWhileOpen;
    // This function runs while the question is open and before the answer is given. It lets the
    // worker go and waits for the install to finish, so the answer always comes too late to stop
    // anything.
    AnswerExitQuestions(GetParam().answer, [&] {
        // Marks where the record stood when the question opened; the loop below looks only at what
        // came later.
        const qsizetype seen = recorder_.entries.size();
        ReleaseCopies();
        finishPageBehind =
            WaitFor([this] { return form_->InstallFinished(); }) && form_->pnFinish->isVisible();
        for (const MessageRecorder::Entry& entry : recorder_.entries.mid(seen)) {
            if (entry.msg == WM_INSTALLPROGRESS && entry.wParam == 0)
                percentsWhileOpen.append(entry.percent);
        }
    });
    if (GetParam().fromCloseButton)
        form_->btnClose->OnClick(form_->btnClose);
    else
        form_->close();
    // The worker was held at its first copy, so these steps all fall in the time the question was
    // open. A page that froze and caught up later would lack them.
    EXPECT_EQ(percentsWhileOpen, QStringList({"31%", "42%", "54%", "65%", "77%", "88%"}))
        << "the progress page behind the question keeps moving";
    EXPECT_TRUE(finishPageBehind);
    EXPECT_EQ(Application->Terminated(), GetParam().closes);
    if (GetParam().closes) {
        EXPECT_EQ(Application->ExitCode(), secInstalled);
    }
    // Holds for OK as well: the install was complete before the answer, so there is nothing left
    // to cancel, and the uninstaller must still be there.
    EXPECT_EQ(form_->ExitCode(), secInstalled);
    EXPECT_TRUE(FileExists(InstallFolder() + "Uninstaller.exe"));
    if (GetParam().fromCloseButton) {
        EXPECT_TRUE(sandbox_.WaitForLogLine({"velmora.exe"})) << "the product starts";
    } else {
        // An absence cannot be waited for, so a product started by mistake gets 300 ms to write
        // its log line.
        QThread::msleep(300);
        EXPECT_FALSE(sandbox_.ProductLog().contains(QStringList{"velmora.exe"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WorkerEndsWhileTheQuestionIsOpen,
    testing::Values(EndsWhileOpenCase{"CloseButtonThenCancel", true, ClickCancel, false},
                    EndsWhileOpenCase{"CloseButtonThenOK", true, ClickOK, true},
                    EndsWhileOpenCase{"CloseRequestThenOK", false, ClickOK, true}),
    [](const testing::TestParamInfo<EndsWhileOpenCase>& info) { return info.param.name; });

TEST_F(ExitQuestionTest, CloseArrivingWhileTheProgressPagePaintsEndsBeforeTheInstall) {
    form_->Show();
    // No question is expected; the answer is there so that one asked by mistake is counted and
    // does not block the test.
    AnswerExitQuestions(ClickOK);
    // postEvent takes ownership of the event and only queues it. The close is handled once the
    // click's handler lets events run, after the install was asked for and before the worker
    // starts.
    QCoreApplication::postEvent(form_, new QCloseEvent);
    form_->btnInstall->OnClick(form_->btnInstall);
    // Gives a worker started by mistake the time to send a message, which the recorder would then
    // show.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(questionsAsked_, 0) << "no install was running yet";
    EXPECT_TRUE(recorder_.entries.isEmpty()) << "no worker started";
    EXPECT_EQ(Application->ExitCode(), secClosedBeforeInstall);
    EXPECT_FALSE(DirectoryExists(InstallFolder())) << "the folder made for the install is gone";
    EXPECT_FALSE(DirectoryExists(WorkFolder));
}

// The completion handling lets pending messages run while the progress page ends: a close
// request among them still finds the install running.
TEST_F(ExitQuestionTest, CloseArrivingWithTheFinalMessageAsksAndTheInstallCompletes) {
    // Queued just ahead of the final message, so the close is met while that message is being
    // handled.
    recorder_.beforeFinal = [this] { QCoreApplication::postEvent(form_, new QCloseEvent); };
    AnswerExitQuestions(ClickCancel);
    InstallAndWait();
    ASSERT_TRUE(WaitFor([this] { return form_->InstallFinished(); }));
    EXPECT_EQ(questionsAsked_, 1);
    EXPECT_EQ(form_->ExitCode(), secInstalled);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(DirectoryExists(WorkFolder));
    RegistryStore store;
    const QString key = "HKEY_LOCAL_MACHINE\\" + InstallRecordKeyPath(ManifestValue("AppID"));
    const auto version = store.Value(key, "DisplayVersion");
    const auto publisher = store.Value(key, "Publisher");
    // Fatal checks, because the optionals are dereferenced below.
    ASSERT_TRUE(version.has_value());
    ASSERT_TRUE(publisher.has_value());
    EXPECT_EQ(version->text, ManifestValue("DisplayVersion"));
    EXPECT_EQ(publisher->text, ManifestValue("Publisher"));
}

// Posts a close request to the window as the watched page shows or comes to the front,
// once `armed` holds.
class CloseWhenShown : public QObject {
  public:
    explicit CloseWhenShown(std::function<bool()> armed) : armed_(std::move(armed)) {}
    // Limits the filter to one close request, and tells the test that the page did show.
    bool posted = false;
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        // A page that is already visible gets no Show when it is raised, just a ZOrderChange, so
        // both are watched.
        const bool shown = event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange;
        if (shown && !posted && armed_()) {
            posted = true;
            // Posted and not called directly, as the page is still in the middle of being shown.
            QCoreApplication::postEvent(frmMain, new QCloseEvent);
        }
        // False passes the event on, so the page shows as usual.
        return false;
    }

  private:
    std::function<bool()> armed_;
};

// The finish page says the install is done: a close in front of it ends the program and
// leaves the install, whatever the question would be answered.
TEST_F(ExitQuestionTest, ACloseInFrontOfTheFinishPageLeavesTheInstall) {
    // Armed by the worker's first message: the page shows at the window's first show too.
    CloseWhenShown closer([this] { return !recorder_.entries.isEmpty(); });
    form_->pnFinish->installEventFilter(&closer);
    // OK is the answer that would cancel a running install, so a question asked by mistake would
    // do the most harm here.
    AnswerExitQuestions(ClickOK);
    InstallAndWait();
    ASSERT_TRUE(WaitFor([] { return Application->Terminated(); }));
    EXPECT_TRUE(closer.posted);
    EXPECT_EQ(questionsAsked_, 0) << "the install stood when the close came";
    // The same close gives secClosedBeforeInstall before the worker starts and secCancelled after
    // a roll-back; here the finished install decides the code.
    EXPECT_EQ(Application->ExitCode(), secInstalled);
    EXPECT_TRUE(FileExists(InstallFolder() + "velmora.exe"));
    EXPECT_TRUE(FileExists(InstallFolder() + "Uninstaller.exe"));
    RegistryStore store;
    EXPECT_TRUE(
        store.KeyExists("HKEY_LOCAL_MACHINE\\" + InstallRecordKeyPath(ManifestValue("AppID"))));
}

} // namespace
