// The blocks of the default setup program as the build packs them.
#include "EmbeddedBlocks.h"
#include "SetupBlocks.h"

#include "Files.h"
#include "Sandbox.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kSetup = QStringLiteral(QM_BIN_DIR "/velmora");
const QString kProgram = QStringLiteral(QM_BIN_DIR "/velmora.bin");
const QString kUninstaller = QStringLiteral(QM_BIN_DIR "/Uninstaller");

TEST(DefaultSetupBlocksTest, PackingMakesTheSetupProgramSmallerAndGivesBackTheBuiltUninstaller) {
    TSandbox sandbox;
    ASSERT_TRUE(sandbox.IsValid());
    const TEmbeddedBlocks blocks = TEmbeddedBlocks::OfFile(kSetup);
    ASSERT_TRUE(blocks.IsValid()) << blocks.Error().toStdString();
    // Adds up what the file would hold with every block stored raw. The index and trailer are left
    // out of the sum, so packing must save more than they cost.
    qint64 unpacked = QFileInfo(kProgram).size();
    for (const EmbeddedBlock& block : blocks.Blocks())
        unpacked += static_cast<qint64>(block.originalSize);
    EXPECT_LT(QFileInfo(kSetup).size(), unpacked)
        << "the setup program is smaller than its program and raw blocks together";

    const auto uninstaller =
        blocks.Find(QLatin1String(kUninstallerBlock.name), QLatin1String(kSetupBlockType));
    ASSERT_TRUE(uninstaller.has_value());
    // A raw block would make the comparison below pass without anything having been unpacked.
    EXPECT_NE(uninstaller->packing, TBlockPacking::Raw);
    const QString written = sandbox.Path(QLatin1String(kUninstallerBlock.file));
    const TResult<> saved = blocks.SaveToFile(*uninstaller, written);
    ASSERT_TRUE(saved) << saved.Detail().toStdString();
    const QByteArray built = ReadFile(kUninstaller);
    // Guards the comparison: two empty contents would be equal. The contents are compared inside
    // EXPECT_TRUE so that a mismatch does not print whole programs.
    ASSERT_FALSE(built.isEmpty());
    EXPECT_TRUE(ReadFile(written) == built) << "the installed uninstaller is the built one";
}

} // namespace
