#include "EmbeddedBlocks.h"

#include "FileDescriptor.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr char kMagic[8] = {'Q', 'M', 'B', 'L', 'K', 'S', '0', '1'};
constexpr qint64 kTrailerSize = 32;
constexpr size_t kChunk = 1 << 20;

// The failure of the system call just made, on `path`.
TFailure SystemFailure(const QString& what, const QString& path) {
    return ErrnoFailure(QStringLiteral("%1 %2").arg(what, path));
}

int OpenForReading(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

quint32 Crc(quint32 crc, const char* data, size_t size) {
    return static_cast<quint32>(
        crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// Copies `size` bytes from `in` at `offset` to the end of `out` (when out >= 0),
// returning the CRC-32 of what passed.
bool CopyRange(int in, quint64 offset, quint64 size, int out, quint32* crc) {
    std::vector<char> buffer(kChunk);
    *crc = Crc(0, nullptr, 0);
    while (size > 0) {
        size_t n = static_cast<size_t>(std::min<quint64>(size, kChunk));
        if (!ReadAt(in, buffer.data(), n, offset))
            return false;
        *crc = Crc(*crc, buffer.data(), n);
        if (out >= 0 && !WriteAll(out, buffer.data(), n))
            return false;
        offset += n;
        size -= n;
    }
    return true;
}

void PutText(QByteArray& out, const QString& text) {
    QByteArray utf8 = text.toUtf8();
    quint16 size = qToLittleEndian(static_cast<quint16>(utf8.size()));
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(utf8);
}

template <typename T> void PutNumber(QByteArray& out, T value) {
    T le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

class IndexReader {
  public:
    explicit IndexReader(const QByteArray& data) : data_(data) {}
    bool AtEnd() const { return pos_ == data_.size(); }

    template <typename T> bool Number(T* value) {
        if (data_.size() - pos_ < static_cast<qsizetype>(sizeof(T)))
            return false;
        *value = qFromLittleEndian<T>(data_.constData() + pos_);
        pos_ += sizeof(T);
        return true;
    }

    bool Text(QString* text) {
        quint16 size = 0;
        if (!Number(&size) || data_.size() - pos_ < size)
            return false;
        *text = QString::fromUtf8(data_.constData() + pos_, size);
        pos_ += size;
        return true;
    }

  private:
    const QByteArray& data_;
    qsizetype pos_ = 0;
};

bool ReadIndexEntry(IndexReader& reader, EmbeddedBlock* block) {
    return reader.Text(&block->name) && reader.Text(&block->type) &&
           reader.Number(&block->offset) && reader.Number(&block->size) &&
           reader.Number(&block->mode) && reader.Number(&block->crc);
}

bool HasTrailer(int fd, quint64 fileSize) {
    char magic[sizeof kMagic];
    return fileSize >= static_cast<quint64>(kTrailerSize) &&
           ReadAt(fd, magic, sizeof magic, fileSize - kTrailerSize) &&
           memcmp(magic, kMagic, sizeof kMagic) == 0;
}

TFailure DamagedBlock(const EmbeddedBlock& block) {
    return Failure(EBADMSG, QStringLiteral("the data block %1 is damaged").arg(block.name));
}

quint64 FileSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<quint64>(st.st_size) : 0;
}

} // namespace

TResult<> AppendBlocks(const QString& program, const QString& output,
                       const QList<EmbeddedBlockSource>& blocks) {
    TFileDescriptor in(OpenForReading(program));
    if (!in.IsValid())
        return SystemFailure(QStringLiteral("cannot open"), program);
    quint64 programSize = FileSize(in.Get());
    if (HasTrailer(in.Get(), programSize))
        return Failure(EEXIST, program + QStringLiteral(" already carries data blocks"));
    const QString partial = output + QStringLiteral(".partial");
    TFileDescriptor out(::open(QFile::encodeName(partial).constData(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
    if (!out.IsValid())
        return SystemFailure(QStringLiteral("cannot create"), partial);
    auto fail = [&](const TFailure& failure) {
        ::unlink(QFile::encodeName(partial).constData());
        return failure;
    };
    quint32 crc = 0;
    if (!CopyRange(in.Get(), 0, programSize, out.Get(), &crc))
        return fail(SystemFailure(QStringLiteral("cannot copy"), program));

    QByteArray index;
    quint64 offset = programSize;
    for (const EmbeddedBlockSource& source : blocks) {
        TFileDescriptor block(OpenForReading(source.path));
        struct stat st {};
        if (!block.IsValid() || fstat(block.Get(), &st) != 0)
            return fail(SystemFailure(QStringLiteral("cannot open"), source.path));
        const quint64 size = static_cast<quint64>(st.st_size);
        if (!CopyRange(block.Get(), 0, size, out.Get(), &crc))
            return fail(SystemFailure(QStringLiteral("cannot copy"), source.path));
        PutText(index, source.name);
        PutText(index, source.type);
        PutNumber<quint64>(index, offset);
        PutNumber<quint64>(index, size);
        PutNumber<quint32>(index, st.st_mode & 0755);
        PutNumber<quint32>(index, crc);
        offset += size;
    }

    QByteArray trailer(kMagic, sizeof kMagic);
    PutNumber<quint64>(trailer, offset);
    PutNumber<quint32>(trailer, static_cast<quint32>(index.size()));
    PutNumber<quint32>(trailer, Crc(Crc(0, nullptr, 0), index.constData(), index.size()));
    PutNumber<quint32>(trailer, static_cast<quint32>(blocks.size()));
    PutNumber<quint32>(trailer, 0);
    if (!WriteAll(out.Get(), index.constData(), index.size()) ||
        !WriteAll(out.Get(), trailer.constData(), trailer.size()) || ::fsync(out.Get()) != 0)
        return fail(SystemFailure(QStringLiteral("cannot write"), partial));
    ::close(out.Take());
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(output).constData()) !=
        0)
        return fail(SystemFailure(QStringLiteral("cannot create"), output));
    return {};
}

TEmbeddedBlocks TEmbeddedBlocks::OfRunningProgram() {
    return OfFile(QStringLiteral("/proc/self/exe"));
}

TEmbeddedBlocks TEmbeddedBlocks::OfFile(const QString& path) {
    TEmbeddedBlocks result;
    result.file_ = path;
    TFileDescriptor fd(OpenForReading(path));
    if (!fd.IsValid()) {
        result.errorNumber_ = errno;
        result.error_ = QStringLiteral("cannot open %1").arg(path);
        return result;
    }
    const quint64 fileSize = FileSize(fd.Get());
    QByteArray trailer(kTrailerSize, '\0');
    if (!HasTrailer(fd.Get(), fileSize) ||
        !ReadAt(fd.Get(), trailer.data(), kTrailerSize, fileSize - kTrailerSize)) {
        result.errorNumber_ = ENOENT;
        result.error_ = path + QStringLiteral(" carries no data blocks");
        return result;
    }
    IndexReader header(trailer);
    quint64 magic = 0, indexOffset = 0;
    quint32 indexSize = 0, indexCrc = 0, count = 0;
    header.Number(&magic);
    header.Number(&indexOffset);
    header.Number(&indexSize);
    header.Number(&indexCrc);
    header.Number(&count);
    QByteArray index(indexSize, '\0');
    const quint64 indexEnd = fileSize - kTrailerSize;
    if (indexOffset > indexEnd || indexEnd - indexOffset != indexSize ||
        !ReadAt(fd.Get(), index.data(), indexSize, indexOffset) ||
        Crc(Crc(0, nullptr, 0), index.constData(), index.size()) != indexCrc) {
        result.errorNumber_ = EBADMSG;
        result.error_ = path + QStringLiteral(": the index of its data blocks is damaged");
        return result;
    }
    IndexReader reader(index);
    for (quint32 i = 0; i < count; ++i) {
        EmbeddedBlock block;
        if (!ReadIndexEntry(reader, &block) || block.offset > indexOffset ||
            indexOffset - block.offset < block.size) {
            result.errorNumber_ = EBADMSG;
            result.error_ = path + QStringLiteral(": the index of its data blocks is damaged");
            result.blocks_.clear();
            return result;
        }
        result.blocks_.append(block);
    }
    return result;
}

std::optional<EmbeddedBlock> TEmbeddedBlocks::Find(const QString& name, const QString& type) const {
    for (const EmbeddedBlock& block : blocks_) {
        if (block.name.compare(name, Qt::CaseInsensitive) == 0 &&
            block.type.compare(type, Qt::CaseInsensitive) == 0)
            return block;
    }
    return std::nullopt;
}

TResult<> TEmbeddedBlocks::Status() const {
    if (IsValid())
        return {};
    return Failure(errorNumber_, error_);
}

TResult<> TEmbeddedBlocks::SaveToFile(const EmbeddedBlock& block, const QString& path) const {
    TFileDescriptor in(OpenForReading(file_));
    if (!in.IsValid())
        return SystemFailure(QStringLiteral("cannot open"), file_);
    const QByteArray target = QFile::encodeName(path);
    // A file or link of that name is replaced, never written through.
    ::unlink(target.constData());
    TFileDescriptor out(::open(target.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               block.mode & 0755));
    if (!out.IsValid())
        return SystemFailure(QStringLiteral("cannot create"), path);
    quint32 crc = 0;
    const bool copied = CopyRange(in.Get(), block.offset, block.size, out.Get(), &crc);
    if (copied && crc == block.crc && ::fchmod(out.Get(), block.mode & 0755) == 0)
        return {};
    const TFailure failure = copied && crc != block.crc
                                 ? DamagedBlock(block)
                                 : SystemFailure(QStringLiteral("cannot write"), path);
    ::unlink(target.constData());
    return failure;
}

TResult<> TEmbeddedBlocks::Verify(const EmbeddedBlock& block) const {
    TFileDescriptor in(OpenForReading(file_));
    quint32 crc = 0;
    if (!in.IsValid() || !CopyRange(in.Get(), block.offset, block.size, -1, &crc))
        return SystemFailure(QStringLiteral("cannot read"), file_);
    if (crc != block.crc)
        return DamagedBlock(block);
    return {};
}

namespace {

// The running program's block `name` of type `type`.
TResult<EmbeddedBlock> FindResource(const TEmbeddedBlocks& blocks, const QString& name,
                                    const QString& type) {
    if (const TResult<> status = blocks.Status(); !status)
        return status.Cause();
    const std::optional<EmbeddedBlock> block = blocks.Find(name, type);
    if (!block)
        return Failure(ENOENT, QStringLiteral("the program carries no data block %1").arg(name));
    return *block;
}

} // namespace

TResult<> SaveResourceToFile(const QString& name, const QString& type, const QString& path) {
    const TEmbeddedBlocks blocks = TEmbeddedBlocks::OfRunningProgram();
    const TResult<EmbeddedBlock> block = FindResource(blocks, name, type);
    if (!block)
        return block.Cause();
    return blocks.SaveToFile(block.Value(), path);
}

TResult<> VerifyResource(const QString& name, const QString& type) {
    const TEmbeddedBlocks blocks = TEmbeddedBlocks::OfRunningProgram();
    const TResult<EmbeddedBlock> block = FindResource(blocks, name, type);
    if (!block)
        return block.Cause();
    return blocks.Verify(block.Value());
}
