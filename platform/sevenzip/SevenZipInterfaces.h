/*
 * Declares the binary contract between the host and the library: result codes, interface ids, the
 * tagged value type and the abstract classes called in both directions. The host calls IInArchive;
 * the library calls back into the streams and callbacks that the host implements. Values, field
 * order and the order of virtual methods must all match the library, because a mismatch still
 * compiles and only shows up as wrong calls or data at run time.
 */
#pragma once

#include <cstdint>

// The interfaces of 7-Zip's decoding library as its Linux build lays them out: plain
// SysV calls with `this` first, no virtual destructor in IUnknown (the library says so
// through GetModuleProp(0); SevenZipLibrary refuses one that says otherwise), so each
// interface below is a table of pure virtual methods in the library's slot order.

// The library's objects carry type information of the library's own, which the host's
// vptr checker cannot know: the functions that call into those objects are exempt.
#define SEVENZIP_CALLS_LIBRARY_OBJECTS __attribute__((no_sanitize("vptr")))

namespace sevenzip {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// Failure codes have the top bit set, so they are written as unsigned and cast; as an HRESULT they
// are negative, while S_OK and S_FALSE are not.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// The library reports a failed system call as this base plus errno.
inline constexpr std::uint32_t kErrnoHresultBase = 0x88000000u;
inline constexpr HRESULT kUnknownFormat = static_cast<HRESULT>(0x80040111u);

// Errno 2, for example, becomes 0x88000002; HresultText in SevenZipLibrary.cpp takes the number
// out again.
inline HRESULT HresultFromErrno(int error) {
    return static_cast<HRESULT>(kErrnoHresultBase + static_cast<std::uint32_t>(error));
}

struct GUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];

    // Compares all fields, which is what a QueryInterface needs to match a requested id.
    friend bool operator==(const GUID&, const GUID&) = default;
};
// 4 + 2 + 2 + 8 bytes, without padding: ids cross the library boundary by pointer, so their size
// has to agree.
static_assert(sizeof(GUID) == 16);

// The library's interface ids are {23170F69-40C1-278A-0000-00GG00SS0000}.
constexpr GUID LibraryInterfaceId(std::uint8_t group, std::uint8_t sub) {
    // Group and sub land in data4[3] and data4[5]; group 0x06 with sub 0x60 gives the id that ends
    // in 000600600000.
    return GUID{0x23170F69, 0x40C1, 0x278A, {0, 0, 0, group, 0, sub, 0, 0}};
}

inline constexpr GUID IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_ISequentialInStream = LibraryInterfaceId(0x03, 0x01);
inline constexpr GUID IID_ISequentialOutStream = LibraryInterfaceId(0x03, 0x02);
inline constexpr GUID IID_IInStream = LibraryInterfaceId(0x03, 0x03);
inline constexpr GUID IID_IProgress = LibraryInterfaceId(0x00, 0x05);
inline constexpr GUID IID_ICryptoGetTextPassword = LibraryInterfaceId(0x05, 0x10);
inline constexpr GUID IID_IArchiveOpenCallback = LibraryInterfaceId(0x06, 0x10);
inline constexpr GUID IID_IArchiveExtractCallback = LibraryInterfaceId(0x06, 0x20);
inline constexpr GUID IID_IInArchive = LibraryInterfaceId(0x06, 0x60);

// Spelled out in full because its data4 starts with 0x10, a byte that LibraryInterfaceId fixes at
// zero.
inline constexpr GUID CLSID_Format7z{
    0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};

// The tag in PROPVARIANT::vt tells which union member may be read; with VT_UI4, for instance, that
// is ulVal.
enum VarType : std::uint16_t {
    VT_EMPTY = 0,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_UI4 = 19,
    VT_UI8 = 21,
    VT_FILETIME = 64,
};

using BSTR = wchar_t*;

// The tag and the three reserved fields fill 8 bytes, so the union starts at offset 8 and the
// whole takes 16. The library writes into this memory directly, hence the size and alignment
// checks below.
struct alignas(8) PROPVARIANT {
    std::uint16_t vt = VT_EMPTY;
    std::uint16_t reserved1 = 0;
    std::uint16_t reserved2 = 0;
    std::uint16_t reserved3 = 0;
    union {
        std::int16_t boolVal;
        std::uint32_t ulVal;
        std::uint64_t uhVal;
        std::int32_t scode;
        BSTR bstrVal;
    };
    // Clears all 8 bytes of the union through its widest member, so that no narrower member starts
    // out undefined.
    PROPVARIANT() : uhVal(0) {}
};
static_assert(sizeof(PROPVARIANT) == 16);
static_assert(alignof(PROPVARIANT) == 8);

// Property numbers for the propId argument of GetProperty. They are the library's own, so each is
// written out and the gaps must stay.
enum PropId : std::uint32_t {
    kpidPath = 3,
    kpidIsDir = 6,
    kpidSize = 7,
    kpidAttrib = 9,
    kpidBlock = 27,
};

// What the library intends for an item, passed as askMode to GetStream and PrepareOperation.
enum AskMode : std::int32_t {
    kAskExtract = 0,
    kAskTest = 1,
    kAskSkip = 2,
    kAskReadExternal = 3,
};

// The outcome of a single item, passed to SetOperationResult. It is not an HRESULT: 1 means an
// unsupported method here, but S_FALSE there.
enum OperationResult : std::int32_t {
    kResultOk = 0,
    kResultUnsupportedMethod = 1,
    kResultDataError = 2,
    kResultCrcError = 3,
    kResultUnavailable = 4,
    kResultUnexpectedEnd = 5,
    kResultDataAfterEnd = 6,
    kResultIsNotArchive = 7,
    kResultHeadersError = 8,
    kResultWrongPassword = 9,
};

// The interfaces are only ever released through Release(), never deleted through a
// base pointer, hence the protected non-virtual destructors.
struct IUnknown {
    // These three take slots 0 to 2 of every table below, so a derived interface's own methods
    // start at slot 3 or later.
    virtual HRESULT QueryInterface(const GUID* iid, void** out) noexcept = 0;
    virtual std::uint32_t AddRef() noexcept = 0;
    virtual std::uint32_t Release() noexcept = 0;

  protected:
    ~IUnknown() = default;
};

struct ISequentialInStream : IUnknown {
    // May deliver fewer bytes than asked for, so callers go by *processed; S_OK with 0 bytes for a
    // nonzero size marks the end.
    virtual HRESULT Read(void* data, std::uint32_t size, std::uint32_t* processed) noexcept = 0;

  protected:
    ~ISequentialInStream() = default;
};

struct IInStream : ISequentialInStream {
    // The origin counts as in lseek: 0 from the start, 1 from the current position, 2 from the
    // end.
    virtual HRESULT Seek(std::int64_t offset, std::uint32_t origin,
                         std::uint64_t* newPosition) noexcept = 0;

  protected:
    ~IInStream() = default;
};

struct ISequentialOutStream : IUnknown {
    // May take only part of the data; *processed tells the caller how much.
    virtual HRESULT Write(const void* data, std::uint32_t size,
                          std::uint32_t* processed) noexcept = 0;

  protected:
    ~ISequentialOutStream() = default;
};

struct IProgress : IUnknown {
    // Slots 3 and 4, which IArchiveExtractCallback inherits ahead of its own methods.
    virtual HRESULT SetTotal(std::uint64_t total) noexcept = 0;
    virtual HRESULT SetCompleted(const std::uint64_t* completed) noexcept = 0;

  protected:
    ~IProgress() = default;
};

struct IArchiveOpenCallback : IUnknown {
    // Takes pointers, unlike the method of the same name in IProgress; the two interfaces share
    // only IUnknown.
    virtual HRESULT SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) noexcept = 0;
    virtual HRESULT SetCompleted(const std::uint64_t* files,
                                 const std::uint64_t* bytes) noexcept = 0;

  protected:
    ~IArchiveOpenCallback() = default;
};

struct IArchiveExtractCallback : IProgress {
    // Slot 5, after the two IProgress methods.
    virtual HRESULT GetStream(std::uint32_t index, ISequentialOutStream** out,
                              std::int32_t askMode) noexcept = 0;
    virtual HRESULT PrepareOperation(std::int32_t askMode) noexcept = 0;
    virtual HRESULT SetOperationResult(std::int32_t result) noexcept = 0;

  protected:
    ~IArchiveExtractCallback() = default;
};

struct ICryptoGetTextPassword : IUnknown {
    // Separate from the extract callback: an object offering both has two tables and must return
    // the matching base pointer from QueryInterface.
    virtual HRESULT CryptoGetTextPassword(BSTR* password) noexcept = 0;

  protected:
    ~ICryptoGetTextPassword() = default;
};

struct IInArchive : IUnknown {
    // Slot 3. Methods that the host does not call still have to stay declared, since removing one
    // would shift those after it.
    virtual HRESULT Open(IInStream* stream, const std::uint64_t* maxCheckStart,
                         IArchiveOpenCallback* callback) noexcept = 0;
    virtual HRESULT Close() noexcept = 0;
    virtual HRESULT GetNumberOfItems(std::uint32_t* count) noexcept = 0;
    // The value may own a string allocated by the library, so it goes back through
    // SevenZipLibrary::ClearVariant.
    virtual HRESULT GetProperty(std::uint32_t index, std::uint32_t propId,
                                PROPVARIANT* value) noexcept = 0;
    virtual HRESULT Extract(const std::uint32_t* indices, std::uint32_t count,
                            std::int32_t testMode, IArchiveExtractCallback* callback) noexcept = 0;
    virtual HRESULT GetArchiveProperty(std::uint32_t propId, PROPVARIANT* value) noexcept = 0;
    virtual HRESULT GetNumberOfProperties(std::uint32_t* count) noexcept = 0;
    virtual HRESULT GetPropertyInfo(std::uint32_t index, BSTR* name, std::uint32_t* propId,
                                    std::uint16_t* varType) noexcept = 0;
    virtual HRESULT GetNumberOfArchiveProperties(std::uint32_t* count) noexcept = 0;
    virtual HRESULT GetArchivePropertyInfo(std::uint32_t index, BSTR* name, std::uint32_t* propId,
                                           std::uint16_t* varType) noexcept = 0;

  protected:
    ~IInArchive() = default;
};

} // namespace sevenzip
