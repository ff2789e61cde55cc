/*
 * Checks on real files what DeleteFolderTree removes, what it leaves and what it reports before
 * deleting. The plain tests build a small tree in a sandbox of their own, run the walk and compare
 * what is left, covering the options for skipped names, the minimum path length and the callback.
 * The table-driven test at the end plants a mount, a link or a very deep chain of folders in the
 * tree and runs the walk in a forked child. It compares the folder outside the tree with a
 * snapshot taken before the walk. Mounts and immutable flags are held by scoped objects created
 * after the sandbox, so they are undone before it goes.
 */
#include "FileDescriptor.h"
#include "FileSystem.h"
#include "Files.h"
#include "Mounts.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <memory>
#include <ostream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Makes a file undeletable even for root with the immutable attribute, for one scope.
class TImmutableFile {
  public:
    // The flags are read first and written back with one bit added, so the file's other attributes
    // survive. If opening, reading or writing fails, set_ stays false and the test can skip
    // itself.
    explicit TImmutableFile(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0) {
            int immutable = flags_ | FS_IMMUTABLE_FL;
            set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &immutable) == 0;
        }
    }
    // flags_ still holds the value from before the change, so writing it back restores the file
    // exactly. It goes through the descriptor kept open since the constructor.
    ~TImmutableFile() {
        if (set_)
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would restore the flags and close the same descriptor a second time.
    TImmutableFile(const TImmutableFile&) = delete;
    TImmutableFile& operator=(const TImmutableFile&) = delete;
    bool IsSet() const { return set_; }

  private:
    int fd_;
    int flags_ = 0;
    bool set_ = false;
};

} // namespace

TEST(DeleteFolderTree, RemovesNestedFoldersWithHiddenAndReadOnlyFiles) {
    const TSandbox sandbox;
    sandbox.WriteFile(QStringLiteral("tree/a.txt"), "a");
    // On Linux, deleting a file needs write permission on its folder, not on the file, so modes
    // 0400 and 0444 must not stop the walk.
    sandbox.WriteFile(QStringLiteral("tree/.hidden"), "h", 0400);
    sandbox.WriteFile(QStringLiteral("tree/sub/deeper/b.bin"), "b", 0444);
    sandbox.MakeFolder(QStringLiteral("tree/empty"));
    // Lies beside the tree: its survival as the only entry shows that the starting folder itself
    // went and nothing next to it.
    sandbox.WriteFile(QStringLiteral("neighbour"), "n");

    DeleteFolderTree(sandbox.Path(QStringLiteral("tree")));
    EXPECT_EQ(EntriesOf(sandbox.Path()), QStringList{"neighbour"});
}

TEST(DeleteFolderTree, LeavesAMissingPathOrAFileAlone) {
    const TSandbox sandbox;
    const QString file = sandbox.WriteFile(QStringLiteral("file"), "f");

    // Neither call has a result to check; the test is that they return and leave the sandbox as it
    // was.
    DeleteFolderTree(sandbox.Path(QStringLiteral("missing/")));
    DeleteFolderTree(file);
    EXPECT_EQ(EntriesOf(sandbox.Path()), QStringList{"file"});
}

TEST(DeleteFolderTree, AFileThatCannotBeDeletedKeepsItsFolders) {
    const TSandbox sandbox;
    const QString locked = sandbox.WriteFile(QStringLiteral("tree/kept/locked.dll"), "l");
    sandbox.WriteFile(QStringLiteral("tree/kept/free.dll"), "f");
    sandbox.WriteFile(QStringLiteral("tree/gone/other.dll"), "o");
    // Declared after the sandbox and so destroyed before it: the file can be deleted again when
    // the sandbox goes.
    const TImmutableFile immutable(locked);
    if (!immutable.IsSet())
        GTEST_SKIP() << "this file system (or user) cannot set the immutable attribute";

    int reports = 0;
    DeleteFolderTree(sandbox.Path(QStringLiteral("tree/")),
                     {.BeforeFileDelete = [&](const QString&) { ++reports; }});
    // The folder "gone" could be emptied and was removed, while "kept" still holds the locked
    // file. The walk must carry on after the failure for both to be true.
    EXPECT_EQ(EntriesOf(sandbox.Path(QStringLiteral("tree"))), QStringList{"kept"});
    EXPECT_EQ(EntriesOf(sandbox.Path(QStringLiteral("tree/kept"))), QStringList{"locked.dll"});
    // The three are locked.dll, free.dll and other.dll: the callback runs before the deletion is
    // tried, so its failure does not change the count.
    EXPECT_EQ(reports, 3) << "the undeletable file is reported like the others";
}

TEST(DeleteFolderTree, DoesNotWalkAStartingPathThatIsASymbolicLink) {
    const TSandbox sandbox;
    sandbox.WriteFile(QStringLiteral("real/keep.txt"), "k");
    ASSERT_TRUE(
        QFile::link(sandbox.Path(QStringLiteral("real")), sandbox.Path(QStringLiteral("link"))));

    // The closing slash is the hard part: with it the system resolves the link, and even lstat
    // describes the real folder. The walk has to recognise the link all the same.
    DeleteFolderTree(sandbox.Path(QStringLiteral("link/")));
    EXPECT_EQ(EntriesOf(sandbox.Path(QStringLiteral("real"))), QStringList{"keep.txt"});
}

TEST(DeleteFolderTree, SkipsTheNamedEntriesInAnyCase) {
    const struct {
        const char* entry;
        // The cases cover a file and a folder directly in the tree and a folder one level down,
        // while the name to skip is given in small letters throughout.
        bool isFolder;
    } cases[] = {{"xxx", false}, {"XXX", true}, {"Xxx", false}, {"sub/xXx", true}};
    for (const auto& c : cases) {
        // A new sandbox for each case, so that an entry left from one cannot make the next one
        // pass.
        const TSandbox sandbox;
        const QString entry = QStringLiteral("tree/") + QString::fromLatin1(c.entry);
        if (c.isFolder)
            sandbox.WriteFile(entry + QStringLiteral("/inside"), "i");
        else
            sandbox.WriteFile(entry, "x");
        sandbox.WriteFile(QStringLiteral("tree/other"), "o");

        DeleteFolderTree(sandbox.Path(QStringLiteral("tree/")), {.SkipNames = {"xxx"}});
        EXPECT_TRUE(PathExists(sandbox.Path(entry))) << c.entry << " was not skipped";
        EXPECT_FALSE(PathExists(sandbox.Path(QStringLiteral("tree/other")))) << c.entry;
        if (c.isFolder) {
            // Skipping a folder must also spare its contents, not just the folder's own entry.
            EXPECT_TRUE(PathExists(sandbox.Path(entry + QStringLiteral("/inside")))) << c.entry;
        }
    }
}

TEST(DeleteFolderTree, ReportsEveryFileOnceBeforeItsDeletion) {
    const TSandbox sandbox;
    // Already in sorted order, so only the reported list needs sorting before the two are
    // compared. This keeps the test independent of the order in which the file system lists
    // entries.
    const QStringList files{"tree/1", "tree/a/2", "tree/a/b/3", "tree/a/b/4", "tree/c/.5"};
    for (const QString& file : files)
        sandbox.WriteFile(file, "x");
    // Holds no file, so a report for it would make the lists differ: folders are removed without
    // one.
    sandbox.MakeFolder(QStringLiteral("tree/empty"));

    QStringList reported;
    QStringList missingWhenReported;
    const auto report = [&](const QString& path) {
        reported << path;
        // Looks at the disk from within the callback; a report that came after the deletion would
        // put its path in this list.
        if (!PathExists(path))
            missingWhenReported << path;
    };
    DeleteFolderTree(sandbox.Path(QStringLiteral("tree")), {.BeforeFileDelete = report});

    QStringList expected;
    for (const QString& file : files)
        expected << sandbox.Path(file);
    reported.sort();
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(missingWhenReported, QStringList());
    EXPECT_FALSE(PathExists(sandbox.Path(QStringLiteral("tree"))));
}

TEST(DeleteFolderTree, WalksDepthFirst) {
    const TSandbox sandbox;
    sandbox.WriteFile(QStringLiteral("tree/a/1"), "x");
    sandbox.WriteFile(QStringLiteral("tree/a/b/2"), "x");
    sandbox.WriteFile(QStringLiteral("tree/c/3"), "x");

    QStringList reported;
    DeleteFolderTree(sandbox.Path(QStringLiteral("tree")),
                     {.BeforeFileDelete = [&](const QString& path) { reported << path; }});

    // Whatever order the file system lists entries in, a folder's files are reported
    // together: no file of tree/c comes between two of tree/a.
    ASSERT_EQ(reported.size(), 3);
    const QString c = sandbox.Path(QStringLiteral("tree/c/3"));
    // With three reports, tree/c/3 in the middle would mean that the walk left tree/a and came
    // back. Whether a/1 or a/b/2 comes first is left open.
    EXPECT_TRUE(reported.first() == c || reported.last() == c) << reported.join(u' ').toStdString();
}

TEST(DeleteFolderTree, LeavesPathsShorterThanTheMinimumAlone) {
    const TSandbox sandbox;
    sandbox.WriteFile(QStringLiteral("ab/file"), "x");
    sandbox.WriteFile(QStringLiteral("abc/file"), "x");
    // The test needs relative paths of exactly two and three characters, which only work from
    // inside the sandbox. The old folder is remembered because the current directory belongs to
    // the whole process.
    const QByteArray previous = QFile::encodeName(QDir::currentPath());
    ASSERT_EQ(::chdir(QFile::encodeName(sandbox.Path()).constData()), 0);

    DeleteFolderTree(QStringLiteral("ab"), {.MinimumPathLength = 3});
    // Three characters meet the minimum of 3, so this folder is deleted, while "ab" with two is
    // left: the limit itself is allowed.
    DeleteFolderTree(QStringLiteral("abc"), {.MinimumPathLength = 3});

    // Goes back before the checks, so that later tests do not start in a sandbox that has been
    // removed.
    ASSERT_EQ(::chdir(previous.constData()), 0);
    EXPECT_EQ(EntriesOf(sandbox.Path()), QStringList{"ab"});
    EXPECT_EQ(EntriesOf(sandbox.Path(QStringLiteral("ab"))), QStringList{"file"});
}

namespace {

// The entries of the table below: what a row plants in "tree/", and what it leads to in
// "outside/", which the walk must leave as it was.
struct OddContentRow {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Plants the entry; gives the mount to hold while the walk runs, or none.
    std::function<std::unique_ptr<TScopedMount>(const TSandbox&)> plant;
    QStringList left; // the tree's listing after the walk; empty: the tree is gone
};

// GoogleTest finds this function by the argument's type and shows the row's name in its messages
// instead of the bytes of the struct.
void PrintTo(const OddContentRow& row, std::ostream* out) {
    *out << row.name;
}

// Makes `depth` nested folders "d" below the folder and a file at the bottom, one folder
// open at a time: their path is far longer than a path may be.
bool MakeNestedFolders(const QString& folder, int depth) {
    TFileDescriptor current(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY));
    for (int level = 0; level < depth && current.IsValid(); ++level) {
        // Created relative to the open descriptor, so the length of the whole path never matters.
        // At 20,000 levels "/d" alone adds 40,000 characters, where Linux takes 4,096 in one call.
        if (::mkdirat(current.Get(), "d", 0755) != 0)
            return false;
        current = TFileDescriptor(::openat(current.Get(), "d", O_RDONLY | O_DIRECTORY));
    }
    // If a folder could not be opened, the loop ended with an invalid descriptor and the result is
    // false. Otherwise the file is created in the deepest folder, so the walk must get there
    // before it can remove anything above.
    return current.IsValid() &&
           TFileDescriptor(::openat(current.Get(), "bottom", O_WRONLY | O_CREAT, 0644)).IsValid();
}

// Runs the walk in a child process that may hold no more than 1,024 open descriptors;
// true when the child ended normally.
bool DeleteInALimitedChild(const QString& folder) {
    // The lower limit applies to the child alone, and a walk that crashes, for example by
    // exhausting the stack, ends the child and not the test program.
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{1024, 1024};
        // _exit leaves at once, without running the exit handlers or writing out buffers copied
        // from the parent. The code 2 makes the function return false.
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(2);
        DeleteFolderTree(folder);
        ::_exit(0);
    }
    int status = 0;
    // A failed fork gives -1, and waitpid would take that as any child, so the sign is checked
    // first. A child ended by a signal fails WIFEXITED.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

class OddContentTest : public ::testing::TestWithParam<OddContentRow> {};

TEST_P(OddContentTest, TheWalkRemovesItsOwnAndLeavesWhatLiesElsewhere) {
    const TSandbox sandbox;
    sandbox.WriteFile(QStringLiteral("outside/folder/keep.txt"), "k");
    sandbox.WriteFile(QStringLiteral("outside/file.txt"), "f");
    // An ordinary file beside the planted entry: it is in none of the expected listings, so a walk
    // that stops at the odd entry is noticed.
    sandbox.WriteFile(QStringLiteral("tree/own"), "o");
    // Held until the end of the test, so the checks still see the mounted contents, and released
    // before the sandbox is removed.
    const std::unique_ptr<TScopedMount> mount = GetParam().plant(sandbox);
    // A null pointer means that the row needs no mount; only one that was tried and failed skips
    // the test.
    if (mount && !mount->IsMounted())
        GTEST_SKIP() << "mounting needs root rights this run lacks";
    const QString tree = sandbox.Path(QStringLiteral("tree"));
    // Taken after planting and before the walk. For the bound folder this is what shows a deletion
    // that went through the mount to the real files.
    const QMap<QString, QByteArray> outside = FolderTree(sandbox.Path(QStringLiteral("outside")));

    ASSERT_TRUE(DeleteInALimitedChild(tree)) << "the walk did not end normally";
    if (GetParam().left.isEmpty())
        EXPECT_FALSE(PathExists(tree)) << "something of the tree is left";
    else
        EXPECT_EQ(TreeListing(tree), GetParam().left);
    EXPECT_EQ(FolderTree(sandbox.Path(QStringLiteral("outside"))), outside);
}

// Tells the test that the planted entry is complete without anything to hold.
std::unique_ptr<TScopedMount> NoMount() {
    return nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, OddContentTest,
    ::testing::Values(
        OddContentRow{"ATmpfsMountedInside",
                      [](const TSandbox& sandbox) {
                          const QString folder = sandbox.MakeFolder(QStringLiteral("tree/disk"));
                          // The mount comes before the file, which therefore lies on the other
                          // file system and not hidden beneath it. The walk must leave it and its
                          // mount point, and so the tree.
                          auto mount = std::make_unique<TScopedTmpfs>(folder, "1m");
                          sandbox.WriteFile(QStringLiteral("tree/disk/foreign"), "f");
                          return std::unique_ptr<TScopedMount>(std::move(mount));
                      },
                      {"disk/", "disk/foreign"}},
        OddContentRow{"AFolderBoundFromOutside",
                      [](const TSandbox& sandbox) {
                          // The source exists because the test fills "outside/" before it calls
                          // plant. The same keep.txt is then reachable by two paths, and it must
                          // survive under both.
                          return std::unique_ptr<TScopedMount>(std::make_unique<TScopedBindMount>(
                              sandbox.Path(QStringLiteral("outside/folder")),
                              sandbox.MakeFolder(QStringLiteral("tree/bound"))));
                      },
                      {"bound/", "bound/keep.txt"}},
        OddContentRow{"ALinkToAFolderOutside",
                      [](const TSandbox& sandbox) {
                          // The link itself belongs to the tree and goes with it, hence the empty
                          // listing; its target has to stay.
                          QFile::link(sandbox.Path(QStringLiteral("outside/folder")),
                                      sandbox.Path(QStringLiteral("tree/to-folder")));
                          return NoMount();
                      },
                      {}},
        OddContentRow{"ALinkToAFileOutside",
                      [](const TSandbox& sandbox) {
                          QFile::link(sandbox.Path(QStringLiteral("outside/file.txt")),
                                      sandbox.Path(QStringLiteral("tree/to-file")));
                          return NoMount();
                      },
                      {}},
        OddContentRow{"TwentyThousandNestedFolders",
                      [](const TSandbox& sandbox) {
                          // Far more levels than the child's 1,024 descriptors, so a walk that
                          // kept one open per level would run out. A path built from the names
                          // would be too long for the system as well.
                          EXPECT_TRUE(
                              MakeNestedFolders(sandbox.Path(QStringLiteral("tree")), 20000));
                          return NoMount();
                      },
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
