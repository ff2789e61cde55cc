/*
 * Packs one payload with 7-Zip, extracts it through ArchiveReader and compares the result with the
 * source: contents, modes, item list, replaced files and progress calls. The archives are built
 * once, in the static suite set-up, and shared by the tests. The packing given as the test
 * parameter picks the archive, so each test runs once per packing. A reader goes through Create,
 * then Open, then listing or extraction, and extracts into a folder named after the running test.
 */
#include "ArchiveFixture.h"
#include "ArchiveReader.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>
#include <vector>

using namespace sevenzip;

namespace {

const QString kEmojiName = QString::fromUtf8("notes-\xF0\x9F\x98\x80.txt");

// The source file is written with `mode`; `extractedMode` is what the extracted file must have.
// They differ where the source has set-uid or shared write bits: 04755 and 0775 both come out as
// 0755 and 0666 as 0644, while 0600 stays.
struct SourceFile {
    QString path;
    QByteArray content;
    mode_t mode;
    mode_t extractedMode;
};

// How an archive of the payload is packed: each run of the packer adds the entries named
// to the archive as a solid block of their own.
struct Packing {
    const char* name;
    QList<QStringList> runs;
};

// A payload like the product's: programs, libraries, folders, an empty file, an empty
// folder and a name beyond the basic plane, packed with BCJ2 and LZMA once for the suite,
// in one solid block (decoded on one thread) and in three (decoded on several at once).
// Each test extracts into a target folder of its own.
class ExtractTest : public ::testing::TestWithParam<Packing> {
  public:
    static void SetUpTestSuite() {
        sandbox_ = new TSandbox;
        // The order matters: ReplacesFilesAlreadyInTheTarget takes docs/readme.txt as files_[2].
        files_ = {
            {QStringLiteral("bin/run.sh"), "#!/bin/sh\necho run\n", 0775, 0755},
            {QStringLiteral("bin/setuid-tool"), NoiseBytes(4096, 1), 04755, 0755},
            {QStringLiteral("docs/readme.txt"), TextBytes(200000), 0644, 0644},
            {QStringLiteral("docs/private.txt"), "private\n", 0600, 0600},
            {QStringLiteral("docs/shared.txt"), "shared\n", 0666, 0644},
            {QStringLiteral("empty.txt"), QByteArray(), 0644, 0644},
            {QStringLiteral("data.bin"), NoiseBytes(1 << 20, 2), 0644, 0644},
            {kEmojiName, "smile\n", 0644, 0644},
        };
        for (const SourceFile& file : files_)
            sandbox_->WriteFile(QStringLiteral("src/") + file.path, file.content, file.mode);
        sandbox_->MakeFolder(QStringLiteral("src/emptyfolder"));
        for (const Packing& packing : kPackings) {
            // The first run creates the archive and later ones add to the same file, so
            // ThreeBlocks takes three runs. Failure texts are appended, so one failed run leaves
            // packFailure_ filled and SetUp fails each test with that text.
            for (const QStringList& run : packing.runs)
                packFailure_ += RunSevenZip(sandbox_->Path(QStringLiteral("src")),
                                            QStringList{QStringLiteral("a"), ArchiveOf(packing)} +
                                                Bcj2LzmaOptions() + run);
        }
    }

    static void TearDownTestSuite() {
        delete sandbox_;
        sandbox_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(sandbox_->IsValid());
        ASSERT_TRUE(packFailure_.isEmpty()) << packFailure_.toStdString();
        sandbox_->MakeFolder(TargetName());
    }

    // Takes the packing as an argument because the suite set-up calls it before there is a test
    // parameter for GetParam() to return.
    static QString ArchiveOf(const Packing& packing) {
        return sandbox_->Path(QLatin1String(packing.name) + QStringLiteral(".7z"));
    }
    QString archive() const { return ArchiveOf(GetParam()); }
    static QString TargetName() {
        // A parameterized test's name holds a slash, as in
        // ReplacesFilesAlreadyInTheTarget/OneBlock. Left in, it would make a nested path;
        // replaced, it gives one folder name for each test and packing.
        return QStringLiteral("target-") +
               QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                   .replace(u'/', u'-');
    }
    QString target() const { return sandbox_->Path(TargetName()); }

    void OpenReader(ArchiveReader& reader) const {
        ASSERT_TRUE(reader.Create(kSevenZipLibrary)) << reader.LastError().toStdString();
        ASSERT_TRUE(reader.Open(archive())) << reader.LastError().toStdString();
    }

    static inline const Packing kPackings[] = {
        {"OneBlock", {{"bin", "docs", "empty.txt", "data.bin", kEmojiName, "emptyfolder"}}},
        {"ThreeBlocks", {{"bin", "docs", "empty.txt", "emptyfolder"}, {"data.bin"}, {kEmojiName}}},
    };
    static inline TSandbox* sandbox_ = nullptr;
    static inline std::vector<SourceFile> files_;
    static inline QString packFailure_;
};

TEST_P(ExtractTest, ExtractsEveryItemByteForByteWithItsMode) {
    ArchiveReader reader;
    OpenReader(reader);
    ASSERT_TRUE(reader.ExtractAll(target())) << reader.LastError().toStdString();

    // Comparing whole listings catches missing and surplus entries, emptyfolder included; the loop
    // below looks only at files that are expected.
    EXPECT_EQ(TreeListing(sandbox_->Path(QStringLiteral("src"))), TreeListing(target()));
    for (const SourceFile& file : files_) {
        const QString extracted = target() + u'/' + file.path;
        EXPECT_TRUE(ReadFile(extracted) == file.content)
            << file.path.toStdString() << " differs from its source";
        EXPECT_EQ(ModeOf(extracted), file.extractedMode)
            << file.path.toStdString() << " has mode " << std::oct << ModeOf(extracted);
    }
    for (const char* folder : {"bin", "docs", "emptyfolder"})
        EXPECT_EQ(ModeOf(target() + u'/' + QLatin1String(folder)), 0755u) << folder;
}

TEST_P(ExtractTest, ListsEveryItemWithItsStoredPathAndKind) {
    ArchiveReader reader;
    OpenReader(reader);
    QSet<QString> listed;
    for (std::uint32_t i = 0; i < reader.ItemCount(); ++i)
        listed.insert(reader.ItemPath(i) + (reader.IsFolder(i) ? QStringLiteral("/") : QString()));

    QSet<QString> expected = {QStringLiteral("bin/"), QStringLiteral("docs/"),
                              QStringLiteral("emptyfolder/")};
    for (const SourceFile& file : files_)
        expected.insert(file.path);
    // The set merges equal paths, so it is the count that shows an item listed twice.
    EXPECT_EQ(reader.ItemCount(), static_cast<std::uint32_t>(expected.size()));
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(listed.contains(kEmojiName)) << "the surrogate pair was not joined";
    // ItemCount() is one past the last index, where the reader must answer with an empty path and
    // no folder.
    EXPECT_TRUE(reader.ItemPath(reader.ItemCount()).isEmpty());
    EXPECT_FALSE(reader.IsFolder(reader.ItemCount()));
}

TEST_P(ExtractTest, ReplacesFilesAlreadyInTheTarget) {
    // The old file is read-only, so the test also shows that its 0444 neither blocks the
    // extraction nor survives it.
    sandbox_->WriteFile(TargetName() + QStringLiteral("/docs/readme.txt"), "old content", 0444);
    sandbox_->WriteFile(TargetName() + QStringLiteral("/unrelated.txt"), "kept", 0644);
    ArchiveReader reader;
    OpenReader(reader);
    ASSERT_TRUE(reader.ExtractAll(target())) << reader.LastError().toStdString();
    // The second run meets the files the first one wrote, with the same reader still open.
    ASSERT_TRUE(reader.ExtractAll(target())) << "second run: " << reader.LastError().toStdString();

    EXPECT_TRUE(ReadFile(target() + QStringLiteral("/docs/readme.txt")) == files_[2].content);
    EXPECT_EQ(ModeOf(target() + QStringLiteral("/docs/readme.txt")), 0644u);
    EXPECT_EQ(ReadFile(target() + QStringLiteral("/unrelated.txt")), QByteArray("kept"));
}

struct ProgressCall {
    bool isTotal;
    std::uint64_t value;
};

int RecordProgress(void* data, bool isTotal, std::uint64_t value) {
    static_cast<std::vector<ProgressCall>*>(data)->push_back({isTotal, value});
    return 0;
}

TEST_P(ExtractTest, ReportsTheTotalFirstThenRisingBytesDoneEndingAtTheTotal) {
    std::uint64_t unpacked = 0;
    for (const SourceFile& file : files_)
        unpacked += static_cast<std::uint64_t>(file.content.size());
    std::vector<ProgressCall> calls;
    ArchiveReader reader;
    OpenReader(reader);
    reader.SetProgressCallback(RecordProgress, &calls);
    ASSERT_TRUE(reader.ExtractAll(target())) << reader.LastError().toStdString();

    // One total and at least one progress call are needed: with a single call front() and back()
    // would be the same one, and with none both would be undefined.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_TRUE(calls.front().isTotal);
    EXPECT_EQ(calls.front().value, unpacked);
    std::uint64_t previous = 0;
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_FALSE(calls[i].isTotal) << "call " << i << " repeats the total";
        EXPECT_GE(calls[i].value, previous) << "call " << i << " went back";
        previous = calls[i].value;
    }
    EXPECT_EQ(calls.back().value, unpacked);
}

// The packing's name becomes the suffix of the test name, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Packings, ExtractTest, ::testing::ValuesIn(ExtractTest::kPackings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
