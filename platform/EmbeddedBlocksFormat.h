#pragma once

#include "EmbeddedBlocks.h"

#include <QByteArray>
#include <QList>

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <lzma.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The layout of the data blocks joined to a program, shared by their writer (AppendBlocks)
// and their reader (TEmbeddedBlocks).
//
// After the blocks' bytes comes the index, one entry per block, numbers little-endian: the
// name and the type (each a 16-bit length and UTF-8 bytes), the packing (8 bits), the offset,
// the stored size and the original size (64 bits each), the permission bits and the CRC-32
// of the original bytes (32 bits each). The file ends with a trailer of 32 bytes: "QMBLKS"
// and the layout's version as two digits, then the index's offset (64 bits), its size, its
// CRC-32, the number of entries and a zero (32 bits each).

inline constexpr char kBlockMagic[6] = {'Q', 'M', 'B', 'L', 'K', 'S'};
inline constexpr char kBlockLayoutVersion[2] = {'0', '2'};
inline constexpr std::size_t kBlockTrailerSize = 32;

// The largest LZMA2 dictionary a packed block uses: decoding one needs little more memory
// than its dictionary, which is never larger than the block itself (at least 4 KiB).
inline constexpr quint64 kLargestBlockDictionary = quint64(64) << 20;

// The dictionary of a block packed against its program: the program and the block, so that
// nothing falls out of it; such a packing is used only where that fits the largest.
inline bool FitsAgainstProgram(quint64 programSize, quint64 originalSize) {
    return programSize + originalSize <= kLargestBlockDictionary;
}
// The LZMA2 options of such a block at the given preset: its dictionary starts out holding
// the program's bytes.
inline lzma_options_lzma AgainstProgramOptions(const uint8_t* program, quint64 programSize,
                                               quint64 originalSize, uint32_t preset) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, preset);
    options.dict_size = static_cast<uint32_t>(std::max<quint64>(programSize + originalSize, 4096));
    options.preset_dict = program;
    options.preset_dict_size = static_cast<uint32_t>(programSize);
    return options;
}

// The size of the pieces the blocks are read, packed and unpacked in.
inline constexpr std::size_t kBlockChunk = 1 << 20;

// The first `size` bytes of an open file, mapped read-only for as long as the object lives:
// the program's bytes that a block packed against it starts from, read without a copy.
class TMappedBytes {
  public:
    TMappedBytes(int fd, quint64 size)
        : size_(static_cast<std::size_t>(size)),
          data_(size == 0 ? MAP_FAILED : ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0)) {}
    ~TMappedBytes() {
        if (IsValid())
            ::munmap(data_, size_);
    }
    TMappedBytes(const TMappedBytes&) = delete;
    TMappedBytes& operator=(const TMappedBytes&) = delete;

    bool IsValid() const { return data_ != MAP_FAILED; }
    const uint8_t* Data() const { return static_cast<const uint8_t*>(data_); }
    std::size_t Size() const { return size_; }

  private:
    std::size_t size_;
    void* data_;
};

// The failure of the system call just made, on `path`.
inline TFailure BlockSystemFailure(const QString& what, const QString& path) {
    return ErrnoFailure(QStringLiteral("%1 %2").arg(what, path));
}

inline int OpenBlockFileForReading(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

inline quint64 BlockFileSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<quint64>(st.st_size) : 0;
}

inline quint32 BlockCrc(quint32 crc, const char* data, std::size_t size) {
    return static_cast<quint32>(
        crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

inline quint32 BlockCrc(const char* data, std::size_t size) {
    return BlockCrc(BlockCrc(0, nullptr, 0), data, size);
}

// The index of `blocks` and the trailer after it, for an index that starts at
// `indexOffset`.
QByteArray BlockIndexAndTrailer(const QList<EmbeddedBlock>& blocks, quint64 indexOffset);

// Reads the block from `fd` (the file `file`, whose program takes its first `programSize`
// bytes), unpacked where packed, and checks it against its original size and checksum
// (TEmbeddedBlocks::Verify).
TResult<> CheckBlock(int fd, const QString& file, quint64 programSize, const EmbeddedBlock& block);
