#include "records/handle_tally.h"

#include <algorithm>

#include "records/duplicate_handles.h"

namespace kestovan {
namespace {

// How many of the values from `at` on equal the one there; `at` moves past them.
uint64_t take_run(const std::vector<uint64_t>& sorted, size_t& at, uint64_t value) {
    const size_t start = at;
    while (at < sorted.size() && sorted[at] == value) ++at;
    return at - start;
}

}  // namespace

void HandleTally::expect(uint64_t held, uint64_t added) {
    held_.reserve(static_cast<size_t>(held));
    added_.reserve(static_cast<size_t>(added));
}

void HandleTally::add_held(std::string_view handle) {
    held_.push_back(DuplicateHandles::hash_of(handle));
    held_sorted_ = false;
}

void HandleTally::add_new(std::string_view handle) { added_.push_back(DuplicateHandles::hash_of(handle)); }

void HandleTally::sort_held() {
    sort_hashes(held_);
    held_sorted_ = true;
}

HandleTally::Counts HandleTally::count() {
    if (!held_sorted_) sort_hashes(held_);
    sort_hashes(added_);
    Counts counts;
    // Both in order at once: each hash, and how often each side holds it.
    size_t in_held = 0;
    size_t in_added = 0;
    while (in_held < held_.size() || in_added < added_.size()) {
        const uint64_t hash = in_added == added_.size() ? held_[in_held]
                              : in_held == held_.size() ? added_[in_added]
                                                        : std::min(held_[in_held], added_[in_added]);
        const uint64_t held = take_run(held_, in_held, hash);
        const uint64_t added = take_run(added_, in_added, hash);
        if (held + added > 1) ++counts.shared_handles;
        if (held > 0) counts.new_users_on_held_handles += added;
    }
    return counts;
}

}  // namespace kestovan
