#pragma once

#include "SevenZipInterfaces.h"

#include <atomic>
#include <new>

namespace sevenzip {

// The reference count the library's objects share: atomic, because the library may
// take and drop references from its own threads.
class RefCount {
  public:
    std::uint32_t Increment() noexcept { return count_.fetch_add(1) + 1; }
    std::uint32_t Decrement() noexcept { return count_.fetch_sub(1) - 1; }

  private:
    std::atomic<std::uint32_t> count_{1};
};

// Runs a callback's body; an exception that escaped into the library would end the
// process, so each becomes an HRESULT here.
template <typename Body> HRESULT Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Releases a library reference when it goes out of scope.
template <typename Interface> class ComPtr {
  public:
    ComPtr() = default;
    explicit ComPtr(Interface* adopted) : pointer_(adopted) {}
    ~ComPtr() { Reset(); }
    ComPtr(ComPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            pointer_ = other.pointer_;
            other.pointer_ = nullptr;
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    Interface* Get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    SEVENZIP_CALLS_LIBRARY_OBJECTS void Reset() {
        if (pointer_ != nullptr)
            pointer_->Release();
        pointer_ = nullptr;
    }

  private:
    Interface* pointer_ = nullptr;
};

} // namespace sevenzip
