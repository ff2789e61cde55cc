#include "ArchiveReader.h"

#include "ArchiveItems.h"
#include "ExtractCallback.h"
#include "ExtractTarget.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace sevenzip {

namespace {

constexpr std::int32_t kExtractMode = 0;

// The fixed start of every 7z archive: signature, version, then where the headers lie.
constexpr char kSignature[] = {'7', 'z', '\xBC', '\xAF', '\x27', '\x1C'};
constexpr qint64 kStartHeaderSize = 32;
constexpr int kNextHeaderOffsetAt = 12;
constexpr int kNextHeaderSizeAt = 20;

// One thread per job, as many as there are cores, but at least two: the core count may be
// unknown (0), and a second thread costs little even where there is one core.
std::size_t ThreadsFor(std::size_t jobs) {
    return std::min<std::size_t>(jobs, std::max(2u, std::thread::hardware_concurrency()));
}

std::uint64_t TotalBytes(const std::vector<ExtractJob>& jobs) {
    std::uint64_t total = 0;
    for (const ExtractJob& job : jobs)
        total += job.bytes;
    return total;
}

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
    bool passwordAsked = false;
    const HRESULT result = OpenObject(archive_.Get(), stream.Get(), &passwordAsked);
    if (passwordAsked)
        return Fail(QStringLiteral("the archive %1 is encrypted").arg(archivePath));
    if (result == S_FALSE)
        return Fail(DescribeUnopenableArchive(archivePath));
    if (result != S_OK)
        return Fail(
            QStringLiteral("cannot read archive %1: %2").arg(archivePath, HresultText(result)));
    open_ = true;
    stream_ = std::move(stream);
    if (archive_->GetNumberOfItems(&itemCount_) != S_OK)
        itemCount_ = 0;
    return true;
}

SEVENZIP_CALLS_LIBRARY_OBJECTS HRESULT ArchiveReader::OpenObject(IInArchive* archive,
                                                                 InFileStream* stream,
                                                                 bool* passwordAsked) const {
    ComPtr<OpenCallback> callback(new OpenCallback);
    const std::uint64_t signatureAtStart = 0;
    const HRESULT result = archive->Open(stream, &signatureAtStart, callback.Get());
    if (result != S_OK)
        archive->Close();
    *passwordAsked = callback->PasswordAsked();
    return result;
}

// A second reader of the open archive, for another thread: the library's objects are
// not made to be used by two threads at once. It reads the file already open, through
// a stream of its own.
ComPtr<IInArchive> ArchiveReader::OpenAnotherObject() {
    ComPtr<IInArchive> archive(library_.CreateInArchive());
    ComPtr<InFileStream> stream(stream_->Clone());
    bool passwordAsked = false;
    if (!archive || !stream || OpenObject(archive.Get(), stream.Get(), &passwordAsked) != S_OK)
        return {};
    return archive;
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
    const std::vector<ExtractJob> jobs =
        PlanExtractJobs(ArchiveItems(archive_.Get(), library_), itemCount_);
    ProgressSum progress(progress_, progressData_);
    if (progress.Begin(TotalBytes(jobs)))
        extractErrors_ = RunJobs(jobs, target, progress);
    else
        extractErrors_.append(QStringLiteral("extraction stopped by the progress callback"));
    if (!extractErrors_.isEmpty())
        return Fail(extractErrors_.first());
    progress.Complete();
    return true;
}

// Threads take the next job until none is left; this thread works with the reader's own
// archive object, every other one with an object of its own. A thread that cannot be
// started or opened leaves its share to the others.
QStringList ArchiveReader::RunJobs(const std::vector<ExtractJob>& jobs, const ExtractTarget& target,
                                   ProgressSum& progress) {
    std::vector<QStringList> errors(jobs.size());
    std::atomic<std::size_t> next{0};
    auto work = [&](IInArchive* archive) {
        for (std::size_t job = next++; job < jobs.size() && !progress.IsStopped(); job = next++)
            errors[job] = RunJob(archive, jobs[job], target, progress);
    };
    std::vector<ComPtr<IInArchive>> archives;
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < ThreadsFor(jobs.size()); ++i) {
        ComPtr<IInArchive> archive = OpenAnotherObject();
        if (!archive)
            break;
        try {
            helpers.emplace_back(work, archive.Get());
        } catch (const std::system_error&) {
            break;
        }
        archives.push_back(std::move(archive));
    }
    work(archive_.Get());
    for (std::thread& helper : helpers)
        helper.join();
    QStringList all;
    for (const QStringList& jobErrors : errors)
        all += jobErrors;
    // Every thread that the callback stopped says so; once is enough.
    all.removeDuplicates();
    return all;
}

SEVENZIP_CALLS_LIBRARY_OBJECTS QStringList ArchiveReader::RunJob(IInArchive* archive,
                                                                 const ExtractJob& job,
                                                                 const ExtractTarget& target,
                                                                 ProgressSum& progress) const {
    const ArchiveItems items(archive, library_);
    ComPtr<ExtractCallback> callback(new ExtractCallback(items, target, progress));
    const HRESULT result =
        archive->Extract(job.indices.data(), static_cast<std::uint32_t>(job.indices.size()),
                         kExtractMode, callback.Get());
    callback->Finish(result);
    return callback->Errors();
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
    stream_.Reset();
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
