/*
 * Tests the undo log at two levels: as a file of steps on disk, and as the guide for taking a
 * whole install back or committing it. Steps are written through a log from TUndoLog::Begin and
 * read back, in places through TUndoLog::OpenUnfinished, as a later process would do it. Each
 * change is noted before it is made, so a roll-back can meet steps whose change was already taken
 * back. The outcome is judged by comparing a snapshot of three folder trees with one taken before
 * the changes, and by whether the log's folder still exists.
 */
#include "UndoLog.h"
#include "Files.h"
#include "InstallUndo.h"
#include "Mounts.h"
#include "Printing.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString AppId = QStringLiteral("{ABC}_is1");

class UndoLogTest : public ::testing::Test {
  protected:
    QString Root(const QString& path) const { return root_.Root() + path; }
    // The tests reach past the class to this file, to tear its last line and to change its mode
    // and link count.
    QString StepsPath() const { return TUndoLog::FolderPath(AppId) + QStringLiteral("/steps"); }

    TEnteredSandbox root_;
};

TEST_F(UndoLogTest, StepsComeBackAsWrittenAndATornLastLineIsNoStep) {
    TResult<TUndoLog> log = TUndoLog::Begin(AppId);
    ASSERT_TRUE(log) << log.Error();
    // These fields hold what could upset a file of tab-separated lines: a tab, a newline, a
    // percent sign followed by digits, an empty field between two others, and text outside ASCII.
    const QStringList hostile{"tab\there", "line\nbreak", "100%25 percent", "", "名字"};
    ASSERT_TRUE(log.Value().Append(QStringLiteral("placed"), hostile));
    ASSERT_TRUE(log.Value().Append(QStringLiteral("made"), {QStringLiteral("a/b")}, true));
    QFile file(StepsPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // There is no newline at the end, as after a kill in the middle of a write. The file now holds
    // three beginnings of steps, but Steps() must give two.
    file.write("placed\tcut off by a kill");
    file.close();

    const QList<TUndoStep> steps = log.Value().Steps();
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0].Kind, QStringLiteral("placed"));
    EXPECT_EQ(steps[0].Fields, hostile);
    EXPECT_EQ(steps[1].Fields, QStringList{QStringLiteral("a/b")});
    EXPECT_EQ(ModeOf(StepsPath()), 0600u);
    // The first log is still on disk, so a second Begin for the same id fails instead of replacing
    // steps that may still be needed.
    EXPECT_EQ(TUndoLog::Begin(AppId).Error(), EEXIST) << "one log per product";
}

TEST_F(UndoLogTest, AnUnfinishedLogIsOnlyTakenWhenNoOtherUserCanHaveChangedIt) {
    // ENOENT means that there is no log to finish, which callers can tell apart from EPERM, a log
    // that exists but is refused.
    EXPECT_EQ(TUndoLog::OpenUnfinished(AppId).Error(), ENOENT);
    ASSERT_TRUE(TUndoLog::Begin(AppId));
    EXPECT_TRUE(TUndoLog::OpenUnfinished(AppId));
    // Mode 0622 lets group and others write. Each change below is undone before the next one, so
    // each EPERM has exactly one cause.
    ASSERT_EQ(chmod(QFile::encodeName(StepsPath()).constData(), 0622), 0);
    EXPECT_EQ(TUndoLog::OpenUnfinished(AppId).Error(), EPERM) << "steps others can write";
    ASSERT_EQ(chmod(QFile::encodeName(StepsPath()).constData(), 0600), 0);
    // The mode is 0600 again here, so only the link count of two can cause the refusal.
    ASSERT_EQ(link(QFile::encodeName(StepsPath()).constData(),
                   QFile::encodeName(Root("/second-name")).constData()),
              0);
    EXPECT_EQ(TUndoLog::OpenUnfinished(AppId).Error(), EPERM) << "steps with a second name";
    ASSERT_EQ(unlink(QFile::encodeName(Root("/second-name")).constData()), 0);
    ASSERT_EQ(chmod(QFile::encodeName(TUndoLog::FolderPath(AppId)).constData(), 0777), 0);
    EXPECT_EQ(TUndoLog::OpenUnfinished(AppId).Error(), EPERM) << "a folder others can write";
}

// An install folder with an earlier file, replaced by a run whose log says so; and files
// and a folder outside it, kept before the run changed them.
class InstallRollBackTest : public UndoLogTest {
  protected:
    void SetUp() override {
        WriteFile(Root("/opt/App/lib.so"), "earlier");
        WriteFile(Root("/menu/App/entry.desktop"), "the earlier entry");
        ASSERT_EQ(symlink("entry.desktop", QFile::encodeName(Root("/menu/App/alias")).constData()),
                  0);
        WriteFile(Root("/desktop/App.desktop"), "the earlier link");
        // Mode 0751 is unlikely to come about by default, so a roll-back that restores the bytes
        // but not the mode is noticed.
        chmod(QFile::encodeName(Root("/desktop/App.desktop")).constData(), 0751);
        // The snapshot has to come last, after every file of the earlier state is in place.
        before_ = Trees();
    }

    // Everything the run changes, apart from the log's own folder.
    QMap<QString, QByteArray> Trees() const {
        QMap<QString, QByteArray> trees;
        for (const char* folder : {"/opt", "/menu", "/desktop"}) {
            const QMap<QString, QByteArray> tree = FolderTree(Root(folder));
            // The folder goes in front of each key, so that entries with the same relative name in
            // two trees do not overwrite each other in the map.
            for (auto it = tree.cbegin(); it != tree.cend(); ++it)
                trees.insert(folder + it.key(), it.value());
        }
        return trees;
    }

    // What a run does: every step noted before it acts.
    void RunTheInstall(TUndoLog& log) {
        // The names in the following steps are relative to the folder given here. An ASSERT that
        // fails in this helper only leaves the helper, not the test that called it.
        ASSERT_TRUE(log.Append(undo::kInstall, {Root("/opt/App/")}));
        ASSERT_TRUE(log.Append(undo::kAsideFolder, {".earlier_x"}));
        ASSERT_TRUE(QDir().mkdir(Root("/opt/App/.earlier_x")));
        ASSERT_TRUE(log.Append(undo::kAside, {"lib.so", "0"}, true));
        // The earlier file moves aside under the name "0" given in the step above, which is what
        // lets a roll-back find its way from ".earlier_x/0" to "lib.so".
        ASSERT_TRUE(QFile::rename(Root("/opt/App/lib.so"), Root("/opt/App/.earlier_x/0")));
        ASSERT_TRUE(log.Append(undo::kPlaced, {"lib.so"}));
        WriteFile(Root("/opt/App/lib.so"), "new");
        // The folder is not made by a call of its own; it comes into being when WriteFile writes
        // the file below it, after both steps are noted.
        ASSERT_TRUE(log.Append(undo::kMade, {"sub"}));
        ASSERT_TRUE(log.Append(undo::kPlaced, {"sub/new.txt"}));
        WriteFile(Root("/opt/App/sub/new.txt"), "new");
        ASSERT_TRUE(KeepOutsideFolder(log, Root("/menu/App")));
        QDir(Root("/menu/App")).removeRecursively();
        WriteFile(Root("/menu/App/other.desktop"), "new");
        ASSERT_TRUE(KeepOutsideFile(log, Root("/desktop/App.desktop")));
        WriteFile(Root("/desktop/App.desktop"), "new");
        // Nothing exists at this path yet, so what is kept is its absence: taking the step back
        // has to remove the icon.
        ASSERT_TRUE(KeepOutsideFile(log, Root("/desktop/Icon.png")));
        WriteFile(Root("/desktop/Icon.png"), "new");
        ASSERT_TRUE(MakeFolders(log, Root("/icons/64x64/apps")));
    }

    QMap<QString, QByteArray> before_;
};

TEST_F(InstallRollBackTest, PutsEverythingBackAndASecondPassLosesNothing) {
    TResult<TUndoLog> log = TUndoLog::Begin(AppId);
    ASSERT_TRUE(log);
    RunTheInstall(log.Value());
    // A first roll-back killed after it put the earlier file back: the log is still there.
    ASSERT_TRUE(QFile::remove(Root("/opt/App/lib.so")));
    // The steps for lib.so are still in the log although they are already taken back. The second
    // pass must not remove the restored file just because it sits at the path of the "placed"
    // step.
    ASSERT_TRUE(QFile::rename(Root("/opt/App/.earlier_x/0"), Root("/opt/App/lib.so")));

    TResult<TUndoLog> unfinished = TUndoLog::OpenUnfinished(AppId);
    ASSERT_TRUE(unfinished);
    EXPECT_FALSE(IsInstallCommitted(unfinished.Value().Steps()));
    EXPECT_TRUE(RollBackInstall(unfinished.Value()));
    EXPECT_EQ(Trees(), before_);
    EXPECT_FALSE(PathExists(Root("/icons"))) << "folders made outside are removed";
    EXPECT_EQ(ModeOf(Root("/desktop/App.desktop")), 0751u);
    EXPECT_TRUE(IsSymLink(Root("/menu/App/alias")));
    EXPECT_FALSE(PathExists(TUndoLog::FolderPath(AppId)));
}

TEST_F(InstallRollBackTest, AStepThatCannotBeTakenBackKeepsTheLogForALaterPass) {
    TResult<TUndoLog> log = TUndoLog::Begin(AppId);
    ASSERT_TRUE(log);
    RunTheInstall(log.Value());
    {
        // The program group's place cannot be changed while the first pass runs.
        const TScopedTmpfs readOnly(Root("/menu/App"), "64k", true);
        if (!readOnly.IsMounted())
            GTEST_SKIP() << "mounting needs root rights this run lacks";
        // The mount hides the real folder without changing it. The other steps can be taken back
        // in this pass, and once the block ends the folder is there again for the next one.
        const TResult<> first = RollBackInstall(log.Value());
        EXPECT_FALSE(first);
        EXPECT_EQ(first.Detail(), Root("/menu/App")) << "only the group is not as before";
        EXPECT_TRUE(PathExists(TUndoLog::FolderPath(AppId))) << "the log stays";
    }
    // The second pass goes through the same log, including the steps that the first one already
    // took back.
    TResult<TUndoLog> unfinished = TUndoLog::OpenUnfinished(AppId);
    ASSERT_TRUE(unfinished);
    EXPECT_TRUE(RollBackInstall(unfinished.Value()));
    EXPECT_EQ(Trees(), before_);
    EXPECT_FALSE(PathExists(TUndoLog::FolderPath(AppId)));
}

TEST_F(InstallRollBackTest, ACommittedInstallKeepsTheNewFilesAndDropsTheEarlierOnes) {
    TResult<TUndoLog> log = TUndoLog::Begin(AppId);
    ASSERT_TRUE(log);
    RunTheInstall(log.Value());
    // Committing turns the outcome round: the files set aside and the log go, and the new files
    // stay.
    CommitInstall(log.Value());
    EXPECT_EQ(ReadFile(Root("/opt/App/lib.so")), "new");
    EXPECT_FALSE(PathExists(Root("/opt/App/.earlier_x")));
    EXPECT_FALSE(PathExists(TUndoLog::FolderPath(AppId)));
}

} // namespace
