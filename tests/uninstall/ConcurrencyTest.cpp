// Interruptions and concurrency through the real programs: the setup program and the
// uninstaller never work on the product at once (the second one waits a few seconds, then
// stops with a message, touching nothing); a confirmed uninstall runs to its
// end through SIGINT, SIGTERM and SIGHUP, and one killed outright is completed by running
// the installed Uninstaller.exe again.

#include "Descendants.h"
#include "Polling.h"
#include "Programs.h"
#include "SetupSandbox.h"

#include "Process.h"
#include "Registry.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

const QString kSetup = QStringLiteral(QM_BIN_DIR "/velmora");

class ConcurrencyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        QDir().mkpath(sandbox_.Root() + "/opt");
        QDir().mkpath(sandbox_.Menu());
        ASSERT_EQ(Run(kSetup, {"/VERYSILENT"}).Status(), 0);
    }

    void TearDown() override { descendants_.EndAll(); }

    ProgramRun Run(const QString& program, const QStringList& arguments) {
        return RunProgram(program, arguments, sandbox_.Environment());
    }

    // The stand-in update checker that a reinstall runs with "-uninstall" first: it waits
    // for the gate, so the reinstall holds the product meanwhile.
    void PlantHoldingUpdateChecker() {
        const QString checker = sandbox_.InstallFolder() + "updprobe.exe";
        WriteFile(checker, QStringLiteral("#!/bin/sh\ntouch '%1'\ni=0\n"
                                          "while [ ! -e '%2' ] && [ $i -lt 600 ]; do\n"
                                          "  sleep 0.05; i=$((i + 1))\ndone\n")
                               .arg(sandbox_.Path("held"), sandbox_.Path("gate"))
                               .toUtf8());
        QFile::setPermissions(checker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The processes whose program lies in the sandbox's temporary folder: working copies.
    QList<pid_t> WorkingCopies() const { return ProcessesRunningFrom(sandbox_.Temp()); }

    bool RecordExists() const {
        return RegistryStore(sandbox_.Root() + "/var/lib/qm/registry.db")
            .KeyExists("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\"
                       "Uninstall\\{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1");
    }

    SetupSandbox sandbox_;
    TDescendants descendants_;
};

TEST_F(ConcurrencyTest, ASignalAfterTheConfirmationLetsTheUninstallFinish) {
    sandbox_.Enter();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        if (!QFileInfo::exists(sandbox_.InstallFolder())) {
            ASSERT_EQ(Run(kSetup, {"/VERYSILENT"}).Status(), 0);
        }
        PlantHoldingUpdateChecker();
        const HPROCESS launcher =
            StartProgram(sandbox_.InstallFolder() + "Uninstaller.exe", {"/VERYSILENT"});
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(sandbox_.Path("held")); }, 20000));
        // As a terminal's Ctrl+C, to the launcher and its copy alike.
        for (const pid_t copy : WorkingCopies())
            kill(copy, signal);
        kill(launcher->Pid(), signal);
        WriteFile(sandbox_.Path("gate"), "open");
        ASSERT_TRUE(launcher->WaitForEnd(30000));
        EXPECT_EQ(launcher->ExitStatus(), 0);
        EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder()));
        EXPECT_FALSE(RecordExists());
        EXPECT_TRUE(sandbox_.TempEntries().isEmpty());
        QFile::remove(sandbox_.Path("held"));
        QFile::remove(sandbox_.Path("gate"));
    }
}

TEST_F(ConcurrencyTest, AnUninstallKilledDuringItsWalkIsCompletedByTheNextRun) {
    // Enough files that the walk is still under way when the test stops it.
    const QString data = sandbox_.InstallFolder() + "data/";
    ASSERT_TRUE(QDir().mkpath(data));
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(WriteFile(data + QString::number(i), "x"));
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(data).constData(), IN_DELETE), 0);
    sandbox_.Enter();

    const HPROCESS launcher =
        StartProgram(sandbox_.InstallFolder() + "Uninstaller.exe", {"/VERYSILENT"});
    pollfd deleted{watch, POLLIN, 0};
    ASSERT_EQ(poll(&deleted, 1, 30000), 1) << "the walk never began";
    for (const pid_t copy : WorkingCopies())
        kill(copy, SIGKILL);
    close(watch);
    ASSERT_TRUE(launcher->WaitForEnd(30000));
    EXPECT_NE(launcher->ExitStatus(), 0);

    // Either it was over already, or what running it again needs is all there.
    if (QFileInfo::exists(sandbox_.InstallFolder())) {
        EXPECT_TRUE(QFileInfo::exists(sandbox_.InstallFolder() + "Uninstaller.exe"));
        EXPECT_TRUE(QFileInfo::exists(sandbox_.InstallFolder() + "Setup.dat"));
        EXPECT_TRUE(RecordExists());
        const ProgramRun again = Run(sandbox_.InstallFolder() + "Uninstaller.exe", {"/VERYSILENT"});
        EXPECT_EQ(again.Status(), 0) << again.standardError.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder()));
    EXPECT_FALSE(RecordExists());
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << sandbox_.TempEntries().join(' ').toStdString();
}

TEST_F(ConcurrencyTest, ASecondRunOnTheProductWaitsThenStopsTouchingNothing) {
    struct Case {
        const char* what;
        std::function<HPROCESS()> hold; // starts the run that holds the product
        QString second;                 // the run that must give way
        QStringList arguments;
        int status; // the second's: the setup program refuses the install (4), the
                    // uninstaller could not start (1)
    };
    const QString uninstaller = sandbox_.InstallFolder() + "Uninstaller.exe";
    const Case cases[] = {
        {"a setup program while the uninstall window waits for its confirmation",
         [&] {
             // The working copy of a window run, no button pressed.
             const HPROCESS copy = StartProgram(uninstaller, {});
             return WaitUntil([&] { return descendants_.Running().size() == 2; }, 20000)
                        ? copy
                        : HPROCESS();
         },
         kSetup,
         {"/VERYSILENT"},
         4},
        {"an uninstall while a reinstall runs",
         [&] {
             PlantHoldingUpdateChecker();
             const HPROCESS setup = StartProgram(kSetup, {"/VERYSILENT"});
             return WaitUntil([&] { return QFileInfo::exists(sandbox_.Path("held")); }, 20000)
                        ? setup
                        : HPROCESS();
         },
         uninstaller,
         {"/VERYSILENT"},
         1},
    };
    sandbox_.Enter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HPROCESS holder = c.hold();
        ASSERT_TRUE(holder);
        const QMap<QString, QByteArray> before = FolderTree(sandbox_.Root());
        const ProgramRun second = Run(c.second, c.arguments);
        EXPECT_EQ(second.Status(), c.status);
        EXPECT_TRUE(second.standardError.contains("另一个安装程序或卸载程序正在处理 Veilkeep"))
            << second.standardError.toStdString();
        QMap<QString, QByteArray> after = FolderTree(sandbox_.Root());
        EXPECT_EQ(after.keys(), before.keys());
        WriteFile(sandbox_.Path("gate"), "open");
        descendants_.EndAll();
        QFile::remove(sandbox_.Path("held"));
        QFile::remove(sandbox_.Path("gate"));
        EXPECT_TRUE(QDir(sandbox_.Temp()).removeRecursively() && QDir().mkpath(sandbox_.Temp()));
    }
}

} // namespace
