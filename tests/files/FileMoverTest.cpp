/*
 * Checks moving files by relative path from an extraction folder to an install folder. A fixture
 * builds both folders in a sandbox, along with a file outside them that must stay untouched. The
 * tests tell a rename from a copy by the inode number, plant symbolic links on either side to see
 * that a move does not leave the two folders, and compare the errno of moves that fail.
 */
#include "FileSystem.h"
#include "Files.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

namespace {

ino_t InodeOf(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// An extraction folder "from/" and an install folder "to/" with the folder "sub/" in both.
class FileMoverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sandbox_.MakeFolder(QStringLiteral("from/sub"));
        sandbox_.MakeFolder(QStringLiteral("to/sub"));
        // This file lies beside both folders, so a change to it shows that a move got out through
        // a link.
        sandbox_.WriteFile(QStringLiteral("outside/victim"), "untouched");
    }

    QString From(const QString& relative) const { return sandbox_.Path("from/" + relative); }
    QString To(const QString& relative) const { return sandbox_.Path("to/" + relative); }
    QString Victim() const { return sandbox_.Path(QStringLiteral("outside/victim")); }
    // Both paths end in "/", because an empty relative path adds nothing after the folder name.
    TFileMover Mover() const { return TFileMover(From({}), To({})); }

    TSandbox sandbox_;
};

TEST_F(FileMoverTest, RenamesTheFileIntoPlaceOnTheSameFileSystem) {
    sandbox_.WriteFile(QStringLiteral("from/sub/a.exe"), "program", 0755);
    // Taken before the move: a rename keeps the inode number, while a copy next to the source
    // would get another one.
    const ino_t inode = InodeOf(From("sub/a.exe"));
    sandbox_.WriteFile(QStringLiteral("to/sub/a.exe"), "the earlier one");
    TFileMover mover = Mover();
    ASSERT_TRUE(mover.Move(QStringLiteral("sub/a.exe")));
    EXPECT_EQ(ReadFile(To("sub/a.exe")), "program");
    EXPECT_EQ(InodeOf(To("sub/a.exe")), inode) << "moved, not copied";
    EXPECT_EQ(ModeOf(To("sub/a.exe")), 0755u);
    EXPECT_FALSE(PathExists(From("sub/a.exe")));
}

TEST_F(FileMoverTest, KeepingTheSourceCopiesWithoutGroupOrOtherWrite) {
    sandbox_.WriteFile(QStringLiteral("from/sub/a.txt"), "shared", 0666);
    TFileMover mover = Mover();
    ASSERT_TRUE(mover.Move(QStringLiteral("sub/a.txt"), true));
    EXPECT_EQ(ReadFile(To("sub/a.txt")), "shared");
    EXPECT_EQ(ReadFile(From("sub/a.txt")), "shared");
    EXPECT_NE(InodeOf(To("sub/a.txt")), InodeOf(From("sub/a.txt")));
    // 0666 without the write bits of group and other (022) is 0644.
    EXPECT_EQ(ModeOf(To("sub/a.txt")), 0644u);
    EXPECT_EQ(EntriesOf(To("sub")), QStringList{"a.txt"}) << "no private work file is left";
}

TEST_F(FileMoverTest, FollowsNoLinkBelowEitherFolder) {
    struct Case {
        const char* what;
        const char* linkAt;    // relative to the sandbox
        const char* linkTo;    // relative to the sandbox
        const char* item;      // the item moved
        int error;             // why the move fails; 0: it moves
        const char* readAfter; // relative to the sandbox; holds "new" after a move
    };
    const Case cases[] = {
        {"a link planted as the target is replaced", "to/sub/planted", "outside/victim",
         "sub/planted", 0, "to/sub/planted"},
        {"a linked folder in the install folder is refused", "to/linked", "outside", "linked/x",
         ENOTDIR, nullptr},
        {"a linked folder in the extraction folder is refused", "from/elsewhere", "outside",
         "elsewhere/victim", ENOTDIR, nullptr},
        {"a link as the source is refused", "from/sub/link", "outside/victim", "sub/link", EINVAL,
         nullptr},
    };
    for (const Case& c : cases) {
        // A move that succeeds takes its source away, so the sources are written afresh for each
        // case. from/linked is a real folder, which leaves the link in the install folder as the
        // sole reason for the second case to fail.
        sandbox_.WriteFile(QStringLiteral("from/sub/planted"), "new");
        sandbox_.WriteFile(QStringLiteral("from/linked/x"), "new");
        // QFile::link does not replace an existing name, so whatever stands there goes first.
        // Finding nothing to remove is fine.
        QFile::remove(sandbox_.Path(c.linkAt));
        ASSERT_TRUE(QFile::link(sandbox_.Path(c.linkTo), sandbox_.Path(c.linkAt))) << c.what;
        TFileMover mover = Mover();
        EXPECT_EQ(mover.Move(QString::fromLatin1(c.item)).Error(), c.error) << c.what;
        if (c.readAfter) {
            EXPECT_FALSE(IsSymLink(sandbox_.Path(c.readAfter))) << c.what;
            EXPECT_EQ(ReadFile(sandbox_.Path(c.readAfter)), "new") << c.what;
        }
        EXPECT_EQ(ReadFile(Victim()), "untouched") << c.what;
        // Following to/linked would leave an "x" beside the victim without changing the victim
        // itself, so the folder's listing is checked as well.
        EXPECT_EQ(EntriesOf(sandbox_.Path(QStringLiteral("outside"))), QStringList{"victim"})
            << c.what;
    }
}

TEST_F(FileMoverTest, AMissingFileOrFolderFailsAndChangesNothing) {
    sandbox_.WriteFile(QStringLiteral("to/sub/kept"), "kept");
    TFileMover mover = Mover();
    // The target exists while its source does not, so a mover that cleared the target first would
    // lose the file.
    EXPECT_EQ(mover.Move(QStringLiteral("sub/kept")).Error(), ENOENT);
    EXPECT_EQ(mover.Move(QStringLiteral("absent/kept")).Error(), ENOENT);
    EXPECT_EQ(ReadFile(To("sub/kept")), "kept");
    // A missing extraction folder already shows after construction, before a Move is tried.
    EXPECT_FALSE(TFileMover(sandbox_.Path(QStringLiteral("absent")), To({})).IsOpen());
}

} // namespace
