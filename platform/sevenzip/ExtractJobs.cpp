/*
 * Groups archive items by solid block into jobs and keeps one running total for them. Begin sets
 * the ceiling that Advance and Complete work against, so it has to come first; all three take the
 * lock before they reach Report, which needs it held.
 */
#include "ExtractJobs.h"

#include <algorithm>
#include <map>

namespace sevenzip {

std::vector<ExtractJob> PlanExtractJobs(const ArchiveItems& items, std::uint32_t count) {
    ExtractJob withoutData;
    std::map<std::uint32_t, ExtractJob> blocks;
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::optional<std::uint32_t> block = items.Block(index);
        // The first item of a block creates its empty job here; later items of that block join it.
        ExtractJob& job = block ? blocks[*block] : withoutData;
        job.indices.push_back(index);
        job.bytes += items.Size(index);
    }
    std::vector<ExtractJob> jobs;
    for (auto& [block, job] : blocks)
        jobs.push_back(std::move(job));
    // Blocks of equal size keep the map's ascending block order, which makes the plan repeatable.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const ExtractJob& a, const ExtractJob& b) { return a.bytes > b.bytes; });
    // Inserted after the sort, because its small byte count would otherwise put it last.
    if (!withoutData.indices.empty())
        jobs.insert(jobs.begin(), std::move(withoutData));
    return jobs;
}

bool ProgressSum::Begin(std::uint64_t total) {
    std::lock_guard<std::mutex> guard(lock_);
    total_ = total;
    return Report(true, total);
}

bool ProgressSum::Advance(std::uint64_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_)
        return false;
    // A job may unpack a little more than its items' stated sizes; the sum never
    // passes the total the callback was given.
    done_ = std::min(done_ + bytes, total_);
    return Report(false, done_);
}

void ProgressSum::Complete() {
    std::lock_guard<std::mutex> guard(lock_);
    if (done_ < total_) {
        done_ = total_;
        Report(false, done_);
    }
}

bool ProgressSum::Report(bool isTotal, std::uint64_t value) {
    if (callback_ == nullptr || callback_(data_, isTotal, value) == 0)
        return true;
    stopped_ = true;
    return false;
}

} // namespace sevenzip
