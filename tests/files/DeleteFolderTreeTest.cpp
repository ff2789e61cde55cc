#include "FileSystem.h"
#include "Files.h"
#include "Sandbox.h"
#include "ScopedSystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Makes a file undeletable even for root with the immutable attribute, for one scope.
class TImmutableFile {
  public:
    explicit TImmutableFile(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0) {
            int immutable = flags_ | FS_IMMUTABLE_FL;
            set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &immutable) == 0;
        }
    }
    ~TImmutableFile() {
        if (set_)
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
        if (fd_ >= 0)
            ::close(fd_);
    }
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
    sandbox.WriteFile(QStringLiteral("tree/.hidden"), "h", 0400);
    sandbox.WriteFile(QStringLiteral("tree/sub/deeper/b.bin"), "b", 0444);
    sandbox.MakeFolder(QStringLiteral("tree/empty"));
    sandbox.WriteFile(QStringLiteral("neighbour"), "n");

    DeleteFolderTree(sandbox.Path(QStringLiteral("tree")));
    EXPECT_EQ(EntriesOf(sandbox.Path()), QStringList{"neighbour"});
}

TEST(DeleteFolderTree, LeavesAMissingPathOrAFileAlone) {
    const TSandbox sandbox;
    const QString file = sandbox.WriteFile(QStringLiteral("file"), "f");

    DeleteFolderTree(sandbox.Path(QStringLiteral("missing/")));
    DeleteFolderTree(file);
    EXPECT_EQ(EntriesOf(sandbox.Path()), QStringList{"file"});
}

TEST(DeleteFolderTree, AFileThatCannotBeDeletedKeepsItsFolders) {
    const TSandbox sandbox;
    const QString locked = sandbox.WriteFile(QStringLiteral("tree/kept/locked.dll"), "l");
    sandbox.WriteFile(QStringLiteral("tree/kept/free.dll"), "f");
    sandbox.WriteFile(QStringLiteral("tree/gone/other.dll"), "o");
    const TImmutableFile immutable(locked);
    if (!immutable.IsSet())
        GTEST_SKIP() << "this file system (or user) cannot set the immutable attribute";

    int reports = 0;
    DeleteFolderTree(sandbox.Path(QStringLiteral("tree/")),
                     {.BeforeFileDelete = [&](const QString&) { ++reports; }});
    EXPECT_EQ(EntriesOf(sandbox.Path(QStringLiteral("tree"))), QStringList{"kept"});
    EXPECT_EQ(EntriesOf(sandbox.Path(QStringLiteral("tree/kept"))), QStringList{"locked.dll"});
    EXPECT_EQ(reports, 3) << "the undeletable file is reported like the others";
}

TEST(DeleteFolderTree, RemovesSymbolicLinksWithoutFollowingThem) {
    const TSandbox sandbox;
    sandbox.WriteFile(QStringLiteral("outside/folder/keep.txt"), "k");
    const QString outsideFile = sandbox.WriteFile(QStringLiteral("outside/file.txt"), "f");
    sandbox.MakeFolder(QStringLiteral("tree"));
    ASSERT_TRUE(QFile::link(sandbox.Path(QStringLiteral("outside/folder")),
                            sandbox.Path(QStringLiteral("tree/to-folder"))));
    ASSERT_TRUE(QFile::link(outsideFile, sandbox.Path(QStringLiteral("tree/to-file"))));

    DeleteFolderTree(sandbox.Path(QStringLiteral("tree")));
    EXPECT_FALSE(PathExists(sandbox.Path(QStringLiteral("tree"))));
    EXPECT_EQ(EntriesOf(sandbox.Path(QStringLiteral("outside/folder"))), QStringList{"keep.txt"});
    EXPECT_EQ(ReadFile(outsideFile), QByteArray("f"));
}

TEST(DeleteFolderTree, DoesNotWalkAStartingPathThatIsASymbolicLink) {
    const TSandbox sandbox;
    sandbox.WriteFile(QStringLiteral("real/keep.txt"), "k");
    ASSERT_TRUE(
        QFile::link(sandbox.Path(QStringLiteral("real")), sandbox.Path(QStringLiteral("link"))));

    DeleteFolderTree(sandbox.Path(QStringLiteral("link/")));
    EXPECT_EQ(EntriesOf(sandbox.Path(QStringLiteral("real"))), QStringList{"keep.txt"});
}

TEST(DeleteFolderTree, SkipsTheNamedEntriesInAnyCase) {
    const struct {
        const char* entry;
        bool isFolder;
    } cases[] = {{"xxx", false}, {"XXX", true}, {"Xxx", false}, {"sub/xXx", true}};
    for (const auto& c : cases) {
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
            EXPECT_TRUE(PathExists(sandbox.Path(entry + QStringLiteral("/inside")))) << c.entry;
        }
    }
}

TEST(DeleteFolderTree, ReportsEveryFileOnceBeforeItsDeletion) {
    const TSandbox sandbox;
    const QStringList files{"tree/1", "tree/a/2", "tree/a/b/3", "tree/a/b/4", "tree/c/.5"};
    for (const QString& file : files)
        sandbox.WriteFile(file, "x");
    sandbox.MakeFolder(QStringLiteral("tree/empty"));

    QStringList reported;
    QStringList missingWhenReported;
    const auto report = [&](const QString& path) {
        reported << path;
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
    EXPECT_TRUE(reported.first() == c || reported.last() == c) << reported.join(u' ').toStdString();
}

TEST(DeleteFolderTree, LeavesPathsShorterThanTheMinimumAlone) {
    const TSandbox sandbox;
    sandbox.WriteFile(QStringLiteral("ab/file"), "x");
    sandbox.WriteFile(QStringLiteral("abc/file"), "x");
    const QByteArray previous = QFile::encodeName(QDir::currentPath());
    ASSERT_EQ(::chdir(QFile::encodeName(sandbox.Path()).constData()), 0);

    DeleteFolderTree(QStringLiteral("ab"), {.MinimumPathLength = 3});
    DeleteFolderTree(QStringLiteral("abc"), {.MinimumPathLength = 3});

    ASSERT_EQ(::chdir(previous.constData()), 0);
    EXPECT_EQ(EntriesOf(sandbox.Path()), QStringList{"ab"});
    EXPECT_EQ(EntriesOf(sandbox.Path(QStringLiteral("ab"))), QStringList{"file"});
}

TEST(DeleteFolderTree, StaysOnTheStartingFileSystem) {
    const TSandbox sandbox;
    const QString mountPoint = sandbox.MakeFolder(QStringLiteral("tree/mounted"));
    sandbox.WriteFile(QStringLiteral("tree/own"), "o");
    const TScopedTmpfs tmpfs(mountPoint, "1m");
    if (!tmpfs.IsMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root rights this run lacks";
    sandbox.WriteFile(QStringLiteral("tree/mounted/foreign"), "f");

    DeleteFolderTree(sandbox.Path(QStringLiteral("tree")));
    EXPECT_EQ(EntriesOf(sandbox.Path(QStringLiteral("tree"))), QStringList{"mounted"});
    EXPECT_EQ(EntriesOf(mountPoint), QStringList{"foreign"});
}
