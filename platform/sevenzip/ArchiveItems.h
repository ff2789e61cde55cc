#pragma once

#include "SevenZipLibrary.h"

#include <optional>
#include <sys/types.h>

namespace sevenzip {

// The properties of one archive item, read through the library.
class ArchiveItems {
  public:
    ArchiveItems(IInArchive* archive, const SevenZipLibrary& library)
        : archive_(archive), library_(library) {}

    // The stored path, or an empty text when the item has none.
    QString Path(std::uint32_t index) const;
    bool IsFolder(std::uint32_t index) const;
    // The POSIX mode from the item's attributes, when they carry one.
    std::optional<mode_t> PosixMode(std::uint32_t index) const;
    // The unpacked size in bytes (0 when the archive gives none).
    std::uint64_t Size(std::uint32_t index) const;
    // The solid block that holds the item's data; none for folders and empty files.
    std::optional<std::uint32_t> Block(std::uint32_t index) const;

  private:
    PROPVARIANT Property(std::uint32_t index, PropId id) const;

    IInArchive* archive_;
    const SevenZipLibrary& library_;
};

} // namespace sevenzip
