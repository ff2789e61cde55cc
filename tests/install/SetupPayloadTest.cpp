#include "EmbeddedBlocks.h"
#include "Registry.h"
#include "SetupSandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kBuild = QStringLiteral(QM_BIN_DIR "/..");

class SetupPayloadTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sandbox_.IsValid()); }

    // A copy of the default payload folder to change.
    void ExpectNothingInstalled() {
        EXPECT_FALSE(QDir(sandbox_.InstallFolder()).exists());
        EXPECT_FALSE(QFile::exists(sandbox_.DesktopLink()));
        RegistryStore store(sandbox_.Root() + "/var/lib/qm/registry.db");
        EXPECT_FALSE(store.KeyExists("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\"
                                     "CurrentVersion\\Uninstall"))
            << "no install record";
        EXPECT_TRUE(sandbox_.TempEntries().isEmpty())
            << "left behind: " << sandbox_.TempEntries().join(' ').toStdString();
    }

    SetupSandbox sandbox_;
};

// The unpacked bytes of each solid block of an archive, as 7zz lists them.
QMap<QString, qint64> BlockSizes(const QString& archive) {
    QProcess lister;
    lister.start("7zz", {"l", "-slt", archive});
    lister.waitForFinished(-1);
    QMap<QString, qint64> sizes;
    qint64 size = 0;
    for (const QString& line : QString::fromUtf8(lister.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("Size = "))
            size = line.mid(7).toLongLong();
        else if (line.startsWith("Block = ") && line.size() > 8)
            sizes[line.mid(8)] += size;
    }
    return sizes;
}

// Every file below the folder, relative to it, with its bytes.
QMap<QString, QByteArray> FilesBelow(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = ReadFile(path);
    }
    return files;
}

TEST_F(SetupPayloadTest, AFolderItemIsCreatedAndItsFilesInstalled) {
    const QString payload = sandbox_.PayloadCopy();
    WriteFile(payload + "/plugins/extra.dll", "a plug-in");
    const SetupSandbox::Result result =
        sandbox_.Run(sandbox_.PackSetup({{"payload", payload}}), {"/VERYSILENT"});
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
    EXPECT_EQ(ReadFile(sandbox_.InstallFolder() + "plugins/extra.dll"), "a plug-in");
    EXPECT_EQ(ReadFile(sandbox_.InstallFolder() + "velmora.exe"),
              ReadFile(kBuild + "/product/payload/velmora.exe"));
}

TEST_F(SetupPayloadTest, ALargePayloadIsInstalledByteForByte) {
    const QString payload = sandbox_.PayloadCopy();
    // Larger than the decoder's write blocks and its progress steps, half incompressible.
    QByteArray large(40 << 20, 'v');
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32*>(large.data()), (20 << 20) / 4);
    WriteFile(payload + "/data/large.bin", large);
    const SetupSandbox::Result result =
        sandbox_.Run(sandbox_.PackSetup({{"payload", payload}}), {"/VERYSILENT"});
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
    EXPECT_TRUE(ReadFile(sandbox_.InstallFolder() + "data/large.bin") == large);
}

TEST_F(SetupPayloadTest, APayloadPackedInBalancedBlocksInstallsByteForByte) {
    const QString payload = sandbox_.Path("many");
    QRandomGenerator random(11);
    qint64 largest = 0;
    for (int i = 0; i < 24; ++i) {
        QByteArray bytes((i % 7 + 1) * 37000 + i, '\0');
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        largest = std::max<qint64>(largest, bytes.size());
        WriteFile(payload + QStringLiteral("/part%1/file%2.bin").arg(i % 3).arg(i), bytes);
    }
    WriteFile(payload + "/we[i]rd*?.txt", "a name that is no wildcard");
    WriteFile(payload + "/part0/empty.txt", QByteArray());
    QDir().mkpath(payload + "/empty folder");
    const QString archive = sandbox_.Path("many.7z");
    const QString setup =
        sandbox_.PackSetup({{"payload", payload}, {"cores", "3"}, {"write-archive", archive}});
    ASSERT_FALSE(setup.isEmpty());

    const QMap<QString, qint64> blocks = BlockSizes(archive);
    ASSERT_EQ(blocks.size(), 3) << "one solid block per core";
    const auto [smallest, biggest] = std::minmax_element(blocks.cbegin(), blocks.cend());
    EXPECT_LE(*biggest - *smallest, largest) << "blocks balanced to within one file";

    const SetupSandbox::Result result = sandbox_.Run(setup, {"/VERYSILENT"});
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
    QMap<QString, QByteArray> installed = FilesBelow(sandbox_.InstallFolder());
    installed.remove("Setup.dat");
    installed.remove("Uninstaller.exe");
    EXPECT_TRUE(installed == FilesBelow(payload))
        << "installed: " << installed.keys().join(' ').toStdString();
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty());
}

TEST_F(SetupPayloadTest, AnArchiveOfOneSolidBlockFromAnotherPackerInstalls) {
    const QString payload = sandbox_.PayloadCopy();
    const QString archive = sandbox_.Path("plain.7z");
    QProcess packer;
    packer.setWorkingDirectory(payload);
    packer.start("7zz", {"a", archive, "."});
    ASSERT_TRUE(packer.waitForFinished(-1) && packer.exitCode() == 0);
    ASSERT_EQ(BlockSizes(archive).size(), 1);

    const SetupSandbox::Result result =
        sandbox_.Run(sandbox_.PackSetup({{"archive", archive}}), {"/VERYSILENT"});
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
    QMap<QString, QByteArray> installed = FilesBelow(sandbox_.InstallFolder());
    installed.remove("Setup.dat");
    installed.remove("Uninstaller.exe");
    EXPECT_TRUE(installed == FilesBelow(payload));
}

TEST_F(SetupPayloadTest, RunningHelpersAreStoppedThroughTheTaskLibrary) {
    const QString payload = sandbox_.PayloadCopy();
    QFile::copy(QStringLiteral(QM_ISTASK_LIBRARY), payload + "/ISTask.DLL");
    WriteFile(sandbox_.Path("running"), "updprobe.exe\n");
    qputenv("QM_ISTASK_RUNNING", QFile::encodeName(sandbox_.Path("running")));
    const SetupSandbox::Result result =
        sandbox_.Run(sandbox_.PackSetup({{"payload", payload}}), {"/VERYSILENT"});
    qunsetenv("QM_ISTASK_RUNNING");
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
    const QList<QStringList> log = sandbox_.ProductLog();
    EXPECT_TRUE(log.contains(QStringList({"KillTask", "updprobe.exe"})));
    EXPECT_FALSE(log.contains(QStringList({"KillTask", "qshifter.exe"})))
        << "a program that does not run is not stopped";
}

// A silent run's failure on standard error: a Chinese sentence that says what failed and
// what to do, then the technical detail on the next line.
void ExpectToldInChinese(const QString& errorText, const QString& sentencePart) {
    const QStringList lines = errorText.split('\n');
    const qsizetype told = lines.indexOf(QRegularExpression("^velmora: .*"));
    ASSERT_GE(told, 0) << errorText.toStdString();
    EXPECT_TRUE(lines[told].contains(sentencePart)) << lines[told].toStdString();
    EXPECT_TRUE(lines[told].endsWith(QStringLiteral("。"))) << lines[told].toStdString();
    EXPECT_FALSE(lines.value(told + 1).trimmed().isEmpty()) << "the detail follows";
}

TEST_F(SetupPayloadTest, AnArchiveItemThatClimbsOutFailsTheInstallAndWritesNothingOutside) {
    const QString payload = sandbox_.PayloadCopy();
    WriteFile(payload + "/zz.txt", "hostile");
    const QString archive = sandbox_.Path("hostile.7z");
    QProcess packer;
    packer.setWorkingDirectory(payload);
    packer.start("7zz", {"a", "-t7z", "-mf=BCJ2", "-m0=LZMA", archive, "."});
    ASSERT_TRUE(packer.waitForFinished(-1) && packer.exitCode() == 0);
    packer.start("7zz", {"rn", archive, "zz.txt", "../../escaped.txt"});
    ASSERT_TRUE(packer.waitForFinished(-1) && packer.exitCode() == 0);

    const SetupSandbox::Result result =
        sandbox_.Run(sandbox_.PackSetup({{"archive", archive}}), {"/VERYSILENT"});
    EXPECT_EQ(result.status, 4) << result.errorText.toStdString();
    ExpectToldInChinese(result.errorText, QStringLiteral("请"));
    EXPECT_TRUE(QDir(sandbox_.Root()).entryList({"escaped.txt"}).isEmpty());
    EXPECT_FALSE(QFile::exists(sandbox_.Root() + "/opt/escaped.txt"));
    EXPECT_FALSE(QFile::exists(sandbox_.Path("escaped.txt")));
    ExpectNothingInstalled();
}

TEST_F(SetupPayloadTest, MissingOrDamagedBlocksEndTheRunWithStatus1BeforeAnythingIsInstalled) {
    struct Case {
        const char* what;
        SetupSandbox::Blocks blocks;
        const char* damage; // a block to flip a byte in, or nullptr
    };
    const Case cases[] = {
        {"no manifest", {{"manifest", ""}}, nullptr},
        {"no payload", {{"payload", ""}}, nullptr},
        {"no uninstaller", {{"uninstaller", ""}}, nullptr},
        {"no welcome picture at 2x", {{"welcome-2x", ""}}, nullptr},
        {"damaged payload", {}, "7ZFILES"},
        {"damaged library", {}, "7Z_DLL"},
        {"damaged uninstaller", {}, "UNINSTALLER"},
        {"damaged icon", {}, "PRODUCTICON"},
    };
    for (const Case& c : cases) {
        const QString setup = sandbox_.PackSetup(c.blocks);
        ASSERT_FALSE(setup.isEmpty()) << c.what;
        if (c.damage) {
            const auto block = TEmbeddedBlocks::OfFile(setup).Find(c.damage, "FILE");
            ASSERT_TRUE(block.has_value()) << c.what;
            QByteArray bytes = ReadFile(setup);
            const qsizetype at = static_cast<qsizetype>(block->offset + block->size / 2);
            bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
            WriteFile(setup, bytes);
        }
        const SetupSandbox::Result result = sandbox_.Run(setup, {"/VERYSILENT"});
        EXPECT_EQ(result.status, 1) << c.what;
        ExpectToldInChinese(result.errorText, QStringLiteral("安装程序已损坏"));
        ExpectNothingInstalled();
    }
}

TEST_F(SetupPayloadTest, ASilentRunWithTooLittleSpaceInstallsNothing) {
    QStringList lines = ShippedManifestLines();
    lines.replaceInStrings("Size = 6", "Size = 2000000000");
    WriteManifest(sandbox_.Path("Setup.ini"), lines);
    const SetupSandbox::Result result = sandbox_.Run(
        sandbox_.PackSetup({{"manifest", sandbox_.Path("Setup.ini")}}), {"/VERYSILENT"});
    EXPECT_EQ(result.status, 7) << result.errorText.toStdString();
    ExpectToldInChinese(result.errorText, QStringLiteral("剩余空间不足"));
    ExpectNothingInstalled();
}

TEST_F(SetupPayloadTest, AManifestWithoutNamesFallsBackToTheProductName) {
    QStringList lines = ShippedManifestLines();
    lines.removeIf([](const QString& line) {
        return line.startsWith("DisplayName") || line.startsWith("DefaultDirName");
    });
    WriteManifest(sandbox_.Path("Setup.ini"), lines);
    const SetupSandbox::Result result = sandbox_.Run(
        sandbox_.PackSetup({{"manifest", sandbox_.Path("Setup.ini")}}), {"/VERYSILENT"});
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
    EXPECT_TRUE(QFile::exists(sandbox_.InstallFolder() + "velmora.exe"));
    EXPECT_TRUE(QFile::exists(sandbox_.DesktopLink()));
}

TEST_F(SetupPayloadTest, WithoutTheLinkTargetNoLinkIsMadeAndTheOldGroupStays) {
    QStringList lines = ShippedManifestLines();
    lines.replaceInStrings("DisplayIcon = velmora.exe", "DisplayIcon = missing.exe");
    WriteManifest(sandbox_.Path("Setup.ini"), lines);
    WriteFile(sandbox_.MenuGroup() + "old link.desktop", "left by an earlier install");
    const SetupSandbox::Result result = sandbox_.Run(
        sandbox_.PackSetup({{"manifest", sandbox_.Path("Setup.ini")}}), {"/VERYSILENT"});
    ASSERT_EQ(result.status, 0) << result.errorText.toStdString();
    EXPECT_FALSE(QFile::exists(sandbox_.DesktopLink()));
    EXPECT_FALSE(QFile::exists(sandbox_.MenuGroup() + "Veilkeep.desktop"));
    EXPECT_EQ(ReadFile(sandbox_.MenuGroup() + "old link.desktop"), "left by an earlier install");
}

} // namespace
