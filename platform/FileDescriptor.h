#pragma once

#include <cstddef>
#include <cstdint>

// An open file descriptor, closed when it goes out of scope, and the two loops every
// reader and writer of plain descriptors needs.
class TFileDescriptor {
  public:
    TFileDescriptor() = default;
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor() { Reset(); }
    TFileDescriptor(TFileDescriptor&& other) noexcept : fd_(other.Take()) {}
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return fd_; }
    bool IsValid() const { return fd_ >= 0; }
    // Hands the descriptor over; this object then holds none.
    int Take();
    void Reset();

  private:
    int fd_ = -1;
};

// Writes all bytes, going on after interruptions; false, with errno set, on any failure.
bool WriteAll(int fd, const char* data, std::size_t size);

// Reads exactly `size` bytes at `offset`; false, with errno set, on a failure or an early
// end of file (EIO).
bool ReadAt(int fd, char* data, std::size_t size, std::uint64_t offset);
