// Runs killed outright (SIGKILL), finished by the next run through the real programs: an
// uninstall killed during its walk is completed by the setup program (which then refuses its
// folder) or by an uninstaller, installed or fresh; an install killed during its copy is
// taken back by the uninstaller, which then uninstalls. Each ends with what an uninstall
// that was never stopped leaves, and says that it finished the earlier run.

#include "Descendants.h"
#include "Polling.h"
#include "Programs.h"
#include "SetupSandbox.h"

#include "Process.h"
#include "Recovery.h"
#include "Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <ostream>
#include <poll.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSetup = QStringLiteral(QM_BIN_DIR "/velmora");
const QString kUninstaller = QStringLiteral(QM_BIN_DIR "/Uninstaller");

enum class TKill { UninstallDuringTheWalk, ReinstallDuringTheCopy };
enum class TNextRun { SetupProgramRefusingItsFolder, InstalledUninstaller, FreshUninstaller };

struct InterruptionRow {
    const char* name;
    TKill kill;
    TNextRun next;
    int status;          // the next run's
    TRecovery recovered; // what it says it did
};

void PrintTo(const InterruptionRow& row, std::ostream* out) {
    *out << row.name;
}

// The first few entries of the listing that the other one lacks, for a failure message.
std::string Beyond(const QStringList& listing, const QStringList& other) {
    QStringList beyond;
    for (const QString& entry : listing) {
        if (!other.contains(entry) && beyond.size() < 10)
            beyond.append(entry);
    }
    return beyond.join(u' ').toStdString();
}

void MakeProductFolders(const SetupSandbox& sandbox) {
    QDir().mkpath(sandbox.Root() + "/opt");
    QDir().mkpath(sandbox.Menu());
}

class InterruptedUninstallTest : public ::testing::TestWithParam<InterruptionRow> {
  protected:
    static void SetUpTestSuite() {
        // What an install and an uninstall that nothing stopped leave in the system root.
        SetupSandbox whole;
        MakeProductFolders(whole);
        RunProgram(kSetup, {"/VERYSILENT"}, whole.Environment());
        RunProgram(whole.InstallFolder() + "Uninstaller.exe", {"/VERYSILENT"}, whole.Environment());
        leftByAnUninstall_ = new QStringList(TreeListing(whole.Root()));
        // A payload large enough that a reinstall can be caught copying it, packed once.
        archive_ = new QTemporaryDir();
        QTemporaryDir payload;
        QRandomGenerator random(5);
        for (int i = 0; i < 600; ++i) {
            QByteArray bytes(48 << 10, '\0');
            random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            WriteFile(payload.filePath(QStringLiteral("part%1/file%2.bin").arg(i % 6).arg(i)),
                      bytes);
        }
        whole.PackSetup(
            {{"payload", payload.path()}, {"write-archive", archive_->filePath("payload.7z")}});
    }
    static void TearDownTestSuite() {
        delete archive_;
        delete leftByAnUninstall_;
    }

    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        MakeProductFolders(sandbox_);
        sandbox_.Enter();
        ASSERT_EQ(Run(kSetup, {"/VERYSILENT"}).Status(), 0);
    }

    void TearDown() override { descendants_.EndAll(); }

    ProgramRun Run(const QString& program, const QStringList& arguments) {
        return RunProgram(program, arguments, sandbox_.Environment());
    }

    QString UndoFolder() const { return sandbox_.Root("var/lib/qm/undo"); }

    bool RecordExists() const {
        return RegistryStore(sandbox_.Root() + "/var/lib/qm/registry.db")
            .KeyExists("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\"
                       "Uninstall\\{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1");
    }

    // The processes whose program lies in the sandbox's temporary folder: working copies.
    QList<pid_t> WorkingCopies() const { return ProcessesRunningFrom(sandbox_.Temp()); }

    // Starts the silent uninstall and returns once its walk has deleted a file of the many
    // it has to.
    void StartUninstallUntilTheWalk(const std::function<void()>& start) {
        const QString data = sandbox_.InstallFolder() + "data/";
        ASSERT_TRUE(QDir().mkpath(data));
        for (int i = 0; i < 20000; ++i)
            ASSERT_TRUE(WriteFile(data + QString::number(i), "x"));
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(data).constData(), IN_DELETE), 0);
        start();
        pollfd deleted{watch, POLLIN, 0};
        const int polled = poll(&deleted, 1, 30000);
        close(watch);
        ASSERT_EQ(polled, 1) << "the walk never began";
    }

    // The working copy, and its launcher unless it is asked for, are killed during the walk.
    void KillUninstallDuringTheWalk(HPROCESS* launcherLeft = nullptr) {
        HPROCESS launcher;
        ASSERT_NO_FATAL_FAILURE(StartUninstallUntilTheWalk([&] {
            launcher = StartProgram(sandbox_.InstallFolder() + "Uninstaller.exe", {"/VERYSILENT"});
        }));
        for (const pid_t copy : WorkingCopies())
            kill(copy, SIGKILL);
        if (launcherLeft) {
            *launcherLeft = launcher;
            return;
        }
        kill(launcher->Pid(), SIGKILL);
        ASSERT_TRUE(launcher->WaitForEnd(30000));
    }

    void KillReinstallDuringTheCopy() {
        const QString setup = sandbox_.PackSetup({{"archive", archive_->filePath("payload.7z")}});
        ASSERT_FALSE(setup.isEmpty());
        const HPROCESS reinstall = StartProgram(setup, {"/VERYSILENT"});
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(sandbox_.InstallFolder() + "part0"); },
                              60000, 2))
            << "the copy never began";
        kill(reinstall->Pid(), SIGKILL);
        ASSERT_TRUE(reinstall->WaitForEnd(30000));
    }

    ProgramRun NextRun(TNextRun next) {
        if (next == TNextRun::SetupProgramRefusingItsFolder) {
            // Directly in a sticky folder everyone may write: refused with status 4.
            const QString shared = sandbox_.MakeFolder("shared");
            chmod(QFile::encodeName(shared).constData(), 01777);
            return Run(kSetup, {"/VERYSILENT", "/DIR=" + shared + "/Veilkeep"});
        }
        QString uninstaller = sandbox_.InstallFolder() + "Uninstaller.exe";
        if (next == TNextRun::FreshUninstaller) {
            // Beside the product's Setup.dat, which names the AppID.
            const QString fresh = sandbox_.MakeFolder("fresh") + '/';
            uninstaller = fresh + "Uninstaller.exe";
            EXPECT_TRUE(QFile::copy(kUninstaller, uninstaller));
            EXPECT_TRUE(QFile::copy(sandbox_.InstallFolder() + "Setup.dat", fresh + "Setup.dat"));
        }
        return Run(uninstaller, {"/VERYSILENT"});
    }

    static QStringList* leftByAnUninstall_;
    static QTemporaryDir* archive_;
    SetupSandbox sandbox_;
    TDescendants descendants_;
};

QStringList* InterruptedUninstallTest::leftByAnUninstall_ = nullptr;
QTemporaryDir* InterruptedUninstallTest::archive_ = nullptr;

TEST_P(InterruptedUninstallTest, TheNextRunFinishesItAndLeavesWhatAWholeUninstallLeaves) {
    if (GetParam().kill == TKill::UninstallDuringTheWalk)
        ASSERT_NO_FATAL_FAILURE(KillUninstallDuringTheWalk());
    else
        ASSERT_NO_FATAL_FAILURE(KillReinstallDuringTheCopy());
    ASSERT_TRUE(QFileInfo::exists(sandbox_.InstallFolder() + "Setup.dat")) << "killed too late";
    ASSERT_EQ(EntriesOf(UndoFolder()).size(), 1) << "the killed run's undo log";

    const ProgramRun next = NextRun(GetParam().next);
    EXPECT_EQ(next.Status(), GetParam().status) << next.standardError.toStdString();
    EXPECT_TRUE(next.standardError.contains(RecoveryText(GetParam().recovered)))
        << next.standardError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder()));
    EXPECT_FALSE(RecordExists());
    EXPECT_TRUE(EntriesOf(UndoFolder()).isEmpty());
    // The links, the program group, the icon, the product's files and the log's copies:
    // the tree is the one an uninstall that nothing stopped leaves.
    const QStringList left = TreeListing(sandbox_.Root());
    EXPECT_TRUE(left == *leftByAnUninstall_) << "stays: " << Beyond(left, *leftByAnUninstall_)
                                             << "\ngone: " << Beyond(*leftByAnUninstall_, left);
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << sandbox_.TempEntries().join(' ').toStdString();
}

using KilledCopyTest = InterruptedUninstallTest;

TEST_F(KilledCopyTest, ItsLauncherSaysSoAndTheNextRunNamesWhatStays) {
    // An entry named "xxx" is never deleted by the uninstall's walk.
    const QString stays = sandbox_.InstallFolder() + "data/xxx";
    ASSERT_TRUE(WriteFile(stays, "kept"));
    HPROCESS launcher;
    ASSERT_NO_FATAL_FAILURE(KillUninstallDuringTheWalk(&launcher));
    ASSERT_TRUE(launcher->WaitForEnd(30000));
    EXPECT_EQ(launcher->ExitStatus(), 5) << "a status of its own, documented; never 128 + 9";
    ASSERT_EQ(EntriesOf(UndoFolder()).size(), 1) << "the killed run's undo log";

    const ProgramRun next = NextRun(TNextRun::InstalledUninstaller);
    EXPECT_EQ(next.Status(), 3) << next.standardError.toStdString();
    EXPECT_TRUE(next.standardError.contains(stays)) << next.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(stays));
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder() + "velmora.exe"));
    EXPECT_FALSE(RecordExists());
    EXPECT_TRUE(EntriesOf(UndoFolder()).isEmpty());
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty()) << sandbox_.TempEntries().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InterruptedUninstallTest,
    ::testing::Values(
        InterruptionRow{"UninstallKilledThenTheSetupProgram", TKill::UninstallDuringTheWalk,
                        TNextRun::SetupProgramRefusingItsFolder, 4, TRecovery::UninstallCompleted},
        InterruptionRow{"UninstallKilledThenTheInstalledUninstaller", TKill::UninstallDuringTheWalk,
                        TNextRun::InstalledUninstaller, 0, TRecovery::UninstallCompleted},
        InterruptionRow{"UninstallKilledThenAFreshUninstaller", TKill::UninstallDuringTheWalk,
                        TNextRun::FreshUninstaller, 0, TRecovery::UninstallCompleted},
        InterruptionRow{"ReinstallKilledThenTheUninstaller", TKill::ReinstallDuringTheCopy,
                        TNextRun::InstalledUninstaller, 0, TRecovery::RolledBack}),
    [](const auto& info) { return std::string(info.param.name); });

class LockedStoreTest : public InterruptedUninstallTest {};

// Another program takes the record store's write lock while the uninstall walks, and holds
// it past the uninstall's end: the record stays, and the run says so.
TEST_P(LockedStoreTest, AnUninstallThatCannotRemoveTheRecordEndsWith3AndNamesIt) {
    QProcess uninstall;
    uninstall.setProcessEnvironment(sandbox_.Environment());
    sqlite3* holder = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartUninstallUntilTheWalk(
        [&] { uninstall.start(sandbox_.InstallFolder() + "Uninstaller.exe", {"/VERYSILENT"}); }));
    const QByteArray store = QFile::encodeName(sandbox_.Root("var/lib/qm/registry.db"));
    ASSERT_EQ(sqlite3_open(store.constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const bool ended = uninstall.waitForFinished(600000);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_TRUE(ended);

    const QString told = QString::fromLocal8Bit(uninstall.readAllStandardError());
    EXPECT_EQ(uninstall.exitCode(), 3) << told.toStdString();
    EXPECT_TRUE(told.contains("Uninstall\\{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1"))
        << told.toStdString();
    EXPECT_TRUE(RecordExists());
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder() + "Setup.dat"));
}

INSTANTIATE_TEST_SUITE_P(Runs, LockedStoreTest,
                         ::testing::Values(InterruptionRow{
                             "WhileTheUninstallWalks", TKill::UninstallDuringTheWalk,
                             TNextRun::InstalledUninstaller, 3, TRecovery::Nothing}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
