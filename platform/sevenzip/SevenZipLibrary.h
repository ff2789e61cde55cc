#pragma once

#include "SevenZipInterfaces.h"

#include <QString>

namespace sevenzip {

// 7-Zip's decoding library, loaded by full path with its symbols kept to itself, so that
// nothing of the host can take over the names it calls through its PLT.
class SevenZipLibrary {
  public:
    SevenZipLibrary() = default;
    ~SevenZipLibrary();
    SevenZipLibrary(const SevenZipLibrary&) = delete;
    SevenZipLibrary& operator=(const SevenZipLibrary&) = delete;

    // Loads the library at `path` (which must contain a "/": no search path is used),
    // finds its entry points and checks that its interfaces have the layout this
    // binding declares. On failure LastError() names the cause.
    bool Load(const QString& path);
    bool IsLoaded() const { return handle_ != nullptr; }
    void Unload();

    // A new 7z-format reader object with one reference, or null (see LastError()).
    IInArchive* CreateInArchive();

    // Frees what a PROPVARIANT holds and leaves it VT_EMPTY.
    void ClearVariant(PROPVARIANT& value) const;
    // The text of a BSTR the library handed out; each wchar_t holds one UTF-16 unit.
    QString BstrToString(BSTR text) const;

    QString LastError() const { return lastError_; }

  private:
    using CreateObjectFunc = HRESULT (*)(const GUID* clsid, const GUID* iid, void** out);
    using GetModulePropFunc = HRESULT (*)(std::uint32_t id, PROPVARIANT* value);
    using SysStringLenFunc = std::uint32_t (*)(BSTR text);
    using VariantClearFunc = HRESULT (*)(PROPVARIANT* value);

    bool ResolveEntryPoints();
    bool CheckInterfaceLayout();
    void* Symbol(const char* name);
    bool Fail(const QString& message);

    void* handle_ = nullptr;
    QString path_;
    CreateObjectFunc createObject_ = nullptr;
    GetModulePropFunc getModuleProp_ = nullptr;
    SysStringLenFunc sysStringLen_ = nullptr;
    VariantClearFunc variantClear_ = nullptr;
    QString lastError_;
};

// Joins UTF-16 units (one per wchar_t, as the library hands them out) into a QString; a
// wchar_t that holds a whole code point beyond the basic plane is split into its pair.
QString Utf16UnitsToString(const wchar_t* units, std::size_t count);

// Text for an HRESULT the library returned: the errno text for system errors.
QString HresultText(HRESULT result);

} // namespace sevenzip
