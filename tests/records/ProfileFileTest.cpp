/*
 * Checks how TIniFile reads section files, from well-formed text in several encodings to random
 * bytes. Each test writes bytes to one path in the sandbox, constructs a reader on it and asks for
 * values with a default that can't be mistaken for file content. Bad input has to end in that
 * default or in a part of the real value, not in an error. The reader must be constructed after
 * the write, as the next write replaces the file.
 */
#include "ProfileFile.h"
#include "Files.h"
#include "Printing.h"
#include "Sandbox.h"

#include <QRandomGenerator>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

// Unlike an empty string, this tells a key that was not found from one that is there without a
// value.
const QString Default = QStringLiteral("<default>");

class ProfileFileTest : public testing::Test {
  protected:
    QString Write(const QByteArray& bytes) {
        const QString path = sandbox_.Root(QStringLiteral("Config.ini"));
        WriteFile(path, bytes);
        return path;
    }
    QString WriteLines(const QStringList& lines) { return Write(Utf16Manifest(lines)); }

    TEnteredSandbox sandbox_;
};

TEST_F(ProfileFileTest, ReadsTheSameValuesInEveryEncodingAndLineEnding) {
    const QString text = QStringLiteral("[Setup]\r\nDisplayName = Caf\u00e9\r\nSize=6");
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-16 LE with BOM", Utf16Manifest(text.split(QStringLiteral("\r\n")))},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-8 without BOM", text.toUtf8()},
        {"8-bit text", text.toLatin1()},
        {"LF line ends",
         QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8()},
        {"a line break after the last line", text.toUtf8() + "\r\n"},
    };
    for (const Case& c : cases) {
        const TIniFile ini(Write(c.bytes));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Setup"), QStringLiteral("DisplayName"), Default),
                  QStringLiteral("Caf\u00e9"))
            << c.name;
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Setup"), QStringLiteral("Size"), -1), 6)
            << c.name;
    }
}

TEST_F(ProfileFileTest, FindsKeysAsProfileFilesDo) {
    // Blanks around key and value are dropped, and the first "=" splits the line, so "Url = a=b"
    // gives "a=b". One pair of matching quotes is removed; a pair that does not match stays. A
    // line without "=" holds no key.
    struct Case {
        const char* line;
        const char* section;
        const char* key;
        QString expected;
    } cases[] = {
        {"DisplayName = Veilkeep", "Setup", "DisplayName", QStringLiteral("Veilkeep")},
        {"DisplayName=Veilkeep", "Setup", "DisplayName", QStringLiteral("Veilkeep")},
        {"  DisplayName \t=   Veil keep  ", "Setup", "DisplayName", QStringLiteral("Veil keep")},
        {"DisplayName = Veilkeep", "setup", "displayname", QStringLiteral("Veilkeep")},
        {"displayname = Veilkeep", "SETUP", "DISPLAYNAME", QStringLiteral("Veilkeep")},
        {"DisplayVersion =", "Setup", "DisplayVersion", QString()},
        {"Publisher = \"a = b\"", "Setup", "Publisher", QStringLiteral("a = b")},
        {"Publisher = 'x'", "Setup", "Publisher", QStringLiteral("x")},
        {"Publisher = \"x'", "Setup", "Publisher", QStringLiteral("\"x'")},
        {"Url = a=b", "Setup", "Url", QStringLiteral("a=b")},
        {"DisplayName = Veilkeep", "Other", "DisplayName", Default},
        {"DisplayName = Veilkeep", "Setup", "Display", Default},
        {"DisplayName Veilkeep", "Setup", "DisplayName", Default},
    };
    for (const Case& c : cases) {
        // The second section is a trap: asking for "Other" must not match [Other2], and asking for
        // "Display" in [Setup] must find neither DisplayName nor the key further down.
        const TIniFile ini(WriteLines({QStringLiteral("[Setup]"), QString::fromUtf8(c.line),
                                       QStringLiteral("[Other2]"), QStringLiteral("Display=no")}));
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), Default),
                  c.expected)
            << "line: " << c.line << ", key: " << c.key;
    }
}

TEST_F(ProfileFileTest, KeysOutsideTheSectionAreNotFound) {
    // The first AppID stands before any header and so belongs to no section. The blanks inside "[
    // Setup ]" are ignored, which is why Size is found there.
    const TIniFile ini(WriteLines({QStringLiteral("AppID = before"), QStringLiteral("[Other]"),
                                   QStringLiteral("AppID = other"), QStringLiteral("[ Setup ]"),
                                   QStringLiteral("Size = 6")}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Setup"), QStringLiteral("AppID"), Default), Default);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("AppID"), Default),
              QStringLiteral("other"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Setup"), QStringLiteral("Size"), Default),
              QStringLiteral("6"));
}

TEST_F(ProfileFileTest, CutsLongValuesAfter2047Characters) {
    // The limit counts characters of the value alone: 3000 are cut to 2047, and a value of exactly
    // 2047 stays whole although the line is longer.
    const QString longValue = QString(3000, u'x');
    const TIniFile ini(WriteLines({QStringLiteral("[Setup]"), QStringLiteral("Long=") + longValue,
                                   QStringLiteral("Exact = ") + QString(2047, u'y')}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Setup"), QStringLiteral("Long"), Default),
              QString(2047, u'x'));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Setup"), QStringLiteral("Exact"), Default),
              QString(2047, u'y'));
}

TEST_F(ProfileFileTest, ReadsIntegersInDecimalAndHexadecimalElseTheDefault) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"7", 7},
        {"+12", 12},
        {"-5", -5},
        {"007", 7},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$10", 16},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", -99},
        {"0x100000000", -99},
        {"", -99},
        {"seven", -99},
        {"7abc", -99},
        {"1.5", -99},
        {"0x", -99},
        {"$", -99},
        {"-", -99},
        {"1 2", -99},
        {"\u0667", -99},
    };
    for (const Case& c : cases) {
        const TIniFile ini(WriteLines({QStringLiteral("[Setup]"), QStringLiteral("FileCount = ") +
                                                                      QString::fromUtf8(c.text)}));
        // The default is -99 because none of the valid texts yields it.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Setup"), QStringLiteral("FileCount"), -99),
                  c.expected)
            << "text: \"" << c.text << '"';
    }
    const TIniFile ini(WriteLines({QStringLiteral("[Setup]")}));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Setup"), QStringLiteral("FileCount"), 7), 7);
}

TEST_F(ProfileFileTest, DamagedFilesReadAsDefaults) {
    // These files hold no readable [Setup] header, so each lookup has to fall through to the
    // default. The single FF is just the first byte of a UTF-16 mark.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"byte-order mark only", QByteArray("\xFF\xFE")},
        {"half a byte-order mark", QByteArray("\xFF")},
        {"NUL bytes", QByteArray(64, '\0')},
        {"invalid UTF-8 without a section", QByteArray("\xC3\x28\xA0\xA1=\xFF")},
    };
    for (const Case& c : cases) {
        const TIniFile ini(Write(c.bytes));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Setup"), QStringLiteral("Size"), Default), Default)
            << c.name;
    }
    // Constructing a reader on a path without a file is allowed; it behaves like an empty file.
    const TIniFile missing(sandbox_.Root(QStringLiteral("missing.ini")));
    EXPECT_EQ(missing.ReadString(QStringLiteral("Setup"), QStringLiteral("Size"), Default),
              Default);
    EXPECT_EQ(missing.ReadInteger(QStringLiteral("Setup"), QStringLiteral("FileCount"), 7), 7);
}

TEST_F(ProfileFileTest, TruncatedManifestReadsAPrefixOrTheDefault) {
    const QByteArray full =
        Utf16Manifest({QStringLiteral("[Setup]"), QStringLiteral("DisplayName = Veilkeep"),
                       QStringLiteral("Size = 6")});
    // Both ends are included, from no bytes to the whole file. The file is UTF-16, so each odd
    // length cuts a character in half.
    for (qsizetype length = 0; length <= full.size(); ++length) {
        const TIniFile ini(Write(full.left(length)));
        const QString name =
            ini.ReadString(QStringLiteral("Setup"), QStringLiteral("DisplayName"), Default);
        // A cut inside the value may leave its beginning, for example "Vei", or nothing, as an
        // empty text is a prefix too. Half a character must not show up as a wrong letter.
        EXPECT_TRUE(name == Default || QStringLiteral("Veilkeep").startsWith(name))
            << "cut after " << length << " bytes: read \"" << name.toStdString() << '"';
    }
    // The loop would also pass if each lookup gave the default, so the whole file has to give the
    // whole value.
    const TIniFile ini(Write(full));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Setup"), QStringLiteral("DisplayName"), Default),
              QStringLiteral("Veilkeep"));
}

TEST_F(ProfileFileTest, RandomBytesNeverCrashOrHang) {
    // The fixed seed gives the same bytes in each run, so a failing round can be repeated.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 300; ++round) {
        // The upper bound is exclusive, so the length is 1 to 4095.
        QByteArray bytes(random.bounded(1, 4096), '\0');
        // The count is in 32-bit words and rounds down to stay inside the buffer: 4095 bytes take
        // 1023 words, and the last 3 bytes stay zero.
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        // Random bytes seldom begin with a byte-order mark, so every third round gets one to reach
        // the UTF-16 reading as well.
        if (round % 3 == 0)
            bytes.prepend("\xFF\xFE");
        const TIniFile ini(Write(bytes));
        const QString value =
            ini.ReadString(QStringLiteral("Setup"), QStringLiteral("FileCount"), Default);
        // The limit on long values has to hold for garbage too; the default is far shorter and
        // passes.
        EXPECT_LE(value.size(), 2047) << "round " << round;
    }
}

} // namespace
