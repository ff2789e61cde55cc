/*
 * Checks how ReadSetupManifest turns the lines of a manifest into a TSetupManifest for its two
 * readers, the setup program and the uninstaller. The fixture writes the lines to a file in the
 * sandbox, in the encoding of the shipped manifest, and reads them back. The tests go from the
 * shipped file over defaults and number formats to a table of names that must not leave their
 * folder. A name that breaks its rule sets Fault and leaves its field empty, whereas a missing key
 * quietly takes its default.
 */
#include "SetupManifest.h"
#include "Files.h"
#include "InstallRecord.h"
#include "Printing.h"
#include "ProductSettings.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

namespace {

class SetupManifestTest : public ::testing::Test {
  protected:
    // Each call truncates and rewrites the same Setup.dat, so a test can call this in a loop and
    // lines of an earlier case do not linger.
    TSetupManifest Read(const QStringList& lines,
                        TManifestReader reader = TManifestReader::SetupProgram) {
        const QString path = sandbox_.Root(QStringLiteral("Setup.dat"));
        WriteFile(path, Utf16Manifest(lines));
        return ReadSetupManifest(path, reader);
    }

    TEnteredSandbox sandbox_;
};

TEST_F(SetupManifestTest, TheShippedManifestReadsAsShipped) {
    const TSetupManifest manifest =
        ReadSetupManifest(QStringLiteral(QM_SHIPPED_MANIFEST), TManifestReader::Uninstaller);
    // Fault converts to true when the reader has something to report, and its text then goes into
    // the failure message.
    EXPECT_FALSE(manifest.Fault) << manifest.Fault.Text().toStdString();
    EXPECT_EQ(manifest.DisplayName, QStringLiteral("Veilkeep"));
    EXPECT_EQ(manifest.DesktopLinkName, QStringLiteral("Veilkeep.desktop"));
    EXPECT_EQ(manifest.GroupName, QStringLiteral("Veilkeep"));
    EXPECT_EQ(manifest.DefaultDirName, QStringLiteral("Veilkeep"));
    // The shipped file gives the host here; the default for a missing key, checked in the next
    // test, is kPublisherUrl.
    EXPECT_EQ(manifest.Publisher, QString::fromUtf8(kPublisherHost));
    EXPECT_EQ(manifest.AppID, QStringLiteral("{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1"));
    EXPECT_EQ(manifest.FileCount, 7);
    // Size stays text, unlike FileCount, which is read as a number.
    EXPECT_EQ(manifest.Size, QStringLiteral("6"));
}

TEST_F(SetupManifestTest, MissingKeysTakeTheirDefaultsAndOnlyTheAppIdDiffersBetweenThePrograms) {
    // One manifest has a section but no keys, the other file does not exist. Both must give the
    // same defaults and neither is a fault.
    const TSetupManifest setup = Read({QStringLiteral("[Setup]")});
    const TSetupManifest uninstaller = ReadSetupManifest(
        sandbox_.Root(QStringLiteral("missing.dat")), TManifestReader::Uninstaller);
    for (const TSetupManifest* manifest : {&setup, &uninstaller}) {
        EXPECT_FALSE(manifest->Fault);
        EXPECT_EQ(manifest->DisplayName, QStringLiteral("Veilkeep"));
        EXPECT_EQ(manifest->DisplayIcon, QStringLiteral("velmora.exe"));
        EXPECT_EQ(manifest->DisplayVersion, QString());
        EXPECT_EQ(manifest->Publisher, QString::fromUtf8(kPublisherUrl));
        EXPECT_EQ(manifest->UninstallDisplayIcon, QStringLiteral("Uninstaller.exe"));
        EXPECT_EQ(manifest->FileCount, 7);
        EXPECT_EQ(manifest->Size, QStringLiteral("6"));
        EXPECT_EQ(manifest->GroupName, QString()) << "no group";
        EXPECT_EQ(manifest->DefaultDirName, QStringLiteral("Veilkeep"));
        // The link name is the display name with ".desktop" added, so it follows the default of
        // DisplayName.
        EXPECT_EQ(manifest->DesktopLinkName, QStringLiteral("Veilkeep.desktop"));
    }
    EXPECT_EQ(setup.AppID, QString::fromUtf16(DefaultAppID));
    EXPECT_EQ(uninstaller.AppID, QString()) << "the uninstaller finds no record without one";
}

TEST_F(SetupManifestTest, FileCountIsSevenWhenMissingNotAWholeNumberOrNotPositive) {
    // A null line stands for a manifest without FileCount. The accepted rows show that case and
    // blanks around "=" do not matter and that hexadecimal is read with either prefix: 0x10 is 16
    // and $A is 10.
    const struct {
        const char* line;
        int expected;
    } cases[] = {
        {nullptr, 7},         {"FileCount = seven", 7}, {"FileCount = 7.5", 7},
        {"FileCount =", 7},   {"FileCount = 0", 7},     {"FileCount = -3", 7},
        {"filecount=12", 12}, {"FileCount = 0x10", 16}, {"FileCount = $A", 10},
    };
    for (const auto& c : cases) {
        QStringList lines{QStringLiteral("[Setup]")};
        if (c.line)
            lines.append(QString::fromUtf8(c.line));
        EXPECT_EQ(Read(lines, TManifestReader::Uninstaller).FileCount, c.expected)
            << (c.line ? c.line : "no FileCount");
    }
}

// A name from the manifest and what the reader makes of it.
struct NameRow {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    const char* line;
    const char* expected; // the checked name, or nullptr when the line breaks its rule
};

// GoogleTest prints a failing parameter with this operator; without it the row would appear as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const NameRow& row) {
    return out << row.line;
}

class ManifestNameRules : public SetupManifestTest, public ::testing::WithParamInterface<NameRow> {
  protected:
    // The checked name that the row's key gives.
    static QString Checked(const TSetupManifest& manifest, const QString& line) {
        // DisplayName is judged by the link name made from it, as that is what becomes a file
        // name.
        if (line.startsWith(QStringLiteral("DisplayName")))
            return manifest.DesktopLinkName;
        if (line.startsWith(QStringLiteral("DefaultGroupName")))
            return manifest.GroupName;
        // Any other key ends up here, so rows for a new key need a branch of their own above.
        return manifest.DefaultDirName;
    }
};

TEST_P(ManifestNameRules, KeepAPlainNameAndReportOneThatLeavesItsFolder) {
    const NameRow& row = GetParam();
    const QString line = QString::fromUtf8(row.line);
    // Both programs must apply the same rules, so each row runs once for each reader.
    for (TManifestReader reader : {TManifestReader::SetupProgram, TManifestReader::Uninstaller}) {
        const TSetupManifest manifest = Read({QStringLiteral("[Setup]"), line}, reader);
        // Null means the line must be refused. An empty string is an accepted result, as for a
        // group name left blank.
        if (row.expected) {
            EXPECT_FALSE(manifest.Fault) << manifest.Fault.Text().toStdString();
            EXPECT_EQ(Checked(manifest, line), QString::fromUtf8(row.expected));
        } else {
            EXPECT_TRUE(manifest.Fault) << "a name that leaves its folder is reported";
            EXPECT_EQ(Checked(manifest, line), QString()) << "and not handed on";
            EXPECT_TRUE(manifest.Fault.Message().startsWith(QStringLiteral("安装程序的配置有误")))
                << manifest.Fault.Message().toStdString();
            // The part before "=" is the key: "DisplayName = .." gives "DisplayName". The detail
            // must name it so that the faulty line can be found.
            EXPECT_TRUE(manifest.Fault.Detail().contains(line.section(u'=', 0, 0).trimmed()));
        }
    }
}

// Link and group names must be a single path part, so any slash is refused. The folder may have
// several levels, as in Vendor/Veilkeep, but must stay below its base: "Veilkeep/.." is refused
// because it leads back to the base itself. Left empty, only the group is accepted, and it then
// means no group.
INSTANTIATE_TEST_SUITE_P(
    Rows, ManifestNameRules,
    ::testing::Values(
        NameRow{"LinkWithBlanks", "DisplayName = Veil keep 5", "Veil keep 5.desktop"},
        NameRow{"LinkClimbingOut", "DisplayName = ../../outside/pwned", nullptr},
        NameRow{"LinkHoldingASlash", "DisplayName = AC/DC", nullptr},
        NameRow{"LinkDot", "DisplayName = .", nullptr},
        NameRow{"LinkDotDot", "DisplayName = ..", nullptr},
        NameRow{"LinkEmpty", "DisplayName =", nullptr},
        NameRow{"GroupPlain", "DefaultGroupName = Veilkeep Tools", "Veilkeep Tools"},
        NameRow{"GroupEmptyMeansNone", "DefaultGroupName =", ""},
        NameRow{"GroupClimbingOut", "DefaultGroupName=../../../../../outside", nullptr},
        NameRow{"GroupDot", "DefaultGroupName=.", nullptr},
        NameRow{"GroupDotDot", "DefaultGroupName=..", nullptr},
        NameRow{"GroupRoot", "DefaultGroupName=/", nullptr},
        NameRow{"GroupTwoLevels", "DefaultGroupName=Vendor/Veilkeep", nullptr},
        NameRow{"FolderPlain", "DefaultDirName=Veilkeep", "Veilkeep"},
        NameRow{"FolderBelowAVendor", "DefaultDirName=Vendor/Veilkeep", "Vendor/Veilkeep"},
        NameRow{"FolderEmpty", "DefaultDirName=", nullptr},
        NameRow{"FolderDot", "DefaultDirName=.", nullptr},
        NameRow{"FolderClimbingOut", "DefaultDirName=../../outside", nullptr},
        NameRow{"FolderClimbingBack", "DefaultDirName=Veilkeep/..", nullptr},
        NameRow{"FolderAbsolute", "DefaultDirName=/etc", nullptr},
        NameRow{"FolderTrailingSlash", "DefaultDirName=Veilkeep/", nullptr}),
    [](const ::testing::TestParamInfo<NameRow>& info) { return std::string(info.param.name); });

} // namespace
