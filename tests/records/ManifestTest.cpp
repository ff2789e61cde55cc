/*
 * Checks the manifest that ships with the product, at the path given by QM_SHIPPED_MANIFEST: first
 * byte for byte, then through the ini reader. The second test also ties the publisher constants to
 * fixed texts, so manifest and constants can't drift apart unnoticed.
 */
#include "Files.h"
#include "Printing.h"
#include "ProductSettings.h"
#include "ProfileFile.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

namespace {

TEST(ShippedManifest, IsTheTwelveLinesInUtf16WithBomAndCrLf) {
    const QByteArray actual = ReadFile(QStringLiteral(QM_SHIPPED_MANIFEST));
    const QByteArray expected = Utf16Manifest(ShippedManifestLines());
    ASSERT_TRUE(actual.startsWith("\xFF\xFE")) << "no UTF-16 LE byte-order mark";
    // A line feed in UTF-16 LE is the two bytes 0A 00. The length is passed because the literal
    // would otherwise end at its NUL.
    EXPECT_FALSE(actual.endsWith(QByteArray("\n\0", 2))) << "a line break after the last line";
    // Hex text keeps a mismatch readable when the bytes are not printable.
    EXPECT_EQ(actual.toHex(' ').toStdString(), expected.toHex(' ').toStdString());
}

TEST(ShippedManifest, ReadsAsTheProductsSettings) {
    const TIniFile manifest(QStringLiteral(QM_SHIPPED_MANIFEST));
    const QString section = QStringLiteral("Setup");
    EXPECT_EQ(manifest.ReadString(section, QStringLiteral("Publisher"), QString()),
              QString::fromUtf8(kPublisherHost));
    // The lower-case key also shows that lookup ignores case.
    EXPECT_EQ(manifest.ReadString(section, QStringLiteral("appid"), QString()),
              QStringLiteral("{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1"));
    EXPECT_EQ(manifest.ReadInteger(section, QStringLiteral("FileCount"), 0), 7);
    EXPECT_EQ(manifest.ReadInteger(section, QStringLiteral("Size"), 0), 6);
    EXPECT_EQ(manifest.ReadString(section, QStringLiteral("DefaultDirName"), QString()),
              QStringLiteral("Veilkeep"));

    EXPECT_EQ(QString::fromUtf8(kPublisherUrl), QStringLiteral("https://www.veilkeep.com/"));
    EXPECT_EQ(QString::fromUtf8(kLicensePageAddress),
              QStringLiteral("https://www.veilkeep.com/license-agreement.htm"));
}

} // namespace
