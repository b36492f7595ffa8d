/*
 * Keeps a set of keys as one sorted array plus a small unsorted tail: a lookup is a binary search
 * and a short scan, and most insertions leave the array alone.
 */
#include "crawl/sourcekeys.h"

#include <algorithm>

namespace torvane {

SourceKeySet::SourceKeySet(std::vector<std::uint64_t> keys) : sorted_(std::move(keys)) {
    std::sort(sorted_.begin(), sorted_.end());
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
}

bool SourceKeySet::contains(std::uint64_t key) const {
    return std::binary_search(sorted_.begin(), sorted_.end(), key) ||
           std::find(recent_.begin(), recent_.end(), key) != recent_.end();
}

bool SourceKeySet::insert(std::uint64_t key) {
    constexpr size_t kTail = 256;
    if (contains(key))
        return false;
    recent_.push_back(key);
    if (recent_.size() >= kTail) {
        std::sort(recent_.begin(), recent_.end());
        // insert returns where the added keys begin, which is the border between the two sorted
        // runs that inplace_merge needs.
        const auto middle = sorted_.insert(sorted_.end(), recent_.begin(), recent_.end());
        std::inplace_merge(sorted_.begin(), middle, sorted_.end());
        recent_.clear();
    }
    return true;
}

}  // namespace torvane
