/*
 * Reads the data blocks at the end of an executable and hands out their original bytes, checked.
 * OfFile validates the trailer, then the index, then each entry's range, and keeps only the
 * entries and the path; SaveToFile and Verify open the file again and stream one block through
 * ReadBlock. There ReadRaw or ReadPacked produces chunks, and TOriginalBytes counts and checksums
 * them before they reach the sink. The checksum is known only after the last chunk, so a sink must
 * be ready to discard what it was given, as SaveToFile does by removing its file.
 */
#include "EmbeddedBlocks.h"
#include "EmbeddedBlocksFormat.h"

#include "FileDescriptor.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// What decoding a packed block may take: its dictionary, at most the packer's largest, and
// the decoder's own state. A stream that asks for more is not one the packer made.
constexpr uint64_t kDecoderMemoryLimit = kLargestBlockDictionary + (1 << 20);

// A cursor over little-endian fields that checks the bytes left before each read. It keeps a
// reference, so the byte array must outlive it. After a failed read the position may lie inside a
// field, so the caller has to give up.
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
        // The length is taken first, and the bytes left are then measured from behind it. With 10
        // bytes left and a length of 9, only 8 remain after the two length bytes, so the read
        // fails.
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

// Reads one entry; false where it is cut short or cannot be true: an unknown packing, or
// raw bytes whose stored and original sizes differ.
bool ReadIndexEntry(IndexReader& reader, EmbeddedBlock* block) {
    // The chain of reads follows the field order of the index, and || stops at the first field cut
    // short. Reordering it would change the format that is read.
    quint8 packing = 0;
    if (!reader.Text(&block->name) || !reader.Text(&block->type) || !reader.Number(&packing) ||
        !reader.Number(&block->offset) || !reader.Number(&block->size) ||
        !reader.Number(&block->originalSize) || !reader.Number(&block->mode) ||
        !reader.Number(&block->crc))
        return false;
    // The enum has a fixed underlying type, so casting an unknown number is well defined and the
    // comparisons below can reject it.
    block->packing = static_cast<TBlockPacking>(packing);
    return block->packing == TBlockPacking::Xz || block->packing == TBlockPacking::AgainstProgram ||
           (block->packing == TBlockPacking::Raw && block->size == block->originalSize);
}

bool HasTrailer(int fd, quint64 fileSize) {
    char magic[sizeof kBlockMagic];
    // The size test comes first, because the unsigned subtraction after it would wrap for a file
    // shorter than the trailer.
    return fileSize >= kBlockTrailerSize &&
           ReadAt(fd, magic, sizeof magic, fileSize - kBlockTrailerSize) &&
           memcmp(magic, kBlockMagic, sizeof kBlockMagic) == 0;
}

TFailure DamagedBlock(const EmbeddedBlock& block, const char* why) {
    return Failure(EBADMSG,
                   QStringLiteral("the data block %1 is damaged: %2").arg(block.name, why));
}

// Takes a block's original bytes a chunk at a time; a failure ends the reading.
using TBlockSink = std::function<TResult<>(const char* data, size_t size)>;

// Counts and checks the original bytes on their way to the sink.
class TOriginalBytes {
  public:
    TOriginalBytes(const EmbeddedBlock& block, const TBlockSink& sink)
        : block_(block), sink_(sink) {}

    TResult<> Take(const char* data, size_t size) {
        // Since count_ never passes originalSize, this subtraction cannot wrap, whereas count_ +
        // size might. With 10 bytes recorded and 8 taken, a chunk of 3 exceeds the 2 left and is
        // refused before the sink sees it.
        if (size > block_.originalSize - count_)
            return DamagedBlock(block_, "it holds more bytes than its index records");
        count_ += size;
        crc_ = BlockCrc(crc_, data, size);
        return sink_ ? sink_(data, size) : TResult<>();
    }

    // Call once the reading has succeeded. Take catches surplus bytes early, but only here can
    // missing bytes or a wrong checksum show. An empty block passes with the checksum of no bytes.
    TResult<> Finish() const {
        if (count_ != block_.originalSize)
            return DamagedBlock(block_, "it holds fewer bytes than its index records");
        if (crc_ != block_.crc)
            return DamagedBlock(block_, "its checksum does not match");
        return {};
    }

  private:
    const EmbeddedBlock& block_;
    const TBlockSink& sink_;
    quint64 count_ = 0;
    quint32 crc_ = BlockCrc(nullptr, 0);
};

TResult<> ReadRaw(int in, const QString& file, const EmbeddedBlock& block,
                  TOriginalBytes& original) {
    std::vector<char> buffer(kBlockChunk);
    for (quint64 done = 0; done < block.size;) {
        // A block of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB. A block of size 0 skips the loop
        // and is left to Finish.
        const size_t n = static_cast<size_t>(std::min<quint64>(block.size - done, kBlockChunk));
        if (!ReadAt(in, buffer.data(), n, block.offset + done))
            return BlockSystemFailure(QStringLiteral("cannot read"), file);
        if (const TResult<> taken = original.Take(buffer.data(), n); !taken)
            return taken;
        done += n;
    }
    return {};
}

// A decoder of a packed block, ended when it goes out of scope: an xz stream, or a raw
// LZMA2 stream against the program's bytes, the first of the file.
class TBlockDecoder {
  public:
    TBlockDecoder() = default;
    // lzma_end accepts a stream that is merely initialised, so destruction is fine even where
    // Start failed or was not called.
    ~TBlockDecoder() { lzma_end(&stream_); }
    TBlockDecoder(const TBlockDecoder&) = delete;
    TBlockDecoder& operator=(const TBlockDecoder&) = delete;

    // Prepares the decoder for the block's packing. Besides liblzma's own results it returns
    // LZMA_MEMLIMIT_ERROR for a program and block too large together, and LZMA_DATA_ERROR when the
    // program cannot be mapped; ReadPacked relies on these meanings.
    lzma_ret Start(int in, quint64 programSize, const EmbeddedBlock& block) {
        if (block.packing == TBlockPacking::Xz)
            return lzma_stream_decoder(&stream_, kDecoderMemoryLimit, 0);
        if (!FitsAgainstProgram(programSize, block.originalSize))
            return LZMA_MEMLIMIT_ERROR;
        // The decoder copies the program's bytes into its dictionary as it starts.
        const TMappedBytes program(in, programSize);
        if (!program.IsValid())
            return LZMA_DATA_ERROR;
        // A raw stream has no header to describe itself, so the dictionary size and its starting
        // bytes are rebuilt here from the two sizes. The preset 0 serves only to fill in the
        // remaining options.
        lzma_options_lzma options =
            AgainstProgramOptions(program.Data(), programSize, block.originalSize, 0);
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        return lzma_raw_decoder(&stream_, filters);
    }
    lzma_stream* Stream() { return &stream_; }

  private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

// Unpacks the block's one packed stream, which must take its stored bytes exactly.
TResult<> ReadPacked(int in, const QString& file, quint64 programSize, const EmbeddedBlock& block,
                     TOriginalBytes& original) {
    TBlockDecoder decoder;
    if (const lzma_ret started = decoder.Start(in, programSize, block); started != LZMA_OK) {
        if (started == LZMA_DATA_ERROR)
            return BlockSystemFailure(QStringLiteral("cannot read"), file);
        // This covers only the size check in Start. An xz stream that needs more than the memory
        // limit is found out by lzma_code, and so ends in the failure about packed bytes that do
        // not unpack.
        if (started == LZMA_MEMLIMIT_ERROR)
            return DamagedBlock(block, "it would unpack beyond every packing's bounds");
        return Failure(started == LZMA_MEM_ERROR ? ENOMEM : EINVAL,
                       QStringLiteral("cannot unpack the data block %1").arg(block.name));
    }
    lzma_stream* stream = decoder.Stream();
    std::vector<uint8_t> packed(kBlockChunk), unpacked(kBlockChunk);
    quint64 read = 0;
    for (;;) {
        // Input is refilled only when used up, since next_in points into the same buffer and a
        // refill would overwrite unread bytes.
        if (stream->avail_in == 0 && read < block.size) {
            const size_t n = static_cast<size_t>(std::min<quint64>(block.size - read, kBlockChunk));
            if (!ReadAt(in, reinterpret_cast<char*>(packed.data()), n, block.offset + read))
                return BlockSystemFailure(QStringLiteral("cannot read"), file);
            read += n;
            stream->next_in = packed.data();
            stream->avail_in = n;
        }
        stream->next_out = unpacked.data();
        stream->avail_out = unpacked.size();
        // LZMA_FINISH tells the decoder that no input follows, and no refill happens after it, as
        // liblzma demands. For a stream cut short, lzma_code then reports LZMA_BUF_ERROR once it
        // can make no progress, which ends the loop as a failure.
        const lzma_ret ret = lzma_code(stream, read < block.size ? LZMA_RUN : LZMA_FINISH);
        if (ret == LZMA_MEM_ERROR)
            return Failure(ENOMEM,
                           QStringLiteral("cannot unpack the data block %1").arg(block.name));
        if (ret != LZMA_OK && ret != LZMA_STREAM_END)
            return DamagedBlock(block, "its packed bytes do not unpack");
        // The output is passed on before the end of the stream is tested, because the call that
        // returns LZMA_STREAM_END may also have produced the last bytes.
        if (const TResult<> taken = original.Take(reinterpret_cast<const char*>(unpacked.data()),
                                                  unpacked.size() - stream->avail_out);
            !taken)
            return taken;
        if (ret == LZMA_STREAM_END)
            break;
    }
    // The stream may end before the last chunk was read, or within the chunk at hand. If 100 bytes
    // are stored and the stream ends after 90, avail_in is 10 and the block is refused.
    if (read != block.size || stream->avail_in != 0)
        return DamagedBlock(block, "its packed bytes go on after their end");
    return {};
}

// Reads the block's original bytes into `sink` (none: only checked), unpacked where
// packed, and checks their count and checksum.
TResult<> ReadBlock(int in, const QString& file, quint64 programSize, const EmbeddedBlock& block,
                    const TBlockSink& sink) {
    TOriginalBytes original(block, sink);
    const TResult<> read = block.packing == TBlockPacking::Raw
                               ? ReadRaw(in, file, block, original)
                               : ReadPacked(in, file, programSize, block, original);
    if (!read)
        return read;
    return original.Finish();
}

TFailure DamagedIndex(const QString& path) {
    return Failure(EBADMSG, path + QStringLiteral(": the index of its data blocks is damaged"));
}

} // namespace

TEmbeddedBlocks TEmbeddedBlocks::OfRunningProgram() {
    // The kernel's link leads to the running executable even if its file has since been renamed.
    // The link's path is what gets stored, so later reads go through it too.
    return OfFile(QStringLiteral("/proc/self/exe"));
}

TEmbeddedBlocks TEmbeddedBlocks::OfFile(const QString& path) {
    TEmbeddedBlocks result;
    result.file_ = path;
    // Clearing the blocks keeps a half-read index from being used. The error text must not be
    // empty, as IsValid judges by it alone.
    auto fail = [&](const TFailure& failure) {
        result.errorNumber_ = failure.error;
        result.error_ = failure.detail;
        result.blocks_.clear();
        return result;
    };
    TFileDescriptor fd(OpenBlockFileForReading(path));
    if (!fd.IsValid())
        return fail(BlockSystemFailure(QStringLiteral("cannot open"), path));
    const quint64 fileSize = BlockFileSize(fd.Get());
    QByteArray trailer(kBlockTrailerSize, '\0');
    if (!HasTrailer(fd.Get(), fileSize) ||
        !ReadAt(fd.Get(), trailer.data(), kBlockTrailerSize, fileSize - kBlockTrailerSize))
        return fail(Failure(ENOENT, path + QStringLiteral(" carries no data blocks")));
    // The version is compared before any other trailer field is used, so another layout is
    // reported as such and not as a damaged index.
    const QByteArray version = trailer.mid(sizeof kBlockMagic, sizeof kBlockLayoutVersion);
    if (version != QByteArray(kBlockLayoutVersion, sizeof kBlockLayoutVersion))
        return fail(Failure(
            EBADMSG, QStringLiteral("%1: the index of its data blocks is of "
                                    "layout %2, this program reads layout %3")
                         .arg(path, QString::fromLatin1(version),
                              QLatin1String(kBlockLayoutVersion, sizeof kBlockLayoutVersion))));
    IndexReader header(trailer);
    quint64 magic = 0, indexOffset = 0;
    quint32 indexSize = 0, indexCrc = 0, count = 0;
    // This first number takes in the magic and the version together, 6 + 2 bytes, only to move the
    // reader on to the index's offset. Having read the whole trailer, these calls cannot run
    // short.
    header.Number(&magic);
    header.Number(&indexOffset);
    header.Number(&indexSize);
    header.Number(&indexCrc);
    header.Number(&count);
    QByteArray index(indexSize, '\0');
    const quint64 indexEnd = fileSize - kBlockTrailerSize;
    // The index must fill the space up to the trailer exactly. In a file of 1000 bytes the trailer
    // starts at 968, so an index at 900 must have size 68. The offset is tested first to keep the
    // subtraction from wrapping.
    if (indexOffset > indexEnd || indexEnd - indexOffset != indexSize ||
        !ReadAt(fd.Get(), index.data(), indexSize, indexOffset) ||
        BlockCrc(index.constData(), index.size()) != indexCrc)
        return fail(DamagedIndex(path));
    IndexReader reader(index);
    for (quint32 i = 0; i < count; ++i) {
        EmbeddedBlock block;
        // A block must end at or before the index. Comparing its size with the room left avoids
        // adding offset and size, a sum that could overflow for a bad entry.
        if (!ReadIndexEntry(reader, &block) || block.offset > indexOffset ||
            indexOffset - block.offset < block.size)
            return fail(DamagedIndex(path));
        result.blocks_.append(block);
    }
    // The blocks follow the program one after the other.
    if (!result.blocks_.isEmpty())
        result.programSize_ = std::min_element(result.blocks_.cbegin(), result.blocks_.cend(),
                                               [](const EmbeddedBlock& a, const EmbeddedBlock& b) {
                                                   return a.offset < b.offset;
                                               })
                                  ->offset;
    return result;
}

// Where several blocks match, the first in index order is returned.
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
    TFileDescriptor in(OpenBlockFileForReading(file_));
    if (!in.IsValid())
        return BlockSystemFailure(QStringLiteral("cannot open"), file_);
    const QByteArray target = QFile::encodeName(path);
    // A file or link of that name is replaced, never written through.
    ::unlink(target.constData());
    // O_EXCL makes the open fail if something still has that name, which also covers an unlink
    // that did not succeed. The mask drops write permission for group and others and any
    // set-user-ID bit: 0666 becomes 0644.
    TFileDescriptor out(::open(target.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               block.mode & 0755));
    if (!out.IsValid())
        return BlockSystemFailure(QStringLiteral("cannot create"), path);
    TResult<> saved =
        ReadBlock(in.Get(), file_, programSize_, block, [&](const char* data, size_t size) {
            if (!WriteAll(out.Get(), data, size))
                return TResult<>(BlockSystemFailure(QStringLiteral("cannot write"), path));
            return TResult<>();
        });
    // The umask may have taken bits away when the file was created, so they are set again: under
    // umask 077 a 0644 file starts as 0600. Doing it on the descriptor reaches the file just
    // written, whatever the path now names.
    if (saved && ::fchmod(out.Get(), block.mode & 0755) != 0)
        saved = BlockSystemFailure(QStringLiteral("cannot write"), path);
    if (!saved)
        ::unlink(target.constData());
    return saved;
}

TResult<> CheckBlock(int fd, const QString& file, quint64 programSize, const EmbeddedBlock& block) {
    // The empty sink makes TOriginalBytes count and checksum without passing anything on.
    return ReadBlock(fd, file, programSize, block, {});
}

TResult<> TEmbeddedBlocks::Verify(const EmbeddedBlock& block) const {
    TFileDescriptor in(OpenBlockFileForReading(file_));
    if (!in.IsValid())
        return BlockSystemFailure(QStringLiteral("cannot open"), file_);
    return CheckBlock(in.Get(), file_, programSize_, block);
}

namespace {

// The running program's block `name` of type `type`.
TResult<EmbeddedBlock> FindResource(const TEmbeddedBlocks& blocks, const QString& name,
                                    const QString& type) {
    // The status comes first, so that an unreadable or damaged file is reported with its own cause
    // and not as a missing block.
    if (const TResult<> status = blocks.Status(); !status)
        return status.Cause();
    const std::optional<EmbeddedBlock> block = blocks.Find(name, type);
    if (!block)
        return Failure(ENOENT, QStringLiteral("the program carries no data block %1").arg(name));
    return *block;
}

} // namespace

TResult<> SaveResourceToFile(const QString& name, const QString& type, const QString& path) {
    // The index is read anew on each call, and nothing is kept between calls.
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
    // Unpacks the whole block, so the cost grows with its original size, though memory use does
    // not grow with a copy of the output.
    return blocks.Verify(block.Value());
}
