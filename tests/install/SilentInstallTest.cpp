/*
 * Runs a packed setup program with /VERYSILENT and checks what it leaves behind. A test gets its
 * own sandbox and setup program from the fixture, changes the starting state where needed, runs
 * the program and then inspects the installed files, links, registry record, product log and
 * temporary folder. The product log shows which helpers ran and in what order, but lines from
 * background programs can arrive after the setup program has ended, so those are waited for
 * separately. The later tests cover refusals and a termination signal, where the point is that
 * nothing is left or changed.
 */
#include "SetupSandbox.h"

#include "Polling.h"
#include "Programs.h"
#include "Registry.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace {

const QString kBuild = QStringLiteral(QM_BIN_DIR "/..");
// The last part of the key is the AppID of the shipped manifest, so the two have to change
// together.
const QString kRecordKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                   "{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1");
// These seven files, with Setup.dat and Uninstaller.exe, make up the nine entries that a fresh
// install folder is expected to hold.
const QStringList kPayload{"CtxVerb.dll",  "CtxVerb64.dll", "qshifter.exe",  "quillet.dll",
                           "updprobe.exe", "velmora.exe",   "velmorasvr.exe"};

class SilentInstallTest : public ::testing::Test {
  protected:
    // GoogleTest makes a new fixture object for each test, so no test sees another's install. The
    // folder is checked first because PackSetup writes its output into it.
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        setup_ = sandbox_.PackSetup();
        ASSERT_FALSE(setup_.isEmpty()) << "qmpack failed";
    }

    SetupSandbox::Result Install(const QStringList& arguments = {}) {
        return sandbox_.Run(setup_, QStringList{"/VERYSILENT"} + arguments);
    }

    // The store is opened anew on each call, after the setup program has written to it from its
    // own process.
    QList<RegistryValue> Record() {
        RegistryStore store(sandbox_.Root() + "/var/lib/qm/registry.db");
        return store.Values(kRecordKey);
    }

    // The product log without the lines of programs started in the background.
    QList<QStringList> WaitedForLines() {
        // The registration lines of the two libraries can land anywhere in the log, even after the
        // install has returned. Leaving them out makes the rest comparable as an ordered list.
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

// Follows one plain install from the files through the links, helpers and registry record to the
// clean-up. The status is asserted first, with the program's error text, since the later checks
// mean little after a failed run.
TEST_F(SilentInstallTest, InstallsTheProductRegistersItAndCleansUp) {
    const SetupSandbox::Result result = Install();
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();

    const QString folder = sandbox_.InstallFolder();
    for (const QString& name : kPayload) {
        EXPECT_EQ(ReadFile(folder + name), ReadFile(kBuild + "/product/payload/" + name))
            << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(folder + "velmora.exe").isExecutable());
    // The manifest is kept byte for byte under another name, and the uninstaller likewise.
    EXPECT_EQ(ReadFile(folder + "Setup.dat"), ReadFile(kBuild + "/product/Setup.ini"));
    EXPECT_EQ(ReadFile(folder + "Uninstaller.exe"), ReadFile(kBuild + "/bin/Uninstaller"));
    EXPECT_TRUE(QFileInfo(folder + "Uninstaller.exe").isExecutable());
    // Hidden entries are counted too, so a leftover dot file would raise the number above 7 + 2 =
    // 9.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              9)
        << "the product, Setup.dat and Uninstaller.exe, nothing else";

    const QString desktopEntry = QString::fromUtf8(ReadFile(sandbox_.DesktopLink()));
    EXPECT_TRUE(desktopEntry.contains("Name=Veilkeep")) << desktopEntry.toStdString();
    EXPECT_TRUE(desktopEntry.contains(folder + "velmora.exe")) << desktopEntry.toStdString();
    // The menu entry has to be the very same text as the desktop link, so the checks on the one
    // hold for the other.
    EXPECT_EQ(ReadFile(sandbox_.MenuGroup() + "Veilkeep.desktop"), desktopEntry.toUtf8());

    // This registration runs in the background, so its line is awaited and not looked up once.
    EXPECT_TRUE(sandbox_.WaitForLogLine({"CtxVerb64.dll", "DllRegisterServer"}))
        << "the shell extension of the machine's bitness is registered";
    // The folder is handed to qshifter.exe without the trailing slash that InstallFolder() has.
    const QList<QStringList> expected{{"qshifter.exe", sandbox_.Root() + "/opt/Veilkeep"},
                                      {"updprobe.exe", "-install"},
                                      {"velmorasvr.exe", "-i"}};
    EXPECT_EQ(WaitedForLines(), expected) << "the helpers run in order; the product not at all";

    const QList<RegistryValue> record = Record();
    // Lists compare in order, so the sequence of the values matters as well as their contents.
    // There are eleven plain values and then the list of made folders, twelve in all. usr/local is
    // not among those folders because the sandbox's constructor already made it along with the
    // tools folder.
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

// Installs three times into the same sandbox with different switches, so each pass has to clear or
// replace what the pass before it left.
TEST_F(SilentInstallTest, SwitchesDecideWhichLinksAreMade) {
    struct Case {
        QStringList switches;
        bool desktop;
        bool menu;
    };
    // After the switches come the desktop link and the menu entry: /NOICONS leaves out the desktop
    // link and keeps the menu entry, /notasks does the reverse, and both together leave out both.
    // Letter case and repetition make no difference.
    const Case cases[] = {{{"/NOICONS"}, false, true},
                          {{"/notasks"}, true, false},
                          {{"/NOTASKS", "/NoIcons", "/NOTASKS"}, false, false}};
    for (const Case& c : cases) {
        // The second pass makes a desktop link. Without this removal the third pass could find
        // that one and fail although it made none itself.
        QFile::remove(sandbox_.DesktopLink());
        // Writing the old link also makes the group's folder again when the pass before left none.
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

// Installs twice and looks at what the second run does to the helpers, the user's file and the
// record of the first.
TEST_F(SilentInstallTest, ReinstallTakesTheOldHelpersOutOfServiceFirst) {
    ASSERT_EQ(Install().status, 0);
    // Dropping the log leaves the second run's lines to be counted. A late registration line from
    // the first run may still turn up, but WaitedForLines() leaves it out.
    QFile::remove(sandbox_.Path("product.log"));
    WriteFile(sandbox_.InstallFolder() + "notes.txt", "the user's own file");

    const SetupSandbox::Result result = Install();
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
    // The old helpers are taken out of service as their files come up in the archive's
    // order, which the balancing of its solid blocks decides; the new ones run after all.
    const QList<QStringList> lines = WaitedForLines();
    // Two helpers taken out of service and three started make five. The size is asserted before
    // the list is split at 2.
    ASSERT_EQ(lines.size(), 5) << sandbox_.ProductLogText().toStdString();
    // The first two lines may come in either order, so each is searched for. The last three are
    // compared in sequence.
    const QList<QStringList> outOfService = lines.mid(0, 2);
    EXPECT_TRUE(outOfService.contains(QStringList{"updprobe.exe", "-uninstall"}));
    EXPECT_TRUE(outOfService.contains(QStringList{"velmorasvr.exe", "-u"}));
    const QList<QStringList> expected{{"qshifter.exe", sandbox_.Root() + "/opt/Veilkeep"},
                                      {"updprobe.exe", "-install"},
                                      {"velmorasvr.exe", "-i"}};
    EXPECT_EQ(lines.mid(2), expected);
    EXPECT_TRUE(sandbox_.WaitForLogLine({"CtxVerb64.dll", "DllUnregisterServer"}));
    EXPECT_EQ(ReadFile(sandbox_.InstallFolder() + "notes.txt"), "the user's own file");
    // The nine entries of a fresh install and notes.txt make ten, so an old file set aside under
    // another name would show up here.
    EXPECT_EQ(QDir(sandbox_.InstallFolder())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              10)
        << "no old file is left aside after a completed install";
    // The second run finds the made folders already there, yet the record still has to hold their
    // list as its twelfth value.
    EXPECT_EQ(Record().size(), 12) << "the eleven values and the folders the install made";
}

} // namespace

// The searches include the newlines on both sides, so they match whole lines: "Icon=velmora.exe"
// would not pass for "Icon=velmora".
TEST_F(SilentInstallTest, LinksShowTheProductIconInItsMenuAndOfferTheUninstaller) {
    const SetupSandbox::Result result = Install();
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();

    // The entries name the icon without folder or extension, and a desktop finds it by that name
    // in the hicolor theme. That works only if the file lies in the theme's folder and is called
    // velmora.png.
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
    // Desktop entries need quotes around a path with reserved characters such as a space. The
    // sandbox's path depends on the machine's temporary folder, so both forms are accepted.
    EXPECT_TRUE(uninstallEntry.contains("\nExec=" + folder + "Uninstaller.exe\n") ||
                uninstallEntry.contains("\nExec=\"" + folder + "Uninstaller.exe\"\n"))
        << uninstallEntry.toStdString();
    EXPECT_TRUE(uninstallEntry.contains("\nIcon=velmora\n")) << uninstallEntry.toStdString();
}

// Spoils both tools in one way per case and expects the next install to bring back the right
// bytes, file type and mode. A case starts from the tools the case before it restored.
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
             // The link leads to a file outside the system root. An install that wrote through the
             // link would change that file, which the last check of the test would show.
             WriteFile(elsewhere, "not ours");
             // QFile::link makes no link where a file already exists, so the tool goes first.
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
            // lstat looks at the entry itself, where stat would report a link's target. The mask
            // 07777 also takes in the setuid, setgid and sticky bits, so the mode has to be
            // exactly 0755.
            struct stat st {};
            EXPECT_EQ(::lstat(QFile::encodeName(tool.filePath()).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0755u) << name.toStdString();
        }
    }
    EXPECT_EQ(ReadFile(elsewhere), "not ours") << "the link's target is left alone";
}

TEST_F(SilentInstallTest, AToolsFolderOthersCanWriteStopsTheInstallBeforeItStarts) {
    const QString tools = sandbox_.Root() + "/usr/local/libexec/qm";
    // The tools inside keep their right bytes and modes, so the folder's own mode is the one thing
    // that can stop this install.
    ASSERT_TRUE(QFile::setPermissions(tools, QFile::Permissions(0x7777)));
    const SetupSandbox::Result result = Install();
    EXPECT_EQ(result.status, 4);
    EXPECT_TRUE(result.errorText.contains("无法安装系统工具")) << result.errorText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder() + "velmora.exe"));
}

// Folders that would install without their links or could never be uninstalled: each is
// refused with status 4 before anything is written. The program runs in a folder of the
// sandbox, which is what /proc/self/cwd names for it.
TEST_F(SilentInstallTest, OddFoldersAreRefusedBeforeAnythingIsWritten) {
    const QString here = sandbox_.Root("/srv");
    ASSERT_TRUE(QDir().mkpath(here) && QDir().mkpath(sandbox_.Root("/opt")));
    // The link's target means something different to each process: for the setup program it is the
    // folder it was started in.
    ASSERT_TRUE(QFile::link("/proc/self/cwd", sandbox_.Root("/opt/current")));
    // 21 times 201 characters make 4221, above Linux's path limit of 4096 whatever the sandbox's
    // own path adds. Each name has 200 characters and stays below the usual limit of 255 for a
    // single name, so it is the whole path that is too long.
    const QString deep = sandbox_.Root("/opt/") + QString(200, u'd').append(u'/').repeated(21);
    // A name whose bytes are no UTF-8 text reaches the program through the shell's printf.
    const QString notUtf8 = "exec \"$0\" /VERYSILENT \"/DIR=$1$(printf '\\377')\"";
    // A row holds a trace name, the arguments and a piece of the error text that tells one refusal
    // from another, since the status is 4 for all of them.
    const struct {
        const char* name;
        QStringList arguments;
        const char* told;
    } rows[] = {
        {"LongerThanThePathLimit", {"/VERYSILENT", "/DIR=" + deep + "Veilkeep"}, "路径太长"},
        {"ThroughProcSelfCwd", {"/VERYSILENT", "/DIR=/proc/self/cwd/Veilkeep"}, "无法卸载"},
        {"ThroughALinkIntoProc",
         {"/VERYSILENT", "/DIR=" + sandbox_.Root("/opt/current/Veilkeep")},
         "/proc"},
        {"TheUndoLogsFolder",
         {"/VERYSILENT", "/DIR=" + sandbox_.Root("/var/lib/qm/undo/V")},
         "无法卸载"},
        {"TheProductLocksFolder",
         {"/VERYSILENT", "/DIR=" + sandbox_.Root("/var/lib/qm/locks/Veilkeep")},
         "无法卸载"},
        {"ANameThatIsNoUtf8", {"-c", notUtf8, setup_, sandbox_.Root("/opt/Veil")}, "UTF-8"},
    };
    // The product's lock file, taken before the folder is looked at, stays as it always does.
    const auto tree = [this] {
        // The filter takes out the lock files and the folders that lead to them, nothing more. A
        // folder such as var/lib/qm/locks/Veilkeep/ does not end in .lock, so it would still show
        // as a change.
        QMap<QString, QByteArray> entries = FolderTree(sandbox_.Root());
        entries.removeIf([](const auto& entry) {
            return QStringList{"var/", "var/lib/", "var/lib/qm/", "var/lib/qm/locks/"}.contains(
                       entry.key()) ||
                   (entry.key().startsWith("var/lib/qm/locks/") && entry.key().endsWith(".lock"));
        });
        return entries;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Taking the picture anew for each row keeps a change made by one row from failing the
        // rows after it.
        const QMap<QString, QByteArray> before = tree();
        // For "-c" the shell takes the setup program as $0 and the folder as $1. printf '\377'
        // adds the byte FF, which occurs in no UTF-8 text and which a QString argument could not
        // carry. The exec puts the program in the shell's place, so the status is the program's
        // own.
        const bool throughShell = row.arguments.front() == "-c";
        const ProgramRun run = RunProgram(throughShell ? "/bin/sh" : setup_, row.arguments,
                                          sandbox_.Environment(), here);
        EXPECT_EQ(run.Status(), 4) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains(QString::fromUtf8(row.told)))
            << run.standardError.toStdString();
        const QMap<QString, QByteArray> after = tree();
        // The message lists entries that are new after the run, cut at 300 characters. If the list
        // is empty, an existing entry was changed or removed.
        EXPECT_TRUE(after == before) << "left or changed: "
                                     << (QSet<QString>(after.keyBegin(), after.keyEnd()) -
                                         QSet<QString>(before.keyBegin(), before.keyEnd()))
                                            .values()
                                            .join(' ')
                                            .left(300)
                                            .toStdString();
        EXPECT_TRUE(sandbox_.TempEntries().isEmpty());
    }
}

// A termination signal while the run fills its work folder, before the install starts,
// ends it as closed before the install (2), said so; never as a failure of the temporary
// folder that the signal's own clean-up emptied.
TEST_F(SilentInstallTest, ASignalWhileTheWorkFolderFillsEndsTheRunBeforeTheInstall) {
    // Started directly and not through Install(), which returns only when the program has ended,
    // too late to send a signal.
    QProcess setup;
    setup.setProcessEnvironment(sandbox_.Environment());
    setup.start(setup_, {"/VERYSILENT"});
    ASSERT_TRUE(setup.waitForStarted());
    // Qt's runtime folder comes and goes first; the work folder gets the manifest first.
    const auto filling = [this] {
        for (const QString& entry : sandbox_.TempEntries()) {
            // Config.ini tells the work folder from other temporary entries. It is the first file
            // in, so seeing it leaves the rest of the filling as the time in which the signal can
            // arrive.
            if (PathExists(sandbox_.Temp() + '/' + entry + "/Config.ini"))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil(filling, 60000, 2)) << "no work folder was filled";
    ASSERT_EQ(::kill(static_cast<pid_t>(setup.processId()), SIGTERM), 0);
    ASSERT_TRUE(setup.waitForFinished(60000));
    const QString told = QString::fromLocal8Bit(setup.readAllStandardError());
    // A process killed by an unhandled SIGTERM would count as a crash exit. A normal exit with 2
    // shows that the program caught the signal and ended by itself.
    EXPECT_EQ(setup.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(setup.exitCode(), 2) << told.toStdString();
    EXPECT_TRUE(told.contains("终止信号")) << told.toStdString();
    EXPECT_FALSE(PathExists(sandbox_.InstallFolder()));
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty());
}
