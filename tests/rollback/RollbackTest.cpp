/*
 * Makes installs fail at chosen points and checks that the state before the run comes back.
 * RollbackTest installs the product, adds files of the user's and prepares a newer payload. A test
 * then breaks something, packs a setup, calls TakeSnapshots, runs the setup and calls
 * ExpectAllAsBefore; the snapshots come after the breakage because it is part of the state to
 * keep. Other tests cover planted links, read-only mounts, folders in the way, a first install,
 * the parents of the install folder, and a roll-back that runs out of room itself.
 */
#include "Mounts.h"
#include "Polling.h"
#include "SetupRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each entry has the form of a line from ProductLog: the program or library, then what it was
// called with.
const QStringList kUndoLines[] = {{"updprobe.exe", "-uninstall"},
                                  {"velmorasvr.exe", "-u"},
                                  {"CtxVerb64.dll", "DllUnregisterServer"}};

// The earlier product registered again: after the last line that took a program out of
// service, exactly its three registrations, in any order.
void ExpectEarlierProductRegisteredAgain(const QList<QStringList>& log) {
    // With no undo line in the log this stays at -1, and mid(0) then takes the whole log. With
    // undo lines at 0, 1 and 2 it ends at 2, and mid(3) takes what follows.
    qsizetype lastUndo = -1;
    for (qsizetype i = 0; i < log.size(); ++i) {
        for (const QStringList& undo : kUndoLines) {
            if (log[i] == undo)
                lastUndo = i;
        }
    }
    QList<QStringList> after = log.mid(lastUndo + 1);
    // Sorting makes the order of the registrations irrelevant. The expected list has to be kept in
    // sorted order too, with upper case before lower case.
    std::sort(after.begin(), after.end());
    const QList<QStringList> expected{{"CtxVerb64.dll", "DllRegisterServer"},
                                      {"updprobe.exe", "-install"},
                                      {"velmorasvr.exe", "-i"}};
    EXPECT_EQ(after, expected) << "after the last undo line " << lastUndo;
}

// Breaks one step after the copy: gets the sandbox and the payload folder of the new run.
struct FailureRow {
    const char* name;
    // This is called before the setup is packed, so a change to the payload folder ends up in the
    // setup program.
    std::function<void(const SetupSandbox&, const QString& payload)> breakStep;
};

void PrintTo(const FailureRow& row, std::ostream* out) {
    *out << row.name;
}

QString MenuFolder(const SetupSandbox& sandbox) {
    return sandbox.Root() + "/usr/local/share/applications";
}

// An install that stands: the earlier product, a file of the user's, a folder of the user's
// with a link in the program group, and a newer payload that changes a file and adds a
// folder.
class RollbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        ASSERT_EQ(sandbox_.Run(sandbox_.PackSetup(), {"/VERYSILENT"}).status, 0);
        WriteFile(sandbox_.InstallFolder() + "notes.txt", "the user's own file");
        // The group gets a folder inside it with a file and a relative link, so a restore that is
        // flat, or that replaces a link by its target, does not match the snapshot.
        WriteFile(sandbox_.MenuGroup() + "more/notes.desktop", "the user's own entry");
        ASSERT_TRUE(QFile::link("../Veilkeep.desktop", sandbox_.MenuGroup() + "more/link.desktop"));
        payload_ = sandbox_.PayloadCopy();
        WriteFile(payload_ + "/quillet.dll", "a newer library");
        WriteFile(payload_ + "/extra/new.txt", "a new file in a new folder");
        // The canary folder lies outside the install and uses the same relative names as the
        // payload. A write that went through a planted link would therefore hit exactly these
        // files and change the snapshot.
        canary_ = sandbox_.Path("canary");
        WriteFile(canary_ + "/extra/new.txt", "outside, not ours");
        WriteFile(canary_ + "/quillet.dll", "outside, not ours");
    }

    void TakeSnapshots() {
        // The install in SetUp has its own lines in this log. Without them, the log holds only
        // what the run under test causes.
        QFile::remove(sandbox_.Path("product.log"));
        installed_ = FolderTree(sandbox_.InstallFolder());
        desktop_ = FolderTree(sandbox_.Root() + "/desktop");
        menu_ = FolderTree(MenuFolder(sandbox_));
        canarySnapshot_ = FolderTree(canary_);
        // The record is read from whatever is at the store's path now. A test that breaks the
        // store has to do so before this call, so that both readings are of the same broken store.
        record_ = InstallRecord(sandbox_);
    }

    void ExpectAllAsBefore() {
        EXPECT_EQ(FolderTree(sandbox_.InstallFolder()), installed_);
        EXPECT_EQ(FolderTree(sandbox_.Root() + "/desktop"), desktop_);
        EXPECT_EQ(FolderTree(MenuFolder(sandbox_)), menu_);
        EXPECT_EQ(FolderTree(canary_), canarySnapshot_) << "nothing outside is touched";
        EXPECT_EQ(InstallRecord(sandbox_), record_);
        EXPECT_TRUE(sandbox_.TempEntries().isEmpty())
            << "left behind: " << sandbox_.TempEntries().join(' ').toStdString();
    }

    SetupSandbox sandbox_;
    QString payload_;
    QString canary_;
    QMap<QString, QByteArray> installed_, desktop_, menu_, canarySnapshot_;
    QList<RegistryValue> record_;
};

class FailureAfterTheCopyTest : public RollbackTest,
                                public ::testing::WithParamInterface<FailureRow> {};

TEST_P(FailureAfterTheCopyTest, TakesTheWholeInstallBackAndRegistersTheEarlierProduct) {
    // The order matters: the breakage has to be in the payload before packing and in the sandbox
    // before the snapshots.
    GetParam().breakStep(sandbox_, payload_);
    const QString setup = sandbox_.PackSetup({{"payload", payload_}});
    ASSERT_FALSE(setup.isEmpty());
    TakeSnapshots();

    SetupRun run(sandbox_, setup);
    // A crash or a time-out would give -1, so 4 means that the run noticed the failure and ended
    // in an orderly way.
    EXPECT_EQ(run.Finish(), 4);
    const QString told = run.ErrorText();
    EXPECT_TRUE(told.contains("velmora: ")) << "the failure is told: " << told.toStdString();
    ExpectAllAsBefore();
    // Restored files are not enough. The earlier programs were taken out of service during the
    // run, so they must also be registered again, after the last undo line.
    ExpectEarlierProductRegisteredAgain(sandbox_.ProductLog());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailureAfterTheCopyTest,
    ::testing::Values(
        FailureRow{"DesktopLink",
                   [](const SetupSandbox& sandbox, const QString&) {
                       // A folder with something in it now has the link's name, so the link cannot
                       // simply be written over it.
                       QFile::remove(sandbox.DesktopLink());
                       WriteFile(sandbox.DesktopLink() + "/in the way", "a folder of the user's");
                   }},
        FailureRow{"MenuGroup",
                   [](const SetupSandbox& sandbox, const QString&) {
                       QDir(sandbox.MenuGroup()).removeRecursively();
                       // MenuGroup() ends in a slash; chopped(1) takes it off, so that a file can
                       // be written under the group's own name.
                       WriteFile(sandbox.MenuGroup().chopped(1), "a file in the way");
                   }},
        FailureRow{"ShellExtensionRegistration",
                   [](const SetupSandbox&, const QString& payload) {
                       // Both libraries are replaced by plain text, so neither of them can be
                       // loaded for its registration.
                       WriteFile(payload + "/CtxVerb64.dll", "no library");
                       WriteFile(payload + "/CtxVerb.dll", "no library");
                   }},
        FailureRow{"HelperProgramThatCannotStart",
                   [](const SetupSandbox&, const QString& payload) {
                       WriteFile(payload + "/velmorasvr.exe", "no program");
                       // Without the right to execute, the program cannot even be started, which
                       // is a different failure from one that starts and reports an error.
                       QFile::setPermissions(payload + "/velmorasvr.exe",
                                             QFile::ReadOwner | QFile::WriteOwner);
                   }},
        FailureRow{"UninstallerFile",
                   [](const SetupSandbox&, const QString& payload) {
                       // Here the obstacle comes with the payload: the copy makes a folder where
                       // the setup later has to write its own Uninstaller.exe.
                       WriteFile(payload + "/Uninstaller.exe/in the way", "a folder in its place");
                   }},
        FailureRow{"InstallRecord",
                   [](const SetupSandbox& sandbox, const QString&) {
                       // A folder with content stands where the database file belongs, so the
                       // record cannot be written.
                       const QString store = sandbox.Root() + "/var/lib/qm/registry.db";
                       QFile::remove(store);
                       WriteFile(store + "/in the way", "a folder in the store's place");
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RollbackTest, TheSameNameTwiceInTheArchiveStillGetsTheEarlierFileBack) {
    // A folder cannot hold two files of one name, so the second one is packed as zz.txt and
    // renamed inside the archive afterwards. Placing quillet.dll twice must not lead the run to
    // take its own first copy for the earlier file.
    WriteFile(payload_ + "/zz.txt", "the second quillet.dll");
    const QString archive = sandbox_.Path("twice.7z");
    QProcess packer;
    // Packing "." from inside the payload folder keeps the archive's paths relative to the
    // payload.
    packer.setWorkingDirectory(payload_);
    packer.start("7zz", {"a", "-t7z", archive, "."});
    ASSERT_TRUE(packer.waitForFinished(-1) && packer.exitCode() == 0);
    packer.start("7zz", {"rn", archive, "zz.txt", "quillet.dll"});
    ASSERT_TRUE(packer.waitForFinished(-1) && packer.exitCode() == 0);
    const QString store = sandbox_.Root() + "/var/lib/qm/registry.db";
    QFile::remove(store);
    WriteFile(store + "/in the way", "the run fails at its record");
    TakeSnapshots();

    // The archive is handed over as it is, since packing from a payload folder would lose the
    // double name.
    SetupRun run(sandbox_, sandbox_.PackSetup({{"archive", archive}}));
    EXPECT_EQ(run.Finish(), 4);
    ExpectAllAsBefore();
}

struct PlantedLinkRow {
    const char* name;
    // True makes the run fail at its record, so one set of links is tested both for a finished
    // install and for a roll-back.
    bool runFails;
};

void PrintTo(const PlantedLinkRow& row, std::ostream* out) {
    *out << row.name;
}

class PlantedLinkTest : public RollbackTest,
                        public ::testing::WithParamInterface<PlantedLinkRow> {};

TEST_P(PlantedLinkTest, ALinkInTheInstallFolderOrTheMenuGroupIsReplacedNeverFollowed) {
    const QString folder = sandbox_.InstallFolder();
    // The file has to go first, because a link cannot be made under a name that exists.
    QFile::remove(folder + "quillet.dll");
    ASSERT_TRUE(QFile::link(canary_ + "/quillet.dll", folder + "quillet.dll"));
    ASSERT_TRUE(QFile::link(canary_ + "/extra", folder + "extra"));
    ASSERT_TRUE(QDir(sandbox_.MenuGroup()).removeRecursively());
    // The link takes the place of the whole group, without the slash at the end, and leads to a
    // folder outside that the run must not write to.
    ASSERT_TRUE(QFile::link(canary_ + "/extra", sandbox_.MenuGroup().chopped(1)));
    if (GetParam().runFails) {
        const QString store = sandbox_.Root() + "/var/lib/qm/registry.db";
        QFile::remove(store);
        WriteFile(store + "/in the way", "the run fails at its record");
    }
    const QString setup = sandbox_.PackSetup({{"payload", payload_}});
    // The links are part of this snapshot. In the failing case they have to come back as links,
    // not just as paths with the right content.
    TakeSnapshots();

    SetupRun run(sandbox_, setup);
    const int status = run.Finish();
    // The canary is compared before the cases part, as neither a finished nor a failed install may
    // touch it.
    EXPECT_EQ(FolderTree(canary_), canarySnapshot_) << "nothing outside is touched";
    if (GetParam().runFails) {
        EXPECT_EQ(status, 4);
        ExpectAllAsBefore();
        return;
    }
    ASSERT_EQ(status, 0) << run.ErrorText().toStdString();
    // Having the new content is not enough, since it could also be read through a link; the path
    // itself must no longer be one.
    EXPECT_FALSE(QFileInfo(folder + "extra").isSymLink());
    EXPECT_EQ(ReadFile(folder + "extra/new.txt"), "a new file in a new folder");
    EXPECT_FALSE(QFileInfo(folder + "quillet.dll").isSymLink());
    EXPECT_EQ(ReadFile(folder + "quillet.dll"), "a newer library");
    // The names start with a dot, so without QDir::Hidden the list would be empty even if a folder
    // of set-aside files had been left.
    EXPECT_TRUE(QDir(folder).entryList({".earlier_*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFileInfo(sandbox_.MenuGroup().chopped(1)).isSymLink());
    EXPECT_TRUE(QFile::exists(sandbox_.MenuGroup() + "Veilkeep.desktop"));
}

INSTANTIATE_TEST_SUITE_P(Runs, PlantedLinkTest,
                         ::testing::Values(PlantedLinkRow{"InstallSucceeds", false},
                                           PlantedLinkRow{"InstallFails", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Makes a folder that the run must make something in: gets the sandbox and the payload
// folder of the new run, gives the folder to mount read-only.
struct ReadOnlyRow {
    const char* name;
    std::function<QString(const SetupSandbox&, const QString& payload)> prepare;
};

void PrintTo(const ReadOnlyRow& row, std::ostream* out) {
    *out << row.name;
}

class ReadOnlyFolderTest : public RollbackTest,
                           public ::testing::WithParamInterface<ReadOnlyRow> {};

TEST_P(ReadOnlyFolderTest, AFolderThatCannotBeMadeIsToldByItsCause) {
    const QString folder = GetParam().prepare(sandbox_, payload_);
    const QString setup = sandbox_.PackSetup({{"payload", payload_}});
    // The mount covers what the folder held, so it follows the preparation and comes before the
    // snapshots. It stays until the test ends, so both snapshots see the same mounted folder.
    const TScopedTmpfs readOnly(folder, "1m", true);
    if (!readOnly.IsMounted())
        GTEST_SKIP() << "mounting needs root rights this run lacks";
    TakeSnapshots();

    SetupRun run(sandbox_, setup);
    EXPECT_EQ(run.Finish(), 4);
    const QString told = run.ErrorText();
    // The cause has to stand at the very start of the message, right after the program's name, and
    // not just somewhere in it.
    EXPECT_TRUE(told.startsWith(QStringLiteral("velmora: 文件系统是只读的：")))
        << told.toStdString();
    ExpectAllAsBefore();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ReadOnlyFolderTest,
    ::testing::Values(ReadOnlyRow{"PayloadFolder",
                                  [](const SetupSandbox& sandbox, const QString& payload) {
                                      // The folder "extra" must exist to be mounted over. The
                                      // payload then needs "deeper" inside it, and making that
                                      // folder is what the read-only mount refuses.
                                      WriteFile(payload + "/extra/deeper/new.txt", "deeper");
                                      QDir().mkpath(sandbox.InstallFolder() + "extra");
                                      return sandbox.InstallFolder() + "extra";
                                  }},
                      ReadOnlyRow{"ProgramMenu", [](const SetupSandbox& sandbox,
                                                    const QString&) { return sandbox.Menu(); }}),
    [](const auto& info) { return std::string(info.param.name); });

class FolderInTheWayTest : public RollbackTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(FolderInTheWayTest, IsRefusedByNameAndKeepsWhatItHolds) {
    const QString file = QString::fromUtf8(GetParam());
    QFile::remove(sandbox_.InstallFolder() + file);
    // The file inside makes the folder worth keeping: replacing it by the payload's file would
    // lose something of the user's.
    WriteFile(sandbox_.InstallFolder() + file + "/the user's.txt", "a folder in the file's place");
    const QString setup = sandbox_.PackSetup({{"payload", payload_}});
    TakeSnapshots();

    SetupRun run(sandbox_, setup);
    EXPECT_EQ(run.Finish(), 4);
    const QString told = run.ErrorText();
    // The message has to name the file concerned, so the user can find the folder that is in the
    // way.
    EXPECT_TRUE(told.contains(file + QStringLiteral(" 是一个文件夹"))) << told.toStdString();
    ExpectAllAsBefore();
}

// A file of the payload, and one the setup program writes at the end.
INSTANTIATE_TEST_SUITE_P(Files, FolderInTheWayTest,
                         ::testing::Values("quillet.dll", "Uninstaller.exe"), [](const auto& info) {
                             // The names come from the index, because a test name may not contain
                             // the dot of "quillet.dll".
                             return info.index == 0 ? std::string("PayloadFile")
                                                    : std::string("UninstallerFile");
                         });

TEST(FreshInstallRollbackTest, AFailureAfterTheCopyLeavesNothingAndUndoesTheHelpers) {
    SetupSandbox sandbox;
    ASSERT_TRUE(sandbox.IsValid());
    // Nothing is installed beforehand, so this write also creates the folders above the store. The
    // run gets as far as its record before it fails.
    WriteFile(sandbox.Root() + "/var/lib/qm/registry.db/in the way", "the run fails at its record");
    SetupRun run(sandbox, sandbox.PackSetup());
    EXPECT_EQ(run.Finish(), 4);
    const QString told = run.ErrorText();
    EXPECT_TRUE(told.contains(QStringLiteral("无法写入安装记录"))) << told.toStdString();
    // With no earlier product there is nothing to restore, so the install folder, the desktop link
    // and the group have to be gone altogether.
    EXPECT_FALSE(QFileInfo::exists(sandbox.InstallFolder()));
    EXPECT_FALSE(QFileInfo::exists(sandbox.DesktopLink()));
    EXPECT_FALSE(QFileInfo::exists(sandbox.MenuGroup()));
    // The folders the run made for the menu and the icon, which the machine lacked, go too.
    EXPECT_FALSE(QFileInfo::exists(sandbox.Root("usr/local/share"))) << "left by the run";
    EXPECT_TRUE(sandbox.TempEntries().isEmpty());
    const QList<QStringList> log = sandbox.ProductLog();
    const QList<QStringList> undone{{"velmorasvr.exe", "-u"},
                                    {"updprobe.exe", "-uninstall"},
                                    {"CtxVerb64.dll", "DllUnregisterServer"}};
    // Only the last three lines are compared, but in their exact order, unlike the sorted
    // comparison used for the earlier product.
    EXPECT_EQ(log.mid(log.size() - 3), undone)
        << "the helpers' install runs undone in reverse, then the extension: "
        << sandbox.ProductLogText().toStdString();
}

struct ParentRow {
    const char* name;
    std::function<void(const QString& root)> prepare;
    // The expected exit status: 0 for a path that is accepted, 4 for one that is refused.
    int status;
};

void PrintTo(const ParentRow& row, std::ostream* out) {
    *out << row.name;
}

class InstallFolderParentTest : public ::testing::TestWithParam<ParentRow> {};

TEST_P(InstallFolderParentTest, OnlyAPathNoOtherUserCanChangeIsInstalledInto) {
    SetupSandbox sandbox;
    ASSERT_TRUE(sandbox.IsValid());
    GetParam().prepare(sandbox.Root());
    // The snapshot is of the folder the link leads to, since that is where files would appear if a
    // refused path were written to after all.
    const QMap<QString, QByteArray> before = FolderTree(sandbox.Root() + "/data");
    SetupRun run(sandbox, sandbox.PackSetup());
    const int status = run.Finish();
    EXPECT_EQ(status, GetParam().status) << run.ErrorText().toStdString();
    if (status == 0) {
        // The product is looked for under the link's target, which shows that an accepted link is
        // really followed.
        EXPECT_TRUE(QFile::exists(sandbox.Root() + "/data/opt/Veilkeep/velmora.exe"));
        return;
    }
    EXPECT_EQ(FolderTree(sandbox.Root() + "/data"), before) << "nothing written";
    EXPECT_TRUE(sandbox.TempEntries().isEmpty());
}

// /opt moved to a larger disk: the sandbox's opt is a link to data/opt.
void LinkOpt(const QString& root) {
    QDir().mkpath(root + "/data/opt");
    QFile::link(root + "/data/opt", root + "/opt");
}

INSTANTIATE_TEST_SUITE_P(
    Parents, InstallFolderParentTest,
    ::testing::Values(ParentRow{"AdministratorsOwnLink", LinkOpt, 0},
                      ParentRow{"AnotherUsersLink",
                                [](const QString& root) {
                                    // lchown changes the owner of the link itself; chown would
                                    // follow it and change the folder, which is the case of
                                    // another row.
                                    LinkOpt(root);
                                    ::lchown(QFile::encodeName(root + "/opt").constData(), 65534,
                                             65534);
                                },
                                4},
                      ParentRow{"AFolderOthersCanWrite",
                                [](const QString& root) {
                                    // The link stays with its maker here. The folder behind it is
                                    // what others may write to, so checking the link alone would
                                    // not be enough.
                                    LinkOpt(root);
                                    ::chmod(QFile::encodeName(root + "/data/opt").constData(),
                                            0777);
                                },
                                4},
                      ParentRow{"AFolderAnotherUserOwns",
                                [](const QString& root) {
                                    // Mode and link are unchanged in this row; only the owner of
                                    // the target folder differs.
                                    LinkOpt(root);
                                    ::chown(QFile::encodeName(root + "/data/opt").constData(),
                                            65534, 65534);
                                },
                                4}),
    [](const auto& info) { return std::string(info.param.name); });

// The menu's own file system, with room for few entries: the new payload's service program
// fills it when the install registers it, and the install then fails (its shell extension
// is no library), so that the roll-back cannot put the earlier program group back.
TEST(IncompleteRollbackTest, KeepsItsUndoLogUntilALaterRunWithRoomFinishesIt) {
    SetupSandbox sandbox;
    ASSERT_TRUE(sandbox.IsValid());
    // The folder has to exist before it can be mounted over.
    sandbox.MakeFolder("root/usr/local/share/applications");
    // On a tmpfs each file, folder and link uses an inode, so 24 of them limit how many entries
    // the menu can hold, whatever their size.
    const TScopedTmpfs menu(sandbox.Menu(), "1m,nr_inodes=24,mode=0755");
    if (!menu.IsMounted())
        GTEST_SKIP() << "mounting needs root rights this run lacks";
    ASSERT_EQ(sandbox.Run(sandbox.PackSetup(), {"/VERYSILENT"}).status, 0);
    WriteFile(sandbox.MenuGroup() + "more/notes.desktop", "the user's own entry");
    // The snapshot is taken with the user's entry in place and before the failing run, so it is
    // the state that the later run has to reach.
    const QMap<QString, QByteArray> before = FolderTree(sandbox.Menu());
    const QString payload = sandbox.PayloadCopy();
    WriteFile(payload + "/CtxVerb64.dll", "no library");
    WriteFile(payload + "/CtxVerb.dll", "no library");
    const QString filler = sandbox.Menu() + "filler";
    // With "-i" the script makes empty files filler0, filler1 and so on until no further entry
    // fits, which leaves no room to put the group back. With any other argument it ends with 0 at
    // once, so the call that undoes it does not fill the menu again.
    WriteFile(payload + "/velmorasvr.exe",
              QStringLiteral("#!/bin/sh\n[ \"$1\" = -i ] || exit 0\n"
                             "i=0; while : > '%1'$i 2>/dev/null; do i=$((i+1)); done\n"
                             "cat /dev/zero >> '%1'0 2>/dev/null; exit 0\n")
                  .arg(filler)
                  .toUtf8());
    ::chmod(QFile::encodeName(payload + "/velmorasvr.exe").constData(), 0755);

    SetupRun run(sandbox, sandbox.PackSetup({{"payload", payload}}));
    EXPECT_EQ(run.Finish(), 4);
    const QString told = run.ErrorText();
    // The run has to say that it could not undo everything, unlike the other failures, after which
    // all is as before.
    EXPECT_TRUE(told.contains(QStringLiteral("无法完全撤销"))) << told.toStdString();
    EXPECT_EQ(EntriesOf(sandbox.Root("var/lib/qm/undo")).size(), 1) << "the log stays";

    // Room again: the next run finishes the roll-back.
    for (const QString& name : QDir(sandbox.Menu()).entryList({"filler*"}, QDir::Files))
        QFile::remove(sandbox.Menu() + name);
    // The next run is pointed at a folder that every user can write to, so it refuses to install
    // there. That leaves the finished roll-back as its only effect on the menu, which can then be
    // compared with the snapshot.
    const QString open = sandbox.MakeFolder("public");
    ::chmod(QFile::encodeName(open).constData(), 01777);
    const SetupSandbox::Result next =
        sandbox.Run(sandbox.PackSetup(), {"/VERYSILENT", "/DIR=" + open + "/Veilkeep"});
    EXPECT_EQ(next.status, 4) << "the folder is refused";
    // Although this run fails too, its message has to tell the user that the state before the
    // earlier run is back.
    EXPECT_TRUE(next.errorText.contains(QStringLiteral("已恢复原状")))
        << next.errorText.toStdString();
    EXPECT_EQ(FolderTree(sandbox.Menu()), before);
    // The log may only go once everything in it is taken back, so an empty folder here goes
    // together with the equal trees above.
    EXPECT_TRUE(EntriesOf(sandbox.Root("var/lib/qm/undo")).isEmpty());
}

} // namespace
