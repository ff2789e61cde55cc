/*
 * Interrupts real setup runs in the middle of their work and checks what they leave on disk. One
 * large archive is packed for the whole suite, and each test joins it to a setup program in its
 * own sandbox. The tests poll the sandbox's folders to learn how far a run has got, send a signal
 * and wait for the end. After a signal that can be caught, the run itself has to clean up; after
 * SIGKILL, the next run has to. The last test plants work folders of several kinds and checks
 * which ones a run removes.
 */
#include "Polling.h"
#include "SetupRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A payload large enough that a run can be caught extracting and copying: many files of
// incompressible bytes, in a few folders.
class InterruptedInstallTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        payload_ = new QTemporaryDir();
        // The fixed seed gives the same bytes each time, so the archive's content does not vary
        // between test runs.
        QRandomGenerator random(5);
        for (int i = 0; i < 600; ++i) {
            // 48 << 10 is 49152 bytes, filled as 12288 words of 32 bits. The 600 files come to
            // about 28 MiB, and i % 6 spreads them over part0 to part5 with 100 files each: number
            // 13 becomes part1/file13.bin.
            QByteArray bytes(48 << 10, '\0');
            random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            WriteFile(payload_->filePath(QStringLiteral("part%1/file%2.bin").arg(i % 6).arg(i)),
                      bytes);
        }
        for (const QString& name :
             QDir(QStringLiteral(QM_BIN_DIR "/../product/payload")).entryList(QDir::Files))
            QFile::copy(QStringLiteral(QM_BIN_DIR "/../product/payload/") + name,
                        payload_->filePath(name));
        // Packed once: each test joins the same archive to its own setup program.
        archive_ = new QTemporaryDir();
        SetupSandbox packing;
        // The archive is written outside the packing sandbox, so it is still there when that
        // sandbox goes out of scope at the end of this function.
        packing.PackSetup(
            {{"payload", payload_->path()}, {"write-archive", archive_->filePath("payload.7z")}});
    }
    static void TearDownTestSuite() {
        // Deleting a QTemporaryDir also removes its folder from disk, so this may only happen
        // after the last test of the suite.
        delete archive_;
        delete payload_;
    }

    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        setup_ = sandbox_.PackSetup({{"archive", archive_->filePath("payload.7z")}});
        ASSERT_FALSE(setup_.isEmpty());
    }

    // The work folder of the run, once it exists.
    QString WorkFolder() const {
        // With no entry or with more than one the result is empty, since it would not be clear
        // which folder belongs to the run. Otherwise it ends in a slash, so callers can append a
        // name directly.
        const QStringList entries = sandbox_.TempEntries();
        return entries.size() == 1 ? sandbox_.Temp() + '/' + entries.first() + '/' : QString();
    }

    bool Extracting() const {
        // This holds from the first extracted entry on; the empty work folder is ruled out first,
        // as "ExtractFile" alone would be a path relative to the test's own folder.
        const QString folder = WorkFolder();
        return !folder.isEmpty() && !QDir(folder + "ExtractFile")
                                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                         .isEmpty();
    }

    // The part0 folder comes from the suite's random files, so its presence shows that this large
    // payload has begun to arrive.
    bool Copying() const { return QFileInfo::exists(sandbox_.InstallFolder() + "part0"); }

    // Waits for the condition while the run goes on, counting its private folders.
    bool WaitWatchingTemp(const std::function<bool()>& condition) {
        return WaitUntil(
            [&] {
                // The highest count is kept, because a second folder could come and go between two
                // polls that a test looks at. It is only updated during this wait, not afterwards.
                mostTempEntries_ = std::max(mostTempEntries_, sandbox_.TempEntries().size());
                return condition();
            },
            60000, 2);
    }

    void ExpectCompleteInstall() {
        // The setup adds Setup.dat and Uninstaller.exe to what the payload holds. They are taken
        // out of the map, which also proves that they were there, and the rest must equal the
        // payload exactly.
        QMap<QString, QByteArray> installed = FolderTree(sandbox_.InstallFolder());
        for (const char* name : {"Setup.dat", "Uninstaller.exe"})
            EXPECT_TRUE(installed.remove(name)) << name;
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of file content;
        // only the number of entries is shown.
        EXPECT_TRUE(installed == FolderTree(payload_->path())) << installed.size() << " entries";
        EXPECT_EQ(InstallRecord(sandbox_).size(), 12);
    }

    static QTemporaryDir* payload_;
    static QTemporaryDir* archive_;
    SetupSandbox sandbox_;
    QString setup_;
    qsizetype mostTempEntries_ = 0;
};

QTemporaryDir* InterruptedInstallTest::payload_ = nullptr;
QTemporaryDir* InterruptedInstallTest::archive_ = nullptr;

struct SignalRow {
    const char* name;
    int signal;
    // True sends the signal once extracted entries appear, false once the copy has reached the
    // install folder.
    bool duringExtraction;
};

void PrintTo(const SignalRow& row, std::ostream* out) {
    *out << row.name;
}

class TerminationSignalTest : public InterruptedInstallTest,
                              public ::testing::WithParamInterface<SignalRow> {};

TEST_P(TerminationSignalTest, CancelsTheInstallRollsItBackAndRemovesTheWorkFolder) {
    // An earlier install has to stand first, so that the roll-back has files and a record to bring
    // back and not just new files to remove.
    ASSERT_EQ(sandbox_.Run(sandbox_.PackSetup(), {"/VERYSILENT"}).status, 0);
    const QMap<QString, QByteArray> before = FolderTree(sandbox_.InstallFolder());

    SetupRun run(sandbox_, setup_);
    ASSERT_TRUE(
        WaitWatchingTemp([&] { return GetParam().duringExtraction ? Extracting() : Copying(); }));
    ::kill(static_cast<pid_t>(run.Pid()), GetParam().signal);
    // Finish gives -1 for a process that a signal ended, so the status 5 also shows that the run
    // caught the signal and exited by itself.
    EXPECT_EQ(run.Finish(), 5) << run.ErrorText().toStdString();
    EXPECT_EQ(FolderTree(sandbox_.InstallFolder()), before);
    EXPECT_EQ(InstallRecord(sandbox_).size(), 12) << "the earlier record stays";
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty())
        << "left behind: " << sandbox_.TempEntries().join(' ').toStdString();
    EXPECT_EQ(mostTempEntries_, 1) << "one run, one private folder";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         ::testing::Values(SignalRow{"InterruptDuringTheCopy", SIGINT, false},
                                           SignalRow{"TerminateDuringTheCopy", SIGTERM, false},
                                           SignalRow{"HangUpDuringTheCopy", SIGHUP, false},
                                           SignalRow{"TerminateDuringTheExtraction", SIGTERM,
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterruptedInstallTest, ASignalBeforeTheInstallEndsAWindowRunAsClosed) {
    // A SetupRun is of no use here, since it always passes /VERYSILENT. The process is started by
    // hand without arguments, but with the same change to the environment, so that the count of
    // private folders stays comparable.
    QProcess window;
    QProcessEnvironment environment = sandbox_.Environment();
    environment.remove("XDG_RUNTIME_DIR");
    window.setProcessEnvironment(environment);
    window.start(setup_, {});
    ASSERT_TRUE(window.waitForStarted(-1));
    // This is an EXPECT and not an ASSERT, so that the process is still signalled and waited for
    // when the image never appears.
    EXPECT_TRUE(WaitWatchingTemp([&] {
        return !WorkFolder().isEmpty() && QFileInfo::exists(WorkFolder() + "imgWelcome.png");
    }));
    ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
    // A run that ignores the signal is killed before the assertion below can leave the test.
    const bool ended = window.waitForFinished(60000);
    if (!ended)
        window.kill();
    ASSERT_TRUE(ended);
    // The status is 2 and not the 5 of a cancelled install, because nothing had been installed
    // yet, as the missing install folder confirms.
    EXPECT_EQ(window.exitCode(), 2);
    EXPECT_FALSE(QFileInfo::exists(sandbox_.InstallFolder()));
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty());
    EXPECT_EQ(mostTempEntries_, 1);
}

struct KillRow {
    const char* name;
    bool duringExtraction;
};

void PrintTo(const KillRow& row, std::ostream* out) {
    *out << row.name;
}

class KilledRunTest : public InterruptedInstallTest,
                      public ::testing::WithParamInterface<KillRow> {};

TEST_P(KilledRunTest, TheNextRunCleansUpAfterItAndInstallsCompletely) {
    {
        SetupRun run(sandbox_, setup_);
        ASSERT_TRUE(WaitWatchingTemp(
            [&] { return GetParam().duringExtraction ? Extracting() : Copying(); }));
        ::kill(static_cast<pid_t>(run.Pid()), SIGKILL);
        // The status is -1 after a SIGKILL and is not looked at. The call matters for its wait:
        // the next run must not start while this process still exists and can hold its locks.
        run.Finish();
    }
    EXPECT_LE(sandbox_.TempEntries().size(), 1) << "at most the killed run's work folder";

    SetupRun again(sandbox_, setup_);
    ASSERT_EQ(again.Finish(), 0) << again.ErrorText().toStdString();
    ExpectCompleteInstall();
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty())
        << "left behind: " << sandbox_.TempEntries().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledRunTest,
                         ::testing::Values(KillRow{"DuringTheExtraction", true},
                                           KillRow{"DuringTheCopy", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder in the temporary folder named like a work folder, holding the lock file.
QString FolderWithLock(const SetupSandbox& sandbox, const QString& name) {
    const QString folder = sandbox.Temp() + '/' + name;
    WriteFile(folder + "/.qm-setup.lock", QByteArray());
    WriteFile(folder + "/Tmp.rar", "what a run left");
    // The rights are narrowed to the owner after the files are written, because WriteFile is what
    // creates the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

TEST_F(InterruptedInstallTest, OnlyAWorkFolderThatNoRunHoldsIsRemoved) {
    // The planted folders differ in what should spare them: B2 is locked, C3 has no lock file, D4
    // is a link, e5 has a lower-case letter in its name and F6 is open to others. A1 has none of
    // these and has to go.
    const QString abandoned = FolderWithLock(sandbox_, "qm_A1.tmp");
    const QString held = FolderWithLock(sandbox_, "qm_B2.tmp");
    const int lock =
        ::open(QFile::encodeName(held + "/.qm-setup.lock").constData(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to the open file, so it lasts until the descriptor is closed after the run.
    // The setup opens the lock file for itself and therefore meets this lock although the test
    // process is idle.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    WriteFile(sandbox_.Temp() + "/qm_C3.tmp/Tmp.rar", "no lock: not known as a run's");
    const QString elsewhere = sandbox_.Path("elsewhere");
    // The folder is built complete with its lock file, then moved out of the temporary folder and
    // linked back in. Following the link would lead to content that looks abandoned.
    FolderWithLock(sandbox_, "target");
    QDir().rename(sandbox_.Temp() + "/target", elsewhere);
    QFile::link(elsewhere, sandbox_.Temp() + "/qm_D4.tmp");
    const QString otherName = FolderWithLock(sandbox_, "qm_e5.tmp");
    const QString shared = FolderWithLock(sandbox_, "qm_F6.tmp");
    // This turns 0700 into 0705: others may list and enter the folder, but still not write to it.
    QFile::setPermissions(shared, QFile::permissions(shared) | QFile::ReadOther | QFile::ExeOther);
    // Killed between making its folder and putting anything in it: unlocked, so removed;
    // while a run holds the folder's own lock, kept.
    const QString killedEarly = sandbox_.Temp() + "/qm_A7.tmp";
    const QString makingIt = sandbox_.Temp() + "/qm_B8.tmp";
    for (const QString& folder : {killedEarly, makingIt}) {
        ASSERT_TRUE(QDir().mkdir(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A folder can be opened read-only and locked like a file, which covers the moment before a
    // lock file exists in it.
    const int folderLock = ::open(QFile::encodeName(makingIt).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(folderLock, LOCK_EX), 0);

    SetupRun run(sandbox_, sandbox_.PackSetup());
    EXPECT_EQ(run.Finish(), 0) << run.ErrorText().toStdString();
    ::close(lock);
    ::close(folderLock);
    QStringList left = sandbox_.TempEntries();
    left.sort();
    // Sorting goes by character code, so "qm_e5.tmp" comes after all the upper-case names.
    const QStringList expected{"qm_B2.tmp", "qm_B8.tmp", "qm_C3.tmp",
                               "qm_D4.tmp", "qm_F6.tmp", "qm_e5.tmp"};
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(QFile::exists(elsewhere + "/Tmp.rar")) << "a link is not followed";
}

} // namespace
