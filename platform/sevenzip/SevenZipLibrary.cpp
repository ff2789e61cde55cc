/*
 * Loads the decoding library, resolves four C entry points and creates archive readers through
 * them. Load accepts a library only after all entry points are found and the layout check passes;
 * otherwise it unloads again, so IsLoaded() afterwards means fully usable. The text helpers turn
 * the library's strings and result codes into QStrings for messages and paths.
 */
#include "SevenZipLibrary.h"

#include "Library.h"

#include <cstring>
#include <dlfcn.h>

namespace sevenzip {

namespace {

constexpr std::uint32_t kModulePropInterfaceType = 0;
constexpr char32_t kFirstSupplementaryCodePoint = 0x10000;
constexpr char32_t kLastCodePoint = 0x10FFFF;

} // namespace

SevenZipLibrary::~SevenZipLibrary() {
    Unload();
}

bool SevenZipLibrary::Load(const QString& path) {
    // Dropping the previous library first means that a failed Load leaves none loaded.
    Unload();
    lastError_.clear();
    if (!path.contains(u'/'))
        return Fail(QStringLiteral("cannot load library %1: not a full path").arg(path));
    // Discards an older error, so that the text read below belongs to this load.
    dlerror();
    handle_ = LoadLibraryW(path);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        return Fail(QStringLiteral("cannot load library %1: %2")
                        .arg(path, QString::fromLocal8Bit(reason ? reason : "unknown error")));
    }
    // Set before the checks because their error messages quote it.
    path_ = path;
    // The order matters: the layout check calls an entry point that the first step resolves.
    if (!ResolveEntryPoints() || !CheckInterfaceLayout()) {
        Unload();
        return false;
    }
    return true;
}

// May be called repeatedly. It leaves lastError_ alone, so Load can clean up and still report the
// cause. Objects made by the library must be released before this, as their code goes away with
// it.
void SevenZipLibrary::Unload() {
    if (handle_ != nullptr)
        FreeLibrary(handle_);
    handle_ = nullptr;
    createObject_ = nullptr;
    getModuleProp_ = nullptr;
    sysStringLen_ = nullptr;
    variantClear_ = nullptr;
}

bool SevenZipLibrary::ResolveEntryPoints() {
    createObject_ = reinterpret_cast<CreateObjectFunc>(Symbol("CreateObject"));
    getModuleProp_ = reinterpret_cast<GetModulePropFunc>(Symbol("GetModuleProp"));
    sysStringLen_ = reinterpret_cast<SysStringLenFunc>(Symbol("SysStringLen"));
    variantClear_ = reinterpret_cast<VariantClearFunc>(Symbol("VariantClear"));
    return createObject_ && getModuleProp_ && sysStringLen_ && variantClear_;
}

void* SevenZipLibrary::Symbol(const char* name) {
    void* address = GetProcAddress(handle_, name);
    // All four symbols are looked up even after a miss; only the first missing one is named.
    if (address == nullptr && lastError_.isEmpty())
        lastError_ = QStringLiteral("library %1 lacks the entry point %2")
                         .arg(path_, QString::fromLatin1(name));
    return address;
}

// A library whose IUnknown has a virtual destructor puts two more slots after Release,
// shifting every later method: calling it through these declarations would crash.
bool SevenZipLibrary::CheckInterfaceLayout() {
    // Starts as VT_EMPTY, so a call that succeeds without filling it in fails the test below.
    PROPVARIANT value;
    const HRESULT result = getModuleProp_(kModulePropInterfaceType, &value);
    const bool plain = result == S_OK && value.vt == VT_UI4 && value.ulVal == 0;
    // Comes after the test, because clearing resets the tag and the number being tested.
    ClearVariant(value);
    if (!plain)
        return Fail(QStringLiteral("library %1 has an unsupported interface layout").arg(path_));
    return true;
}

IInArchive* SevenZipLibrary::CreateInArchive() {
    if (!IsLoaded()) {
        Fail(QStringLiteral("no library loaded"));
        return nullptr;
    }
    void* object = nullptr;
    const HRESULT result = createObject_(&CLSID_Format7z, &IID_IInArchive, &object);
    // S_OK with a null object counts as a failure too.
    if (result != S_OK || object == nullptr) {
        Fail(QStringLiteral("library %1 offers no 7z reader: %2").arg(path_, HresultText(result)));
        return nullptr;
    }
    return static_cast<IInArchive*>(object);
}

void SevenZipLibrary::ClearVariant(PROPVARIANT& value) const {
    if (value.vt != VT_EMPTY && variantClear_ != nullptr)
        variantClear_(&value);
    // Resets the value even when no library is loaded, so clearing twice is harmless.
    value.vt = VT_EMPTY;
    value.uhVal = 0;
}

QString SevenZipLibrary::BstrToString(BSTR text) const {
    if (text == nullptr)
        return QString();
    // The stored length is used instead of a search for a terminator, so embedded NULs survive.
    return Utf16UnitsToString(text, sysStringLen_(text));
}

bool SevenZipLibrary::Fail(const QString& message) {
    lastError_ = message;
    return false;
}

QString Utf16UnitsToString(const wchar_t* units, std::size_t count) {
    QString text;
    text.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const auto unit = static_cast<char32_t>(units[i]);
        // 0x1F600 becomes the pair D83D DE00. Units that are already surrogates fall to the last
        // branch and pass unchanged, so a pair spread over two wchar_t stays intact.
        if (unit >= kFirstSupplementaryCodePoint && unit <= kLastCodePoint) {
            text.append(QChar(QChar::highSurrogate(unit)));
            text.append(QChar(QChar::lowSurrogate(unit)));
        } else if (unit > kLastCodePoint) {
            text.append(QChar(QChar::ReplacementCharacter));
        } else {
            text.append(QChar(static_cast<char16_t>(unit)));
        }
    }
    return text;
}

QString HresultText(HRESULT result) {
    const auto code = static_cast<std::uint32_t>(result);
    // The upper half identifies an errno code and the lower half holds it: 0x88000002 gives the
    // text for errno 2.
    if ((code & 0xFFFF0000u) == kErrnoHresultBase)
        return QString::fromLocal8Bit(std::strerror(static_cast<int>(code & 0xFFFFu)));
    switch (result) {
    case E_ABORT:
        return QStringLiteral("aborted");
    case E_OUTOFMEMORY:
        return QStringLiteral("out of memory");
    case E_NOTIMPL:
        return QStringLiteral("not implemented");
    case E_NOINTERFACE:
        return QStringLiteral("no such interface");
    case E_INVALIDARG:
        return QStringLiteral("invalid argument");
    case kUnknownFormat:
        return QStringLiteral("unknown archive format");
    default:
        // Padded to eight hex digits; E_FAIL, which has no case above, reads "error 0x80004005".
        return QStringLiteral("error 0x%1").arg(code, 8, 16, QChar(u'0'));
    }
}

} // namespace sevenzip
