// The private folders runs make (the setup program's work folder, the uninstaller's working
// copy), through the real programs: a run removes only its own, and what a killed run left,
// wherever it was, goes with the next run.

#include "Descendants.h"
#include "Mounts.h"
#include "Polling.h"
#include "Programs.h"
#include "SetupSandbox.h"

#include "Process.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSetup = QStringLiteral(QM_BIN_DIR "/velmora");
const QString kKillat = QStringLiteral(QM_KILLAT);

class RunFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        QDir().mkpath(sandbox_.Root("opt"));
        QDir().mkpath(sandbox_.Menu());
    }

    ProgramRun Run(const QString& program, const QStringList& arguments) const {
        return RunProgram(program, arguments, sandbox_.Environment());
    }

    // A setup run that ends at once with status 4: asked for a folder it refuses (directly in
    // a folder every user may write), after it made, used and removed its work folder.
    QStringList RefusedSetupRun() const {
        const QString open = sandbox_.MakeFolder("public");
        chmod(QFile::encodeName(open).constData(), 01777);
        return {kSetup, "/VERYSILENT", "/DIR=" + open + "/Veilkeep"};
    }

    ProgramRun Killat(const QStringList& mode, const QStringList& run) const {
        return Run(kKillat, mode + QStringList{"--"} + run);
    }

    SetupSandbox sandbox_;
    TDescendants descendants_;
};

TEST_F(RunFolderTest, ASetupRunKilledWhileItRemovesItsWorkFolderLeavesItToTheNextRun) {
    const QStringList refused = RefusedSetupRun();
    // The first run makes the registry store's folders: the runs after it do the same calls.
    ASSERT_EQ(Run(refused.first(), refused.mid(1)).Status(), 4);
    const ProgramRun counted = Killat({"--count"}, refused);
    ASSERT_EQ(counted.Status(), 4) << counted.standardError.toStdString();
    const long calls = counted.standardOutput.trimmed().split('\n').last().toLong();
    ASSERT_GT(calls, 10);
    ASSERT_TRUE(sandbox_.TempEntries().isEmpty());
    // The removal of its work folder is the last thing the run does.
    for (long point = calls - 9; point <= calls; ++point) {
        SCOPED_TRACE(point);
        const ProgramRun killed = Killat({"--at", QString::number(point)}, refused);
        ASSERT_EQ(killed.Status(), 0) << killed.standardError.toStdString();
        const QStringList left = sandbox_.TempEntries();
        const ProgramRun next = Run(refused.first(), refused.mid(1));
        EXPECT_EQ(next.Status(), 4) << next.standardError.toStdString();
        EXPECT_TRUE(sandbox_.TempEntries().isEmpty())
            << "left by the killed run: " << left.join(' ').toStdString()
            << "; after the next: " << sandbox_.TempEntries().join(' ').toStdString();
    }
}

TEST_F(RunFolderTest, ACopyKilledInAFallbackPlaceIsRemovedByTheNextRunOfEitherProgram) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    const QString varTmp = sandbox_.MakeFolder("root/var/tmp");
    ASSERT_EQ(chmod(QFile::encodeName(varTmp).constData(), 01777), 0);
    ASSERT_EQ(Run(kSetup, {"/VERYSILENT"}).Status(), 0);
    // The temporary folder cannot run programs: the copy goes to /var/tmp.
    const TScopedTmpfsWith temp(sandbox_.Temp(), "mode=1777", MS_NOEXEC);
    ASSERT_TRUE(temp.IsMounted());
    const std::pair<QStringList, int> nextRuns[] = {
        {RefusedSetupRun(), 4},
        {{sandbox_.InstallFolder() + "Uninstaller.exe", "/VERYSILENT"}, 0},
    };
    for (const auto& [next, status] : nextRuns) {
        SCOPED_TRACE(QFileInfo(next.first()).fileName().toStdString());
        // A window run: the launcher ends at once, its copy waits for a click.
        QProcessEnvironment environment = sandbox_.Environment();
        environment.insert("QM_PRESS_BUTTONS", "");
        const ProgramRun launcher =
            RunProgram(sandbox_.InstallFolder() + "Uninstaller.exe", {}, environment);
        ASSERT_EQ(launcher.Status(), 0) << launcher.standardError.toStdString();
        QList<pid_t> copies;
        ASSERT_TRUE(WaitUntil(
            [&] {
                copies = ProcessesRunningFrom(varTmp);
                return copies.size() == 1 && !QDir(varTmp).entryList({"qm_*.tmp"}).isEmpty() &&
                       QFileInfo::exists(varTmp + '/' + QDir(varTmp).entryList({"qm_*.tmp"})[0] +
                                         "/.qm-setup.lock");
            },
            30000));
        kill(copies[0], SIGKILL);
        ASSERT_TRUE(WaitUntil([&] { return ProcessesRunningFrom(varTmp).isEmpty(); }, 30000));
        ASSERT_FALSE(QDir(varTmp).isEmpty());

        const ProgramRun ran = Run(next.first(), next.mid(1));
        EXPECT_EQ(ran.Status(), status) << ran.standardError.toStdString();
        EXPECT_TRUE(QDir(varTmp).isEmpty()) << QDir(varTmp).entryList().join(' ').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder())) << "the last run uninstalled";
}

TEST_F(RunFolderTest, AnInstallFolderNamedLikeAWorkFolderOutlivesItsUninstaller) {
    const QString folder = sandbox_.Root("opt/qm_1A2B.tmp/");
    const ProgramRun installed = Run(kSetup, {"/VERYSILENT", "/DIR=" + folder});
    ASSERT_EQ(installed.Status(), 0) << installed.standardError.toStdString();
    WriteFile(folder + "data/mine.txt", "the user's own");
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const QStringList before = FolderTree(folder).keys();
    struct Case {
        const char* what;
        QStringList arguments;
        int status;
    };
    const Case cases[] = {
        {"its help", {"/?"}, 0},
        {"a window run, declined", {}, 0},
        {"a window run handed its own folder as a working copy's, declined",
         {"/WORKINGCOPY=" + folder},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment environment = sandbox_.Environment();
        environment.insert("QM_PRESS_BUTTONS", "btnCancel");
        const ProgramRun ran = RunProgram(folder + "Uninstaller.exe", c.arguments, environment);
        EXPECT_EQ(ran.Status(), c.status) << ran.standardError.toStdString();
        ASSERT_TRUE(descendants_.WaitForAll(30000));
        EXPECT_EQ(FolderTree(folder).keys(), before);
    }
}

} // namespace
