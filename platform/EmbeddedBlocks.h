#pragma once

#include <QList>
#include <QString>

#include <optional>

// Data blocks joined to the end of a built executable, as self-extracting programs
// carry their payload. Each block has a name and a type, found without regard to
// case, and a checksum: a damaged or missing block is an error, never an empty file.
//
// Layout: the program's own bytes, the blocks' bytes one after the other, an index
// (per block: name, type, offset, size, mode, CRC-32) and a fixed-size trailer that
// locates and checks the index.

struct EmbeddedBlockSource {
    QString name;
    QString type;
    QString path; // the file whose bytes and permission bits become the block
};

struct EmbeddedBlock {
    QString name;
    QString type;
    quint64 offset = 0;
    quint64 size = 0;
    quint32 mode = 0644;
    quint32 crc = 0;
};

// Writes `output`: `program` followed by the given blocks. False with `error` set when
// a file cannot be read or written, or `program` already carries blocks.
bool AppendBlocks(const QString& program, const QString& output,
                  const QList<EmbeddedBlockSource>& blocks, QString* error);

// The blocks of an executable file, read from its trailer and index.
class TEmbeddedBlocks {
  public:
    // The running program's blocks.
    static TEmbeddedBlocks OfRunningProgram();
    static TEmbeddedBlocks OfFile(const QString& path);

    bool IsValid() const { return error_.isEmpty(); }
    QString Error() const { return error_; }
    const QList<EmbeddedBlock>& Blocks() const { return blocks_; }
    std::optional<EmbeddedBlock> Find(const QString& name, const QString& type) const;

    // Writes the block byte for byte to `path` (created or truncated, with the block's
    // permission bits) and checks it against its checksum on the way, so the block is
    // read once; on any failure the file is removed and `error` names the cause, and
    // `damaged` (when given) tells a block that fails its checksum from a failed write.
    bool SaveToFile(const EmbeddedBlock& block, const QString& path, QString* error,
                    bool* damaged = nullptr) const;

    // Reads the whole block and checks it against its checksum; `damaged` as above.
    bool Verify(const EmbeddedBlock& block, QString* error, bool* damaged = nullptr) const;

  private:
    QString file_;
    QString error_;
    QList<EmbeddedBlock> blocks_;
};

// Writes the running program's block `name` of type `type` to `path`, byte for byte,
// checked on the way (see TEmbeddedBlocks::SaveToFile).
bool SaveResourceToFile(const QString& name, const QString& type, const QString& path,
                        QString* error = nullptr, bool* damaged = nullptr);

// Checks the running program's block `name` of type `type` against its checksum.
bool VerifyResource(const QString& name, const QString& type, QString* error,
                    bool* damaged = nullptr);
