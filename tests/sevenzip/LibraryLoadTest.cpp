/*
 * Checks that the installed library yields a reader, and that unusable ones are refused with an
 * error naming the cause.
 */
#include "ArchiveFixture.h"
#include "ArchiveReader.h"

#include <gtest/gtest.h>

using namespace sevenzip;

namespace {

TEST(LibraryLoad, TheInstalledLibraryGivesAReaderForThe7zFormat) {
    ArchiveReader reader;
    EXPECT_TRUE(reader.Create(kSevenZipLibrary)) << reader.LastError().toStdString();
}

struct BadLibrary {
    const char* name;
    QString path;
    QString expectedError;
};

// The cases fail at successive stages: finding the file, loading it, finding CreateObject and
// accepting its interface layout. The last library aborts the process in CreateObject, so the
// layout has to be checked before that call. Expected texts ending in ": " leave out the cause
// that follows, and LastError() need only contain them.
TEST(LibraryLoad, ALibraryThatCannotServeIsRefusedWithItsCause) {
    TSandbox sandbox;
    ASSERT_TRUE(sandbox.IsValid());
    sandbox.WriteFile(QStringLiteral("7z.so"), "not a shared object\n");
    const QString missing = sandbox.Path(QStringLiteral("absent/7z.so"));
    const QString notLibrary = sandbox.Path(QStringLiteral("7z.so"));
    const BadLibrary cases[] = {
        {"missing file", missing, QStringLiteral("cannot load library %1: ").arg(missing)},
        {"path without a slash", QStringLiteral("7z.so"),
         QStringLiteral("cannot load library 7z.so: not a full path")},
        {"not a library", notLibrary, QStringLiteral("cannot load library %1: ").arg(notLibrary)},
        {"library without CreateObject", QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1"),
         QStringLiteral("lacks the entry point CreateObject")},
        {"interfaces with a virtual destructor", QStringLiteral(OTHER_LAYOUT_LIBRARY),
         QStringLiteral("has an unsupported interface layout")},
    };
    for (const BadLibrary& bad : cases) {
        ArchiveReader reader;
        EXPECT_FALSE(reader.Create(bad.path)) << bad.name;
        EXPECT_TRUE(reader.LastError().contains(bad.expectedError))
            << bad.name << ": expected the error to contain \"" << bad.expectedError.toStdString()
            << "\", got \"" << reader.LastError().toStdString() << "\"";
        // After a failed Create the reader must refuse to open anything, returning false rather
        // than crashing.
        EXPECT_FALSE(reader.Open(sandbox.Path(QStringLiteral("any.7z")))) << bad.name;
    }
}

} // namespace
