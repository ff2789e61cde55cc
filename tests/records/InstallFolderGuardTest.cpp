/*
 * Checks which folders the guard lets the product be installed into or removed from, and how the
 * install record that names such a folder is read back and deleted. The fixture builds a product
 * folder and a home folder below a sandboxed system root; its tests add folders, links and modes
 * there and then ask for a verdict on each path. The record tests enter a sandbox of their own
 * before they open the registry store, so that order has to stay. Several paths are given without
 * the sandbox prefix on purpose, as the real machine's folders must be refused too.
 */
#include "InstallFolderGuard.h"
#include "Files.h"
#include "InstallRecord.h"
#include "Printing.h"
#include "Registry.h"
#include "Sandbox.h"
#include "SystemRoot.h"

#include <QDir>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

namespace {

const QString AppId = QStringLiteral("{ABC}_is1");

// A system root with a product folder whose Setup.dat names AppId, and a home folder.
class InstallFolderGuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folders must exist before PlantManifest writes into one of them and before HOME
        // points at the other.
        ASSERT_TRUE(QDir().mkpath(Root("/opt/Veilkeep")));
        ASSERT_TRUE(QDir().mkpath(Root("/home/user")));
        PlantManifest(Root("/opt/Veilkeep/"), AppId);
        // QDir::homePath() follows HOME on Unix, so moving it makes the sandbox's /home/user the
        // current user's home. The old value is kept for TearDown, as the environment is shared by
        // all tests of the process.
        homeBefore_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(Root("/home/user")));
    }
    void TearDown() override { qputenv("HOME", homeBefore_); }

    // The path is appended as it stands, so it has to start with a slash; Root("") is the sandbox
    // root itself.
    QString Root(const QString& path) const { return root_.Root() + path; }

    // The file name is appended directly, so the folder has to end in a slash: "/opt/Open" would
    // give "/opt/OpenSetup.dat".
    static void PlantManifest(const QString& folder, const QString& appId) {
        WriteFile(folder + QStringLiteral("Setup.dat"),
                  Utf16Manifest({QStringLiteral("[Setup]"), QStringLiteral("AppID = ") + appId}));
    }

    // A member, so the sandbox is entered before SetUp asks for paths in it and left after
    // TearDown has put HOME back.
    TEnteredSandbox root_;
    QByteArray homeBefore_;
};

TEST_F(InstallFolderGuardTest, TakesOnlyAPlainFolderWhoseManifestNamesTheRecordsAppId) {
    EXPECT_TRUE(IsProductFolder(Root("/opt/Veilkeep/"), AppId));
    EXPECT_TRUE(IsProductFolder(Root("/opt/Veilkeep"), AppId));
    EXPECT_TRUE(IsProductFolder(Root("/opt/Veilkeep/"), QStringLiteral("{abc}_IS1")))
        << "AppIDs compare as the record's key names do";
    EXPECT_FALSE(IsProductFolder(Root("/opt/Veilkeep/"), QStringLiteral("{OTHER}_is1")));
    // An empty AppID must match no folder, or a record without a name would approve whatever
    // folder it is given.
    EXPECT_FALSE(IsProductFolder(Root("/opt/Veilkeep/"), QString()));
    // An administrator's own link above the folder or to it, as on image-based systems.
    ASSERT_TRUE(QDir().mkpath(Root("/mnt/disk")));
    // The path through /mnt/disk/opt ends in the same product folder. Unlike /shared/link in the
    // next test, this link lies in a folder the test has not opened to other users, so it is
    // followed.
    ASSERT_EQ(symlink(QFile::encodeName(Root("/opt")).constData(),
                      QFile::encodeName(Root("/mnt/disk/opt")).constData()),
              0);
    EXPECT_TRUE(IsProductFolder(Root("/mnt/disk/opt/Veilkeep/"), AppId));
}

// Each refused folder is right in all respects but one where that is possible. A valid manifest is
// planted even in the bad places, so that a refusal can't come from a missing Setup.dat.
TEST_F(InstallFolderGuardTest, RefusesFoldersThatAreNotTheProductsOwn) {
    ASSERT_TRUE(QDir().mkpath(Root("/opt/Empty")));
    // A folder every user may write: what lies in it or below it could be anyone's.
    ASSERT_TRUE(QDir().mkpath(Root("/shared")));
    // chmod is not cut down by the umask as the mode of a new folder is, so the folder is writable
    // for others whatever the umask.
    ASSERT_EQ(chmod(QFile::encodeName(Root("/shared")).constData(), 0777), 0);
    ASSERT_EQ(symlink(QFile::encodeName(Root("/opt/Veilkeep")).constData(),
                      QFile::encodeName(Root("/shared/link")).constData()),
              0);
    ASSERT_TRUE(QDir().mkpath(Root("/shared/Veilkeep")));
    // The folder and its manifest are fine here; the parent is what others can write, and through
    // it they could swap the whole folder.
    PlantManifest(Root("/shared/Veilkeep/"), AppId);
    ASSERT_TRUE(QDir().mkpath(Root("/opt/Open")));
    PlantManifest(Root("/opt/Open/"), AppId);
    ASSERT_EQ(chmod(QFile::encodeName(Root("/opt/Open")).constData(), 0777), 0);
    ASSERT_TRUE(QDir().mkpath(Root("/opt/Writable")));
    PlantManifest(Root("/opt/Writable/"), AppId);
    // Here the folder keeps its mode and the manifest alone is open: others could write any AppID
    // into it.
    ASSERT_EQ(chmod(QFile::encodeName(Root("/opt/Writable/Setup.dat")).constData(), 0666), 0);
    ASSERT_TRUE(QDir().mkpath(Root("/opt/Linked")));
    ASSERT_EQ(symlink(QFile::encodeName(Root("/opt/Veilkeep/Setup.dat")).constData(),
                      QFile::encodeName(Root("/opt/Linked/Setup.dat")).constData()),
              0);
    // With a matching manifest in place, these three can be refused only for what they are.
    for (const QString& folder : {Root("/opt/"), Root("/home/user/"), Root("/")}) {
        PlantManifest(folder, AppId);
    }
    // The paths "/", "/usr/" and "/opt/" are the machine's own, outside the sandbox. The climbing
    // path would end in the valid /opt/Veilkeep if its ".." were resolved, so it shows that the
    // spelling itself is refused.
    const struct {
        const char* name;
        QString folder;
    } cases[] = {
        {"the machine's root", QStringLiteral("/")},
        {"a system folder", QStringLiteral("/usr/")},
        {"the real program-files folder", QStringLiteral("/opt/")},
        {"the program-files folder", Root("/opt/")},
        {"a home folder", Root("/home/user/")},
        {"the system root holding them", Root("/")},
        {"a folder without Setup.dat", Root("/opt/Empty/")},
        {"a link in a folder others can write", Root("/shared/link/")},
        {"a folder in a folder others can write", Root("/shared/Veilkeep/")},
        {"a folder others can write", Root("/opt/Open/")},
        {"a Setup.dat others can write", Root("/opt/Writable/")},
        {"a Setup.dat that is a link", Root("/opt/Linked/")},
        {"a path that climbs", Root("/opt/Empty/../Veilkeep/")},
        {"a relative path", QStringLiteral("opt/Veilkeep/")},
        {"no folder at all", QString()},
        {"a missing folder", Root("/opt/Gone/")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(IsProductFolder(c.folder, AppId)) << c.name << ": " << c.folder.toStdString();

    // A program the uninstall would run that others can write, or that is a link.
    WriteFile(Root("/opt/Veilkeep/updprobe.exe"), "x");
    // The third argument names programs inside the folder. One that does not exist, such as
    // gone.exe, is no reason to refuse; one that exists has to pass the checks below.
    EXPECT_TRUE(IsProductFolder(Root("/opt/Veilkeep/"), AppId, {"updprobe.exe", "gone.exe"}));
    // 0646 sets the write bit for others but not for the group, so the test fails if just the
    // group's bit is looked at.
    ASSERT_EQ(chmod(QFile::encodeName(Root("/opt/Veilkeep/updprobe.exe")).constData(), 0646), 0);
    EXPECT_FALSE(IsProductFolder(Root("/opt/Veilkeep/"), AppId, {"updprobe.exe"}));
    // symlink fails when the name is taken, so the file has to go before the link can take its
    // place.
    ASSERT_EQ(unlink(QFile::encodeName(Root("/opt/Veilkeep/updprobe.exe")).constData()), 0);
    ASSERT_EQ(
        symlink("/bin/true", QFile::encodeName(Root("/opt/Veilkeep/updprobe.exe")).constData()), 0);
    EXPECT_FALSE(IsProductFolder(Root("/opt/Veilkeep/"), AppId, {"updprobe.exe"}));
}

TEST_F(InstallFolderGuardTest, ProtectsRootsHomesSystemFoldersAndWhatHoldsThem) {
    // The list mixes real folders with their counterparts in the sandbox. QDir::homePath() gives
    // the sandbox's home because SetUp moved HOME, and "/home" and Root("") count because they
    // hold protected folders.
    for (const QString& folder :
         {QStringLiteral("/"), QStringLiteral("/etc"), QStringLiteral("/usr/local/"),
          QStringLiteral("/var/lib"), QStringLiteral("/proc"), QDir::homePath(),
          QStringLiteral("/home"), Root("/opt"), Root("/usr/local/share/applications"),
          Root("/usr"), Root("/home/user"), Root("/home"), Root("")})
        EXPECT_TRUE(IsProtectedFolder(folder)) << folder.toStdString();
    // Lying below /opt or a home folder does not make a folder protected, otherwise nothing could
    // be installed there.
    for (const QString& folder : {Root("/opt/Veilkeep"), Root("/home/user/apps/Veilkeep")})
        EXPECT_FALSE(IsProtectedFolder(folder)) << folder.toStdString();
}

TEST_F(InstallFolderGuardTest, AnInstallFolderIsAbsoluteUnquotedAndNoProtectedFolder) {
    // The spelling /opt/cwd/Veilkeep shows no trace of /proc, so the guard has to follow the link
    // to find where it leads.
    ASSERT_EQ(symlink("/proc/self/cwd", QFile::encodeName(Root("/opt/cwd")).constData()), 0);
    // A folder below the sandbox's /opt whose path takes `length` bytes, in parts no longer
    // than a name may be. The longest one taken leaves room for "/" and a name of NAME_MAX
    // bytes within PATH_MAX.
    const auto folderOfLength = [this](qsizetype length) {
        QString folder = Root("/opt");
        // Each turn adds 201 bytes, a slash and 200 letters, until at most NAME_MAX + 1 are left.
        // With a NAME_MAX of 255 the rest is 56 to 256 bytes, so the last name has 55 to 255
        // letters: not empty and not too long.
        while (length - QFile::encodeName(folder).size() > NAME_MAX + 1)
            folder += u'/' + QString(200, u'v');
        return folder + u'/' + QString(length - QFile::encodeName(folder).size() - 1, u'v');
    };
    // With a PATH_MAX of 4096 and a NAME_MAX of 255 this is 3839: the folder, a slash and a name
    // of 255 bytes make 4095, and the closing NUL takes the last byte.
    const qsizetype longest = PATH_MAX - NAME_MAX - 2;
    // 01777 is the mode of a folder like /tmp: everyone may create entries, but not rename or
    // delete those of others. So an existing /pub/root stays in place, while another user could
    // create /pub/Veilkeep first. In /shared, which lacks the sticky bit, even the existing apps
    // folder could be replaced.
    for (const auto& [folder, mode] : {std::pair{"/pub", 01777},
                                       {"/pub/root", 0755},
                                       {"/shared/apps", 0755},
                                       {"/shared", 0777},
                                       {"/opt/Open", 0777}}) {
        ASSERT_TRUE(QDir().mkpath(Root(folder)));
        ASSERT_EQ(chmod(QFile::encodeName(Root(folder)).constData(), mode), 0);
    }
    // The expected fragments read, in order of first use, "cannot uninstall", "full path", "double
    // quote", "other users" and "path too long". They have to follow the wording of the refusals.
    const struct {
        const char* name;
        QString folder;
        const char* told; // a part of the refusal, or nullptr when the folder is taken
    } cases[] = {
        {"below program files", Root("/opt/Veilkeep"), nullptr},
        {"below a home folder", Root("/home/user/apps/Veil keep"), nullptr},
        {"the program-files folder", Root("/opt"), "无法卸载"},
        {"the program menu", Root("/usr/local/share/applications"), "无法卸载"},
        {"a home folder", Root("/home/user"), "无法卸载"},
        {"the machine's root", QStringLiteral("/"), "无法卸载"},
        {"a system folder", QStringLiteral("/usr/lib"), "无法卸载"},
        {"a relative path", QStringLiteral("opt/Veilkeep"), "完整路径"},
        {"nothing typed", QString(), "完整路径"},
        {"a double quote", Root("/opt/Veil\"keep"), "双引号"},
        {"directly in a sticky folder everyone may write", Root("/pub/Veilkeep"), "其他用户"},
        {"below it, in a folder of root's", Root("/pub/root/Veilkeep"), nullptr},
        {"below a folder others can write", Root("/shared/apps/Veilkeep"), "其他用户"},
        {"a folder others can write", Root("/opt/Open"), "其他用户"},
        {"below /proc", QStringLiteral("/proc/self/cwd/Veilkeep"), "无法卸载"},
        {"below /sys", QStringLiteral("/sys/kernel/Veilkeep"), "无法卸载"},
        {"through a link into /proc", Root("/opt/cwd/Veilkeep"), "/proc"},
        {"through /dev/fd", QStringLiteral("/dev/fd/Veilkeep"), "/proc"},
        {"the undo logs' folder", Root("/var/lib/qm/undo/Veilkeep"), "无法卸载"},
        {"the product locks' folder", Root("/var/lib/qm/locks"), "无法卸载"},
        {"the real store's folder", QStringLiteral("/var/lib/qm/Veilkeep"), "无法卸载"},
        {"just within the path limit", folderOfLength(longest), nullptr},
        {"beyond the path limit", folderOfLength(longest + 1), "路径太长"},
        {"a name longer than a name may be", Root("/opt/") + QString(NAME_MAX + 1, u'v'),
         "路径太长"},
    };
    for (const auto& c : cases) {
        // A TError counts as true when it holds a refusal, so a folder that is taken gives false.
        const TError refusal = CheckInstallFolder(c.folder);
        if (!c.told) {
            EXPECT_FALSE(refusal) << c.name << ": " << refusal.Text().toStdString();
            continue;
        }
        EXPECT_TRUE(refusal.Message().contains(QString::fromUtf8(c.told)))
            << c.name << ": " << refusal.Text().toStdString();
        // The detail repeats the folder exactly as given, even when links were followed or nothing
        // was typed.
        EXPECT_EQ(refusal.Detail(), c.folder) << c.name;
    }
}

// Only the exact names "." and ".." are special, so "..Veilkeep" passes, while a slash anywhere
// makes a name a path.
TEST(PlainNameTest, KeepsManifestNamesInsideTheirFolder) {
    for (const char* name : {"Veilkeep", "Veil keep", "..Veilkeep", "卸载 Veilkeep"})
        EXPECT_TRUE(IsPlainName(QString::fromUtf8(name))) << name;
    for (const char* name : {"", ".", "..", "../Veilkeep", "a/b", "/"})
        EXPECT_FALSE(IsPlainName(QString::fromUtf8(name))) << name;
}

TEST(InstallLocationTest, ReadsTheRecordsFolderWithATrailingSlashAndDeletesTheRecord) {
    TEnteredSandbox root;
    RegistryStore store;
    const QString key = RootKeyName(HKEY_LOCAL_MACHINE) + u'\\' + InstallRecordKeyPath(AppId);
    // The location is stored without its closing slash, yet read back with one, so that callers
    // can append a file name directly.
    ASSERT_TRUE(store.ReplaceKey(key, {RegistryValue::String(QStringLiteral("InstallLocation"),
                                                             QStringLiteral("/opt/Veil keep"))}));
    // The subkey serves twice: its path must not be accepted as an AppID, and it must survive each
    // removal that is turned down.
    ASSERT_TRUE(store.CreateKey(key + QStringLiteral("\\Sub")));
    EXPECT_EQ(ReadInstallLocation(AppId), QStringLiteral("/opt/Veil keep/"));
    EXPECT_EQ(ReadInstallLocation(QStringLiteral("{abc}_is1")), QStringLiteral("/opt/Veil keep/"));
    EXPECT_EQ(ReadInstallLocation(QStringLiteral("{OTHER}")), QString());
    EXPECT_EQ(ReadInstallLocation(QString()), QString()) << "an empty AppID names the whole list";
    // A backslash would lead to another key than one directly in the list, so such an AppID reads
    // as no record.
    EXPECT_EQ(ReadInstallLocation(QStringLiteral("x\\..")), QString());

    const QString folder = QStringLiteral("/opt/Veil keep/");
    // The calls that must delete nothing come first, as the successful removal leaves no record to
    // test them on.
    EXPECT_EQ(RemoveInstallRecordOf(QString(), folder).Value(), TRecordRemoval::NoneThere);
    EXPECT_EQ(RemoveInstallRecordOf(QStringLiteral("{ABC}_is1\\Sub"), folder).Value(),
              TRecordRemoval::NoneThere);
    // A record that points to a different folder belongs to another install and stays.
    EXPECT_EQ(RemoveInstallRecordOf(AppId, QStringLiteral("/opt/Other/")).Value(),
              TRecordRemoval::AnotherFolder);
    EXPECT_TRUE(store.KeyExists(key + QStringLiteral("\\Sub")));
    EXPECT_EQ(RemoveInstallRecordOf(AppId, folder).Value(), TRecordRemoval::Removed);
    EXPECT_FALSE(store.KeyExists(key));
    EXPECT_EQ(RemoveInstallRecordOf(AppId, folder).Value(), TRecordRemoval::NoneThere)
        << "nothing left to delete";
}

TEST(InstallLocationTest, ARecordTheStoreCannotRemoveIsNeverTakenForNone) {
    TEnteredSandbox root;
    const QString store = RegistryStoreLocation();
    // A folder that is not empty now sits where the store belongs, so the store can be neither
    // read as a file nor replaced by one.
    ASSERT_TRUE(QDir().mkpath(store + QStringLiteral("/in the way")));
    const TResult<TRecordRemoval> removed =
        RemoveInstallRecordOf(AppId, QStringLiteral("/opt/Veil keep/"));
    // A failure has to differ from NoneThere, which would tell the caller that nothing is left to
    // remove.
    EXPECT_FALSE(removed);
    EXPECT_FALSE(removed.Detail().isEmpty()) << "the store says why";
}

TEST(InstallLocationTest, AnEmptyLocationIsNoInstall) {
    TEnteredSandbox root;
    RegistryStore store;
    const QString key = RootKeyName(HKEY_LOCAL_MACHINE) + u'\\' + InstallRecordKeyPath(AppId);
    ASSERT_TRUE(
        store.ReplaceKey(key, {RegistryValue::String(QStringLiteral("InstallLocation"), {})}));
    // The closing slash must not be added to an empty location: the result would be "/", the root
    // of the machine.
    EXPECT_EQ(ReadInstallLocation(AppId), QString());
}

} // namespace
