#pragma once

#include "ComObject.h"

#include <QString>

namespace sevenzip {

// The archive file as the library reads it. Reads and seeks may come from the library's
// own threads, one at a time.
class InFileStream final : public IInStream {
  public:
    // Opens `path`; null with `error` set when it cannot be opened.
    static InFileStream* Open(const QString& path, QString* error);
    // Another stream on the same open file, with a position of its own; null when the
    // descriptor cannot be duplicated.
    InFileStream* Clone() const;

    HRESULT QueryInterface(const GUID* iid, void** out) noexcept override;
    std::uint32_t AddRef() noexcept override { return refs_.Increment(); }
    std::uint32_t Release() noexcept override;
    HRESULT Read(void* data, std::uint32_t size, std::uint32_t* processed) noexcept override;
    HRESULT Seek(std::int64_t offset, std::uint32_t origin,
                 std::uint64_t* newPosition) noexcept override;

  private:
    InFileStream(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~InFileStream();

    RefCount refs_;
    int fd_;
    std::uint64_t size_;
    std::atomic<std::uint64_t> position_{0};
};

// Answers the library while it opens an archive. It offers a password prompt only to
// learn that the headers are encrypted: the setup program has no password to give.
class OpenCallback final : public IArchiveOpenCallback, public ICryptoGetTextPassword {
  public:
    OpenCallback() = default;

    HRESULT QueryInterface(const GUID* iid, void** out) noexcept override;
    std::uint32_t AddRef() noexcept override { return refs_.Increment(); }
    std::uint32_t Release() noexcept override;
    HRESULT SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) noexcept override;
    HRESULT SetCompleted(const std::uint64_t* files, const std::uint64_t* bytes) noexcept override;
    HRESULT CryptoGetTextPassword(BSTR* password) noexcept override;

    bool PasswordAsked() const { return passwordAsked_; }

  private:
    ~OpenCallback() = default;

    RefCount refs_;
    bool passwordAsked_ = false;
};

} // namespace sevenzip
