#include "EmbeddedBlocks.h"

#include "Files.h"
#include "Programs.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QString kProbe = QStringLiteral(QM_BIN_DIR "/../tests/blockprobe");
const QString kPacker = QStringLiteral(QM_BIN_DIR "/qmpack");

QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(42);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

class EmbeddedBlocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        manifest_ = QByteArray("\xff\xfe[\0S\0", 6);
        library_ = RandomBytes(3 * 1024 * 1024 + 17);
        WriteFile(Path("Setup.ini"), manifest_);
        WriteFile(Path("7z.so"), library_);
        WriteFile(Path("empty.png"), QByteArray());
        sandbox_.WriteFile("Uninstaller", "#!/bin/sh\n", 0755);
    }

    QString Path(const QString& name) const { return sandbox_.Path(name); }

    // A copy of the probe program that carries four blocks.
    QString PackProbe() {
        const QString packed = Path("probe-packed");
        ProgramRun run =
            RunProgram(kPacker, {"--program", kProbe, "--output", packed, "--manifest",
                                 Path("Setup.ini"), "--welcome", Path("empty.png"), "--library",
                                 Path("7z.so"), "--uninstaller", Path("Uninstaller")});
        EXPECT_EQ(run.Status(), 0) << run.standardError.toStdString();
        return packed;
    }

    TSandbox sandbox_;
    QByteArray manifest_;
    QByteArray library_;
};

TEST_F(EmbeddedBlocksTest, BlocksAreWrittenByteForByteFoundWithoutRegardToCase) {
    const QString packed = PackProbe();
    struct Case {
        const char* name;
        QByteArray expected;
    };
    const Case cases[] = {{"IniFile", manifest_},
                          {"7z_dll", library_},
                          {"imgWelcome", QByteArray()},
                          {"uninstaller", ReadFile(Path("Uninstaller"))}};
    for (const Case& c : cases) {
        const QString target = Path(QStringLiteral("out-") + c.name);
        ProgramRun run = RunProgram(packed, {c.name, "file", target});
        EXPECT_EQ(run.Status(), 0) << c.name << ": " << run.standardError.toStdString();
        EXPECT_TRUE(QFile::exists(target)) << c.name;
        EXPECT_EQ(ReadFile(target), c.expected) << c.name;
    }
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(Path("out-uninstaller")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "the uninstaller block keeps its executable bits";
}

TEST_F(EmbeddedBlocksTest, MissingBlocksAreErrorsNeverEmptyFiles) {
    const QString packed = PackProbe();
    const QString target = Path("out");
    ProgramRun unknown = RunProgram(packed, {"7zFiles", "FILE", target});
    EXPECT_EQ(unknown.Status(), ENOENT);
    EXPECT_TRUE(unknown.standardError.contains("7zFiles")) << unknown.standardError.toStdString();
    EXPECT_FALSE(QFile::exists(target));

    ProgramRun unpacked = RunProgram(kProbe, {"IniFile", "FILE", target});
    EXPECT_EQ(unpacked.Status(), ENOENT);
    EXPECT_TRUE(unpacked.standardError.contains("no data blocks"))
        << unpacked.standardError.toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(EmbeddedBlocksTest, DamageIsDetectedAndLeavesNoFile) {
    const QString packed = PackProbe();
    const TEmbeddedBlocks blocks = TEmbeddedBlocks::OfFile(packed);
    ASSERT_TRUE(blocks.IsValid()) << blocks.Error().toStdString();
    const auto library = blocks.Find("7Z_DLL", "FILE");
    ASSERT_TRUE(library.has_value());

    QByteArray bytes = ReadFile(packed);
    const qsizetype inside = static_cast<qsizetype>(library->offset + library->size / 2);
    bytes[inside] = static_cast<char>(bytes[inside] ^ 0x5a);
    WriteFile(packed, bytes);

    const QString target = Path("out.so");
    ProgramRun run = RunProgram(packed, {"7z_dll", "FILE", target});
    EXPECT_EQ(run.Status(), EBADMSG) << "a bad checksum is named as the kernel names it";
    EXPECT_TRUE(run.standardError.contains("damaged")) << run.standardError.toStdString();
    EXPECT_FALSE(QFile::exists(target)) << "a damaged block must not leave a partial file";
    const TResult<> verified = TEmbeddedBlocks::OfFile(packed).Verify(*library);
    EXPECT_EQ(verified.Error(), EBADMSG);
    EXPECT_TRUE(verified.Detail().contains("7z_dll", Qt::CaseInsensitive))
        << verified.Detail().toStdString();

    ProgramRun intact = RunProgram(packed, {"IniFile", "FILE", target});
    EXPECT_EQ(intact.Status(), 0) << "the other blocks stay usable";
}

TEST_F(EmbeddedBlocksTest, DamagedIndexOrTruncatedProgramIsRefused) {
    const QString packed = PackProbe();
    QByteArray bytes = ReadFile(packed);

    QByteArray damagedIndex = bytes;
    const qsizetype inIndex = damagedIndex.size() - 40;
    damagedIndex[inIndex] = static_cast<char>(damagedIndex[inIndex] ^ 1);
    WriteFile(Path("index"), damagedIndex);
    EXPECT_FALSE(TEmbeddedBlocks::OfFile(Path("index")).IsValid());
    EXPECT_EQ(TEmbeddedBlocks::OfFile(Path("index")).Status().Error(), EBADMSG);

    WriteFile(Path("truncated"), bytes.left(bytes.size() - 1000));
    EXPECT_FALSE(TEmbeddedBlocks::OfFile(Path("truncated")).IsValid());
    EXPECT_EQ(TEmbeddedBlocks::OfFile(Path("truncated")).Status().Error(), ENOENT)
        << "without its trailer the file carries no blocks";
    EXPECT_EQ(TEmbeddedBlocks::OfFile(Path("absent")).Status().Error(), ENOENT);
}

TEST_F(EmbeddedBlocksTest, BlocksAreNotJoinedTwice) {
    const QString packed = PackProbe();
    const auto appended = AppendBlocks(packed, Path("twice"), {});
    EXPECT_EQ(appended.Error(), EEXIST);
    EXPECT_TRUE(appended.Detail().contains("already")) << appended.Detail().toStdString();
    EXPECT_EQ(AppendBlocks(Path("absent"), Path("out"), {}).Error(), ENOENT);
    EXPECT_EQ(AppendBlocks(kProbe, Path("missing/out"), {}).Error(), ENOENT);
}

TEST_F(EmbeddedBlocksTest, AWriteThatCannotBeMadeSaysWhyAndLeavesNothing) {
    const QString packed = PackProbe();
    WriteFile(Path("file"), "x");
    ASSERT_TRUE(QDir().mkpath(Path("folder")));
    const struct {
        const char* what;
        const char* target;
        int error;
    } cases[] = {{"a missing folder", "missing/out", ENOENT},
                 {"a file in the folder's place", "file/out", ENOTDIR},
                 {"a folder in the file's place", "folder", EEXIST}};
    for (const auto& c : cases) {
        ProgramRun run = RunProgram(packed, {"IniFile", "FILE", Path(c.target)});
        EXPECT_EQ(run.Status(), c.error) << c.what << ": " << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.startsWith("cannot create " + Path(c.target) + ": "))
            << c.what << ": " << run.standardError.toStdString();
    }
    EXPECT_EQ(ReadFile(Path("file")), QByteArray("x"));
    EXPECT_TRUE(QDir(Path("folder")).isEmpty());
}

TEST_F(EmbeddedBlocksTest, SavingReplacesAPlantedLinkWithoutWritingThroughIt) {
    const QString packed = PackProbe();
    WriteFile(Path("victim"), "keep");
    ASSERT_TRUE(QFile::link(Path("victim"), Path("Config.ini")));
    ProgramRun run = RunProgram(packed, {"IniFile", "FILE", Path("Config.ini")});
    EXPECT_EQ(run.Status(), 0) << run.standardError.toStdString();
    EXPECT_EQ(ReadFile(Path("victim")), QByteArray("keep"));
    EXPECT_EQ(ReadFile(Path("Config.ini")), manifest_);
}

} // namespace
