/*
 * Checks that wide text from the library becomes the same QString whether a character comes as two
 * surrogates or as one code point.
 */
#include "SevenZipLibrary.h"

#include <gtest/gtest.h>

using namespace sevenzip;

namespace {

const QString kGrinning = QString::fromUtf8("a\xF0\x9F\x98\x80z");

TEST(ItemText, SurrogatePairsAndWholeCodePointsGiveTheSameText) {
    const wchar_t pair[] = {L'a', 0xD83D, 0xDE00, L'z'};
    const wchar_t whole[] = {L'a', 0x1F600, L'z'};
    const wchar_t beyondUnicode[] = {L'a', 0x110000, L'z'};

    EXPECT_EQ(Utf16UnitsToString(pair, 4), kGrinning);
    EXPECT_EQ(Utf16UnitsToString(whole, 3), kGrinning);
    // 0x110000 is one past the last Unicode code point, so it becomes the replacement character.
    EXPECT_EQ(Utf16UnitsToString(beyondUnicode, 3), QStringLiteral("a\uFFFDz"));
    EXPECT_EQ(Utf16UnitsToString(pair, 0), QString());
}

} // namespace
