#pragma once

#include <QString>

#include <cerrno>
#include <utility>

// What a platform call whose failure the user is told about hands back: its value, or the
// cause of its failure, taken where the failing system call returned, so that no call made
// afterwards (a close, a clean-up) can overwrite it. The cause is an error number (errno)
// and, where the call itself knows better than its caller what failed, a detail such as
// "cannot create /path".

// A failure on its way into a TResult of any value type.
struct TFailure {
    int error = EIO;
    QString detail = {};
};

// The failure `error`; 0, which names no failure, is taken as EIO.
inline TFailure Failure(int error, const QString& detail = {}) {
    return {error != 0 ? error : EIO, detail};
}

// The failure of the system call just made: its errno.
inline TFailure ErrnoFailure(const QString& detail = {}) {
    return Failure(errno, detail);
}

// What every TResult holds: whether the call failed, and why.
class TResultStatus {
  public:
    bool Ok() const { return error_ == 0; }
    explicit operator bool() const { return Ok(); }
    // The errno of the failure; 0 on success.
    int Error() const { return error_; }
    const QString& Detail() const { return detail_; }
    // The failure, to be handed on by a caller that fails for the same cause.
    TFailure Cause() const { return {error_, detail_}; }

  protected:
    TResultStatus() = default;
    TResultStatus(TFailure failure) : error_(failure.error), detail_(std::move(failure.detail)) {}

  private:
    int error_ = 0;
    QString detail_;
};

template <typename T = void> class TResult : public TResultStatus {
  public:
    TResult(T value) : value_(std::move(value)) {}
    TResult(TFailure failure) : TResultStatus(std::move(failure)) {}

    // A default-made value on failure.
    T& Value() & { return value_; }
    const T& Value() const& { return value_; }
    T&& Value() && { return std::move(value_); }

  private:
    T value_{};
};

template <> class TResult<void> : public TResultStatus {
  public:
    TResult() = default;
    TResult(TFailure failure) : TResultStatus(std::move(failure)) {}
};
