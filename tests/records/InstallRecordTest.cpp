/*
 * Checks the registry record that an install leaves in the list of installed programs. Each test
 * writes a small manifest into the sandbox, reads it back as the setup program does, hands the
 * result to WriteInstallRecord with a folder and a fixed date, and then compares what the store
 * holds. The order of the values counts as well as their content. Later tests cover a second
 * install over the first, defaults for missing keys, AppIDs that must be turned down and a store
 * that can't be written.
 */
#include "InstallRecord.h"
#include "Files.h"
#include "Printing.h"
#include "Registry.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

namespace {

const QString UninstallList =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
// The AppID under which a record is written when the manifest names none.
const QString ShippedAppId = QStringLiteral("{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1");

// Drops the lines that start with the given text, so "DisplayVersion" takes out one line but
// "Display" would take out two.
QStringList ManifestLines(const QString& without = QString()) {
    QStringList lines = {QStringLiteral("[Setup]"),
                         QStringLiteral("DisplayIcon = velmora.exe"),
                         QStringLiteral("DisplayName = Veilkeep"),
                         QStringLiteral("Publisher = www.example.org"),
                         QStringLiteral("DisplayVersion = 5.2"),
                         QStringLiteral("AppID = {ABC}_is1"),
                         QStringLiteral("UninstallDisplayIcon = Uninstaller.exe"),
                         QStringLiteral("FileCount = 7")};
    // Every string starts with the empty string, so without the first check the default argument
    // would remove all lines.
    lines.removeIf(
        [&](const QString& line) { return !without.isEmpty() && line.startsWith(without); });
    return lines;
}

// Lists are compared element by element, so this order is part of what is tested. The folder has
// to end in a slash. Versions 8 and 3 are fixed numbers that do not follow the manifest's 5.2, and
// the uninstall command is quoted so that a folder with blanks stays one word.
QList<RegistryValue> ExpectedValues(const QString& folder, const QString& date,
                                    const QString& version = QStringLiteral("5.2")) {
    return {
        RegistryValue::String(QStringLiteral("DisplayIcon"),
                              folder + QStringLiteral("velmora.exe")),
        RegistryValue::String(QStringLiteral("DisplayName"), QStringLiteral("Veilkeep")),
        RegistryValue::String(QStringLiteral("DisplayVersion"), version),
        RegistryValue::String(QStringLiteral("Publisher"), QStringLiteral("www.example.org")),
        RegistryValue::String(QStringLiteral("UninstallString"),
                              u'"' + folder + QStringLiteral("Uninstaller.exe\"")),
        RegistryValue::String(QStringLiteral("InstallLocation"), folder),
        RegistryValue::String(QStringLiteral("InstallDate"), date),
        RegistryValue::Dword(QStringLiteral("VersionMajor"), 8),
        RegistryValue::Dword(QStringLiteral("VersionMinor"), 3),
        RegistryValue::Dword(QStringLiteral("NoModify"), 1),
        RegistryValue::Dword(QStringLiteral("NoRepair"), 1),
    };
}

class InstallRecordTest : public testing::Test {
  protected:
    // Each call overwrites the same Config.ini, but the returned manifest has already been read,
    // so the next call does not disturb it.
    TSetupManifest Manifest(const QStringList& lines) {
        const QString path = sandbox_.Root(QStringLiteral("Config.ini"));
        WriteFile(path, Utf16Manifest(lines));
        return ReadSetupManifest(path, TManifestReader::SetupProgram);
    }
    QList<RegistryValue> Record(const QString& appId) {
        RegistryStore store;
        return store.Values(UninstallList + u'\\' + appId);
    }

    TEnteredSandbox sandbox_;
    // A fixed day makes InstallDate predictable; its one-digit month and day show the padding with
    // zeros, 20240309.
    const QDate firstDay{2024, 3, 9};
};

TEST_F(InstallRecordTest, WritesTheElevenValuesInOrderForAFolderWithBlanks) {
    ASSERT_TRUE(
        WriteInstallRecord(Manifest(ManifestLines()), QStringLiteral("/opt/Veil keep/"), firstDay));
    // The record was written as {ABC}_is1 and is found in another case, as key names ignore case.
    EXPECT_EQ(Record(QStringLiteral("{abc}_IS1")),
              ExpectedValues(QStringLiteral("/opt/Veil keep/"), QStringLiteral("20240309")));

    // TRegistry is the second way to the same data; it takes the path without the root key's name.
    TRegistry reader(KEY_READ);
    ASSERT_TRUE(reader.OpenKey(InstallRecordKeyPath(QStringLiteral("{ABC}_is1")), false));
    EXPECT_EQ(reader.ReadString(QStringLiteral("InstallLocation")),
              QStringLiteral("/opt/Veil keep/"));
}

TEST_F(InstallRecordTest, AFolderWithoutTrailingSlashGetsOne) {
    ASSERT_TRUE(WriteInstallRecord(Manifest(ManifestLines()), QStringLiteral("/opt/V"), firstDay));
    EXPECT_EQ(Record(QStringLiteral("{ABC}_is1")),
              ExpectedValues(QStringLiteral("/opt/V/"), QStringLiteral("20240309")));
}

TEST_F(InstallRecordTest, ASecondInstallLeavesOnlyItsOwnValues) {
    const QString key = UninstallList + QStringLiteral("\\{ABC}_is1");
    ASSERT_TRUE(WriteInstallRecord(Manifest(ManifestLines()), QStringLiteral("/opt/A/"), firstDay));
    {
        // The block ends this store object before the second install writes.
        RegistryStore store;
        ASSERT_TRUE(store.WriteValue(
            key, RegistryValue::String(QStringLiteral("Stale"), QStringLiteral("first"))));
        ASSERT_TRUE(store.CreateKey(key + QStringLiteral("\\Extra")));
        // This neighbour begins with the whole name of the record, so clearing by a bare text
        // prefix instead of by key would delete it.
        ASSERT_TRUE(store.CreateKey(UninstallList + QStringLiteral("\\{ABC}_is10")));
    }
    // The second manifest has no DisplayVersion, so the old 5.2 would show if values were merged
    // instead of replaced. The expected text is empty.
    ASSERT_TRUE(WriteInstallRecord(Manifest(ManifestLines(QStringLiteral("DisplayVersion"))),
                                   QStringLiteral("/srv/B/"), QDate(2025, 12, 31)));
    EXPECT_EQ(Record(QStringLiteral("{ABC}_is1")),
              ExpectedValues(QStringLiteral("/srv/B/"), QStringLiteral("20251231"), QString()));
    RegistryStore store;
    EXPECT_FALSE(store.KeyExists(key + QStringLiteral("\\Extra")));
    EXPECT_TRUE(store.KeyExists(UninstallList + QStringLiteral("\\{ABC}_is10")))
        << "a neighbour whose name starts the same was taken";
}

TEST_F(InstallRecordTest, MissingKeysTakeTheirDefaults) {
    ASSERT_TRUE(WriteInstallRecord(Manifest({QStringLiteral("[Setup]")}), QStringLiteral("/opt/V/"),
                                   firstDay));
    const QList<RegistryValue> record = Record(ShippedAppId);
    // An assertion, since the indexes below would run past the end of a shorter list. They follow
    // the order in ExpectedValues.
    ASSERT_EQ(record.size(), 11) << "no record under the default AppID";
    EXPECT_EQ(record[0].text, QStringLiteral("/opt/V/velmora.exe"));
    EXPECT_EQ(record[1].text, QStringLiteral("Veilkeep"));
    EXPECT_EQ(record[2].text, QString());
    EXPECT_EQ(record[3].text, QStringLiteral("https://www.veilkeep.com/"));
    EXPECT_EQ(record[4].text, QStringLiteral("\"/opt/V/Uninstaller.exe\""));

    // A manifest file that does not exist reads like one without keys, so the record goes under
    // the same default AppID. Index 5 is InstallLocation, which shows that the second call
    // replaced the first record.
    ASSERT_TRUE(WriteInstallRecord(ReadSetupManifest(sandbox_.Root(QStringLiteral("missing.ini")),
                                                     TManifestReader::SetupProgram),
                                   QStringLiteral("/opt/W/"), firstDay));
    EXPECT_EQ(Record(ShippedAppId)[5].text, QStringLiteral("/opt/W/"));
}

TEST_F(InstallRecordTest, AnAppIdThatNamesNoKeyOfItsOwnWritesNothing) {
    RegistryStore store;
    const QString neighbour = UninstallList + QStringLiteral("\\Neighbour");
    ASSERT_TRUE(store.ReplaceKey(neighbour, {RegistryValue::String(QStringLiteral("DisplayName"),
                                                                   QStringLiteral("Other"))}));
    // An empty AppID would name the list itself, "..\\Neighbour" another program's record and
    // "a\\b" a key further down. Each has to fail before the store is touched.
    for (const char* appId : {"AppID =", "AppID = \\", "AppID = ..\\Neighbour", "AppID = a\\b"}) {
        // The regular AppID line is taken out first, so that the bad one is the only one in the
        // manifest.
        QStringList lines = ManifestLines(QStringLiteral("AppID"));
        lines.append(QString::fromUtf8(appId));
        EXPECT_FALSE(WriteInstallRecord(Manifest(lines), QStringLiteral("/opt/V/"), firstDay))
            << appId;
        EXPECT_TRUE(store.KeyExists(neighbour)) << appId;
        // Values directly on the list key would mean that the AppID was cut to nothing and the
        // record written there.
        EXPECT_TRUE(store.Values(UninstallList).isEmpty()) << appId;
    }
}

TEST_F(InstallRecordTest, AStoreThatCannotBeWrittenIsReported) {
    // A plain file named var stops any folder from being created below it, and the store's folder
    // is one of those.
    WriteFile(sandbox_.Root(QStringLiteral("var")), "not a folder");
    EXPECT_FALSE(
        WriteInstallRecord(Manifest(ManifestLines()), QStringLiteral("/opt/V/"), firstDay));
}

} // namespace
