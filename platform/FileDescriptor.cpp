/*
 * Passes a descriptor between owners so that one object closes it, and repeats partial writes and
 * reads until the whole size is done.
 */
#include "FileDescriptor.h"

#include <unistd.h>

#include <cerrno>

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak if it were overwritten unclosed.
        Reset();
        fd_ = other.Take();
    }
    return *this;
}

int TFileDescriptor::Take() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void TFileDescriptor::Reset() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        // pread leaves the file position alone, so a file being appended to can be read back
        // through the same descriptor.
        const ssize_t got = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // End of file sets no errno, and callers build their failure from it.
        if (got == 0)
            errno = EIO;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}
