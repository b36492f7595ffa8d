// The source addresses an engine's walk has stored or queued, as 64-bit keys (SourceKey): a walk
// resumed after a stop or a crash never fetches a company it stored before, and a company linked
// from every list page is fetched once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvane {

// A set of keys at eight bytes a company: one sorted array, and the newest keys in a short
// unsorted tail that is merged into it when full.
class SourceKeySet {
public:
    SourceKeySet() = default;
    explicit SourceKeySet(std::vector<std::uint64_t> keys);
    // False when the key was there already.
    bool insert(std::uint64_t key);
    bool contains(std::uint64_t key) const;
    std::size_t size() const { return sorted_.size() + recent_.size(); }

private:
    std::vector<std::uint64_t> sorted_;
    std::vector<std::uint64_t> recent_;
};

}  // namespace torvane
