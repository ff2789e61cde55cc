/*
 * Turns the library's variant-typed item properties into Qt and standard types. Each public getter
 * fetches one property through Property, accepts it only when the variant has the expected type,
 * and clears it once the value is taken. A missing or differently typed property therefore gives
 * an empty, false or zero result and no error.
 */
#include "ArchiveItems.h"

namespace sevenzip {

namespace {

constexpr std::uint32_t kAttributeHasPosixMode = 0x8000;
constexpr int kPosixModeShift = 16;

} // namespace

// The caller owns the returned variant and has to clear it on every path.
SEVENZIP_CALLS_LIBRARY_OBJECTS PROPVARIANT ArchiveItems::Property(std::uint32_t index,
                                                                  PropId id) const {
    PROPVARIANT value;
    if (archive_->GetProperty(index, id, &value) != S_OK)
        library_.ClearVariant(value);
    return value;
}

QString ArchiveItems::Path(std::uint32_t index) const {
    PROPVARIANT value = Property(index, kpidPath);
    const QString path = value.vt == VT_BSTR ? library_.BstrToString(value.bstrVal) : QString();
    library_.ClearVariant(value);
    return path;
}

bool ArchiveItems::IsFolder(std::uint32_t index) const {
    PROPVARIANT value = Property(index, kpidIsDir);
    const bool folder = value.vt == VT_BOOL && value.boolVal != 0;
    library_.ClearVariant(value);
    return folder;
}

std::optional<mode_t> ArchiveItems::PosixMode(std::uint32_t index) const {
    PROPVARIANT value = Property(index, kpidAttrib);
    std::optional<mode_t> mode;
    // The upper half counts as a mode only when the flag is set: 0x81A48000 has bit 0x8000 and
    // shifts down to 0x81A4, octal 100644, a regular file with mode 0644.
    if (value.vt == VT_UI4 && (value.ulVal & kAttributeHasPosixMode) != 0)
        mode = static_cast<mode_t>(value.ulVal >> kPosixModeShift);
    library_.ClearVariant(value);
    return mode;
}

std::uint64_t ArchiveItems::Size(std::uint32_t index) const {
    PROPVARIANT value = Property(index, kpidSize);
    const std::uint64_t size = value.vt == VT_UI8 ? value.uhVal : 0;
    library_.ClearVariant(value);
    return size;
}

std::optional<std::uint32_t> ArchiveItems::Block(std::uint32_t index) const {
    PROPVARIANT value = Property(index, kpidBlock);
    std::optional<std::uint32_t> block;
    if (value.vt == VT_UI4)
        block = value.ulVal;
    library_.ClearVariant(value);
    return block;
}

} // namespace sevenzip
