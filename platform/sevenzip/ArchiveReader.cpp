#include "ArchiveReader.h"

#include "ArchiveItems.h"
#include "ArchiveStreams.h"
#include "ExtractTarget.h"

#include <QFile>
#include <cstring>

namespace sevenzip {

namespace {

constexpr std::uint32_t kAllItems = 0xFFFFFFFF;
constexpr std::int32_t kExtractMode = 0;

// The fixed start of every 7z archive: signature, version, then where the headers lie.
constexpr char kSignature[] = {'7', 'z', '\xBC', '\xAF', '\x27', '\x1C'};
constexpr qint64 kStartHeaderSize = 32;
constexpr int kNextHeaderOffsetAt = 12;
constexpr int kNextHeaderSizeAt = 20;

std::uint64_t LittleEndian64(const char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

} // namespace

ArchiveReader::~ArchiveReader() {
    Release();
}

bool ArchiveReader::Create(const QString& libraryPath) {
    Release();
    if (!library_.Load(libraryPath))
        return Fail(library_.LastError());
    archive_ = ComPtr(library_.CreateInArchive());
    if (!archive_) {
        const QString error = library_.LastError();
        library_.Unload();
        return Fail(error);
    }
    return true;
}

void ArchiveReader::SetProgressCallback(ExtractProgressCallback callback, void* data) {
    progress_ = callback;
    progressData_ = data;
}

SEVENZIP_CALLS_LIBRARY_OBJECTS bool ArchiveReader::Open(const QString& archivePath) {
    if (!archive_)
        return Fail(QStringLiteral("no 7z reader: the library is not loaded"));
    CloseArchive();
    QString error;
    ComPtr<InFileStream> stream(InFileStream::Open(archivePath, &error));
    if (!stream)
        return Fail(error);
    ComPtr<OpenCallback> callback(new OpenCallback);
    const std::uint64_t signatureAtStart = 0;
    const HRESULT result = archive_->Open(stream.Get(), &signatureAtStart, callback.Get());
    if (result != S_OK)
        archive_->Close();
    if (callback->PasswordAsked())
        return Fail(QStringLiteral("the archive %1 is encrypted").arg(archivePath));
    if (result == S_FALSE)
        return Fail(DescribeUnopenableArchive(archivePath));
    if (result != S_OK)
        return Fail(
            QStringLiteral("cannot read archive %1: %2").arg(archivePath, HresultText(result)));
    open_ = true;
    if (archive_->GetNumberOfItems(&itemCount_) != S_OK)
        itemCount_ = 0;
    return true;
}

// The library only says that it cannot open the file; the start header tells a file
// that is no 7z archive at all from one that was cut short.
QString ArchiveReader::DescribeUnopenableArchive(const QString& path) const {
    QFile file(path);
    char start[kStartHeaderSize] = {};
    const bool readable =
        file.open(QIODevice::ReadOnly) && file.read(start, kStartHeaderSize) == kStartHeaderSize;
    if (!readable || std::memcmp(start, kSignature, sizeof kSignature) != 0)
        return QStringLiteral("not a 7z archive: %1").arg(path);
    const std::uint64_t headersEnd = static_cast<std::uint64_t>(kStartHeaderSize) +
                                     LittleEndian64(start + kNextHeaderOffsetAt) +
                                     LittleEndian64(start + kNextHeaderSizeAt);
    if (headersEnd > static_cast<std::uint64_t>(file.size()))
        return QStringLiteral("truncated 7z archive: %1").arg(path);
    return QStringLiteral("damaged 7z archive: %1").arg(path);
}

SEVENZIP_CALLS_LIBRARY_OBJECTS bool ArchiveReader::ExtractAll(const QString& targetFolder) {
    extractErrors_.clear();
    if (!open_)
        return Fail(QStringLiteral("no archive is open"));
    QString error;
    const ExtractTarget target(targetFolder, &error);
    if (!target.IsOpen())
        return Fail(error);
    const ArchiveItems items(archive_.Get(), library_);
    ComPtr<ExtractCallback> callback(new ExtractCallback(items, target, progress_, progressData_));
    const HRESULT result = archive_->Extract(nullptr, kAllItems, kExtractMode, callback.Get());
    callback->Finish(result);
    extractErrors_ = callback->Errors();
    if (!extractErrors_.isEmpty())
        return Fail(extractErrors_.first());
    return true;
}

QString ArchiveReader::ItemPath(std::uint32_t index) const {
    if (!open_ || index >= itemCount_)
        return QString();
    return ArchiveItems(archive_.Get(), library_).Path(index);
}

bool ArchiveReader::IsFolder(std::uint32_t index) const {
    if (!open_ || index >= itemCount_)
        return false;
    return ArchiveItems(archive_.Get(), library_).IsFolder(index);
}

SEVENZIP_CALLS_LIBRARY_OBJECTS void ArchiveReader::CloseArchive() {
    if (open_)
        archive_->Close();
    open_ = false;
    itemCount_ = 0;
}

void ArchiveReader::Release() {
    CloseArchive();
    archive_.Reset();
    library_.Unload();
}

bool ArchiveReader::Fail(const QString& message) {
    lastError_ = message;
    return false;
}

} // namespace sevenzip
