#include "SetupSandbox.h"

#include "Registry.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

const QString kBuild = QStringLiteral(QM_BIN_DIR "/..");
const QString kRecordKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                   "{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1");
const QStringList kPayload{"CtxVerb.dll",  "CtxVerb64.dll", "qshifter.exe",  "quillet.dll",
                           "updprobe.exe", "velmora.exe",   "velmorasvr.exe"};

class SilentInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        setup_ = sandbox_.PackSetup();
        ASSERT_FALSE(setup_.isEmpty()) << "qmpack failed";
    }

    SetupSandbox::Result Install(const QStringList& arguments = {}) {
        return sandbox_.Run(setup_, QStringList{"/VERYSILENT"} + arguments);
    }

    QList<RegistryValue> Record() {
        RegistryStore store(sandbox_.Root() + "/var/lib/qm/registry.db");
        return store.Values(kRecordKey);
    }

    // The product log without the lines of programs started in the background.
    QList<QStringList> WaitedForLines() {
        QList<QStringList> lines;
        for (const QStringList& line : sandbox_.ProductLog()) {
            if (line.value(0) != "CtxVerb64.dll" && line.value(0) != "CtxVerb.dll")
                lines.append(line);
        }
        return lines;
    }

    SetupSandbox sandbox_;
    QString setup_;
};

TEST_F(SilentInstallTest, InstallsTheProductRegistersItAndCleansUp) {
    const SetupSandbox::Result result = Install();
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();

    const QString folder = sandbox_.InstallFolder();
    for (const QString& name : kPayload) {
        EXPECT_EQ(ReadFile(folder + name), ReadFile(kBuild + "/product/payload/" + name))
            << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(folder + "velmora.exe").isExecutable());
    EXPECT_EQ(ReadFile(folder + "Setup.dat"), ReadFile(kBuild + "/product/Setup.ini"));
    EXPECT_EQ(ReadFile(folder + "Uninstaller.exe"), ReadFile(kBuild + "/bin/Uninstaller"));
    EXPECT_TRUE(QFileInfo(folder + "Uninstaller.exe").isExecutable());
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              9)
        << "the product, Setup.dat and Uninstaller.exe, nothing else";

    const QString desktopEntry = QString::fromUtf8(ReadFile(sandbox_.DesktopLink()));
    EXPECT_TRUE(desktopEntry.contains("Name=Veilkeep")) << desktopEntry.toStdString();
    EXPECT_TRUE(desktopEntry.contains(folder + "velmora.exe")) << desktopEntry.toStdString();
    EXPECT_EQ(ReadFile(sandbox_.MenuGroup() + "Veilkeep.desktop"), desktopEntry.toUtf8());

    EXPECT_TRUE(sandbox_.WaitForLogLine({"CtxVerb64.dll", "DllRegisterServer"}))
        << "the shell extension of the machine's bitness is registered";
    const QList<QStringList> expected{{"qshifter.exe", sandbox_.Root() + "/opt/Veilkeep"},
                                      {"updprobe.exe", "-install"},
                                      {"velmorasvr.exe", "-i"}};
    EXPECT_EQ(WaitedForLines(), expected) << "the helpers run in order; the product not at all";

    const QList<RegistryValue> record = Record();
    const QList<RegistryValue> expectedRecord{
        RegistryValue::String("DisplayIcon", folder + "velmora.exe"),
        RegistryValue::String("DisplayName", "Veilkeep"),
        RegistryValue::String("DisplayVersion", "5.2"),
        RegistryValue::String("Publisher", "www.veilkeep.com"),
        RegistryValue::String("UninstallString", '"' + folder + "Uninstaller.exe\""),
        RegistryValue::String("InstallLocation", folder),
        RegistryValue::String("InstallDate", QDate::currentDate().toString("yyyyMMdd")),
        RegistryValue::Dword("VersionMajor", 8), RegistryValue::Dword("VersionMinor", 3),
        RegistryValue::Dword("NoModify", 1), RegistryValue::Dword("NoRepair", 1),
        // What the machine lacked: the uninstall removes these again when they are empty.
        RegistryValue::MultiString("QmMadeFolders",
                                   {sandbox_.Root("opt"), sandbox_.Root("usr/local/share"),
                                    sandbox_.Root("usr/local/share/icons"),
                                    sandbox_.Root("usr/local/share/icons/hicolor"),
                                    sandbox_.Root("usr/local/share/icons/hicolor/256x256"),
                                    sandbox_.Root("usr/local/share/icons/hicolor/256x256/apps"),
                                    sandbox_.Root("usr/local/share/applications"),
                                    sandbox_.Root("usr/local/share/applications/Veilkeep")})};
    EXPECT_EQ(record, expectedRecord);

    EXPECT_TRUE(sandbox_.TempEntries().isEmpty())
        << "work folder left: " << sandbox_.TempEntries().join(' ').toStdString();
}

TEST_F(SilentInstallTest, SwitchesDecideWhichLinksAreMade) {
    struct Case {
        QStringList switches;
        bool desktop;
        bool menu;
    };
    const Case cases[] = {{{"/NOICONS"}, false, true},
                          {{"/notasks"}, true, false},
                          {{"/NOTASKS", "/NoIcons", "/NOTASKS"}, false, false}};
    for (const Case& c : cases) {
        QFile::remove(sandbox_.DesktopLink());
        WriteFile(sandbox_.MenuGroup() + "old link.desktop", "left by an earlier install");
        ASSERT_EQ(Install(c.switches).status, 0) << c.switches.join(' ').toStdString();
        EXPECT_EQ(QFile::exists(sandbox_.DesktopLink()), c.desktop)
            << c.switches.join(' ').toStdString();
        EXPECT_EQ(QFile::exists(sandbox_.MenuGroup() + "Veilkeep.desktop"), c.menu)
            << c.switches.join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(sandbox_.MenuGroup() + "old link.desktop"))
            << "the old program group is removed in every case";
    }
}

TEST_F(SilentInstallTest, ReinstallTakesTheOldHelpersOutOfServiceFirst) {
    ASSERT_EQ(Install().status, 0);
    QFile::remove(sandbox_.Path("product.log"));
    WriteFile(sandbox_.InstallFolder() + "notes.txt", "the user's own file");

    const SetupSandbox::Result result = Install();
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
    // The old helpers are taken out of service as their files come up in the archive's
    // order, which the balancing of its solid blocks decides; the new ones run after all.
    const QList<QStringList> lines = WaitedForLines();
    ASSERT_EQ(lines.size(), 5) << sandbox_.ProductLogText().toStdString();
    const QList<QStringList> outOfService = lines.mid(0, 2);
    EXPECT_TRUE(outOfService.contains(QStringList{"updprobe.exe", "-uninstall"}));
    EXPECT_TRUE(outOfService.contains(QStringList{"velmorasvr.exe", "-u"}));
    const QList<QStringList> expected{{"qshifter.exe", sandbox_.Root() + "/opt/Veilkeep"},
                                      {"updprobe.exe", "-install"},
                                      {"velmorasvr.exe", "-i"}};
    EXPECT_EQ(lines.mid(2), expected);
    EXPECT_TRUE(sandbox_.WaitForLogLine({"CtxVerb64.dll", "DllUnregisterServer"}));
    EXPECT_EQ(ReadFile(sandbox_.InstallFolder() + "notes.txt"), "the user's own file");
    EXPECT_EQ(QDir(sandbox_.InstallFolder())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              10)
        << "no old file is left aside after a completed install";
    EXPECT_EQ(Record().size(), 12) << "the eleven values and the folders the install made";
}

} // namespace

TEST_F(SilentInstallTest, LinksShowTheProductIconInItsMenuAndOfferTheUninstaller) {
    const SetupSandbox::Result result = Install();
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();

    const QString icon =
        sandbox_.Root() + "/usr/local/share/icons/hicolor/256x256/apps/velmora.png";
    EXPECT_EQ(ReadFile(icon), ReadFile(kBuild + "/art/velmora-icon.png"));
    const QString desktopEntry = QString::fromUtf8(ReadFile(sandbox_.DesktopLink()));
    EXPECT_TRUE(desktopEntry.contains("\nIcon=velmora\n")) << desktopEntry.toStdString();
    EXPECT_TRUE(desktopEntry.contains("\nCategories=Utility;\n")) << desktopEntry.toStdString();

    const QString folder = sandbox_.InstallFolder();
    const QString uninstallEntry =
        QString::fromUtf8(ReadFile(sandbox_.MenuGroup() + "卸载 Veilkeep.desktop"));
    EXPECT_TRUE(uninstallEntry.contains("\nName=卸载 Veilkeep\n")) << uninstallEntry.toStdString();
    EXPECT_TRUE(uninstallEntry.contains("\nExec=" + folder + "Uninstaller.exe\n") ||
                uninstallEntry.contains("\nExec=\"" + folder + "Uninstaller.exe\"\n"))
        << uninstallEntry.toStdString();
    EXPECT_TRUE(uninstallEntry.contains("\nIcon=velmora\n")) << uninstallEntry.toStdString();
}

TEST_F(SilentInstallTest, SystemToolsArePutInPlaceWhenMissingOrDifferent) {
    const QString tools = sandbox_.Root() + "/usr/local/libexec/qm/";
    const QString elsewhere = sandbox_.Path("elsewhere");
    struct Case {
        const char* name;
        std::function<void(const QString& tool)> prepare;
    };
    const Case cases[] = {
        {"missing", [](const QString& tool) { QFile::remove(tool); }},
        {"other bytes", [](const QString& tool) { WriteFile(tool, "an older tool"); }},
        {"writable by all",
         [](const QString& tool) { QFile::setPermissions(tool, QFile::Permissions(0x7777)); }},
        {"planted link",
         [&](const QString& tool) {
             WriteFile(elsewhere, "not ours");
             QFile::remove(tool);
             QFile::link(elsewhere, tool);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString name : {"regsvr32.exe", "qmbatch"})
            c.prepare(tools + name);
        const SetupSandbox::Result result = Install();
        ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
        for (const QString name : {"regsvr32.exe", "qmbatch"}) {
            const QFileInfo tool(tools + name);
            EXPECT_FALSE(tool.isSymLink()) << name.toStdString();
            EXPECT_EQ(ReadFile(tool.filePath()), ReadFile(kBuild + "/bin/" + name))
                << name.toStdString();
            struct stat st {};
            EXPECT_EQ(::lstat(QFile::encodeName(tool.filePath()).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0755u) << name.toStdString();
        }
    }
    EXPECT_EQ(ReadFile(elsewhere), "not ours") << "the link's target is left alone";
}

TEST_F(SilentInstallTest, AToolsFolderOthersCanWriteStopsTheInstallBeforeItStarts) {
    const QString tools = sandbox_.Root() + "/usr/local/libexec/qm";
    ASSERT_TRUE(QFile::setPermissions(tools, QFile::Permissions(0x7777)));
    const SetupSandbox::Result result = Install();
    EXPECT_EQ(result.status, 4);
    EXPECT_TRUE(result.errorText.contains("无法安装系统工具")) << result.errorText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder() + "velmora.exe"));
}
