// The switches deployment tools drive both programs with, through the real programs in a
// sandbox: the chosen folder, silent uninstall and its statuses, the log, the help.

#include "Programs.h"
#include "SetupSandbox.h"

#include "Registry.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QString kSetup = QStringLiteral(QM_BIN_DIR "/velmora");
// This is the uninstaller as built; tests that remove an install start the copy named
// Uninstaller.exe in the install folder instead.
const QString kUninstaller = QStringLiteral(QM_BIN_DIR "/Uninstaller");
const QString kRecordKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                   "{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1");

class UnattendedTest : public ::testing::Test {
  protected:
    // A failed ASSERT in SetUp makes gtest skip the test body, so no program is started in a
    // sandbox that could not be made.
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        QDir().mkpath(sandbox_.Root() + "/opt");
        QDir().mkpath(sandbox_.Menu());
    }

    // A run without any display, as a deployment tool's.
    ProgramRun Run(const QString& program, const QStringList& arguments) {
        // QT_QPA_PLATFORM goes as well, since a value such as "offscreen" would let a window run
        // succeed without a display and hide the case under test.
        QProcessEnvironment environment = sandbox_.Environment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        return RunProgram(program, arguments, environment);
    }

    ProgramRun Install(const QStringList& arguments = {}) {
        return Run(kSetup, QStringList{"/VERYSILENT"} + arguments);
    }

    // Opens the store anew at each call, so the answer comes from what the finished programs left
    // on disk and not from an earlier read.
    bool RecordExists() {
        return RegistryStore(sandbox_.Root() + "/var/lib/qm/registry.db").KeyExists(kRecordKey);
    }

    SetupSandbox sandbox_;
};

TEST_F(UnattendedTest, HelpListsTheSwitchesAndStatusesAndDoesNothingElse) {
    struct Case {
        QString program;
        QString argument;
        QStringList shown;
    };
    // The digits are exit statuses as the help lists them; the two spaces after each tie the match
    // to the list's layout, so a 7 elsewhere in the text does not count.
    const QStringList setupSwitches{"/VERYSILENT", "/DIR=", "/NOICONS", "/NOTASKS", "/LOG", "7  "};
    const QStringList uninstallerSwitches{"/VERYSILENT", "/LOG", "3  ", "4  ", "5  "};
    // The same switch in different letter cases, "/HELP", "/help" and "/Help", shows that case
    // does not matter.
    const Case cases[] = {
        {kSetup, "/?", setupSwitches},
        {kSetup, "/HELP", setupSwitches},
        {kSetup, "/help", setupSwitches},
        {kUninstaller, "/?", uninstallerSwitches},
        {kUninstaller, "/Help", uninstallerSwitches},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((QFileInfo(c.program).fileName() + ' ' + c.argument).toStdString());
        const ProgramRun run = Run(c.program, {c.argument});
        EXPECT_EQ(run.Status(), 0) << run.standardError.toStdString();
        for (const QString& text : c.shown)
            EXPECT_TRUE(run.standardOutput.contains(text)) << text.toStdString();
        EXPECT_TRUE(run.standardOutput.contains("0  ")) << "the statuses are listed";
        EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << "no work folder, no copy";
    }
}

TEST_F(UnattendedTest, AWindowRunWithoutADisplaySaysSoAndEndsWithStatus1) {
    const std::pair<QString, QStringList> runs[] = {
        {kSetup, {}},
        {kUninstaller, {}},                                           // the launcher
        {kUninstaller, {"/WORKINGCOPY=" + sandbox_.InstallFolder()}}, // a working copy
    };
    for (const auto& [program, arguments] : runs) {
        SCOPED_TRACE((program + ' ' + arguments.join(' ')).toStdString());
        const ProgramRun ended = Run(program, arguments);
        EXPECT_EQ(ended.Status(), 1);
        // The message has to name the variable that is not set, so that whoever reads a tool's
        // output can tell why no window came up.
        EXPECT_TRUE(ended.standardError.contains("DISPLAY")) << ended.standardError.toStdString();
        EXPECT_TRUE(sandbox_.TempEntries().isEmpty());
    }
}

TEST_F(UnattendedTest, ChosenFolderGetsEveryCheckOfATypedFolder) {
    const QString chosen = sandbox_.Root("srv/apps/Veilkeep");
    const ProgramRun installed = Install({"/DIR=" + chosen});
    ASSERT_EQ(installed.Status(), 0) << installed.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(chosen + "/velmora.exe"));
    EXPECT_TRUE(QFileInfo::exists(chosen + "/Uninstaller.exe"));
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder())) << "the default folder is unused";

    struct Refused {
        const char* what;
        QString folder;
    };
    // Each of these must end with status 4. The install above has already succeeded in another
    // folder, so a refusal comes from the folder given and not from a sandbox that cannot take an
    // install.
    const Refused refused[] = {
        {"the root", "/"},
        {"the program-files folder", sandbox_.Root("opt")},
        {"a relative folder that names the temporary folder", "."},
        {"a double quote", sandbox_.Root("srv/a\"b")},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        // Taken anew for each case, so a change is pinned to the folder that caused it. RunProgram
        // is called directly because Run has no parameter for the current folder, which the "."
        // case depends on.
        const QMap<QString, QByteArray> before = FolderTree(sandbox_.Root());
        // The temporary folder is the current one: "." names it.
        const ProgramRun run = RunProgram(kSetup, {"/VERYSILENT", "/DIR=" + r.folder},
                                          sandbox_.Environment(), sandbox_.Temp());
        EXPECT_EQ(run.Status(), 4);
        EXPECT_FALSE(run.standardError.trimmed().isEmpty()) << "the reason is told";
        EXPECT_EQ(FolderTree(sandbox_.Root()), before);
    }
}

TEST_F(UnattendedTest, SecondInstallOfTheSameVersionChangesNothing) {
    ASSERT_EQ(Install().Status(), 0);
    const QMap<QString, QByteArray> first = FolderTree(sandbox_.InstallFolder());
    const ProgramRun again = Install();
    EXPECT_EQ(again.Status(), 0) << again.standardError.toStdString();
    // A repeated install is no event for a deployment tool: status 0 and not a word on either
    // stream.
    EXPECT_TRUE(again.standardOutput.isEmpty() && again.standardError.isEmpty());
    EXPECT_EQ(FolderTree(sandbox_.InstallFolder()), first);
    EXPECT_TRUE(RecordExists());
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty());
}

TEST_F(UnattendedTest, SilentUninstallRemovesEverythingAndEndsWithItsStatus) {
    // The registry store, the system tools and the icon theme's folders stay.
    const auto productPaths = [](QMap<QString, QByteArray> tree) {
        // The tree is a copy and keys() returns a list of its own, so removing entries disturbs
        // neither the caller's map nor this loop. A folder such as
        // "usr/local/share/icons/hicolor/" is dropped for its final slash, while an icon file
        // below it stays in the list, so one left behind still fails the test.
        for (const QString& path : tree.keys()) {
            if (path.startsWith("var/") || path.startsWith("usr/local/libexec/") ||
                (path.startsWith("usr/local/share/icons/") && path.endsWith('/')))
                tree.remove(path);
        }
        return tree.keys();
    };
    const QStringList before = productPaths(FolderTree(sandbox_.Root()));
    ASSERT_EQ(Install().Status(), 0);
    // The uninstall deletes the installed program, so a copy is set aside for the second run. It
    // must lie outside the tree compared below, or it would count as a leftover.
    const QString kept = sandbox_.Path("Uninstaller-kept");
    ASSERT_TRUE(QFile::copy(sandbox_.InstallFolder() + "Uninstaller.exe", kept));

    const ProgramRun removed = Run(sandbox_.InstallFolder() + "Uninstaller.exe", {"/verysilent"});
    ASSERT_EQ(removed.Status(), 0) << removed.standardError.toStdString();
    EXPECT_TRUE(removed.standardError.isEmpty()) << removed.standardError.toStdString();
    EXPECT_FALSE(RecordExists());
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << "the copy and its folder are gone";
    // Only paths are compared, taken before the install and after the removal: a leftover file
    // fails this, and so does a folder that was there before and is now missing.
    EXPECT_EQ(productPaths(FolderTree(sandbox_.Root())), before);

    // With the product already gone, the same program must report a failure rather than pass for a
    // second successful removal.
    const ProgramRun nothing = Run(kept, {"/VERYSILENT"});
    EXPECT_EQ(nothing.Status(), 1);
    EXPECT_FALSE(nothing.standardError.isEmpty()) << "it says that no install was found";
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty());
}

TEST_F(UnattendedTest, AnAdministratorsLinkAboveTheFolderWorksBothWays) {
    // The program-files folder lives on another disk, as on image-based systems.
    const QString disk = sandbox_.MakeFolder("disk/opt");
    // QFile::link does not replace an existing name, so the folder made in SetUp has to go first.
    ASSERT_TRUE(QDir(sandbox_.Root("opt")).removeRecursively());
    ASSERT_TRUE(QFile::link(disk, sandbox_.Root("opt")));

    const ProgramRun installed = Install();
    ASSERT_EQ(installed.Status(), 0) << installed.standardError.toStdString();
    // Looked up by the real folder rather than through the link, which shows that the files landed
    // on the other disk.
    ASSERT_TRUE(QFileInfo::exists(disk + "/Veilkeep/velmora.exe"));
    const ProgramRun removed = Run(sandbox_.InstallFolder() + "Uninstaller.exe", {"/VERYSILENT"});
    EXPECT_EQ(removed.Status(), 0) << removed.standardError.toStdString();
    // Only the product's own folder is expected to go from the far side of the link.
    EXPECT_FALSE(QFileInfo::exists(disk + "/Veilkeep"));
    EXPECT_FALSE(RecordExists());
}

TEST_F(UnattendedTest, WhatAnUninstallCannotRemoveIsNamedWithItsOwnStatus) {
    ASSERT_EQ(Install().Status(), 0);
    // An entry named "xxx" is never deleted by the uninstall's walk.
    const QString stays = sandbox_.InstallFolder() + "data/xxx";
    ASSERT_TRUE(WriteFile(stays, "kept"));

    const ProgramRun removed = Run(sandbox_.InstallFolder() + "Uninstaller.exe", {"/VERYSILENT"});
    // Status 3 is kept for a removal that went through but left something, so a tool can tell it
    // from status 0 and from the 1 of a run that found no install.
    EXPECT_EQ(removed.Status(), 3);
    EXPECT_TRUE(removed.standardError.contains(stays)) << removed.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(stays));
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder() + "velmora.exe"));
    // The record goes even though a file stays, so the product no longer counts as installed.
    EXPECT_FALSE(RecordExists());
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty());
}

TEST_F(UnattendedTest, SwitchesOfNeitherProgramArePassedOverInAnyPosition) {
    const ProgramRun installed = Install({"/SUPPRESSMSGBOXES", "/NORESTART", "C:\\x"});
    ASSERT_EQ(installed.Status(), 0) << installed.standardError.toStdString();
    // The known switch stands between two unknown ones, so neither a leading nor a trailing
    // stranger may end the reading of the arguments.
    const ProgramRun removed = Run(sandbox_.InstallFolder() + "Uninstaller.exe",
                                   {"/NORESTART", "/VERYSILENT", "/SUPPRESSMSGBOXES"});
    EXPECT_EQ(removed.Status(), 0) << removed.standardError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder()));
    EXPECT_FALSE(RecordExists());
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty());
}

// Another user makes every name the program's log could take by the second for the next ten
// seconds: the time, then nothing or "-2" to "-1000".
void PlantLogNames(const QString& folder, const QString& program) {
    // Read once, so the ten stamps are consecutive seconds however long the writing takes. That
    // makes 10 times 1000 files: for n = 1 the name ends in the bare stamp, for n = 2 in the stamp
    // and "-2". The run under test should start right after, while its second is still among those
    // covered.
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = 0; second < 10; ++second) {
        const QString stamp = now.addSecs(second).toString("yyyyMMdd-HHmmss");
        for (int n = 1; n <= 1000; ++n) {
            const QString path =
                n == 1 ? QStringLiteral("%1/%2-%3.log").arg(folder, program, stamp)
                       : QStringLiteral("%1/%2-%3-%4.log").arg(folder, program, stamp).arg(n);
            // An ASSERT ends only this helper, not the test that called it, which is why the
            // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(WriteFile(path, "theirs"));
            ASSERT_EQ(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
    }
}

TEST_F(UnattendedTest, ADatedLogTakesANameNoOtherUserCanMakeFirst) {
    if (geteuid() != 0)
        GTEST_SKIP() << "files of another user need root to make";
    ASSERT_NO_FATAL_FAILURE(PlantLogNames(sandbox_.Temp(), "velmora"));
    const ProgramRun installed = Install({"/LOG"});
    EXPECT_EQ(installed.Status(), 0) << installed.standardError.toStdString();
    // Planted afresh for the second program: its logs begin with another name, and the ten seconds
    // of the first call may have passed during the install.
    ASSERT_NO_FATAL_FAILURE(PlantLogNames(sandbox_.Temp(), "Uninstaller"));
    const ProgramRun removed =
        Run(sandbox_.InstallFolder() + "Uninstaller.exe", {"/VERYSILENT", "/LOG"});
    EXPECT_EQ(removed.Status(), 0) << removed.standardError.toStdString();
    EXPECT_FALSE(RecordExists());
    for (const char* program : {"velmora", "Uninstaller"}) {
        const QStringList own =
            QDir(sandbox_.Temp()).entryList({QStringLiteral("%1-*.log").arg(program)}, QDir::Files);
        // The planted files belong to user 65534 and the test runs as root, so the owner alone
        // separates the run's log from them. Exactly one is expected: none would mean that no new
        // log was made, two that a single run opened more than one.
        EXPECT_EQ(std::count_if(own.begin(), own.end(),
                                [&](const QString& name) {
                                    return QFileInfo(sandbox_.Temp() + '/' + name).ownerId() ==
                                           geteuid();
                                }),
                  1)
            << program << ": a log of the run's own";
    }
}

TEST_F(UnattendedTest, LogsTellEachRunFromStartToExitStatus) {
    const QString logs = sandbox_.MakeFolder("logs");
    ASSERT_EQ(Install({"/LOG=" + logs + "/setup.log"}).Status(), 0);
    ASSERT_EQ(Run(sandbox_.InstallFolder() + "Uninstaller.exe", {"/VERYSILENT", "/LOG"}).Status(),
              0);
    // A log without a name goes into the temporary folder, under a dated name.
    QStringList dated = QDir(sandbox_.Temp()).entryList({"Uninstaller-*.log"}, QDir::Files);
    ASSERT_EQ(dated.size(), 1) << sandbox_.TempEntries().join(' ').toStdString();
    // The stamp has 8 digits for the day and 6 for the time, followed by eight lower-case letters
    // or digits. That tail is what sets the name apart from those PlantLogNames makes.
    EXPECT_TRUE(QRegularExpression("^Uninstaller-\\d{8}-\\d{6}-[a-z0-9]{8}\\.log$")
                    .match(dated[0])
                    .hasMatch())
        << dated[0].toStdString();

    struct Log {
        QString path;
        QStringList lines;
    };
    // Fragments in the order they must appear, not whole lines. The second log holds the steps of
    // both the starting program and its working copy in one file. The count of 9 removed files is
    // fixed, so a change in what the product installs has to be followed here.
    const Log expected[] = {
        {logs + "/setup.log",
         {"Setup program started: ", "/LOG=", "Work folder: ", "Product: Veilkeep ",
          "Install folder: " + sandbox_.InstallFolder(), "Installed: velmora.exe",
          "Install record written: ", "Install complete", "Exit status: 0"}},
        {sandbox_.Temp() + '/' + dated[0],
         {"Uninstaller started: ", "Working copy started: ",
          "Install folder: " + sandbox_.InstallFolder(), "Ran ", "Removed the install record",
          "Removed 9 files of the install folder", "Working copy ended with status 0",
          "Exit status: 0"}},
    };
    for (const Log& log : expected) {
        SCOPED_TRACE(log.path.toStdString());
        EXPECT_EQ(ModeOf(log.path), 0600u);
        const QString text = QString::fromUtf8(ReadFile(log.path));
        // Each search starts where the last match began, not behind it, so two fragments may sit
        // on one line, as "Setup program started: " and "/LOG=" may. A missing fragment gives -1
        // and the max keeps the old position, so those after it are still checked in order.
        qsizetype at = 0;
        for (const QString& line : log.lines) {
            const qsizetype found = text.indexOf(line, at);
            EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n"
                                << text.toStdString();
            at = std::max(at, found);
        }
    }
}

} // namespace
