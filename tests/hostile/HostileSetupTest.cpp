// The real setup program, packed with a hostile or broken manifest or payload, installs
// nothing and changes nothing around it (a canary beside the system root, the program
// menu, the desktop, the program-files folder), and ends with the status and the message
// that say what went wrong.

#include "SetupSandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

namespace {

const QString kBuild = QStringLiteral(QM_BIN_DIR "/..");

// Extra blocks for a row's setup program, made in the sandbox: a payload folder or a
// ready archive. None for the default payload.
using PayloadMaker = SetupSandbox::Blocks (*)(const SetupSandbox& sandbox);

struct HostileRow {
    const char* name;
    // Lines "Key=Value" that replace the shipped manifest's line of that key.
    QStringList manifest;
    PayloadMaker payload;
    int status;
    // A part of the Chinese sentence a silent run writes on standard error.
    const char* told;
    // Changes the packed setup program's bytes; none: it stays as packed.
    void (*damage)(const QString& setup) = nullptr;
};

std::ostream& operator<<(std::ostream& out, const HostileRow& row) {
    return out << row.name;
}

QStringList RowManifest(const QStringList& replacements) {
    QStringList lines = ShippedManifestLines();
    for (const QString& replacement : replacements) {
        const QString key = replacement.section(u'=', 0, 0).trimmed();
        lines.removeIf([&](const QString& line) {
            return line.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0;
        });
        lines.append(replacement);
    }
    return lines;
}

// Three of the product's seven files: fewer than the manifest's FileCount promises.
SetupSandbox::Blocks ThreeOfSevenFiles(const SetupSandbox& sandbox) {
    const QString folder = sandbox.Path("three");
    QDir().mkpath(folder);
    for (const char* name : {"velmora.exe", "quillet.dll", "qshifter.exe"})
        QFile::copy(kBuild + "/product/payload/" + name, folder + '/' + name);
    return {{"payload", folder}};
}

quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A 7z archive without a single item: the signature header and no header after it.
SetupSandbox::Blocks ArchiveWithoutItems(const SetupSandbox& sandbox) {
    const QByteArray nextHeader(20, '\0'); // offset, size and CRC of the next header: none
    QByteArray archive("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    const quint32 crc = Crc32(nextHeader);
    for (int shift = 0; shift < 32; shift += 8)
        archive.append(static_cast<char>(crc >> shift));
    archive.append(nextHeader);
    const QString path = sandbox.Path("empty.7z");
    WriteFile(path, archive);
    return {{"archive", path}};
}

// A page picture that is no PNG, packed with its own checksum.
SetupSandbox::Blocks WelcomeThatIsNoPicture(const SetupSandbox& sandbox) {
    const QString path = sandbox.Path("welcome.png");
    WriteFile(path, QByteArray(4096, 'x'));
    return {{"welcome", path}};
}

// One bit of the finish page's picture flipped where the program's blocks carry it (past
// the program's own bytes, which hold the window's pictures too); the picture is stored as
// it is, a PNG gaining nothing from packing.
void FlipABitOfTheFinishPicture(const QString& setup) {
    const QByteArray picture = ReadFile(kBuild + "/art/installok.png");
    QByteArray program = ReadFile(setup);
    const qsizetype at = program.indexOf(picture.mid(picture.size() / 2, 64),
                                         QFileInfo(kBuild + "/bin/velmora.bin").size());
    ASSERT_GE(at, 0) << "the picture is not stored as it is";
    program[at] = static_cast<char>(program[at] ^ 1);
    ASSERT_TRUE(WriteFile(setup, program));
}

std::string Names(const QMap<QString, QByteArray>& entries) {
    return entries.keys().join(u' ').toStdString();
}

class HostileSetupTest : public ::testing::TestWithParam<HostileRow> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        // A canary beside the system root, where names that climb out lead, and other
        // software's entries in the places an install writes to.
        WriteFile(Canary() + "/canary.txt", "outside");
        WriteFile(Menu() + "/other.desktop", "another product's entry");
        WriteFile(Menu() + "/Other Product/other.desktop", "another product's group");
        WriteFile(Desktop() + "/Other.desktop", "another product's link");
        WriteFile(ProgramFiles() + "/Other/keep.txt", "another product");
    }

    QString Canary() const { return sandbox_.Path("outside"); }
    QString Menu() const { return sandbox_.Root() + "/usr/local/share/applications"; }
    QString Desktop() const { return sandbox_.Root() + "/desktop"; }
    QString ProgramFiles() const { return sandbox_.Root() + "/opt"; }

    QMap<QString, QMap<QString, QByteArray>> Watched() const {
        return {{"canary", FolderTree(Canary())},
                {"menu", FolderTree(Menu())},
                {"desktop", FolderTree(Desktop())},
                {"program files", FolderTree(ProgramFiles())},
                {"sandbox", SandboxTree()}};
    }

    // The sandbox, but for the products' lock files and the folder of the undo logs: a run
    // that got as far as the install takes its product's lock, whose file stays as the
    // registry store does, and begins its undo log, which goes as the run ends.
    QMap<QString, QByteArray> SandboxTree() const {
        QMap<QString, QByteArray> tree = FolderTree(sandbox_.Path(""));
        for (const QString& path : tree.keys()) {
            if (path.startsWith("root/var/lib/qm/locks/") ||
                QStringList{"root/var/", "root/var/lib/", "root/var/lib/qm/",
                            "root/var/lib/qm/undo/"}
                    .contains(path))
                tree.remove(path);
        }
        return tree;
    }

    SetupSandbox sandbox_;
};

TEST_P(HostileSetupTest, ChangesNothingOutsideAndSaysWhy) {
    const HostileRow& row = GetParam();
    SetupSandbox::Blocks blocks = row.payload ? row.payload(sandbox_) : SetupSandbox::Blocks();
    const QString manifest = sandbox_.Path("Setup.ini");
    WriteManifest(manifest, RowManifest(row.manifest));
    blocks["manifest"] = manifest;
    const QString setup = sandbox_.PackSetup(blocks);
    ASSERT_FALSE(setup.isEmpty()) << "qmpack failed";
    if (row.damage)
        row.damage(setup);
    const auto before = Watched();

    const SetupSandbox::Result result = sandbox_.Run(setup, {"/VERYSILENT"});

    EXPECT_EQ(result.status, row.status) << result.errorText.toStdString();
    const QRegularExpression told(
        QStringLiteral("^velmora: .*%1.*。$").arg(QString::fromUtf8(row.told)),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(told.match(result.errorText).hasMatch())
        << "standard error: " << result.errorText.toStdString();
    const auto after = Watched();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(Names(after[it.key()]), Names(it.value())) << it.key().toStdString();
    EXPECT_TRUE(after == before) << "a file's content changed";
    EXPECT_TRUE(sandbox_.TempEntries().isEmpty())
        << "left behind: " << sandbox_.TempEntries().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileSetupTest,
    ::testing::Values(
        HostileRow{"GroupClimbingOut",
                   {"DefaultGroupName=../../../../../outside"},
                   nullptr,
                   4,
                   "程序菜单"},
        HostileRow{"GroupThatIsTheMenu", {"DefaultGroupName=."}, nullptr, 4, "程序菜单"},
        HostileRow{"GroupThatIsTheRoot", {"DefaultGroupName=/"}, nullptr, 4, "程序菜单"},
        HostileRow{
            "LinkClimbingOut", {"DisplayName = ../../outside/pwned"}, nullptr, 4, "产品名称"},
        HostileRow{"FolderEmpty", {"DefaultDirName="}, nullptr, 4, "默认安装目录"},
        HostileRow{"FolderThatIsProgramFiles", {"DefaultDirName=."}, nullptr, 4, "默认安装目录"},
        HostileRow{
            "FolderClimbingOut", {"DefaultDirName=../../outside"}, nullptr, 4, "默认安装目录"},
        HostileRow{"FolderWithADoubleQuote", {"DefaultDirName=Veil\"keep"}, nullptr, 4, "双引号"},
        HostileRow{"ArchiveWithoutItems", {}, ArchiveWithoutItems, 4, "安装程序已损坏"},
        HostileRow{"FewerFilesThanFileCount", {}, ThreeOfSevenFiles, 4, "安装程序已损坏"},
        HostileRow{"TooLittleSpace", {"Size = 2000000000"}, nullptr, 7, "剩余空间不足"},
        HostileRow{"DamagedPicture", {}, nullptr, 1, "安装程序已损坏", FlipABitOfTheFinishPicture},
        HostileRow{"PictureThatIsNoPng", {}, WelcomeThatIsNoPicture, 1, "安装程序已损坏"}),
    [](const ::testing::TestParamInfo<HostileRow>& info) { return std::string(info.param.name); });

} // namespace
