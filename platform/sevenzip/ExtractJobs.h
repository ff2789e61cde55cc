#pragma once

#include "ArchiveItems.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sevenzip {

// Receives extraction progress: first the total of unpacked bytes (isTotal set), then the
// bytes done so far. A result other than 0 stops the extraction.
using ExtractProgressCallback = int (*)(void* data, bool isTotal, std::uint64_t value);

// A part of an archive that one thread extracts: item indices in ascending order, as
// the library's Extract takes them, and the bytes they unpack to.
struct ExtractJob {
    std::vector<std::uint32_t> indices;
    std::uint64_t bytes = 0;
};

// Splits an archive's items into jobs that can run at once: one per solid block, the
// largest first so that threads finish close together, and before them one job for the
// items without data (folders and empty files). A block can only be decoded from its
// start, so it is never split.
std::vector<ExtractJob> PlanExtractJobs(const ArchiveItems& items, std::uint32_t count);

// The progress of the jobs that run at once, summed and handed to the reader's callback
// one call at a time, so that the callback sees the total first and then rising values.
// When the callback asks to stop, every thread stops.
class ProgressSum {
  public:
    ProgressSum(ExtractProgressCallback callback, void* data) : callback_(callback), data_(data) {}

    // Hands the total on; false when the callback asks to stop.
    bool Begin(std::uint64_t total);
    // Adds bytes done on one thread and hands the sum on; false once the callback has
    // asked to stop.
    bool Advance(std::uint64_t bytes);
    // Hands the total on as done when it was not yet reached: every job succeeded.
    void Complete();
    bool IsStopped() const { return stopped_; }

  private:
    bool Report(bool isTotal, std::uint64_t value);

    std::mutex lock_;
    ExtractProgressCallback callback_;
    void* data_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    std::atomic<bool> stopped_{false};
};

} // namespace sevenzip
