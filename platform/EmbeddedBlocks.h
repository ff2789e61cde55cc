#pragma once

#include "Result.h"

#include <QList>
#include <QString>

#include <optional>

// Data blocks joined to the end of a built executable, as self-extracting programs
// carry their payload. Each block has a name and a type, found without regard to
// case, and a checksum: a damaged or missing block is an error, never an empty file.
//
// Layout (EmbeddedBlocksFormat.h): the program's own bytes, the blocks' bytes one after the
// other, an index (per block: name, type, packing, offset, stored size, original size, mode,
// CRC-32 of the original bytes) and a fixed-size trailer that locates and checks the index
// and names the layout's version.
//
// A block is stored packed as one xz stream where that makes it smaller, otherwise raw.
// Reading unpacks it as a stream, a chunk at a time, and hands on exactly the original
// bytes.
//
// The calls that read or write blocks give the cause of a failure: the error number of the
// failed system call, EBADMSG for a block or index that fails its checksum, does not unpack
// to its recorded size or is of another layout version (as the kernel names a bad
// checksum), ENOENT for a block that is not there; and a detail that names what failed, such
// as "cannot create /path" or "the data block X is damaged".

struct EmbeddedBlockSource {
    QString name;
    QString type;
    QString path; // the file whose bytes and permission bits become the block
};

// How a block's bytes are stored.
enum class TBlockPacking : quint8 {
    Raw = 0, // as they are
    Xz = 1,  // one xz stream: LZMA2, after the x86 BCJ filter for an x86 ELF file
    // One raw LZMA2 stream whose dictionary starts out holding the program's own bytes (the
    // file before its first block): what a block shares with the program, such as the
    // libraries linked into both, costs next to nothing. For x86 ELF files.
    AgainstProgram = 2,
};

struct EmbeddedBlock {
    QString name;
    QString type;
    TBlockPacking packing = TBlockPacking::Raw;
    quint64 offset = 0;
    quint64 size = 0;         // the bytes stored in the file, from `offset`
    quint64 originalSize = 0; // the bytes once unpacked
    quint32 mode = 0644;
    quint32 crc = 0; // CRC-32 of the original bytes
};

// How hard the packing tries: the strongest preset for what users download, the fastest
// for builds that only test (the same layout and reading, larger blocks, packed in seconds).
enum class TPackingEffort { Strongest, Fastest };

// Writes `output`: `program` followed by the given blocks, and hands back the blocks as
// its index records them. Each block is packed (TBlockPacking::Xz) unless that does not
// make it smaller or it is a 7z or xz archive already; packing is deterministic, so the
// same files give the same bytes. `packCache`, where given, is a folder that keeps packed
// blocks for later runs, which take a block of the same bytes from there (checked) rather
// than pack it again: the same output, in a fraction of the time. Fails when a file cannot
// be read or written, or (EEXIST) when `program` already carries blocks.
TResult<QList<EmbeddedBlock>> AppendBlocks(const QString& program, const QString& output,
                                           const QList<EmbeddedBlockSource>& blocks,
                                           const QString& packCache = {},
                                           TPackingEffort effort = TPackingEffort::Strongest);

// The blocks of an executable file, read from its trailer and index.
class TEmbeddedBlocks {
  public:
    // The running program's blocks.
    static TEmbeddedBlocks OfRunningProgram();
    static TEmbeddedBlocks OfFile(const QString& path);

    bool IsValid() const { return error_.isEmpty(); }
    QString Error() const { return error_; }
    // Why the blocks could not be read: the file's open error, ENOENT for a file without
    // blocks, EBADMSG for a damaged index or one of another layout version.
    TResult<> Status() const;
    const QList<EmbeddedBlock>& Blocks() const { return blocks_; }
    std::optional<EmbeddedBlock> Find(const QString& name, const QString& type) const;

    // Writes the block's original bytes to `path` (created or truncated, with the block's
    // permission bits), unpacked and checked against its size and checksum on the way, so
    // the block is read once; on any failure the file is removed.
    TResult<> SaveToFile(const EmbeddedBlock& block, const QString& path) const;

    // Reads the whole block, unpacked, and checks it against its size and checksum.
    TResult<> Verify(const EmbeddedBlock& block) const;

  private:
    QString file_;
    quint64 programSize_ = 0; // the program's bytes, before the first block
    QString error_;
    int errorNumber_ = 0;
    QList<EmbeddedBlock> blocks_;
};

// Writes the running program's block `name` of type `type` to `path`, byte for byte,
// checked on the way (see TEmbeddedBlocks::SaveToFile).
TResult<> SaveResourceToFile(const QString& name, const QString& type, const QString& path);

// Checks the running program's block `name` of type `type` against its checksum.
TResult<> VerifyResource(const QString& name, const QString& type);
