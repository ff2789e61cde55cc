// Interruptions and concurrency through the real programs: the setup program and the
// uninstaller never work on the product at once; the second one waits a few seconds, then
// stops with status 1 and a message, touching nothing.

#include "Descendants.h"
#include "Polling.h"
#include "Programs.h"
#include "SetupSandbox.h"

#include "Process.h"
#include "Registry.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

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

    SetupSandbox sandbox_;
    TDescendants descendants_;
};

TEST_F(ConcurrencyTest, ASecondRunOnTheProductWaitsThenStopsTouchingNothing) {
    struct Case {
        const char* what;
        std::function<HPROCESS()> hold; // starts the run that holds the product
        QString second;                 // the run that must give way
        QStringList arguments;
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
         {"/VERYSILENT"}},
        {"an uninstall while a reinstall runs",
         [&] {
             PlantHoldingUpdateChecker();
             const HPROCESS setup = StartProgram(kSetup, {"/VERYSILENT"});
             return WaitUntil([&] { return QFileInfo::exists(sandbox_.Path("held")); }, 20000)
                        ? setup
                        : HPROCESS();
         },
         uninstaller,
         {"/VERYSILENT"}},
    };
    sandbox_.Enter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HPROCESS holder = c.hold();
        ASSERT_TRUE(holder);
        const QMap<QString, QByteArray> before = FolderTree(sandbox_.Root());
        const ProgramRun second = Run(c.second, c.arguments);
        EXPECT_EQ(second.Status(), 1);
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
