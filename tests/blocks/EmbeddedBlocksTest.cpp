/*
 * Joins data blocks to copies of a small probe program and checks that they come back unchanged,
 * or that damage is refused with the right error. Blocks are joined either by running the packer
 * or by calling AppendBlocks directly. They are read back by running the joined probe, whose exit
 * status carries the error number, or by opening the file as TEmbeddedBlocks in the test itself.
 * The damage tests start from a sound file, alter its bytes or rebuild its index, and try both
 * ways of reading. Files live in a sandbox folder that each test fills anew.
 */
#include "EmbeddedBlocks.h"
#include "EmbeddedBlocksFormat.h"

#include "Files.h"
#include "Programs.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <sys/stat.h>

namespace {

const QString kProbe = QStringLiteral(QM_BIN_DIR "/../tests/blockprobe");
const QString kPacker = QStringLiteral(QM_BIN_DIR "/qmpack");

// The fixed seed gives the same bytes on each call, which the tests that join the same content
// twice rely on. Such noise leaves a packer nothing to shorten.
QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(42);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Lines of letters drawn from sixteen: xz packs them to about half their size.
QByteArray TextBytes(qsizetype size) {
    QByteArray bytes(size, '\n');
    QRandomGenerator generator(7);
    for (qsizetype i = 0; i < size; ++i) {
        // Every 64th byte keeps the newline from the fill, giving lines of 63 letters. Sixteen
        // equally likely letters carry 4 bits in each 8-bit byte, hence the half.
        if (i % 64 != 63)
            bytes[i] = static_cast<char>('a' + generator.bounded(16));
    }
    return bytes;
}

// Gives each test its input files, a way to pack through the packer program and a way to join
// blocks in the test's own process.
class EmbeddedBlocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        // The length is given because the text has zero bytes in it; without it the array would
        // end after three bytes.
        manifest_ = QByteArray("\xff\xfe[\0S\0", 6);
        // The odd length makes sure that copying in chunks of an even size ends with a partial
        // one.
        library_ = RandomBytes(3 * 1024 * 1024 + 17);
        WriteFile(Path("Setup.ini"), manifest_);
        WriteFile(Path("7z.so"), library_);
        WriteFile(Path("empty.png"), QByteArray());
        WriteFile(Path("text.txt"), TextBytes(20000));
        sandbox_.WriteFile("Uninstaller", "#!/bin/sh\n", 0755);
    }

    QString Path(const QString& name) const { return sandbox_.Path(name); }

    // A copy of the probe program that carries four blocks.
    QString PackProbe() {
        // The output name is fixed, so a second call in one test overwrites the first file. The
        // packer's report is kept in report_ for the test that compares it with the index.
        const QString packed = Path("probe-packed");
        ProgramRun run = RunProgram(
            kPacker, {"--program", kProbe, "--output", packed, "--manifest", Path("Setup.ini"),
                      "--welcome", Path("empty.png"), "--library", Path("7z.so"), "--uninstaller",
                      Path("Uninstaller"), "--installok", Path("text.txt"), "--report"});
        // EXPECT and not ASSERT, since a fatal assertion needs a function that returns nothing.
        // After a failure the test goes on with whatever file there is.
        EXPECT_EQ(run.Status(), 0) << run.standardError.toStdString();
        report_ = run.standardOutput;
        return packed;
    }

    // Joins the blocks to a copy of the probe program, each from a file of that name with
    // the given mode.
    struct Block {
        QString name;
        QByteArray content;
        mode_t mode = 0644;
    };
    TResult<QList<EmbeddedBlock>> Join(const QList<Block>& blocks, const QString& output,
                                       const QString& packCache = {}) {
        QList<EmbeddedBlockSource> sources;
        // Inputs go into a folder of their own, so a block may have the same name as an output in
        // the sandbox.
        for (const Block& block : blocks)
            sources.append({block.name, "FILE",
                            sandbox_.WriteFile("in/" + block.name, block.content, block.mode)});
        // On success the result lists the index entries in the order of the blocks given; tests
        // pick entries by position.
        return AppendBlocks(kProbe, output, sources, packCache);
    }

    TSandbox sandbox_;
    QByteArray manifest_;
    QByteArray library_;
    QString report_;
};

TEST_F(EmbeddedBlocksTest, BlocksAreWrittenByteForByteFoundWithoutRegardToCase) {
    const QString packed = PackProbe();
    struct Case {
        const char* name;
        QByteArray expected;
    };
    // Together with the lower-case type passed below, these names test the lookup: other tests ask
    // for the same library as "7Z_DLL" and for the type as "FILE".
    const Case cases[] = {{"IniFile", manifest_},
                          {"7z_dll", library_},
                          {"imgWelcome", QByteArray()},
                          {"uninstaller", ReadFile(Path("Uninstaller"))}};
    for (const Case& c : cases) {
        const QString target = Path(QStringLiteral("out-") + c.name);
        ProgramRun run = RunProgram(packed, {c.name, "file", target});
        EXPECT_EQ(run.Status(), 0) << c.name << ": " << run.standardError.toStdString();
        // Checked apart from the content because the welcome picture is empty: it must still
        // produce a file, which a comparison of contents alone may not show.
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
    // The program has blocks but none of this name, so the message has to give the name that was
    // asked for.
    ProgramRun unknown = RunProgram(packed, {"7zFiles", "FILE", target});
    EXPECT_EQ(unknown.Status(), ENOENT);
    EXPECT_TRUE(unknown.standardError.contains("7zFiles")) << unknown.standardError.toStdString();
    EXPECT_FALSE(QFile::exists(target));

    // The plain probe carries no blocks at all. The number is again ENOENT, so only the text tells
    // the two cases apart.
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
    // A changed byte in the middle of the block keeps all lengths and the index as they were, so
    // the file still opens and only checking the block's content can reveal it. XOR with a
    // non-zero value is certain to change the byte.
    const qsizetype inside = static_cast<qsizetype>(library->offset + library->size / 2);
    bytes[inside] = static_cast<char>(bytes[inside] ^ 0x5a);
    WriteFile(packed, bytes);

    const QString target = Path("out.so");
    ProgramRun run = RunProgram(packed, {"7z_dll", "FILE", target});
    EXPECT_EQ(run.Status(), EBADMSG) << "a bad checksum is named as the kernel names it";
    EXPECT_TRUE(run.standardError.contains("damaged")) << run.standardError.toStdString();
    EXPECT_FALSE(QFile::exists(target)) << "a damaged block must not leave a partial file";
    // The entry was found before the damage and still fits, since no offset or size has moved.
    const TResult<> verified = TEmbeddedBlocks::OfFile(packed).Verify(*library);
    EXPECT_EQ(verified.Error(), EBADMSG);
    EXPECT_TRUE(verified.Detail().contains("7z_dll", Qt::CaseInsensitive))
        << verified.Detail().toStdString();

    // The same target path is used again, which works as a test because the failed run left
    // nothing there.
    ProgramRun intact = RunProgram(packed, {"IniFile", "FILE", target});
    EXPECT_EQ(intact.Status(), 0) << "the other blocks stay usable";
}

TEST_F(EmbeddedBlocksTest, DamagedIndexOrTruncatedProgramIsRefused) {
    const QString packed = PackProbe();
    QByteArray bytes = ReadFile(packed);

    QByteArray damagedIndex = bytes;
    // Counted from the end to land in the index, ahead of the trailer. Should the trailer grow to
    // 40 bytes or more, this would hit the trailer instead.
    const qsizetype inIndex = damagedIndex.size() - 40;
    damagedIndex[inIndex] = static_cast<char>(damagedIndex[inIndex] ^ 1);
    WriteFile(Path("index"), damagedIndex);
    EXPECT_FALSE(TEmbeddedBlocks::OfFile(Path("index")).IsValid());
    EXPECT_EQ(TEmbeddedBlocks::OfFile(Path("index")).Status().Error(), EBADMSG);

    // Cutting the end removes the trailer, the mark by which blocks are recognised. The file then
    // counts as one without blocks, ENOENT, and not as a damaged one, EBADMSG.
    WriteFile(Path("truncated"), bytes.left(bytes.size() - 1000));
    EXPECT_FALSE(TEmbeddedBlocks::OfFile(Path("truncated")).IsValid());
    EXPECT_EQ(TEmbeddedBlocks::OfFile(Path("truncated")).Status().Error(), ENOENT)
        << "without its trailer the file carries no blocks";
    EXPECT_EQ(TEmbeddedBlocks::OfFile(Path("absent")).Status().Error(), ENOENT);
}

TEST_F(EmbeddedBlocksTest, BlocksAreNotJoinedTwice) {
    const QString packed = PackProbe();
    // The list of new blocks is empty, so the refusal can only come from the blocks that the
    // program already carries.
    const auto appended = AppendBlocks(packed, Path("twice"), {});
    EXPECT_EQ(appended.Error(), EEXIST);
    EXPECT_TRUE(appended.Detail().contains("already")) << appended.Detail().toStdString();
    EXPECT_EQ(AppendBlocks(Path("absent"), Path("out"), {}).Error(), ENOENT);
    // Here the program is sound and it is the output's folder that does not exist.
    EXPECT_EQ(AppendBlocks(kProbe, Path("missing/out"), {}).Error(), ENOENT);
}

TEST_F(EmbeddedBlocksTest, AWriteThatCannotBeMadeSaysWhyAndLeavesNothing) {
    const QString packed = PackProbe();
    WriteFile(Path("file"), "x");
    ASSERT_TRUE(QDir().mkpath(Path("folder")));
    // Each target fails for a different reason, and the exit status must be the error number of
    // that reason, not a general failure code.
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
    // The obstacles themselves must be untouched: the file keeps its content, and no temporary
    // file stays behind in the folder.
    EXPECT_EQ(ReadFile(Path("file")), QByteArray("x"));
    EXPECT_TRUE(QDir(Path("folder")).isEmpty());
}

TEST_F(EmbeddedBlocksTest, SavingReplacesAPlantedLinkWithoutWritingThroughIt) {
    const QString packed = PackProbe();
    WriteFile(Path("victim"), "keep");
    // Config.ini is a link to the victim, so opening it for writing would follow the link and
    // overwrite the other file. If that happened, both names would read as the manifest; the two
    // checks at the end tell the cases apart.
    ASSERT_TRUE(QFile::link(Path("victim"), Path("Config.ini")));
    ProgramRun run = RunProgram(packed, {"IniFile", "FILE", Path("Config.ini")});
    EXPECT_EQ(run.Status(), 0) << run.standardError.toStdString();
    EXPECT_EQ(ReadFile(Path("victim")), QByteArray("keep"));
    EXPECT_EQ(ReadFile(Path("Config.ini")), manifest_);
}

TEST_F(EmbeddedBlocksTest, PackedAndRawBlocksComeBackByteForByteAndPackingIsDeterministic) {
    // After the six signature bytes come only zeros, which would pack extremely well. Staying raw
    // therefore shows that the signature decides here and not the size gained.
    const QByteArray archive = QByteArray("7z\xbc\xaf\x27\x1c", 6) + QByteArray(65536, '\0');
    // Pairs each block with the packing the packer is expected to choose for it.
    const struct {
        Block block;
        TBlockPacking packing;
    } cases[] = {
        // x86-64 code, against the program: here the program itself
        {{"Program", ReadFile(kProbe), 0755}, TBlockPacking::AgainstProgram},
        {{"Text", TextBytes(3 * 1024 * 1024 + 5)}, TBlockPacking::Xz}, // chunks each way
        {{"Noise", RandomBytes(256 * 1024)}, TBlockPacking::Raw},      // does not shrink
        {{"Archive", archive}, TBlockPacking::Raw}, // a 7z archive is not packed again
        {{"Empty", QByteArray()}, TBlockPacking::Raw},
    };
    QList<Block> blocks;
    for (const auto& c : cases)
        blocks.append(c.block);
    const auto joined = Join(blocks, Path("packed"));
    ASSERT_TRUE(joined) << joined.Detail().toStdString();
    // Joins the same blocks a second time into another file, so anything that varies between runs,
    // such as a time or an unordered list, would show as a difference.
    ASSERT_TRUE(Join(blocks, Path("again")));
    EXPECT_EQ(ReadFile(Path("packed")), ReadFile(Path("again")))
        << "the same files, the same bytes";

    const TEmbeddedBlocks read = TEmbeddedBlocks::OfFile(Path("packed"));
    ASSERT_TRUE(read.IsValid()) << read.Error().toStdString();
    ASSERT_EQ(read.Blocks().size(), qsizetype(std::size(cases)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block.name.toStdString());
        const auto block = read.Find(c.block.name, "FILE");
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(block->packing, c.packing);
        EXPECT_EQ(block->originalSize, quint64(c.block.content.size()));
        // The stored size has its own rule for each packing: below a hundredth of the original
        // against the program, merely smaller for xz, and equal for raw.
        if (c.packing == TBlockPacking::AgainstProgram)
            EXPECT_LT(block->size, block->originalSize / 100) << "all of it is in the program";
        else if (c.packing == TBlockPacking::Xz)
            EXPECT_LT(block->size, block->originalSize);
        else
            EXPECT_EQ(block->size, block->originalSize);
        EXPECT_TRUE(read.Verify(*block));

        const QString target = Path("out-" + c.block.name);
        // The joined file is run as a program that reads its own blocks, so this also shows that
        // it still starts with data attached.
        const ProgramRun run = RunProgram(Path("packed"), {c.block.name, "FILE", target});
        EXPECT_EQ(run.Status(), 0) << run.standardError.toStdString();
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
        EXPECT_TRUE(ReadFile(target) == c.block.content) << "the original bytes, exactly";
        EXPECT_EQ(ModeOf(target), c.block.mode);
    }
}

TEST_F(EmbeddedBlocksTest, TheReportGivesEachBlocksOriginalAndStoredSize) {
    const QString packed = PackProbe();
    const TEmbeddedBlocks read = TEmbeddedBlocks::OfFile(packed);
    ASSERT_TRUE(read.IsValid()) << read.Error().toStdString();
    // The expected lines are built from the index read back from the file, so the report is held
    // to what was really stored. Order counts as well as the sizes.
    QStringList expected;
    for (const EmbeddedBlock& block : read.Blocks())
        expected << QStringLiteral("%1\t%2\t%3\t%4")
                        .arg(block.name)
                        .arg(block.originalSize)
                        .arg(block.size)
                        .arg(block.packing == TBlockPacking::Xz ? "xz"
                             : block.packing == TBlockPacking::AgainstProgram
                                 ? "lzma2-against-program"
                                 : "raw");
    EXPECT_EQ(report_.split('\n', Qt::SkipEmptyParts), expected);
    // Makes sure that at least one line has differing sizes; with raw blocks alone a report that
    // mixed up the two columns would pass.
    const auto picture = read.Find("imgInstallOK", "FILE");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->packing, TBlockPacking::Xz) << "the report shows a packed block too";
}

// One xz stream of the bytes at xz's fastest preset, unlike what the packer makes of them.
QByteArray PackedFast(const QByteArray& bytes) {
    // The spare 1024 bytes leave room for the stream's headers and for input that does not shrink.
    // If the result does not fit, the encoder reports an error and the function returns an empty
    // array, which the caller checks for.
    QByteArray packed(bytes.size() + 1024, '\0');
    size_t size = 0;
    if (lzma_easy_buffer_encode(0, LZMA_CHECK_NONE, nullptr,
                                reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(),
                                reinterpret_cast<uint8_t*>(packed.data()), &size,
                                packed.size()) != LZMA_OK)
        return {};
    packed.resize(static_cast<qsizetype>(size));
    return packed;
}

TEST_F(EmbeddedBlocksTest, ThePackCacheGivesTheSameBytesAndReplacesAnEntryThatFails) {
    const QList<Block> blocks{{"Text", TextBytes(200 * 1024)}, {"Noise", RandomBytes(64 * 1024)}};
    // The file made without a cache is the reference for the runs with one.
    ASSERT_TRUE(Join(blocks, Path("fresh")));
    const QByteArray fresh = ReadFile(Path("fresh"));
    const QString cache = Path("cache");
    ASSERT_TRUE(Join(blocks, Path("cold"), cache));
    EXPECT_TRUE(ReadFile(Path("cold")) == fresh);
    // Sorting by size puts the largest entry first: the packed text is first and the entry for the
    // noise, which is empty, is last.
    const QStringList entries = QDir(cache).entryList(QDir::Files, QDir::Size);
    ASSERT_EQ(entries.size(), 2);
    const QString entry = cache + "/" + entries.first();
    EXPECT_EQ(QFileInfo(cache + "/" + entries.last()).size(), 0) << "noise is kept as raw";
    const QByteArray kept = ReadFile(entry);

    // A sound stream of the same bytes is taken from the cache as it stands.
    const QByteArray other = PackedFast(blocks.first().content);
    ASSERT_FALSE(other.isEmpty());
    // Without a difference between the two streams, the next join could not show whether the cache
    // was read.
    ASSERT_NE(other, kept);
    WriteFile(entry, other);
    const auto warm = Join(blocks, Path("warm"), cache);
    ASSERT_TRUE(warm) << warm.Detail().toStdString();
    // The stored size is that of the planted stream, which proves that the entry was used and the
    // text not packed again. Verifying the block then shows that it unpacks to the right content.
    EXPECT_EQ(warm.Value().first().size, quint64(other.size()));
    EXPECT_TRUE(TEmbeddedBlocks::OfFile(Path("warm")).Verify(warm.Value().first()));

    // A damaged one is packed afresh and replaced.
    QByteArray damaged = kept;
    // One flipped bit keeps the entry's length, so the stream has to be checked by content before
    // it is used.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
    WriteFile(entry, damaged);
    ASSERT_TRUE(Join(blocks, Path("mended"), cache));
    EXPECT_TRUE(ReadFile(Path("mended")) == fresh);
    // The entry must have been rewritten too; correct output alone would leave the bad entry to be
    // met on every later run.
    EXPECT_TRUE(ReadFile(entry) == kept);
}

// Each row damages the stored bytes or the index of a file whose blocks were sound.
TEST_F(EmbeddedBlocksTest, ADamagedPackedBlockOrIndexFailsAsDamagedAndLeavesNoFile) {
    // One block for each packing. The checks below pin that down, because the rows of the table
    // rely on it.
    const auto joined = Join({{"Code", ReadFile(kProbe), 0755},
                              {"Text", TextBytes(200 * 1024)},
                              {"Noise", RandomBytes(64 * 1024)}},
                             Path("sound"));
    ASSERT_TRUE(joined) << joined.Detail().toStdString();
    ASSERT_EQ(joined.Value().first().packing, TBlockPacking::AgainstProgram);
    ASSERT_EQ(joined.Value().at(1).packing, TBlockPacking::Xz);
    ASSERT_EQ(joined.Value().last().packing, TBlockPacking::Raw);
    const QByteArray sound = ReadFile(Path("sound"));
    // The index starts right after the last block's stored bytes, so everything before this offset
    // can be reused unchanged.
    const quint64 indexOffset = joined.Value().last().offset + joined.Value().last().size;

    // A row changes a block's index entry, the bytes of the finished file, or both; an empty
    // function leaves that part alone. The last field is text that the program's message must
    // contain.
    const struct {
        const char* what;
        const char* block;
        std::function<void(EmbeddedBlock&)> index; // changes the block's index entry
        std::function<void(QByteArray&, const EmbeddedBlock&)> bytes; // changes the file
        const char* says;
    } cases[] = {
        {"a flipped byte inside the packed stream",
         "Text",
         {},
         [](QByteArray& file, const EmbeddedBlock& block) {
             // Half-way into the stored bytes, away from the stream's header and its end.
             const qsizetype at = static_cast<qsizetype>(block.offset + block.size / 2);
             file[at] = static_cast<char>(file[at] ^ 0x10);
         },
         "data block Text is damaged"},
        {"a packed stream cut short",
         "Text",
         [](EmbeddedBlock& block) { block.size -= 64; },
         {},
         "data block Text is damaged"},
        {"a packed stream followed by more bytes",
         "Text",
         [](EmbeddedBlock& block) { block.size += 1; },
         {},
         "data block Text is damaged"},
        {"a larger original size",
         "Text",
         [](EmbeddedBlock& block) { ++block.originalSize; },
         {},
         "fewer bytes"},
        {"a smaller original size",
         "Text",
         [](EmbeddedBlock& block) { --block.originalSize; },
         {},
         "more bytes"},
        {"another checksum", "Text", [](EmbeddedBlock& block) { block.crc ^= 1; }, {}, "checksum"},
        {"a raw block of another original size",
         "Noise",
         [](EmbeddedBlock& block) { --block.originalSize; },
         {},
         "index of its data blocks"},
        {"an unknown packing",
         "Text",
         [](EmbeddedBlock& block) { block.packing = static_cast<TBlockPacking>(7); },
         {},
         "index of its data blocks"},
        {"a block packed against the program, larger than any dictionary",
         "Code",
         [](EmbeddedBlock& block) { block.originalSize = quint64(80) << 20; },
         {},
         "beyond every packing's bounds"},
        {"a layout of another version",
         "Text",
         {},
         [](QByteArray& file, const EmbeddedBlock&) {
             // Byte 7 of the trailer is the last digit of the layout number, so the message has to
             // name layout 01.
             file[file.size() - qsizetype(kBlockTrailerSize) + 7] = '1';
         },
         "layout 01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy for each row. Taking begin() detaches it from the list in joined, so one row's
        // change does not reach the next.
        QList<EmbeddedBlock> blocks = joined.Value();
        // The result is used without a check for the end, so a row must name a block joined above.
        // The reference stays valid only while nothing is added to the list.
        EmbeddedBlock& damaged =
            *std::find_if(blocks.begin(), blocks.end(),
                          [&](const EmbeddedBlock& block) { return block.name == c.block; });
        if (c.index)
            c.index(damaged);
        // The index and trailer are made anew from the changed entries, not patched in place. The
        // index is thus whole in itself, and a wrong size or checksum is met when the block is
        // unpacked.
        QByteArray file =
            sound.left(qsizetype(indexOffset)) + BlockIndexAndTrailer(blocks, indexOffset);
        // Changes to bytes come after the file is put together, since they may aim at the new
        // trailer.
        if (c.bytes)
            c.bytes(file, damaged);
        const QString hostile = sandbox_.WriteFile("hostile", file, 0755);
        const QString target = Path("out");
        const ProgramRun run = RunProgram(hostile, {c.block, "FILE", target});
        EXPECT_EQ(run.Status(), EBADMSG) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains(c.says)) << run.standardError.toStdString();
        // This also keeps the rows independent, as all of them use the same target path.
        EXPECT_FALSE(PathExists(target));
        const TEmbeddedBlocks read = TEmbeddedBlocks::OfFile(hostile);
        // Some rows already make the file fail to open, and then the error is in its status. The
        // others open and must fail when the block is verified with its changed entry.
        const TResult<> verified = read.IsValid() ? read.Verify(damaged) : read.Status();
        EXPECT_EQ(verified.Error(), EBADMSG) << verified.Detail().toStdString();
    }
}

// A block packed against its program unpacks only with the program's own bytes: a program
// changed by a byte fails the block's check.
TEST_F(EmbeddedBlocksTest, ABlockPackedAgainstAChangedProgramFailsAsDamaged) {
    const auto joined = Join({{"Code", ReadFile(kProbe), 0755}}, Path("sound"));
    ASSERT_TRUE(joined) << joined.Detail().toStdString();
    const EmbeddedBlock code = joined.Value().first();
    ASSERT_EQ(code.packing, TBlockPacking::AgainstProgram);
    QByteArray file = ReadFile(Path("sound"));
    // The block is stored behind the program, so half its offset lies within the program's own
    // bytes and the block's stored bytes stay as they were.
    const qsizetype at = static_cast<qsizetype>(code.offset / 2);
    file[at] = static_cast<char>(file[at] ^ 0x01);
    // The file is only read here and never run, since a program with a changed byte might not
    // start.
    const TEmbeddedBlocks read = TEmbeddedBlocks::OfFile(sandbox_.WriteFile("changed", file));
    // Opening succeeds because a change in the program does not touch the index; the damage shows
    // only once the block is unpacked.
    ASSERT_TRUE(read.IsValid()) << read.Error().toStdString();
    const TResult<> verified = read.Verify(code);
    EXPECT_EQ(verified.Error(), EBADMSG) << verified.Detail().toStdString();
    EXPECT_TRUE(verified.Detail().contains("data block Code is damaged"));
}

} // namespace
