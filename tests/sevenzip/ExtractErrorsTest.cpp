/*
 * Checks that a failing archive leaves a clear error and no partial files. Each test packs real
 * archives in a sandbox, damages them or the surroundings, and then takes an ArchiveReader through
 * Create, Open and ExtractAll. What is expected is always the pair of a message in LastError or
 * ExtractErrors and the state of the target folder. One test changes limits of the whole process
 * and has to put them back before it checks anything.
 */
#include "ArchiveFixture.h"
#include "ArchiveReader.h"

#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace sevenzip;

namespace {

// Where the packed data of a 7z archive begins: right after its fixed start header.
constexpr qint64 kPackedDataStart = 32;

// Gives each test a fresh sandbox with a 1 MiB program.exe to pack and an empty target folder to
// extract into.
class ExtractErrorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        sandbox_.WriteFile(QStringLiteral("src/program.exe"), TextBytes(1 << 20));
        sandbox_.MakeFolder(QStringLiteral("target"));
    }

    // Runs in the source folder, so the archive stores the bare name program.exe, which the error
    // messages are compared with. The path is returned even when packing failed, as that failure
    // is already reported.
    QString Pack(const QString& name, const QStringList& options) const {
        const QString archive = sandbox_.Path(name);
        const QString failure = RunSevenZip(sandbox_.Path(QStringLiteral("src")),
                                            QStringList{QStringLiteral("a"), archive} + options +
                                                QStringList{"program.exe"});
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        return archive;
    }

    QString PackWithBcj2(const QString& name) const { return Pack(name, Bcj2LzmaOptions()); }

    QString target() const { return sandbox_.Path(QStringLiteral("target")); }

    TSandbox sandbox_;
};

struct DamagedArchive {
    const char* name;
    QString path;
    QString expectedOpenError;
};

TEST_F(ExtractErrorsTest, AnArchiveThatCannotBeOpenedNamesTheCause) {
    sandbox_.WriteFile(QStringLiteral("text.7z"), "just some text, no archive\n");
    sandbox_.WriteFile(QStringLiteral("empty.7z"), QByteArray());
    const QByteArray whole = ReadFile(PackWithBcj2(QStringLiteral("whole.7z")));
    // Half of a good archive keeps the start header but loses the end, so it is told apart from a
    // file that is no archive.
    sandbox_.WriteFile(QStringLiteral("truncated.7z"), whole.left(whole.size() / 2));
    // -mhe=on encrypts the headers too, so opening already fails. Without it the names stay
    // readable and only the extraction fails, as the next test shows.
    const QString encrypted = Pack(QStringLiteral("encrypted.7z"),
                                   {QStringLiteral("-psecret"), QStringLiteral("-mhe=on")});

    const DamagedArchive cases[] = {
        {"not an archive", sandbox_.Path(QStringLiteral("text.7z")),
         QStringLiteral("not a 7z archive: ")},
        {"empty file", sandbox_.Path(QStringLiteral("empty.7z")),
         QStringLiteral("not a 7z archive: ")},
        {"truncated", sandbox_.Path(QStringLiteral("truncated.7z")),
         QStringLiteral("truncated 7z archive: ")},
        {"encrypted headers", encrypted, QStringLiteral("is encrypted")},
        {"missing file", sandbox_.Path(QStringLiteral("absent.7z")),
         QStringLiteral("cannot open archive ")},
        {"a folder", target(), QStringLiteral("not a regular file")},
    };
    // A new reader for each case, so that no error or open archive is carried over from the one
    // before.
    for (const DamagedArchive& damaged : cases) {
        ArchiveReader reader;
        ASSERT_TRUE(reader.Create(kSevenZipLibrary)) << reader.LastError().toStdString();
        EXPECT_FALSE(reader.Open(damaged.path)) << damaged.name;
        EXPECT_TRUE(reader.LastError().contains(damaged.expectedOpenError))
            << damaged.name << ": expected \"" << damaged.expectedOpenError.toStdString()
            << "\", got \"" << reader.LastError().toStdString() << "\"";
        EXPECT_EQ(reader.ItemCount(), 0u) << damaged.name;
        // Extracting after a failed Open must fail too and write nothing; the cases share one
        // target folder, which therefore has to stay empty.
        EXPECT_FALSE(reader.ExtractAll(target())) << damaged.name;
        EXPECT_TRUE(TreeListing(target()).isEmpty()) << damaged.name << " left files behind";
    }
}

// Unlike the archives above, these open without an error and fail only when their data is read.
struct UnextractableArchive {
    const char* name;
    QString path;
    QRegularExpression expectedError;
};

TEST_F(ExtractErrorsTest, AnItemThatCannotBeExtractedNamesTheCauseAndLeavesNoFile) {
    QByteArray flipped = ReadFile(PackWithBcj2(QStringLiteral("flipped.7z")));
    // The byte to change has index 32 + 1000 = 1032, so the archive must be longer than that.
    ASSERT_GT(flipped.size(), kPackedDataStart + 1000);
    // XOR with a value other than zero always changes the byte. It lies in the packed data behind
    // the start header, so Open still succeeds.
    flipped[kPackedDataStart + 1000] = static_cast<char>(flipped[kPackedDataStart + 1000] ^ 0x55);
    sandbox_.WriteFile(QStringLiteral("flipped.7z"), flipped);
    const QString encrypted = Pack(QStringLiteral("encrypted.7z"), {QStringLiteral("-psecret")});

    const UnextractableArchive cases[] = {
        {"flipped byte in the packed data", sandbox_.Path(QStringLiteral("flipped.7z")),
         QRegularExpression(QStringLiteral("^(data|CRC) error in program\\.exe$"))},
        {"encrypted data", encrypted,
         QRegularExpression(QStringLiteral("^the archive is encrypted$"))},
    };
    for (const UnextractableArchive& bad : cases) {
        ArchiveReader reader;
        ASSERT_TRUE(reader.Create(kSevenZipLibrary)) << reader.LastError().toStdString();
        ASSERT_TRUE(reader.Open(bad.path)) << bad.name << ": " << reader.LastError().toStdString();
        EXPECT_FALSE(reader.ExtractAll(target())) << bad.name;
        EXPECT_TRUE(bad.expectedError.match(reader.LastError()).hasMatch())
            << bad.name << ": expected /" << bad.expectedError.pattern().toStdString()
            << "/, got \"" << reader.LastError().toStdString() << "\"";
        EXPECT_EQ(TreeListing(target()), QStringList()) << bad.name << " left a partial file";
    }
}

// A file-size limit makes the system refuse the item's data part-way, as a full disk does.
TEST_F(ExtractErrorsTest, AWriteThatFailsNamesTheItemAndLeavesNoPartialFile) {
    ArchiveReader reader;
    ASSERT_TRUE(reader.Create(kSevenZipLibrary)) << reader.LastError().toStdString();
    // Packed and opened before the limit is set: 7zz would inherit the limit and could not write
    // larger files either.
    ASSERT_TRUE(reader.Open(PackWithBcj2(QStringLiteral("payload.7z"))))
        << reader.LastError().toStdString();
    struct sigaction ignore {};
    struct sigaction previousAction {};
    // By default this signal ends the process. When it is ignored, the write fails with an error
    // that the reader can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    rlimit previousLimit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit limit = previousLimit;
    // 64 KiB is far less than the 1 MiB item, so the write fails part-way. Only the soft limit is
    // lowered, which allows raising it again.
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool extracted = reader.ExtractAll(target());
    // Limit and signal are restored before the checks, so that a failing check cannot leave them
    // in force for the rest of the process.
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_FALSE(extracted);
    EXPECT_EQ(reader.LastError(), QStringLiteral("cannot write program.exe: File too large"));
    EXPECT_EQ(TreeListing(target()), QStringList()) << "the partial item was left behind";
}

TEST_F(ExtractErrorsTest, AMissingTargetFolderIsNamed) {
    ArchiveReader reader;
    ASSERT_TRUE(reader.Create(kSevenZipLibrary)) << reader.LastError().toStdString();
    ASSERT_TRUE(reader.Open(PackWithBcj2(QStringLiteral("payload.7z"))))
        << reader.LastError().toStdString();
    const QString missing = sandbox_.Path(QStringLiteral("absent"));
    EXPECT_FALSE(reader.ExtractAll(missing));
    EXPECT_EQ(
        reader.LastError(),
        QStringLiteral("cannot open target folder %1: No such file or directory").arg(missing));
}

// The callback for the progress test: 0 lets the extraction go on, 1 stops it. The call with the
// total is passed over. A value of 0 goes on, and the first value above 0, say 4194304, is stored
// through data and stops it.
int AbortMidway(void* data, bool isTotal, std::uint64_t value) {
    auto* seen = static_cast<std::uint64_t*>(data);
    if (isTotal)
        return 0;
    *seen = value;
    return value > 0 ? 1 : 0;
}

TEST_F(ExtractErrorsTest, StoppingThroughTheProgressCallbackRemovesEveryItemBeingWritten) {
    // Large enough that the library reports progress in the middle of an item.
    const QByteArray content = TextBytes(20 << 20);
    sandbox_.WriteFile(QStringLiteral("src/program.exe"), content);
    sandbox_.WriteFile(QStringLiteral("src/second.exe"), content);
    const struct {
        const char* what;
        QList<QStringList> runs; // one solid block per run of the packer
    } cases[] = {
        {"one block", {{"program.exe", "second.exe"}}},
        {"two blocks on two threads", {{"program.exe"}, {"second.exe"}}},
    };
    for (const auto& c : cases) {
        const QString archive = sandbox_.Path(QLatin1String(c.what) + QStringLiteral(".7z"));
        // The first run creates the archive and a further run adds to it, which gives the second
        // case its two blocks.
        for (const QStringList& run : c.runs)
            ASSERT_EQ(
                RunSevenZip(sandbox_.Path(QStringLiteral("src")),
                            QStringList{QStringLiteral("a"), archive} + Bcj2LzmaOptions() + run),
                QString());
        // Each case has its own target folder, since a finished file may be left in it.
        const QString name = QStringLiteral("target-") + QLatin1String(c.what);
        sandbox_.MakeFolder(name);
        const QString folder = sandbox_.Path(name);
        ArchiveReader reader;
        ASSERT_TRUE(reader.Create(kSevenZipLibrary)) << reader.LastError().toStdString();
        ASSERT_TRUE(reader.Open(archive)) << reader.LastError().toStdString();
        std::uint64_t stoppedAt = 0;
        reader.SetProgressCallback(AbortMidway, &stoppedAt);

        EXPECT_FALSE(reader.ExtractAll(folder)) << c.what;
        EXPECT_GT(stoppedAt, 0u) << c.what << ": the callback was never asked mid-way";
        // Two items of 20 MiB make 40 MiB, or 41943040 bytes; a stop at that value would be the
        // end and not the middle.
        EXPECT_LT(stoppedAt, static_cast<std::uint64_t>(40 << 20)) << c.what;
        // Exactly one error is expected, also when two threads were stopped.
        EXPECT_EQ(reader.ExtractErrors(),
                  QStringList{QStringLiteral("extraction stopped by the progress callback")})
            << c.what;
        const QStringList left = TreeListing(folder);
        // One item may have been finished before the stop, but not both. One that is left must be
        // complete.
        EXPECT_LT(left.size(), 2) << c.what << ": the extraction went on to the end";
        for (const QString& name : left)
            EXPECT_TRUE(ReadFile(folder + u'/' + name) == content)
                << c.what << ": a partial " << name.toStdString() << " was left behind";
    }
}

} // namespace
