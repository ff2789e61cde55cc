#include "InstallFolderGuard.h"
#include "Files.h"
#include "InstallRecord.h"
#include "Printing.h"
#include "Registry.h"
#include "Sandbox.h"

#include <QDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString AppId = QStringLiteral("{ABC}_is1");

// A system root with a product folder whose Setup.dat names AppId, and a home folder.
class InstallFolderGuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(Root("/opt/Veilkeep")));
        ASSERT_TRUE(QDir().mkpath(Root("/home/user")));
        PlantManifest(Root("/opt/Veilkeep/"), AppId);
        homeBefore_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(Root("/home/user")));
    }
    void TearDown() override { qputenv("HOME", homeBefore_); }

    QString Root(const QString& path) const { return root_.Root() + path; }

    static void PlantManifest(const QString& folder, const QString& appId) {
        WriteFile(folder + QStringLiteral("Setup.dat"),
                  Utf16Manifest({QStringLiteral("[Setup]"), QStringLiteral("AppID = ") + appId}));
    }

    TEnteredSandbox root_;
    QByteArray homeBefore_;
};

TEST_F(InstallFolderGuardTest, TakesOnlyAPlainFolderWhoseManifestNamesTheRecordsAppId) {
    EXPECT_TRUE(IsProductFolder(Root("/opt/Veilkeep/"), AppId));
    EXPECT_TRUE(IsProductFolder(Root("/opt/Veilkeep"), AppId));
    EXPECT_TRUE(IsProductFolder(Root("/opt/Veilkeep/"), QStringLiteral("{abc}_IS1")))
        << "AppIDs compare as the record's key names do";
    EXPECT_FALSE(IsProductFolder(Root("/opt/Veilkeep/"), QStringLiteral("{OTHER}_is1")));
    EXPECT_FALSE(IsProductFolder(Root("/opt/Veilkeep/"), QString()));
}

TEST_F(InstallFolderGuardTest, RefusesFoldersThatAreNotTheProductsOwn) {
    ASSERT_TRUE(QDir().mkpath(Root("/opt/Empty")));
    ASSERT_TRUE(QDir().mkpath(Root("/elsewhere")));
    ASSERT_EQ(symlink(QFile::encodeName(Root("/opt/Veilkeep")).constData(),
                      QFile::encodeName(Root("/elsewhere/link")).constData()),
              0);
    ASSERT_TRUE(QDir().mkpath(Root("/linked")));
    ASSERT_EQ(symlink(QFile::encodeName(Root("/opt")).constData(),
                      QFile::encodeName(Root("/linked/opt")).constData()),
              0);
    for (const QString& folder : {Root("/opt/"), Root("/home/user/"), Root("/")}) {
        PlantManifest(folder, AppId);
    }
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
        {"a link to the product folder", Root("/elsewhere/link/")},
        {"a path through a linked folder", Root("/linked/opt/Veilkeep/")},
        {"a path that climbs", Root("/opt/Empty/../Veilkeep/")},
        {"a relative path", QStringLiteral("opt/Veilkeep/")},
        {"no folder at all", QString()},
        {"a missing folder", Root("/opt/Gone/")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(IsProductFolder(c.folder, AppId)) << c.name << ": " << c.folder.toStdString();
}

TEST_F(InstallFolderGuardTest, ProtectsRootsHomesSystemFoldersAndWhatHoldsThem) {
    for (const QString& folder :
         {QStringLiteral("/"), QStringLiteral("/etc"), QStringLiteral("/usr/local/"),
          QStringLiteral("/var/lib"), QStringLiteral("/proc"), QDir::homePath(),
          QStringLiteral("/home"), Root("/opt"), Root("/usr/local/share/applications"),
          Root("/usr"), Root("/home/user"), Root("/home"), Root("")})
        EXPECT_TRUE(IsProtectedFolder(folder)) << folder.toStdString();
    for (const QString& folder : {Root("/opt/Veilkeep"), Root("/home/user/apps/Veilkeep")})
        EXPECT_FALSE(IsProtectedFolder(folder)) << folder.toStdString();
}

TEST_F(InstallFolderGuardTest, AnInstallFolderIsAbsoluteUnquotedAndNoProtectedFolder) {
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
    };
    for (const auto& c : cases) {
        const TError refusal = CheckInstallFolder(c.folder);
        if (!c.told) {
            EXPECT_FALSE(refusal) << c.name << ": " << refusal.Text().toStdString();
            continue;
        }
        EXPECT_TRUE(refusal.Message().contains(QString::fromUtf8(c.told)))
            << c.name << ": " << refusal.Text().toStdString();
        EXPECT_EQ(refusal.Detail(), c.folder) << c.name;
    }
}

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
    ASSERT_TRUE(store.ReplaceKey(key, {RegistryValue::String(QStringLiteral("InstallLocation"),
                                                             QStringLiteral("/opt/Veil keep"))}));
    ASSERT_TRUE(store.CreateKey(key + QStringLiteral("\\Sub")));
    EXPECT_EQ(ReadInstallLocation(AppId), QStringLiteral("/opt/Veil keep/"));
    EXPECT_EQ(ReadInstallLocation(QStringLiteral("{abc}_is1")), QStringLiteral("/opt/Veil keep/"));
    EXPECT_EQ(ReadInstallLocation(QStringLiteral("{OTHER}")), QString());
    EXPECT_EQ(ReadInstallLocation(QString()), QString()) << "an empty AppID names the whole list";
    EXPECT_EQ(ReadInstallLocation(QStringLiteral("x\\..")), QString());

    EXPECT_FALSE(DeleteInstallRecord(QString()));
    EXPECT_FALSE(DeleteInstallRecord(QStringLiteral("{ABC}_is1\\Sub")));
    EXPECT_TRUE(store.KeyExists(key + QStringLiteral("\\Sub")));
    EXPECT_TRUE(DeleteInstallRecord(AppId));
    EXPECT_FALSE(store.KeyExists(key));
    EXPECT_FALSE(DeleteInstallRecord(AppId)) << "nothing left to delete";
}

TEST(InstallLocationTest, AnEmptyLocationIsNoInstall) {
    TEnteredSandbox root;
    RegistryStore store;
    const QString key = RootKeyName(HKEY_LOCAL_MACHINE) + u'\\' + InstallRecordKeyPath(AppId);
    ASSERT_TRUE(
        store.ReplaceKey(key, {RegistryValue::String(QStringLiteral("InstallLocation"), {})}));
    EXPECT_EQ(ReadInstallLocation(AppId), QString());
}

} // namespace
