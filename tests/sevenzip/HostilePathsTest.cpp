/*
 * Extracts archives whose items try to leave the target folder, and archives extracted over links
 * already lying in the target, then checks that nothing outside changed. Each test fills "src",
 * packs it with 7-Zip, extracts into "target" and ends by comparing "outside" with its initial
 * state. The fixture owns a sandbox of its own for each test, so planted links and files do not
 * carry over. The last test checks the path rule alone, without an archive.
 */
#include "ArchiveFixture.h"
#include "ArchiveReader.h"
#include "ItemPath.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace sevenzip;

namespace {

// Everything a test may touch outside the target lives in "outside/"; after an
// extraction it must hold exactly what the test put there.
class HostilePathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        sandbox_.WriteFile(QStringLiteral("outside/victim.txt"), "original");
        sandbox_.MakeFolder(QStringLiteral("target"));
    }

    QString Path(const QString& relative) const { return sandbox_.Path(relative); }

    void Run7z(const QStringList& arguments) const {
        const QString failure = RunSevenZip(Path(QStringLiteral("src")), arguments);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    // Both ends are made full sandbox paths, so the link leads to the same place wherever it is
    // extracted.
    void Link(const QString& target, const QString& link) const {
        ASSERT_TRUE(QFile::link(Path(target), Path(link))) << link.toStdString();
    }

    // The listing shows added or removed entries; reading victim.txt shows a write that went
    // through a link and left the listing unchanged.
    void ExpectOutsideUntouched() const {
        EXPECT_EQ(TreeListing(Path(QStringLiteral("outside"))),
                  QStringList{QStringLiteral("victim.txt")});
        EXPECT_EQ(ReadFile(Path(QStringLiteral("outside/victim.txt"))), QByteArray("original"));
    }

    TSandbox sandbox_;
};

TEST_F(HostilePathsTest, AbsoluteClimbingAndLinkItemsAreRefusedAndNothingLandsOutside) {
    sandbox_.WriteFile(QStringLiteral("src/good.txt"), "good");
    sandbox_.WriteFile(QStringLiteral("src/x1.txt"), "climbs out");
    sandbox_.WriteFile(QStringLiteral("src/x2.txt"), "through the link");
    Link(QStringLiteral("outside"), QStringLiteral("src/dirlink"));
    Link(QStringLiteral("outside/victim.txt"), QStringLiteral("src/filelink"));
    const QString archive = Path(QStringLiteral("hostile.7z"));
    // With -snl the packer stores the links as links instead of the files they lead to.
    Run7z({"a", "-snl", archive, "good.txt", "dirlink", "filelink", "x1.txt", "x2.txt"});
    // Renaming inside the archive gives items paths that the source tree could not supply. From
    // the target, ../outside/dotdot.txt climbs to the sandbox's "outside"; dirlink/through.txt
    // looks harmless, but would land there too if dirlink were extracted as a link first.
    Run7z({"rn", archive, "x1.txt", "../outside/dotdot.txt", "x2.txt", "dirlink/through.txt"});
    const QString absolute = Path(QStringLiteral("outside/absolute.txt"));
    // The file must exist to be packed, with -spf keeping its full path, and must be gone before
    // the extraction, so that finding it in "outside" later means the reader wrote it.
    sandbox_.WriteFile(QStringLiteral("outside/absolute.txt"), "absolute");
    Run7z({"a", "-spf", archive, absolute});
    QFile::remove(absolute);

    ArchiveReader reader;
    ASSERT_TRUE(reader.Create(kSevenZipLibrary)) << reader.LastError().toStdString();
    ASSERT_TRUE(reader.Open(archive)) << reader.LastError().toStdString();
    // A refused item makes the result false but does not stop the rest: good.txt is still
    // extracted, and dirlink becomes a plain folder holding through.txt.
    EXPECT_FALSE(reader.ExtractAll(Path(QStringLiteral("target"))));

    ExpectOutsideUntouched();
    EXPECT_EQ(TreeListing(Path(QStringLiteral("target"))),
              (QStringList{"dirlink/", "dirlink/through.txt", "good.txt"}));
    EXPECT_FALSE(QFileInfo(Path(QStringLiteral("target/dirlink"))).isSymLink());
    const QStringList refused = {
        QStringLiteral("item with an unsafe path refused: ../outside/dotdot.txt"),
        QStringLiteral("item with an unsafe path refused: ") + absolute,
        QStringLiteral("symbolic link item refused: dirlink"),
        QStringLiteral("symbolic link item refused: filelink"),
    };
    for (const QString& error : refused)
        EXPECT_TRUE(reader.ExtractErrors().contains(error))
            << "missing \"" << error.toStdString() << "\" in \""
            << reader.ExtractErrors().join(QStringLiteral("; ")).toStdString() << "\"";
}

TEST_F(HostilePathsTest, LinksPlantedInTheTargetAreReplacedNotFollowed) {
    sandbox_.WriteFile(QStringLiteral("src/docs/a.txt"), "new a");
    sandbox_.WriteFile(QStringLiteral("src/readme.txt"), "new readme");
    const QString archive = Path(QStringLiteral("payload.7z"));
    Run7z(QStringList{"a", archive} + Bcj2LzmaOptions() + QStringList{"docs", "readme.txt"});
    // If followed, the first link would put a.txt into "outside" and the second would overwrite
    // victim.txt.
    Link(QStringLiteral("outside"), QStringLiteral("target/docs"));
    Link(QStringLiteral("outside/victim.txt"), QStringLiteral("target/readme.txt"));

    ArchiveReader reader;
    ASSERT_TRUE(reader.Create(kSevenZipLibrary)) << reader.LastError().toStdString();
    ASSERT_TRUE(reader.Open(archive)) << reader.LastError().toStdString();
    EXPECT_TRUE(reader.ExtractAll(Path(QStringLiteral("target"))))
        << reader.LastError().toStdString();

    ExpectOutsideUntouched();
    EXPECT_FALSE(QFileInfo(Path(QStringLiteral("target/docs"))).isSymLink());
    EXPECT_FALSE(QFileInfo(Path(QStringLiteral("target/readme.txt"))).isSymLink());
    EXPECT_EQ(ReadFile(Path(QStringLiteral("target/docs/a.txt"))), QByteArray("new a"));
    EXPECT_EQ(ReadFile(Path(QStringLiteral("target/readme.txt"))), QByteArray("new readme"));
}

struct PathCase {
    const char* path;
    bool safe;
};

TEST(ItemPathSafety, OnlyPathsThatStayBelowTheFolderAreSafe) {
    // Dots count only as a whole component, so "a..b/c" is safe, and a backslash is an ordinary
    // character here. "dir/../../a" goes one level down and two up, ending above the folder;
    // "dir/.." and "." name the folder itself, not something below it.
    const PathCase cases[] = {
        {"a.txt", true},        {"dir/sub/a.txt", true}, {"./a.txt", true},
        {"a..b/c", true},       {"dir\\..\\x", true},    {"", false},
        {"/etc/passwd", false}, {"..", false},           {"../a", false},
        {"dir/../../a", false}, {"dir/..", false},       {".", false},
        {"//", false},
    };
    for (const PathCase& item : cases)
        EXPECT_EQ(IsSafeItemPath(QString::fromUtf8(item.path)), item.safe) << item.path;
    // Kept out of the table because a C string would end at the null character, leaving just "a"
    // to be tested.
    EXPECT_FALSE(IsSafeItemPath(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")));
}

} // namespace
