/*
 * Receives the items the library decodes for one extraction job and writes them below the target
 * folder. GetStream checks an item's path and kind and hands out a stream on its file;
 * SetOperationResult then closes that file, or removes it on failure. writing_ holds the file
 * between the two calls, and Finish has to run after the extraction returns, to settle a file left
 * there and record why the run ended. A refused item is recorded as an error and the job goes on,
 * while a stop by the progress callback or a password request aborts it.
 */
#include "ExtractCallback.h"

#include "ItemPath.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sevenzip {

namespace {

constexpr mode_t kDefaultFileMode = 0644;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kGroupAndOtherWrite = 0022;

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Permission bits only: an archive cannot make a file set-user-id, and nothing it
// carries is writable by group or others.
mode_t FileMode(std::optional<mode_t> stored) {
    // A missing mode and a stored mode of 0 differ: the first gives 0644, the second stays 0.
    if (!stored)
        return kDefaultFileMode;
    // A stored 0104777 becomes 0777 after the first mask, which drops the file type and
    // set-user-id bits, and 0755 after the second.
    return *stored & kPermissionBits & ~kGroupAndOtherWrite;
}

// Needs the mode as stored, since FileMode masks away the type bits tested here.
bool IsSymbolicLinkMode(std::optional<mode_t> stored) {
    return stored && S_ISLNK(*stored);
}

QString OperationResultText(std::int32_t result, const QString& path) {
    switch (result) {
    case kResultUnsupportedMethod:
        return QStringLiteral("unsupported method in %1").arg(path);
    case kResultDataError:
        return QStringLiteral("data error in %1").arg(path);
    case kResultCrcError:
        return QStringLiteral("CRC error in %1").arg(path);
    case kResultUnavailable:
        return QStringLiteral("data unavailable for %1").arg(path);
    case kResultUnexpectedEnd:
        return QStringLiteral("unexpected end of data in %1").arg(path);
    case kResultDataAfterEnd:
        return QStringLiteral("data after the end in %1").arg(path);
    case kResultIsNotArchive:
        return QStringLiteral("not a 7z archive (at %1)").arg(path);
    case kResultHeadersError:
        return QStringLiteral("headers error at %1").arg(path);
    case kResultWrongPassword:
        return QStringLiteral("wrong password for %1").arg(path);
    default:
        return QStringLiteral("error %1 in %2").arg(result).arg(path);
    }
}

} // namespace

HRESULT OutFileStream::QueryInterface(const GUID* iid, void** out) noexcept {
    if (*iid == IID_IUnknown || *iid == IID_ISequentialOutStream) {
        *out = static_cast<ISequentialOutStream*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t OutFileStream::Release() noexcept {
    const std::uint32_t left = refs_.Decrement();
    if (left == 0)
        delete this;
    return left;
}

HRESULT OutFileStream::Write(const void* data, std::uint32_t size,
                             std::uint32_t* processed) noexcept {
    if (processed != nullptr)
        *processed = 0;
    const auto* bytes = static_cast<const char*>(data);
    std::uint32_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. The count
    // is updated after each step, so it is right even when a later step fails.
    while (done < size) {
        const ssize_t written = ::write(file_.Get(), bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            // Kept so that Close can still report the cause after the library has returned.
            error_ = errno;
            return HresultFromErrno(error_);
        }
        done += static_cast<std::uint32_t>(written);
        if (processed != nullptr)
            *processed = done;
    }
    return S_OK;
}

int OutFileStream::Close() {
    // Take gives up the descriptor, so a second Close closes nothing and returns the same error
    // again. A write error from before wins over one from closing.
    if (file_.IsValid() && ::close(file_.Take()) != 0 && error_ == 0)
        error_ = errno;
    return error_;
}

ExtractCallback::ExtractCallback(const ArchiveItems& items, const ExtractTarget& target,
                                 ProgressSum& progress)
    : items_(items), target_(target), progress_(progress) {}

HRESULT ExtractCallback::QueryInterface(const GUID* iid, void** out) noexcept {
    if (*iid == IID_IUnknown || *iid == IID_IProgress || *iid == IID_IArchiveExtractCallback) {
        *out = static_cast<IArchiveExtractCallback*>(this);
    } else if (*iid == IID_ICryptoGetTextPassword) {
        *out = static_cast<ICryptoGetTextPassword*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

std::uint32_t ExtractCallback::Release() noexcept {
    const std::uint32_t left = refs_.Decrement();
    if (left == 0)
        delete this;
    return left;
}

// The library counts the bytes of this extraction alone; the sum adds what is new.
HRESULT ExtractCallback::Report(std::uint64_t completed) {
    // After 100, a report of 160 adds 60; a later report of 150 adds 0 and leaves completed_ at
    // 160, so no byte is counted twice.
    const std::uint64_t added = completed > completed_ ? completed - completed_ : 0;
    completed_ = std::max(completed, completed_);
    if (progress_.Advance(added))
        return S_OK;
    // Finish sees only the library's result code, so this flag tells it that the abort was a
    // requested stop.
    stoppedByProgress_ = true;
    return E_ABORT;
}

// The total handed on is that of the whole archive, known before any job starts.
HRESULT ExtractCallback::SetTotal(std::uint64_t) noexcept {
    return S_OK;
}

HRESULT ExtractCallback::SetCompleted(const std::uint64_t* completed) noexcept {
    // A null count carries no news and lets the extraction go on.
    return Guarded([&] { return completed != nullptr ? Report(*completed) : S_OK; });
}

HRESULT ExtractCallback::GetStream(std::uint32_t index, ISequentialOutStream** out,
                                   std::int32_t askMode) noexcept {
    *out = nullptr;
    return Guarded([&] {
        // The callback's wish, told on another thread, ends this job between items.
        if (progress_.IsStopped()) {
            stoppedByProgress_ = true;
            return E_ABORT;
        }
        // SetOperationResult is not told the index, so the path is kept here for its messages,
        // whatever the ask mode.
        currentPath_ = items_.Path(index);
        if (askMode == kAskExtract)
            ExtractItem(index, out);
        // A refused item also ends here, with a null stream, so the library moves on to the next
        // item.
        return S_OK;
    });
}

void ExtractCallback::ExtractItem(std::uint32_t index, ISequentialOutStream** out) {
    // This check comes before anything touches the disk, because folder items are created from the
    // same path.
    if (!IsSafeItemPath(currentPath_)) {
        Fail(QStringLiteral("item with an unsafe path refused: %1").arg(currentPath_));
        return;
    }
    if (items_.IsFolder(index)) {
        MakeFolder(currentPath_);
        return;
    }
    const std::optional<mode_t> stored = items_.PosixMode(index);
    if (IsSymbolicLinkMode(stored)) {
        Fail(QStringLiteral("symbolic link item refused: %1").arg(currentPath_));
        return;
    }
    StartFile(currentPath_, FileMode(stored), out);
}

void ExtractCallback::MakeFolder(const QString& path) {
    if (!target_.OpenFolder(ItemPathComponents(path)).IsValid()) {
        const int error = errno;
        Fail(QStringLiteral("cannot create folder %1: %2").arg(path, ErrnoText(error)));
    }
}

void ExtractCallback::StartFile(const QString& path, mode_t mode, ISequentialOutStream** out) {
    // For "a/b/c.txt" the folders are a and b and the name is c.txt. takeLast needs at least one
    // component.
    QStringList folders = ItemPathComponents(path);
    const QByteArray name = QFile::encodeName(folders.takeLast());
    TFileDescriptor folder = target_.OpenFolder(folders);
    if (!folder.IsValid()) {
        const int error = errno;
        Fail(QStringLiteral("cannot create folder for %1: %2").arg(path, ErrnoText(error)));
        return;
    }
    TFileDescriptor file = ExtractTarget::CreateFile(folder.Get(), name, mode);
    if (!file.IsValid()) {
        const int error = errno;
        Fail(QStringLiteral("cannot create %1: %2").arg(path, ErrnoText(error)));
        return;
    }
    auto* stream = new OutFileStream(std::move(file));
    // The folder's descriptor is kept with the item, so that a later removal acts in the very
    // folder the file was made in. The ComPtr adopts the stream's first reference.
    writing_.emplace(ItemInProgress{path, std::move(folder), name, ComPtr(stream)});
    // This second reference is the library's to release, so the stream lives until both sides have
    // let go.
    stream->AddRef();
    *out = stream;
}

HRESULT ExtractCallback::PrepareOperation(std::int32_t) noexcept {
    return S_OK;
}

HRESULT ExtractCallback::SetOperationResult(std::int32_t result) noexcept {
    return Guarded([&] {
        if (result != kResultOk) {
            Fail(OperationResultText(result, currentPath_));
            // The partial file goes, but S_OK is returned so that one damaged item does not end
            // the job.
            DiscardItemInProgress();
            return S_OK;
        }
        if (writing_) {
            // The file is closed explicitly because the library may still hold the stream, and
            // because closing can be what first reports a failed write. For folders and refused
            // items writing_ is empty.
            const int error = writing_->stream->Close();
            if (error != 0) {
                Fail(QStringLiteral("cannot write %1: %2").arg(currentPath_, ErrnoText(error)));
                DiscardItemInProgress();
            }
        }
        writing_.reset();
        return S_OK;
    });
}

// The setup program has no password: an encrypted item ends the extraction.
HRESULT ExtractCallback::CryptoGetTextPassword(BSTR* password) noexcept {
    *password = nullptr;
    passwordAsked_ = true;
    return E_ABORT;
}

void ExtractCallback::DiscardItemInProgress() {
    if (!writing_)
        return;
    // The removal needs the folder descriptor and the name, so writing_ is reset only after it.
    writing_->stream->Close();
    ::unlinkat(writing_->folder.Get(), writing_->name.constData(), 0);
    writing_.reset();
}

void ExtractCallback::Finish(HRESULT result) {
    // An item still in progress never got its result, so its file may be incomplete and is removed
    // even when it closes without error.
    if (writing_) {
        const int error = writing_->stream->Close();
        if (error != 0)
            Fail(QStringLiteral("cannot write %1: %2").arg(writing_->path, ErrnoText(error)));
        DiscardItemInProgress();
    }
    // A password request and a stop both reach the library as E_ABORT, so the flags are tested
    // before the result code. The general message is added only when no error has been recorded,
    // as it would say less than those.
    if (passwordAsked_)
        Fail(QStringLiteral("the archive is encrypted"));
    else if (stoppedByProgress_)
        Fail(QStringLiteral("extraction stopped by the progress callback"));
    else if (result != S_OK && errors_.isEmpty())
        Fail(QStringLiteral("extraction failed: %1").arg(HresultText(result)));
}

} // namespace sevenzip
