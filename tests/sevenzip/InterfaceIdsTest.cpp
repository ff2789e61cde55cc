/*
 * Checks that the interface ids declared for the binding equal those the installed 7-Zip library
 * exports, byte for byte. Each id is looked up by its symbol name, copied out and compared as
 * text, so a mismatch prints both ids readably.
 */
#include "ArchiveFixture.h"
#include "Library.h"
#include "SevenZipInterfaces.h"

#include <QString>
#include <cstring>
#include <gtest/gtest.h>

using namespace sevenzip;

namespace {

// Each field is padded with zeros to its full width, so 0x8A in data2 gives 008A and different ids
// cannot run together into equal text.
QString GuidText(const GUID& id) {
    QString text = QStringLiteral("%1-%2-%3-")
                       .arg(id.data1, 8, 16, QChar(u'0'))
                       .arg(id.data2, 4, 16, QChar(u'0'))
                       .arg(id.data3, 4, 16, QChar(u'0'));
    for (const std::uint8_t byte : id.data4)
        text += QStringLiteral("%1").arg(byte, 2, 16, QChar(u'0'));
    return text.toUpper();
}

struct DeclaredId {
    const char* symbol;
    GUID declared;
};

// The library exports each interface id as a 16-byte data symbol of the same name.
TEST(InterfaceIds, EveryDeclaredIdMatchesTheLibrarysExportedData) {
    const DeclaredId ids[] = {
        {"IID_IUnknown", IID_IUnknown},
        {"IID_ISequentialInStream", IID_ISequentialInStream},
        {"IID_ISequentialOutStream", IID_ISequentialOutStream},
        {"IID_IInStream", IID_IInStream},
        {"IID_IProgress", IID_IProgress},
        {"IID_ICryptoGetTextPassword", IID_ICryptoGetTextPassword},
        {"IID_IArchiveOpenCallback", IID_IArchiveOpenCallback},
        {"IID_IArchiveExtractCallback", IID_IArchiveExtractCallback},
        {"IID_IInArchive", IID_IInArchive},
    };
    HMODULE library = LoadLibraryW(kSevenZipLibrary);
    ASSERT_NE(library, nullptr) << "cannot load " << kSevenZipLibrary.toStdString();
    for (const DeclaredId& id : ids) {
        const void* exported = GetProcAddress(library, id.symbol);
        // Stops before the copy below would read through a null pointer.
        ASSERT_NE(exported, nullptr) << id.symbol << " is not exported";
        GUID actual;
        std::memcpy(&actual, exported, sizeof actual);
        EXPECT_EQ(GuidText(id.declared), GuidText(actual)) << id.symbol;
    }
    // Comes after the loop because the exported ids lie in the library's own memory.
    FreeLibrary(library);
}

} // namespace
