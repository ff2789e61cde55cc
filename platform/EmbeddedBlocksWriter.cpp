// The writing side of the embedded data blocks: joins blocks to a program, packing each
// with xz where that makes it smaller. Kept apart from the reader, so that a program that
// only reads its blocks links no xz encoder.

#include "EmbeddedBlocks.h"
#include "EmbeddedBlocksFormat.h"

#include "FileDescriptor.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Copies `size` bytes from `in` at `offset` to the end of `out`, returning the CRC-32 of
// what passed.
bool CopyRange(int in, quint64 offset, quint64 size, int out, quint32* crc) {
    std::vector<char> buffer(kBlockChunk);
    *crc = BlockCrc(nullptr, 0);
    while (size > 0) {
        size_t n = static_cast<size_t>(std::min<quint64>(size, kBlockChunk));
        if (!ReadAt(in, buffer.data(), n, offset) || !WriteAll(out, buffer.data(), n))
            return false;
        *crc = BlockCrc(*crc, buffer.data(), n);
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

// What the first bytes of a file say about packing it.
struct TFileKind {
    bool x86Code = false;       // an ELF file for x86 or x86-64: the BCJ filter helps
    bool packedAlready = false; // a 7z or xz archive, which xz cannot make smaller
};

TFileKind KindOf(int fd, quint64 size) {
    char head[20] = {};
    if (!ReadAt(fd, head, static_cast<size_t>(std::min<quint64>(size, sizeof head)), 0))
        return {};
    static constexpr char kElf[] = {'\x7f', 'E', 'L', 'F'};
    static constexpr char k7z[] = {'7', 'z', '\xbc', '\xaf', '\x27', '\x1c'};
    static constexpr char kXz[] = {'\xfd', '7', 'z', 'X', 'Z', '\0'};
    const bool elf = size >= sizeof head && memcmp(head, kElf, sizeof kElf) == 0 &&
                     head[5] == 1; // little-endian
    const quint16 machine = qFromLittleEndian<quint16>(head + 18);
    constexpr quint16 kI386 = 3, kX86_64 = 62;
    const bool archive = size >= sizeof k7z &&
                         (memcmp(head, k7z, sizeof k7z) == 0 || memcmp(head, kXz, sizeof kXz) == 0);
    return {elf && (machine == kI386 || machine == kX86_64), archive};
}

// An xz encoder, ended when it goes out of scope.
class TXzEncoder {
  public:
    TXzEncoder() = default;
    ~TXzEncoder() { lzma_end(&stream_); }
    TXzEncoder(const TXzEncoder&) = delete;
    TXzEncoder& operator=(const TXzEncoder&) = delete;

    // xz's `preset`, with a dictionary no larger than the block (LZMA2 rounds it
    // up to 2^n or 3 * 2^(n-1) bytes), after the x86 BCJ filter for x86 code.
    lzma_ret StartXz(quint64 size, bool x86Code, uint32_t preset) {
        lzma_options_lzma options{};
        if (lzma_lzma_preset(&options, preset))
            return LZMA_OPTIONS_ERROR;
        options.dict_size = static_cast<uint32_t>(
            std::clamp<quint64>(size, LZMA_DICT_SIZE_MIN,
                                std::min<quint64>(options.dict_size, kLargestBlockDictionary)));
        lzma_filter filters[3];
        int count = 0;
        if (x86Code)
            filters[count++] = {LZMA_FILTER_X86, nullptr};
        filters[count++] = {LZMA_FILTER_LZMA2, &options};
        filters[count] = {LZMA_VLI_UNKNOWN, nullptr};
        // The index's CRC-32 of the original bytes checks the block; the stream needs no
        // check of its own.
        return lzma_stream_encoder(&stream_, filters, LZMA_CHECK_NONE);
    }

    // The same preset as one raw LZMA2 stream whose dictionary starts out holding the
    // program's bytes (TBlockPacking::AgainstProgram).
    lzma_ret StartAgainst(QByteArrayView program, quint64 size, uint32_t preset) {
        lzma_options_lzma options =
            AgainstProgramOptions(reinterpret_cast<const uint8_t*>(program.data()),
                                  static_cast<quint64>(program.size()), size, preset);
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        return lzma_raw_encoder(&stream_, filters);
    }

    lzma_stream* Stream() { return &stream_; }

  private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

// What packing a block takes into account besides the block: the program (where it may
// serve as a dictionary) and the cache folder (where given).
struct TPackingContext {
    QString cache;
    TPackingEffort effort = TPackingEffort::Strongest;
    quint64 programSize = 0;
    QByteArrayView program;   // its bytes; empty where it is too large to pack against
    QByteArray programSha256; // part of the cache entries' names of blocks packed against it
};

uint32_t Preset(const TPackingContext& context) {
    return context.effort == TPackingEffort::Strongest ? 9 | LZMA_PRESET_EXTREME : 1;
}

// Takes back what was written to `out` after `end`.
bool CutBackTo(int out, quint64 end) {
    return ::ftruncate(out, static_cast<off_t>(end)) == 0 &&
           ::lseek(out, static_cast<off_t>(end), SEEK_SET) >= 0;
}

TFailure PackingFailure(lzma_ret error, const QString& path) {
    return Failure(error == LZMA_MEM_ERROR ? ENOMEM : EINVAL,
                   QStringLiteral("cannot pack %1").arg(path));
}

// Packs the `size` bytes of `in` into one stream of the given packing at the end of `out`,
// which ends at `outEnd`, filling `*crc` with the CRC-32 of the bytes read. Hands back the
// stream's size, or 0 where it would take `size` bytes or more: nothing of it then stays in
// `out`.
TResult<quint64> PackStream(int in, quint64 size, TBlockPacking packing, bool x86Code,
                            const TPackingContext& context, int out, quint64 outEnd,
                            const QString& source, const QString& output, quint32* crc) {
    TXzEncoder encoder;
    const lzma_ret started = packing == TBlockPacking::AgainstProgram
                                 ? encoder.StartAgainst(context.program, size, Preset(context))
                                 : encoder.StartXz(size, x86Code, Preset(context));
    if (started != LZMA_OK)
        return PackingFailure(started, source);
    lzma_stream* stream = encoder.Stream();
    std::vector<uint8_t> input(kBlockChunk), packed(kBlockChunk);
    quint64 read = 0;
    *crc = BlockCrc(nullptr, 0);
    for (;;) {
        if (stream->avail_in == 0 && read < size) {
            const size_t n = static_cast<size_t>(std::min<quint64>(size - read, kBlockChunk));
            if (!ReadAt(in, reinterpret_cast<char*>(input.data()), n, read))
                return BlockSystemFailure(QStringLiteral("cannot read"), source);
            *crc = BlockCrc(*crc, reinterpret_cast<const char*>(input.data()), n);
            read += n;
            stream->next_in = input.data();
            stream->avail_in = n;
        }
        stream->next_out = packed.data();
        stream->avail_out = packed.size();
        const lzma_ret ret = lzma_code(stream, read < size ? LZMA_RUN : LZMA_FINISH);
        if (ret != LZMA_OK && ret != LZMA_STREAM_END)
            return PackingFailure(ret, source);
        if (stream->total_out >= size) {
            if (!CutBackTo(out, outEnd))
                return BlockSystemFailure(QStringLiteral("cannot write"), output);
            return quint64(0);
        }
        if (!WriteAll(out, reinterpret_cast<const char*>(packed.data()),
                      packed.size() - stream->avail_out))
            return BlockSystemFailure(QStringLiteral("cannot write"), output);
        if (ret == LZMA_STREAM_END)
            return quint64(stream->total_out);
    }
}

// The cache of packed blocks: a folder that keeps, for each block packed before, its xz
// stream (or an empty file for a block that does not shrink) under the SHA-256 of its
// original bytes and the name of the packing. An entry is written whole under a name of its
// own and then renamed into place, so runs at once can share the folder; it is checked by
// unpacking it before it is used, and one that fails is removed and packed afresh. An entry
// not used for a day goes. A cache that cannot be read or written only costs time.

QString CacheEntry(const TPackingContext& context, const QByteArray& sha256,
                   TBlockPacking packing) {
    // The names change with the packing's settings.
    const QLatin1String preset(context.effort == TPackingEffort::Strongest ? "9e" : "1");
    const QString name = packing == TBlockPacking::AgainstProgram
                             ? QStringLiteral("lzma2-%1-program-1-%2")
                                   .arg(preset, QString::fromLatin1(context.programSha256.toHex()))
                             : QStringLiteral("xz%1-1").arg(preset);
    return QStringLiteral("%1/%2-%3-%4")
        .arg(context.cache, QString::fromLatin1(sha256.toHex()), name,
             QLatin1String(lzma_version_string()));
}

void PrepareCache(const QString& folder) {
    QDir().mkpath(folder);
    const QDateTime unused = QDateTime::currentDateTimeUtc().addDays(-1);
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files)) {
        if (entry.lastModified() < unused)
            QFile::remove(entry.filePath());
    }
}

// The SHA-256 and the CRC-32 of the `size` bytes of `in`.
bool Digest(int in, quint64 size, QByteArray* sha256, quint32* crc) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(kBlockChunk);
    *crc = BlockCrc(nullptr, 0);
    for (quint64 done = 0; done < size;) {
        const size_t n = static_cast<size_t>(std::min<quint64>(size - done, kBlockChunk));
        if (!ReadAt(in, buffer.data(), n, done))
            return false;
        hash.addData(QByteArrayView(buffer.data(), static_cast<qsizetype>(n)));
        *crc = BlockCrc(*crc, buffer.data(), n);
        done += n;
    }
    *sha256 = hash.result();
    return true;
}

// Keeps the `size` bytes of `out` at `offset` (none for a block that does not shrink) as
// the cache entry.
void KeepInCache(const QString& entry, int out, quint64 offset, quint64 size) {
    const QString fresh = entry + QStringLiteral(".%1").arg(::getpid());
    const QByteArray freshName = QFile::encodeName(fresh);
    TFileDescriptor file(
        ::open(freshName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    quint32 crc = 0;
    if (!file.IsValid() || !CopyRange(out, offset, size, file.Get(), &crc) ||
        ::rename(freshName.constData(), QFile::encodeName(entry).constData()) != 0)
        ::unlink(freshName.constData());
}

enum class TCached { No, Packed, Raw };

// Takes the block's packing from the cache entry: the packed stream is copied to the end of
// `out` (where `block` starts) and unpacked there to the block's bytes, or else taken back.
TResult<TCached> TakeFromCache(const QString& entry, TBlockPacking packing,
                               const TPackingContext& context, int out, const QString& output,
                               EmbeddedBlock* block) {
    TFileDescriptor cached(OpenBlockFileForReading(entry));
    if (!cached.IsValid())
        return TCached::No;
    const quint64 size = BlockFileSize(cached.Get());
    if (size == 0) {
        ::futimens(cached.Get(), nullptr);
        return TCached::Raw;
    }
    EmbeddedBlock packed = *block;
    packed.packing = packing;
    packed.size = size;
    quint32 crc = 0;
    if (size < block->originalSize && CopyRange(cached.Get(), 0, size, out, &crc) &&
        CheckBlock(out, output, context.programSize, packed)) {
        ::futimens(cached.Get(), nullptr);
        *block = packed;
        return TCached::Packed;
    }
    ::unlink(QFile::encodeName(entry).constData());
    if (!CutBackTo(out, block->offset))
        return BlockSystemFailure(QStringLiteral("cannot write"), output);
    return TCached::No;
}

// Packs the block (`in`, from the file `source`) at the end of `out`, taking it from the
// cache folder where one is given and holds it; false for a block to store raw. x86 code
// is packed against the program where it fits, anything else as xz.
TResult<bool> PackBlock(int in, const QString& source, const TFileKind& kind,
                        const TPackingContext& context, int out, const QString& output,
                        EmbeddedBlock* block) {
    const TBlockPacking packing =
        kind.x86Code && !context.program.isEmpty() &&
                FitsAgainstProgram(context.program.size(), block->originalSize)
            ? TBlockPacking::AgainstProgram
            : TBlockPacking::Xz;
    QString entry;
    if (!context.cache.isEmpty()) {
        QByteArray sha256;
        if (!Digest(in, block->originalSize, &sha256, &block->crc))
            return BlockSystemFailure(QStringLiteral("cannot read"), source);
        entry = CacheEntry(context, sha256, packing);
        const TResult<TCached> taken = TakeFromCache(entry, packing, context, out, output, block);
        if (!taken)
            return taken.Cause();
        if (taken.Value() != TCached::No)
            return taken.Value() == TCached::Packed;
    }
    const TResult<quint64> packed =
        PackStream(in, block->originalSize, packing, kind.x86Code, context, out, block->offset,
                   source, output, &block->crc);
    if (!packed)
        return packed.Cause();
    if (!entry.isEmpty())
        KeepInCache(entry, out, block->offset, packed.Value());
    if (packed.Value() == 0)
        return false;
    block->packing = packing;
    block->size = packed.Value();
    return true;
}

// Writes the block of `source` at the end of `out` (at `offset`), packed where that makes
// it smaller, and hands back its index entry.
TResult<EmbeddedBlock> WriteBlock(const EmbeddedBlockSource& source, int out, quint64 offset,
                                  const QString& output, const TPackingContext& context) {
    TFileDescriptor in(OpenBlockFileForReading(source.path));
    struct stat st {};
    if (!in.IsValid() || fstat(in.Get(), &st) != 0)
        return BlockSystemFailure(QStringLiteral("cannot open"), source.path);
    EmbeddedBlock block{source.name,
                        source.type,
                        TBlockPacking::Raw,
                        offset,
                        static_cast<quint64>(st.st_size),
                        static_cast<quint64>(st.st_size),
                        st.st_mode & 0755,
                        BlockCrc(nullptr, 0)};
    const TFileKind kind = KindOf(in.Get(), block.originalSize);
    if (block.originalSize > 0 && !kind.packedAlready) {
        const TResult<bool> packed =
            PackBlock(in.Get(), source.path, kind, context, out, output, &block);
        if (!packed)
            return packed.Cause();
        if (packed.Value())
            return block;
    }
    if (!CopyRange(in.Get(), 0, block.originalSize, out, &block.crc))
        return BlockSystemFailure(QStringLiteral("cannot copy"), source.path);
    return block;
}

} // namespace

QByteArray BlockIndexAndTrailer(const QList<EmbeddedBlock>& blocks, quint64 indexOffset) {
    QByteArray index;
    for (const EmbeddedBlock& block : blocks) {
        PutText(index, block.name);
        PutText(index, block.type);
        PutNumber<quint8>(index, static_cast<quint8>(block.packing));
        PutNumber<quint64>(index, block.offset);
        PutNumber<quint64>(index, block.size);
        PutNumber<quint64>(index, block.originalSize);
        PutNumber<quint32>(index, block.mode);
        PutNumber<quint32>(index, block.crc);
    }
    QByteArray trailer(kBlockMagic, sizeof kBlockMagic);
    trailer.append(kBlockLayoutVersion, sizeof kBlockLayoutVersion);
    PutNumber<quint64>(trailer, indexOffset);
    PutNumber<quint32>(trailer, static_cast<quint32>(index.size()));
    PutNumber<quint32>(trailer, BlockCrc(index.constData(), index.size()));
    PutNumber<quint32>(trailer, static_cast<quint32>(blocks.size()));
    PutNumber<quint32>(trailer, 0);
    return index + trailer;
}

TResult<QList<EmbeddedBlock>> AppendBlocks(const QString& program, const QString& output,
                                           const QList<EmbeddedBlockSource>& sources,
                                           const QString& packCache, TPackingEffort effort) {
    TFileDescriptor in(OpenBlockFileForReading(program));
    if (!in.IsValid())
        return BlockSystemFailure(QStringLiteral("cannot open"), program);
    const quint64 programSize = BlockFileSize(in.Get());
    char magic[sizeof kBlockMagic];
    if (programSize >= kBlockTrailerSize &&
        ReadAt(in.Get(), magic, sizeof magic, programSize - kBlockTrailerSize) &&
        memcmp(magic, kBlockMagic, sizeof magic) == 0)
        return Failure(EEXIST, program + QStringLiteral(" already carries data blocks"));
    const QString partial = output + QStringLiteral(".partial");
    TFileDescriptor out(::open(QFile::encodeName(partial).constData(),
                               O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
    if (!out.IsValid())
        return BlockSystemFailure(QStringLiteral("cannot create"), partial);
    TPackingContext context{packCache, effort, programSize, {}, {}};
    if (!packCache.isEmpty())
        PrepareCache(packCache);
    const TMappedBytes programBytes(in.Get(), programSize);
    if (programSize < kLargestBlockDictionary) {
        if (!programBytes.IsValid())
            return BlockSystemFailure(QStringLiteral("cannot read"), program);
        context.program = QByteArrayView(programBytes.Data(), programBytes.Size());
        context.programSha256 =
            QCryptographicHash::hash(context.program, QCryptographicHash::Sha256);
    }
    auto fail = [&](const TFailure& failure) {
        ::unlink(QFile::encodeName(partial).constData());
        return failure;
    };
    quint32 crc = 0;
    if (!CopyRange(in.Get(), 0, programSize, out.Get(), &crc))
        return fail(BlockSystemFailure(QStringLiteral("cannot copy"), program));

    QList<EmbeddedBlock> blocks;
    quint64 offset = programSize;
    for (const EmbeddedBlockSource& source : sources) {
        const TResult<EmbeddedBlock> block =
            WriteBlock(source, out.Get(), offset, partial, context);
        if (!block)
            return fail(block.Cause());
        blocks.append(block.Value());
        offset += block.Value().size;
    }
    const QByteArray tail = BlockIndexAndTrailer(blocks, offset);
    if (!WriteAll(out.Get(), tail.constData(), tail.size()) || ::fsync(out.Get()) != 0)
        return fail(BlockSystemFailure(QStringLiteral("cannot write"), partial));
    ::close(out.Take());
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(output).constData()) !=
        0)
        return fail(BlockSystemFailure(QStringLiteral("cannot create"), output));
    return blocks;
}
