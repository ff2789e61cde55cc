/*
 * Checks the file system functions against real files in a sandbox: copying, moving, making
 * folders, testing existence, splitting paths, listing and creating uniquely named folders.
 * Besides the result of a call, many tests look at what is left on disk, because a failed or
 * finished copy must leave no work file and keep the earlier target when it fails. Process-wide
 * settings such as the umask and the file size limit are changed through scoped objects, so that
 * later tests in the same process find them as before.
 */
#include "FileSystem.h"
#include "Files.h"
#include "Mounts.h"
#include "Sandbox.h"
#include "ScopedSystem.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The bytes depend on the position alone, so two calls with the same size give equal content. For
// i = 1, 7919 >> 3 is 989, stored as its low byte 221; for i = 2, 15838 >> 3 is 1979, stored as
// 187. The pattern repeats after 2048 bytes.
QByteArray PatternBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7919) >> 3);
    return bytes;
}

// Lowers the largest file size this process may write, so that a copy fails part way.
class TScopedFileSizeLimit {
  public:
    explicit TScopedFileSizeLimit(rlim_t limit) {
        // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit
        // fails with EFBIG and the code under test gets to handle it.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Just the soft limit is lowered. The hard limit stays, since a process without special
        // rights could not raise it again afterwards.
        const rlimit lowered{limit, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit goes back up before the signal handler returns, so no write can meet the low limit
    // while the signal would end the process.
    ~TScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit saved_{};
    void (*previousHandler_)(int);
};

} // namespace

TEST(CopyFileW, KeepsBytesAndModeWithoutGroupOrOtherWrite) {
    const TSandbox sandbox;
    // The 17 extra bytes make the size 3145745, no multiple of a usual block size, so the copy has
    // to handle a short last piece.
    const QByteArray content = PatternBytes(3 * 1024 * 1024 + 17);
    // The expected mode is the source mode without 022: 0777 becomes 0755 and 0666 becomes 0644,
    // while 0600 has nothing to lose.
    const struct {
        mode_t source;
        mode_t expected;
    } cases[] = {{0755, 0755}, {0777, 0755}, {0666, 0644}, {0600, 0600}, {0640, 0640}};
    for (const auto& c : cases) {
        const QString source = sandbox.WriteFile(QStringLiteral("source"), content, c.source);
        // The mode is written in base 8, so 0755 gives "target-755" and each case copies to a name
        // not used before.
        const QString target = sandbox.Path(QStringLiteral("target-%1").arg(c.source, 0, 8));
        ASSERT_TRUE(CopyFileW(source, target, false)) << "copy of mode " << std::oct << c.source;
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of content.
        EXPECT_TRUE(ReadFile(target) == content) << "copied bytes differ from the source";
        EXPECT_EQ(ModeOf(target), c.expected) << "source mode " << std::oct << c.source;
    }
}

TEST(CopyFileW, ReplacesAnExistingFileAndLeavesNoWorkFile) {
    const TSandbox sandbox;
    const QString source = sandbox.WriteFile(QStringLiteral("source"), "new content");
    // The old content has 26 bytes and the new one 11, so writing over it without cutting the file
    // would leave 15 old bytes at the end.
    const QString target =
        sandbox.WriteFile(QStringLiteral("target"), "old content that is longer");

    ASSERT_TRUE(CopyFileW(source, target, false));
    EXPECT_EQ(ReadFile(target), QByteArray("new content"));
    EXPECT_EQ(EntriesOf(sandbox.Path()), (QStringList{"source", "target"}));
}

TEST(CopyFileW, FailIfExistsKeepsTheExistingFile) {
    const TSandbox sandbox;
    const QString source = sandbox.WriteFile(QStringLiteral("source"), "new");
    const QString target = sandbox.WriteFile(QStringLiteral("target"), "old");

    EXPECT_FALSE(CopyFileW(source, target, true));
    EXPECT_EQ(ReadFile(target), QByteArray("old"));
    // The flag refuses an existing target and nothing else; a free name is still copied to.
    EXPECT_TRUE(CopyFileW(source, sandbox.Path(QStringLiteral("fresh")), true));
    EXPECT_EQ(ReadFile(sandbox.Path(QStringLiteral("fresh"))), QByteArray("new"));
}

TEST(CopyFileW, ReplacesAPlantedSymlinkWithoutTouchingItsTarget) {
    const TSandbox sandbox;
    const QString source = sandbox.WriteFile(QStringLiteral("install/source"), "payload");
    const QString victim = sandbox.WriteFile(QStringLiteral("elsewhere/victim"), "precious");
    const QString target = sandbox.Path(QStringLiteral("install/target"));
    // The link is named target and points to victim, so opening target for writing in the ordinary
    // way would change victim.
    ASSERT_TRUE(QFile::link(victim, target));

    ASSERT_TRUE(CopyFileW(source, target, false));
    EXPECT_EQ(ReadFile(victim), QByteArray("precious")) << "the link's target was written";
    EXPECT_FALSE(IsSymLink(target)) << "the link should have been replaced by a file";
    EXPECT_EQ(ReadFile(target), QByteArray("payload"));
}

TEST(CopyFileW, FailsWithoutLeavingAnythingWhenTheTargetCannotBeMade) {
    const TSandbox sandbox;
    const QString source = sandbox.WriteFile(QStringLiteral("source"), "payload");
    sandbox.MakeFolder(QStringLiteral("folder"));

    // Three ways to fail: the target's folder is missing, the source is a folder, and the source
    // is missing. The listing below shows that neither a target nor a missing parent folder was
    // made.
    EXPECT_FALSE(CopyFileW(source, sandbox.Path(QStringLiteral("missing/target")), false));
    EXPECT_FALSE(CopyFileW(sandbox.Path(QStringLiteral("folder")),
                           sandbox.Path(QStringLiteral("copy-of-folder")), false));
    EXPECT_FALSE(CopyFileW(sandbox.Path(QStringLiteral("no-such-source")),
                           sandbox.Path(QStringLiteral("target")), false));
    EXPECT_EQ(EntriesOf(sandbox.Path()), (QStringList{"folder", "source"}));
}

TEST(CopyFileW, ACopyFailingPartWayKeepsTheEarlierFileAndLeavesNoPart) {
    const TSandbox sandbox;
    const QString source = sandbox.WriteFile(QStringLiteral("source"), PatternBytes(1 << 20));
    const QString target = sandbox.WriteFile(QStringLiteral("target"), "earlier");
    bool copied = true;
    {
        // The source has 1048576 bytes and the limit is 65536, so writing breaks off after a
        // sixteenth at the latest. The inner scope lifts the limit before the checks, which may
        // write test output themselves.
        const TScopedFileSizeLimit limit(64 * 1024);
        copied = CopyFileW(source, target, false);
    }
    EXPECT_FALSE(copied) << "a copy larger than the file size limit reported success";
    EXPECT_EQ(ReadFile(target), QByteArray("earlier"));
    EXPECT_EQ(EntriesOf(sandbox.Path()), (QStringList{"source", "target"}));
}

TEST(MoveFileW, RenamesButNeverReplaces) {
    const TSandbox sandbox;
    const QString first = sandbox.WriteFile(QStringLiteral("first"), "1");
    const QString second = sandbox.WriteFile(QStringLiteral("second"), "2");

    // A plain rename would replace second without complaint, so both contents are checked after
    // the refusal.
    EXPECT_FALSE(MoveFileW(first, second));
    EXPECT_EQ(ReadFile(first), QByteArray("1"));
    EXPECT_EQ(ReadFile(second), QByteArray("2"));

    EXPECT_TRUE(MoveFileW(first, sandbox.Path(QStringLiteral("third"))));
    EXPECT_EQ(EntriesOf(sandbox.Path()), (QStringList{"second", "third"}));
}

TEST(ForceDirectories, CreatesMissingParentsReadableByAllWhateverTheUmask) {
    const TSandbox sandbox;
    // Under this umask a plain mkdir with mode 0755 would make folders of mode 0700, closed to
    // other users.
    const TScopedUmask umask(077);

    ASSERT_TRUE(ForceDirectories(sandbox.Path(QStringLiteral("a/b/c/"))));
    for (const char* folder : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(ModeOf(sandbox.Path(QString::fromLatin1(folder))), mode_t(0755)) << folder;
    EXPECT_TRUE(ForceDirectories(sandbox.Path(QStringLiteral("a/b"))));

    sandbox.WriteFile(QStringLiteral("file"), "x");
    // A file in the way gives ENOTDIR, whether it is the last part of the path or a parent. The
    // empty path gives ENOENT, while a folder that exists already, as above, counts as success.
    EXPECT_EQ(ForceDirectories(sandbox.Path(QStringLiteral("file"))).Error(), ENOTDIR);
    EXPECT_EQ(ForceDirectories(sandbox.Path(QStringLiteral("file/sub"))).Error(), ENOTDIR);
    EXPECT_EQ(ForceDirectories(QString()).Error(), ENOENT);
}

TEST(ExistenceTests, TellFilesFromFolders) {
    const TSandbox sandbox;
    const QString file = sandbox.WriteFile(QStringLiteral("file"), "x");
    const QString folder = sandbox.MakeFolder(QStringLiteral("folder"));
    const QString dangling = sandbox.Path(QStringLiteral("dangling"));
    // The link itself exists but what it points to does not, so FileExists must answer for the
    // target and not for the link.
    ASSERT_TRUE(QFile::link(sandbox.Path(QStringLiteral("nothing")), dangling));

    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(folder));
    EXPECT_FALSE(FileExists(dangling));
    EXPECT_TRUE(DirectoryExists(folder));
    EXPECT_TRUE(DirectoryExists(folder + u'/'));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_FALSE(DirectoryExists(sandbox.Path(QStringLiteral("missing"))));
}

TEST(PathText, SplitsAndDelimitsPaths) {
    // The folder part keeps its closing slash, so folder part and file name joined give the path
    // back. The edges to keep in mind are "/", which becomes empty when its delimiter is removed,
    // and the empty path, which becomes "/" when one is added.
    const struct {
        const char* path;
        const char* filePath;
        const char* fileName;
        const char* included;
        const char* excluded;
    } cases[] = {
        {"/opt/Veilkeep/velmora.exe", "/opt/Veilkeep/", "velmora.exe", "/opt/Veilkeep/velmora.exe/",
         "/opt/Veilkeep/velmora.exe"},
        {"/opt/Veilkeep/", "/opt/Veilkeep/", "", "/opt/Veilkeep/", "/opt/Veilkeep"},
        {"name", "", "name", "name/", "name"},
        {"/", "/", "", "/", ""},
        {"", "", "", "/", ""},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(ExtractFilePath(path), QString::fromUtf8(c.filePath)) << c.path;
        EXPECT_EQ(ExtractFileName(path), QString::fromUtf8(c.fileName)) << c.path;
        EXPECT_EQ(IncludeTrailingPathDelimiter(path), QString::fromUtf8(c.included)) << c.path;
        EXPECT_EQ(ExcludeTrailingPathDelimiter(path), QString::fromUtf8(c.excluded)) << c.path;
    }
}

TEST(ListFolder, ListsEveryEntryWithItsKind) {
    const TSandbox sandbox;
    sandbox.WriteFile(QStringLiteral("list/.hidden"), "h");
    sandbox.WriteFile(QStringLiteral("list/文件.txt"), "f");
    sandbox.MakeFolder(QStringLiteral("list/sub"));
    ASSERT_TRUE(QFile::link(sandbox.Path(QStringLiteral("list/sub")),
                            sandbox.Path(QStringLiteral("list/link"))));

    const std::optional<QList<TFolderEntry>> entries = ListFolder(sandbox.Path("list/"));
    ASSERT_TRUE(entries.has_value());
    QStringList seen;
    // Each entry becomes one line of name, folder flag and link flag. The link to a folder must
    // read "link 0 1": it is reported as a link and not as a folder, which matters to callers that
    // walk down a tree.
    for (const TFolderEntry& entry : *entries)
        seen << QStringLiteral("%1 %2 %3").arg(entry.Name).arg(entry.IsFolder).arg(entry.IsSymLink);
    // Sorted here, so the test does not depend on the order in which the entries are listed.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{".hidden 0 0", "link 0 1", "sub 1 0", "文件.txt 0 0"}));
    // A folder that cannot be listed gives no value, which differs from the empty list of an empty
    // folder.
    EXPECT_FALSE(ListFolder(sandbox.Path("missing/")).has_value());
}

TEST(CreateUniqueFolder, MakesDistinctPrivateFoldersOfTheNameForm) {
    const TSandbox sandbox;
    // With no bits masked, the mode 0700 expected below has to come from the function itself.
    const TScopedUmask umask(0);
    const QRegularExpression form(QStringLiteral("^qm_[0-9A-F]{1,4}\\.tmp/$"));
    const QString first = CreateUniqueFolder(sandbox.Path(), QStringLiteral("qm_"));
    const QString second = CreateUniqueFolder(sandbox.Path(), QStringLiteral("qm_"));

    for (const QString& path : {first, second}) {
        // Cutting off the sandbox path leaves the name to be matched, such as "qm_1F.tmp/". An
        // empty result from a failed call does not match either.
        EXPECT_TRUE(form.match(path.mid(sandbox.Path().size())).hasMatch()) << path.toStdString();
        EXPECT_TRUE(DirectoryExists(path)) << path.toStdString();
        EXPECT_EQ(ModeOf(path), mode_t(0700)) << path.toStdString();
    }
    EXPECT_NE(first, second);
    EXPECT_EQ(CreateUniqueFolder(sandbox.Path(QStringLiteral("missing")), QStringLiteral("qm_")),
              QString());
}

TEST(CreateUniqueFolder, FindsTheLastFreeNameAndNeverFallsBackToTheBase) {
    const TSandbox sandbox;
    const QString base = sandbox.MakeFolder(QStringLiteral("base")) + u'/';
    // Taking all 65535 names is quick only on a file system in memory.
    const TScopedTmpfs tmpfs(base, "64m");
    if (!tmpfs.IsMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root rights this run lacks";
    // Takes the names from qm_1.tmp to qm_FFFF.tmp, in upper case and without leading zeros as the
    // function writes them. Skipping 0xBEEF leaves 65534 folders and a single free name, which the
    // function must find however it searches.
    for (unsigned number = 1; number <= 0xFFFF; ++number) {
        if (number == 0xBEEF)
            continue;
        const QString name = QStringLiteral("qm_%1.tmp").arg(QString::number(number, 16).toUpper());
        ASSERT_EQ(::mkdir(QFile::encodeName(base + name).constData(), 0700), 0);
    }

    EXPECT_EQ(CreateUniqueFolder(base, QStringLiteral("qm_")),
              base + QStringLiteral("qm_BEEF.tmp/"));
    // The call before has taken the last free name, so this one must give up with an empty string.
    EXPECT_EQ(CreateUniqueFolder(base, QStringLiteral("qm_")), QString())
        << "with every name taken no folder may be handed out";
}
