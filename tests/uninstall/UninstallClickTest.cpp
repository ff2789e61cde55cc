// The main path once more, as a user takes it: the installed Uninstaller.exe on an X
// server of the test's own (Xvfb), its buttons pressed with real mouse clicks (xdotool), on
// a desktop at its own scale and at twice the scale.

#include "ArtScene.h"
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

#include <ostream>

namespace {

struct ScaleCase {
    const char* name;
    int scale; // device pixels to a pixel of the window's layout (QT_SCALE_FACTOR)
};

void PrintTo(const ScaleCase& row, std::ostream* out) {
    *out << row.name;
}

const QSize kWindowSize(618, 399);

class UninstallClickTest : public ::testing::TestWithParam<ScaleCase> {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        ASSERT_TRUE(sandbox_.IsValid());
        const SetupSandbox::Result result = sandbox_.Run(sandbox_.PackSetup(), {"/VERYSILENT"});
        ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
        session_ = std::make_unique<TX11Session>(false, QSize(2560, 1600));
        ASSERT_TRUE(session_->IsValid()) << session_->Error().toStdString();
        descendants_.Ignore(static_cast<pid_t>(session_->ServerPid()));
        sandbox_.Enter();
        sandbox_.SetEnvironment("DISPLAY", session_->Display().toUtf8());
        sandbox_.SetEnvironment("QT_QPA_PLATFORM", "xcb");
        sandbox_.SetEnvironment("QM_PRESS_BUTTONS", std::nullopt);
        sandbox_.SetEnvironment("QT_SCALE_FACTOR", QByteArray::number(GetParam().scale));
    }

    bool Click(const QString& window, QPoint at) const {
        return session_->Click(window, at * GetParam().scale);
    }

    void TearDown() override {
        EXPECT_EQ(descendants_.EndAll(), 0) << "a process of the uninstall was still running";
        session_.reset();
    }

    SetupSandbox sandbox_;
    TDescendants descendants_;
    std::unique_ptr<TX11Session> session_;
};

TEST_P(UninstallClickTest, ClicksOnOKAndFinishRemoveTheProductAndTheCopy) {
    const int scale = GetParam().scale;
    const HPROCESS launcher = StartProgram(sandbox_.InstallFolder() + "Uninstaller.exe", {});
    ASSERT_TRUE(launcher && launcher->WaitForEnd(30000));
    EXPECT_EQ(launcher->ExitStatus(), 0);
    const QString window = session_->Windows("Veilkeep").value(0);
    ASSERT_FALSE(window.isEmpty()) << "the working copy shows no window";
    ASSERT_EQ(session_->Geometry(window).size(), kWindowSize * scale);
    const QImage shot =
        session_->SettledScreenshot(window, sandbox_.Path("confirm.png"), QPoint(300, 100) * scale);
    ExpectWindowShowsArt(shot, {{"un_bk.png", {0, 0}}, {"un_step1.png", {79, 50}}},
                         QRect(79, 50, 460, 240), scale);

    ASSERT_TRUE(Click(window, {164 + 47, 300 + 17})); // btnOK
    ASSERT_TRUE(WaitUntil([&] { return !QFileInfo::exists(sandbox_.InstallFolder()); }, 60000));
    // The finish page follows the last report at once; a click that came too early
    // would land on the background, which drags the window.
    QThread::msleep(1000);
    ASSERT_TRUE(Click(window, {228 + 81, 280 + 40})); // btnFinish
    ASSERT_TRUE(descendants_.WaitForAll(30000)) << "the working copy or its script never ended";

    EXPECT_FALSE(QFileInfo::exists(sandbox_.DesktopLink()));
    EXPECT_FALSE(QFileInfo::exists(sandbox_.MenuGroup()));
    EXPECT_TRUE(sandbox_.ProductLog().contains(QStringList{"updprobe.exe", "-uninstall"}));
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << "the copy and its folder are gone";
}

INSTANTIATE_TEST_SUITE_P(Desktop, UninstallClickTest,
                         testing::Values(ScaleCase{"AtItsScale", 1},
                                         ScaleCase{"AtTwiceTheScale", 2}),
                         [](const testing::TestParamInfo<ScaleCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
