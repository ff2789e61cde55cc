/*
 * Gives the library a seekable view of the archive file and answers its questions while it opens
 * one. Each stream keeps its own position and reads with pread, so clones that share one open file
 * do not move each other. The objects are reference counted, start with one reference for their
 * creator, and delete themselves when the last is released. A password request is recorded and
 * refused, which lets the opener tell encrypted headers from other failures.
 */
#include "ArchiveStreams.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sevenzip {

namespace {

enum SeekOrigin : std::uint32_t { kSeekSet = 0, kSeekCurrent = 1, kSeekEnd = 2 };

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

InFileStream* InFileStream::Open(const QString& path, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved first, because building the message may change it.
        const int reason = errno;
        *error = QStringLiteral("cannot open archive %1: %2").arg(path, ErrnoText(reason));
        return nullptr;
    }
    struct stat info {};
    // Opening a folder read-only succeeds, so the type is checked here, on the open descriptor and
    // not on a path that could meanwhile name something else.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("cannot open archive %1: not a regular file").arg(path);
        ::close(fd);
        return nullptr;
    }
    return new InFileStream(fd, static_cast<std::uint64_t>(info.st_size));
}

InFileStream* InFileStream::Clone() const {
    // The duplicate shares the file offset with the original, which does not matter since Read
    // never uses it; the clone starts at position 0.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? nullptr : new InFileStream(fd, size_);
}

InFileStream::~InFileStream() {
    ::close(fd_);
}

HRESULT InFileStream::QueryInterface(const GUID* iid, void** out) noexcept {
    if (*iid == IID_IUnknown || *iid == IID_ISequentialInStream || *iid == IID_IInStream) {
        *out = static_cast<IInStream*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t InFileStream::Release() noexcept {
    const std::uint32_t left = refs_.Decrement();
    if (left == 0)
        delete this;
    return left;
}

HRESULT InFileStream::Read(void* data, std::uint32_t size, std::uint32_t* processed) noexcept {
    if (processed != nullptr)
        *processed = 0;
    const std::uint64_t position = position_.load();
    ssize_t done;
    do {
        done = ::pread(fd_, data, size, static_cast<off_t>(position));
    } while (done < 0 && errno == EINTR);
    if (done < 0)
        return HresultFromErrno(errno);
    // A short read moves the position by what was really read. At the end of the file that is 0
    // bytes, still with S_OK.
    position_.store(position + static_cast<std::uint64_t>(done));
    if (processed != nullptr)
        *processed = static_cast<std::uint32_t>(done);
    return S_OK;
}

HRESULT InFileStream::Seek(std::int64_t offset, std::uint32_t origin,
                           std::uint64_t* newPosition) noexcept {
    std::int64_t base;
    switch (origin) {
    case kSeekSet:
        base = 0;
        break;
    case kSeekCurrent:
        base = static_cast<std::int64_t>(position_.load());
        break;
    case kSeekEnd:
        base = static_cast<std::int64_t>(size_);
        break;
    default:
        return E_INVALIDARG;
    }
    std::int64_t target;
    // In a 100-byte file, offset -32 from the end gives 68, while -101 gives -1 and is refused
    // with the position unchanged. A target past the end is accepted, and the next Read then
    // returns 0 bytes.
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return HresultFromErrno(EINVAL);
    position_.store(static_cast<std::uint64_t>(target));
    if (newPosition != nullptr)
        *newPosition = static_cast<std::uint64_t>(target);
    return S_OK;
}

// The two interfaces are separate bases with their own addresses, so each id needs its own cast.
// IUnknown goes through the first base every time, because COM compares that pointer to identify
// an object.
HRESULT OpenCallback::QueryInterface(const GUID* iid, void** out) noexcept {
    if (*iid == IID_IUnknown || *iid == IID_IArchiveOpenCallback) {
        *out = static_cast<IArchiveOpenCallback*>(this);
    } else if (*iid == IID_ICryptoGetTextPassword) {
        *out = static_cast<ICryptoGetTextPassword*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

std::uint32_t OpenCallback::Release() noexcept {
    const std::uint32_t left = refs_.Decrement();
    if (left == 0)
        delete this;
    return left;
}

HRESULT OpenCallback::SetTotal(const std::uint64_t*, const std::uint64_t*) noexcept {
    return S_OK;
}

HRESULT OpenCallback::SetCompleted(const std::uint64_t*, const std::uint64_t*) noexcept {
    return S_OK;
}

HRESULT OpenCallback::CryptoGetTextPassword(BSTR* password) noexcept {
    *password = nullptr;
    passwordAsked_ = true;
    return E_ABORT;
}

} // namespace sevenzip
