// The install worker's run as the window sees it: progress, completion, cancel and failure.

#include "SetupFormFixture.h"

#include "PendingFileOperations.h"
#include "QmVclImageButton.h"
#include "Registry.h"
#include "TransPanel.h"

#include <QThread>

#include <csignal>

namespace {

// Replays what the recorder kept from one default install. Each entry's percent was read after the
// window had handled that message, so the captions below are the ones each message produced, in
// the order of arrival.
TEST_F(SetupFormTest, ProgressMovesThroughEveryFileToTheFinishPage) {
    InstallAndWait();

    QList<LPARAM> items;
    QStringList percents;
    // Starts below zero so that a first extraction step of 0 passes. Equal steps may repeat, since
    // only a step backwards fails.
    int lastExtract = -1;
    for (const MessageRecorder::Entry& entry : recorder_.entries) {
        if (entry.msg == WM_EXTRACTPROGRESS) {
            EXPECT_GE(static_cast<int>(entry.wParam), lastExtract) << "extraction goes forward";
            EXPECT_LE(entry.wParam, 20u);
            lastExtract = static_cast<int>(entry.wParam);
            // With no file announced yet, `items` is still empty. An extraction message arriving
            // after the first copy message would fail here.
            EXPECT_TRUE(items.isEmpty()) << "the extraction ends before the copy starts";
        } else if (entry.wParam == 0) {
            items.append(entry.lParam);
            percents.append(entry.percent);
        }
    }
    EXPECT_EQ(lastExtract, 20) << "the bytes of every block, summed, reach the whole";
    EXPECT_EQ(items, (QList<LPARAM>{0, 1, 2, 3, 4, 5, 6}));
    // The extraction owns the first 20 percent and the seven files share the other 80, rounded
    // down: file 3 shows 20 + 3 * 80 / 7 = 54, file 6 shows 88. The caption is set when a file is
    // announced, before it counts as done, so 100% comes only with the final message.
    EXPECT_EQ(percents, QStringList({"20%", "31%", "42%", "54%", "65%", "77%", "88%"}));
    EXPECT_EQ(recorder_.entries.back().wParam, 1u) << "the final message comes last";

    EXPECT_EQ(form_->lblPercent->Caption(), "100%");
    EXPECT_EQ(form_->imgPBTop->Width(), form_->imgPBBK->Width());
    EXPECT_TRUE(form_->pnFinish->Visible());
    EXPECT_FALSE(form_->pnInstall->Visible());
    EXPECT_FALSE(form_->imgWelcome->Visible());
    EXPECT_TRUE(form_->lblTip->Caption().isEmpty());
    EXPECT_TRUE(form_->InstallFinished());
    EXPECT_EQ(form_->ExitCode(), secInstalled);
    EXPECT_TRUE(boxes_.isEmpty());
}

// The same close button has two outcomes: after a finished install it starts the product, while
// before the install it starts nothing and gives another exit code.
TEST_F(SetupFormTest, CloseButtonOnTheFinishPageStartsTheProduct) {
    InstallAndWait();
    form_->btnCloseClick(form_->btnClose);
    EXPECT_TRUE(sandbox_.WaitForLogLine({"velmora.exe"})) << "velmora.exe started with no argument";
    EXPECT_EQ(Application->ExitCode(), secInstalled);
    EXPECT_FALSE(DirectoryExists(WorkFolder)) << "the work folder is removed at the close";
}

TEST_F(SetupFormTest, FinishButtonClosesAndStartsTheProduct) {
    InstallAndWait();
    form_->btnFinishClick(form_->btnFinish);
    EXPECT_TRUE(sandbox_.WaitForLogLine({"velmora.exe"}));
    EXPECT_EQ(Application->ExitCode(), secInstalled);
}

TEST_F(SetupFormTest, ShowingTheWindowAgainChangesNothing) {
    form_->Show();
    const QString workFolder = WorkFolder;
    const QString caption = form_->Caption();
    EXPECT_EQ(caption, "Veilkeep - 安装程序");
    EXPECT_EQ(form_->lblProgreasTip->Caption(), "正在安装 Veilkeep,请稍后...");
    EXPECT_EQ(form_->edFolder->Text(), sandbox_.Root() + "/opt/Veilkeep");
    // Stands for a user's edit. If the second show repeated the first one's preparation, it would
    // put the default folder back over this text.
    form_->edFolder->SetText("typed by the user");
    form_->Hide();
    form_->Show();
    EXPECT_EQ(WorkFolder, workFolder);
    // The work folder's name contains "qm_", so a second preparation would leave two matches in
    // the sandbox's temp folder even if `WorkFolder` were set back to the first.
    EXPECT_EQ(EntriesOf(sandbox_.Temp()).filter("qm_").size(), 1) << "one work folder";
    EXPECT_EQ(EntriesOf(workFolder),
              QStringList({".qm-setup.lock", "Config.ini", "imgInstallOK.png",
                           "imgInstallOK@2x.png", "imgWelcome.png", "imgWelcome@2x.png"}));
    EXPECT_EQ(form_->edFolder->Text(), "typed by the user");
}

TEST_F(SetupFormTest, CloseButtonBeforeTheInstallStartsNothing) {
    form_->Show();
    // The path is copied while the folder exists, so the check after the close looks at this very
    // folder whatever the global holds by then.
    const QString workFolder = WorkFolder;
    ASSERT_TRUE(DirectoryExists(workFolder));
    form_->btnCloseClick(form_->btnClose);
    EXPECT_EQ(Application->ExitCode(), secClosedBeforeInstall);
    EXPECT_FALSE(DirectoryExists(workFolder));
    // A start that must not happen can't be waited for, so the pause gives a product started by
    // mistake time to write its log line before the log is read.
    QThread::msleep(200);
    EXPECT_TRUE(sandbox_.ProductLog().isEmpty()) << sandbox_.ProductLogText().toStdString();
    EXPECT_FALSE(DirectoryExists(InstallFolder()));
}

TEST_F(SetupFormTest, CancelDuringTheExtractionCopiesNothing) {
    form_->Show();
    // The flag is set before the click, so the worker meets the cancel in its first phase and
    // never announces a file.
    CancelFlag = -1;
    form_->btnInstallClick(form_->btnInstall);
    // The click has already been made here. Without this mark InstallAndWait would click the
    // install button a second time.
    started_ = true;
    InstallAndWait();
    for (const MessageRecorder::Entry& entry : recorder_.entries)
        EXPECT_FALSE(entry.msg == WM_INSTALLPROGRESS && entry.wParam == 0) << "no file announced";
    EXPECT_FALSE(DirectoryExists(InstallFolder()));
    EXPECT_EQ(Application->ExitCode(), secCancelled);
    EXPECT_FALSE(DirectoryExists(WorkFolder));
}

TEST_F(SetupFormTest, CancelDuringTheCopyRollsBackAndKeepsEarlierFiles) {
    WriteFile(InstallFolder() + "notes.txt", "the user's own");
    WriteFile(InstallFolder() + "qshifter.exe", "an earlier qshifter");
    QStringList copied;
    // This runs on the worker's thread in place of the plain copy. The list needs no lock because
    // the test reads it only after the worker has reported its end.
    form_->Facilities().PlaceFile = [&copied](TFileMover& mover, const QString& item, bool keep) {
        const TResult<> moved = mover.Move(item, keep);
        copied.append(item);
        // The cancel comes after the third file is in place, so there is something to roll back.
        // The worker sees the flag before its fourth file, which leaves the count at 3.
        if (copied.size() == 3)
            CancelFlag = -1;
        return moved;
    };
    InstallAndWait();
    EXPECT_EQ(copied.size(), 3) << "the file whose turn it is after the cancel is not copied";
    // The folder stays because it held files before the install; only what this run added is gone,
    // and the replaced qshifter.exe has its old bytes again. A folder that the install itself made
    // is removed instead.
    EXPECT_EQ(EntriesOf(InstallFolder()), QStringList({"notes.txt", "qshifter.exe"}));
    EXPECT_EQ(ReadFile(InstallFolder() + "qshifter.exe"), "an earlier qshifter");
    EXPECT_EQ(Application->ExitCode(), secCancelled);
    RegistryStore store;
    EXPECT_FALSE(store.KeyExists("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\"
                                 "CurrentVersion\\Uninstall"))
        << "a cancelled install writes no record";
}

TEST_F(SetupFormTest, ATerminationSignalDuringTheCopyCancelsWithoutAQuestion) {
    WriteFile(InstallFolder() + "qshifter.exe", "an earlier qshifter");
    // Atomic because the worker counts its copies while the test's thread runs the event loop.
    std::atomic<int> copied{0};
    form_->Facilities().PlaceFile = [&copied](TFileMover& mover, const QString& item, bool keep) {
        // The signal is raised inside the second copy, and that copy then waits for the flag.
        // Without the wait the worker could reach the third file before the cancel was known, and
        // the count would vary from run to run. The second file is still moved, then rolled back.
        if (++copied == 2) {
            ::raise(SIGTERM);
            // The window's thread takes the signal; the copy goes on only once it has.
            WaitUntil([] { return CancelFlag != 0; }, 30000, 2);
        }
        return mover.Move(item, keep);
    };
    InstallAndWait();
    EXPECT_EQ(copied, 2) << "the worker stops before its next file";
    EXPECT_EQ(EntriesOf(InstallFolder()), QStringList({"qshifter.exe"}));
    EXPECT_EQ(ReadFile(InstallFolder() + "qshifter.exe"), "an earlier qshifter");
    EXPECT_EQ(Application->ExitCode(), secCancelled);
    EXPECT_TRUE(boxes_.isEmpty()) << "a cancel is told nothing";
    EXPECT_FALSE(DirectoryExists(WorkFolder));
}

TEST_F(SetupFormTest, AFileThatCannotBeCopiedFailsTheInstallAndSaysWhy) {
    // Only quillet.dll fails, with the system's "no space left" error; the other files are really
    // moved. So the test covers both the undoing of a started install and the path of the error
    // code into the message box.
    form_->Facilities().PlaceFile = [](TFileMover& mover, const QString& item,
                                       bool keep) -> TResult<> {
        if (item == "quillet.dll")
            return Failure(ENOSPC);
        return mover.Move(item, keep);
    };
    InstallAndWait();
    EXPECT_FALSE(DirectoryExists(InstallFolder()));
    EXPECT_EQ(Application->ExitCode(), secInstallFailed);
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].first, "Veilkeep - 安装程序") << "titled with the application title";
    EXPECT_TRUE(boxes_[0].second.contains("quillet.dll")) << boxes_[0].second.toStdString();
    EXPECT_TRUE(boxes_[0].second.startsWith(QStringLiteral("磁盘空间已满：")))
        << "the cause the copy met leads the message: " << boxes_[0].second.toStdString();
}

TEST_F(SetupFormTest, ALockedShellExtensionIsMovedAsideAndMarkedForDeletion) {
    // An earlier build of the extension: the same library with other bytes at its end.
    const QByteArray oldExtension = ReadFile(kBuild + "/product/payload/CtxVerb.dll") + "old";
    // The added bytes let the checks below tell the old library from the new one by content alone.
    WriteFile(InstallFolder() + "CtxVerb.dll", oldExtension);
    WriteFile(InstallFolder() + "CtxVerb64.dll", "old 64-bit extension");
    // Takes the first set-aside name, so the locked library has to go to ctxverb_1.dll and must
    // not overwrite this file.
    WriteFile(InstallFolder() + "ctxverb_0.dll", "set aside by an earlier install");
    // On 32-bit Windows CtxVerb.dll is the extension to register. CtxVerb64.dll then gets neither
    // a set-aside copy nor a registration.
    form_->Facilities().IsWindows64 = [] { return false; };
    form_->Facilities().IsInUse = [](const QString& path) { return path.endsWith("/CtxVerb.dll"); };
    InstallAndWait();

    EXPECT_EQ(ReadFile(InstallFolder() + "ctxverb_1.dll"), oldExtension);
    EXPECT_EQ(ReadFile(InstallFolder() + "ctxverb_0.dll"), "set aside by an earlier install");
    EXPECT_EQ(ReadFile(InstallFolder() + "CtxVerb.dll"),
              ReadFile(kBuild + "/product/payload/CtxVerb.dll"));
    EXPECT_EQ(ReadFile(InstallFolder() + "CtxVerb64.dll"),
              ReadFile(kBuild + "/product/payload/CtxVerb64.dll"))
        << "the other bitness's extension is only overwritten";
    RegistryStore store;
    const auto pending =
        store.Value("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                    "PendingFileRenameOperations");
    ASSERT_TRUE(pending.has_value());
    // Windows reads this value as pairs of source and target, and an empty target means that the
    // source is deleted at the next start. The list must therefore hold exactly two strings for
    // the one file set aside.
    EXPECT_EQ(pending->strings, QStringList({InstallFolder() + "ctxverb_1.dll", QString()}));
    EXPECT_TRUE(sandbox_.WaitForLogLine({"CtxVerb.dll", "DllUnregisterServer"}))
        << sandbox_.ProductLogText().toStdString();
    EXPECT_TRUE(sandbox_.WaitForLogLine({"CtxVerb.dll", "DllRegisterServer"}))
        << "on 32-bit only CtxVerb.dll is registered";
}

} // namespace
