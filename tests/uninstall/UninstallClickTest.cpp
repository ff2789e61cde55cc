// The main path once more, as a user takes it: the installed Uninstaller.exe on an X
// server of the test's own (Xvfb), its buttons pressed with real mouse clicks (xdotool).

#include "Descendants.h"
#include "Polling.h"
#include "SetupSandbox.h"
#include "X11Session.h"

#include "Process.h"
#include "Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class UninstallClickTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        ASSERT_TRUE(sandbox_.IsValid());
        const SetupSandbox::Result result = sandbox_.Run(sandbox_.PackSetup(), {"/VERYSILENT"});
        ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
        session_ = std::make_unique<TX11Session>();
        ASSERT_TRUE(session_->IsValid()) << session_->Error().toStdString();
        descendants_.Ignore(static_cast<pid_t>(session_->ServerPid()));
        sandbox_.Enter();
        sandbox_.SetEnvironment("DISPLAY", session_->Display().toUtf8());
        sandbox_.SetEnvironment("QT_QPA_PLATFORM", "xcb");
        sandbox_.SetEnvironment("QM_PRESS_BUTTONS", std::nullopt);
    }

    void TearDown() override {
        EXPECT_EQ(descendants_.EndAll(), 0) << "a process of the uninstall was still running";
        session_.reset();
    }

    SetupSandbox sandbox_;
    TDescendants descendants_;
    std::unique_ptr<TX11Session> session_;
};

TEST_F(UninstallClickTest, ClicksOnOKAndFinishRemoveTheProductAndTheCopy) {
    const HPROCESS launcher = StartProgram(sandbox_.InstallFolder() + "Uninstaller.exe", {});
    ASSERT_TRUE(launcher && launcher->WaitForEnd(30000));
    EXPECT_EQ(launcher->ExitStatus(), 0);
    const QString window = session_->Windows("Veilkeep").value(0);
    ASSERT_FALSE(window.isEmpty()) << "the working copy shows no window";

    ASSERT_TRUE(session_->Click(window, {164 + 47, 300 + 17})); // btnOK
    ASSERT_TRUE(WaitUntil([&] { return !QFileInfo::exists(sandbox_.InstallFolder()); }, 60000));
    // The finish page follows the last report at once; a click that came too early
    // would land on the background, which drags the window.
    QThread::msleep(1000);
    ASSERT_TRUE(session_->Click(window, {228 + 81, 280 + 40})); // btnFinish
    ASSERT_TRUE(descendants_.WaitForAll(30000)) << "the working copy or its script never ended";

    EXPECT_FALSE(QFileInfo::exists(sandbox_.DesktopLink()));
    EXPECT_FALSE(QFileInfo::exists(sandbox_.MenuGroup()));
    EXPECT_TRUE(sandbox_.ProductLog().contains(QStringList{"updprobe.exe", "-uninstall"}));
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << "the copy and its folder are gone";
}

} // namespace
