// Install with the real setup program, then uninstall with the installed Uninstaller.exe
// in the same sandbox: the launcher, its working copy in a private temporary folder and
// the self-removal script, all as separate processes.

#include "Descendants.h"
#include "Polling.h"
#include "SetupSandbox.h"

#include "Process.h"
#include "Registry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kUninstallKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kRecordKey = kUninstallKey + "\\{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1";
const QString kIconFolder = "/usr/local/share/icons/hicolor/256x256/apps/";
const QString kPendingKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager");

class UninstallTest : public ::testing::TestWithParam<const char*> {
  protected:
    UninstallTest() : sandbox_(QString::fromUtf8(GetParam())) {}

    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        // A real system has these before any install.
        QDir().mkpath(sandbox_.Root() + "/opt");
        QDir().mkpath(sandbox_.Root() + "/usr/local/share/applications");
        before_ = FolderTree(sandbox_.Root());
        const QString setup = sandbox_.PackSetup();
        ASSERT_FALSE(setup.isEmpty()) << "qmpack failed";
        const SetupSandbox::Result result = sandbox_.Run(setup, {"/VERYSILENT"});
        ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
        ASSERT_TRUE(QFileInfo::exists(sandbox_.InstallFolder() + "Uninstaller.exe"));
        ASSERT_TRUE(QFileInfo::exists(sandbox_.Root() + kIconFolder + "velmora.png"));
        sandbox_.Enter();
    }

    void TearDown() override {
        EXPECT_EQ(descendants_.EndAll(), 0) << "a process of the uninstall was still running";
    }

    // Starts the installed Uninstaller.exe as a user would, without an argument, with the
    // buttons to press in its window, and waits for the launcher alone.
    int Launch(const QString& presses) {
        qputenv("QM_PRESS_BUTTONS", presses.toUtf8());
        const HPROCESS launcher = StartProgram(sandbox_.InstallFolder() + "Uninstaller.exe", {});
        if (!launcher || !launcher->WaitForEnd(30000))
            return -1;
        return launcher->ExitStatus();
    }

    // The working copy: the one process left running after the launcher.
    QString WorkingCopyExecutable() {
        QList<pid_t> running;
        if (!WaitUntil([&] { return (running = descendants_.Running()).size() == 1; }, 10000, 10))
            return {};
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(running[0]));
    }

    QStringList WorkingCopyArguments() {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(descendants_.Running().value(0)));
        if (!cmdline.open(QIODevice::ReadOnly))
            return {};
        QStringList arguments;
        for (const QByteArray& argument : cmdline.readAll().split('\0'))
            arguments.append(QFile::decodeName(argument));
        arguments.removeLast();
        return arguments;
    }

    RegistryStore Registry() const {
        return RegistryStore(sandbox_.Root() + "/var/lib/qm/registry.db");
    }

    SetupSandbox sandbox_;
    TDescendants descendants_;
    QMap<QString, QByteArray> before_;
    TScopedEnvironment pressButtons_{"QM_PRESS_BUTTONS"};
};

TEST_P(UninstallTest, RemovesTheProductAndLeavesOnlyAnEmptyTemporaryFolder) {
    ASSERT_EQ(Launch("btnOK btnFinish"), 0);
    ASSERT_TRUE(descendants_.WaitForAll(60000)) << "the working copy or its script never ended";

    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder()));
    EXPECT_FALSE(QFileInfo::exists(sandbox_.DesktopLink()));
    EXPECT_FALSE(QFileInfo::exists(sandbox_.MenuGroup()));
    EXPECT_FALSE(Registry().KeyExists(kRecordKey));
    const QList<QStringList> log = sandbox_.ProductLog();
    const qsizetype probe = log.indexOf(QStringList{"updprobe.exe", "-uninstall"});
    const qsizetype service = log.indexOf(QStringList{"velmorasvr.exe", "-u"});
    const qsizetype extension = log.indexOf(QStringList{"CtxVerb64.dll", "DllUnregisterServer"});
    EXPECT_TRUE(probe >= 0 && service > probe && extension > service)
        << "the helpers, then the shell extension:\n"
        << sandbox_.ProductLogText().toStdString();
    EXPECT_FALSE(log.contains(QStringList{"CtxVerb.dll", "DllUnregisterServer"}));

    const std::optional<RegistryValue> pending =
        Registry().Value(kPendingKey, "PendingFileRenameOperations");
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->strings, QStringList({sandbox_.InstallFolder() + "CtxVerb64_Del.dll", ""}));
    EXPECT_TRUE(Registry().SubKeyNames(kUninstallKey).isEmpty());

    EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << "the copy, its script and its folder go: "
                                                  << sandbox_.TempEntries().join(' ').toStdString();

    QMap<QString, QByteArray> after = FolderTree(sandbox_.Root());
    after.remove("var/");
    after.remove("var/lib/");
    after.remove("var/lib/qm/");
    after.remove("var/lib/qm/registry.db");
    // The file whose lock the store's writers queue on stays with the store.
    after.remove("var/lib/qm/registry.db-writers");
    // The product's lock file stays beside the store: removing it could let two runs in.
    after.remove("var/lib/qm/locks/");
    after.remove("var/lib/qm/locks/{5c0e7a12-94b3-4d6f-a1e8-3b29f07c6d45}_is1.lock");
    // So does the folder of the undo logs, empty: the uninstall's own log is gone.
    after.remove("var/lib/qm/undo/");
    // The icon theme's folders, which the install made, go with the product's icon.
    EXPECT_EQ(after.keys(), before_.keys()) << "the system root is as it was before the install";
}

TEST_P(UninstallTest, LauncherEndsAtOnceAndItsCopyWaitsInAFreshPrivateFolder) {
    ASSERT_EQ(Launch(""), 0) << "the launcher ends while its copy waits for the user";
    const QString copy = WorkingCopyExecutable();
    ASSERT_FALSE(copy.isEmpty()) << "no working copy runs";
    const QFileInfo folder(QFileInfo(copy).absolutePath());
    EXPECT_EQ(folder.absolutePath(), QFileInfo(sandbox_.Temp()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression("^qm_[0-9A-F]{1,4}\\.tmp$").match(folder.fileName()).hasMatch());
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(folder.absoluteFilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(QFileInfo(copy).fileName(), "Uninstaller.exe");
    EXPECT_EQ(ReadFile(copy), ReadFile(sandbox_.InstallFolder() + "Uninstaller.exe"));
    EXPECT_EQ(WorkingCopyArguments(),
              QStringList({copy, "/WORKINGCOPY=" + sandbox_.InstallFolder()}))
        << "the launcher's folder, by a switch no other argument can be taken for, is the only "
           "argument";
    descendants_.EndAll();
}

TEST_P(UninstallTest, CancelOnTheConfirmationPageChangesNothing) {
    const QMap<QString, QByteArray> installed = FolderTree(sandbox_.Root());
    const QList<RegistryValue> record = Registry().Values(kRecordKey);
    const QString log = sandbox_.ProductLogText();
    ASSERT_EQ(Launch("btnCancel"), 0);
    ASSERT_TRUE(descendants_.WaitForAll(30000));

    EXPECT_EQ(FolderTree(sandbox_.Root()), installed);
    EXPECT_EQ(Registry().Values(kRecordKey), record);
    EXPECT_EQ(sandbox_.ProductLogText(), log) << "no helper ran";
    // The copy and its folder go however it ends.
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << sandbox_.TempEntries().join(' ').toStdString();
}

TEST_P(UninstallTest, AKilledCopysFolderIsRemovedByTheNextRun) {
    ASSERT_EQ(Launch(""), 0);
    const QString copy = WorkingCopyExecutable();
    ASSERT_FALSE(copy.isEmpty());
    // Once the copy holds its folder, as it does from the start of its window.
    const QString lock = QFileInfo(copy).absolutePath() + "/.qm-setup.lock";
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(lock); }, 10000));
    descendants_.EndAll(); // SIGKILL: the copy cannot clean up after itself
    ASSERT_TRUE(QFileInfo::exists(copy));
    ASSERT_EQ(Launch("btnCancel"), 0);
    ASSERT_TRUE(descendants_.WaitForAll(30000));
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << sandbox_.TempEntries().join(' ').toStdString();
    EXPECT_TRUE(QFileInfo::exists(sandbox_.InstallFolder() + "velmora.exe")) << "nothing else";
}

// Sandboxes whose every path holds characters a shell or a batch interpreter would read.
INSTANTIATE_TEST_SUITE_P(Paths, UninstallTest,
                         ::testing::Values("", " with blanks $HOME %PATH% it's"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? "Plain" : "BlanksDollarPercentQuote";
                         });

} // namespace
