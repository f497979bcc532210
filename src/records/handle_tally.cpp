#include "records/handle_tally.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>

#include "base/quiet_thread.h"
#include "records/duplicate_handles.h"

namespace kestovan {
namespace {

// How many of the values at the front of `sorted` equal `value`; they are taken off.
uint64_t take_equal(std::span<const uint64_t>& sorted, uint64_t value) {
    size_t equal = 0;
    while (equal < sorted.size() && sorted[equal] == value) ++equal;
    sorted = sorted.subspan(equal);
    return equal;
}

// The least value at the front of any of the runs, which are not all empty.
uint64_t least_front(const std::vector<std::span<const uint64_t>>& runs) {
    uint64_t least = UINT64_MAX;
    for (const std::span<const uint64_t>& run : runs)
        if (!run.empty()) least = std::min(least, run.front());
    return least;
}

}  // namespace

HandleTally::~HandleTally() { stop_sorting(); }

void HandleTally::expect(uint64_t held, uint64_t added) {
    held_.reserve(static_cast<size_t>(held));
    added_.reserve(static_cast<size_t>(added));
}

void HandleTally::add_held(std::string_view handle) {
    held_.push_back(DuplicateHandles::hash_of(handle));
    held_sorted_ = false;
}

void HandleTally::add_new(std::string_view handle) {
    if (filling_.capacity() == 0) filling_.reserve(hashes_a_run_);
    filling_.push_back(DuplicateHandles::hash_of(handle));
    if (filling_.size() == hashes_a_run_) hand_over_run();
}

void HandleTally::sort_held() {
    sort_hashes(held_);
    held_sorted_ = true;
}

void HandleTally::hand_over_run() {
    if (!sorter_) sorter_ = start_quiet_thread([this] { sort_handed_over(); });
    if (!sorter_) {
        sort_into_runs(filling_);
        filling_ = {};
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        handed_over_.push_back(std::move(filling_));
    }
    changed_.notify_all();
    filling_ = {};
}

// The sorter thread: each run handed over, in turn, until the tally stops it.
void HandleTally::sort_handed_over() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return !handed_over_.empty() || stopping_; });
        if (handed_over_.empty()) return;
        std::vector<uint64_t> run = std::move(handed_over_.front());
        handed_over_.pop_front();
        lock.unlock();
        sort_into_runs(run);
        lock.lock();
    }
}

// Sorted onto the end of the runs; the last runs are merged while the one
// before is no longer than the last, so that only a few runs are ever left and
// each hash is merged about log2(users / run) times in all.
void HandleTally::sort_into_runs(std::vector<uint64_t>& run) {
    sort_hashes(run);
    run_starts_.push_back(added_.size());
    added_.insert(added_.end(), run.begin(), run.end());
    while (run_starts_.size() >= 2) {
        const size_t count = run_starts_.size();
        const size_t last = added_.size() - run_starts_[count - 1];
        const size_t before = run_starts_[count - 1] - run_starts_[count - 2];
        if (before > last) break;
        merge_runs(count - 2);
    }
}

// Run `left` and the one after it become one.
void HandleTally::merge_runs(size_t left) {
    const auto begin = added_.begin();
    const size_t middle = run_starts_[left + 1];
    const size_t end = left + 2 < run_starts_.size() ? run_starts_[left + 2] : added_.size();
    std::inplace_merge(begin + static_cast<std::ptrdiff_t>(run_starts_[left]),
                       begin + static_cast<std::ptrdiff_t>(middle), begin + static_cast<std::ptrdiff_t>(end));
    run_starts_.erase(run_starts_.begin() + static_cast<std::ptrdiff_t>(left) + 1);
}

void HandleTally::stop_sorting() {
    if (!sorter_) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    sorter_->join();
    sorter_.reset();
    stopping_ = false;
}

// The runs left are merged as they are counted, in place: no more memory at the end.
HandleTally::Counts HandleTally::count() {
    stop_sorting();  // once it has sorted every run handed over
    if (!filling_.empty()) sort_into_runs(filling_);
    filling_ = {};
    if (!held_sorted_) sort_hashes(held_);
    // The held users first, then each run of the new ones.
    std::vector<std::span<const uint64_t>> runs{held_};
    for (size_t run = 0; run < run_starts_.size(); ++run) {
        const size_t end = run + 1 < run_starts_.size() ? run_starts_[run + 1] : added_.size();
        runs.push_back(std::span<const uint64_t>(added_).subspan(run_starts_[run], end - run_starts_[run]));
    }
    Counts counts;
    uint64_t left = held_.size() + added_.size();
    while (left > 0) {
        const uint64_t hash = least_front(runs);
        const uint64_t held = take_equal(runs.front(), hash);
        uint64_t added = 0;
        for (size_t run = 1; run < runs.size(); ++run) added += take_equal(runs[run], hash);
        if (held + added > 1) ++counts.shared_handles;
        if (held > 0) counts.new_users_on_held_handles += added;
        left -= held + added;
    }
    return counts;
}

}  // namespace kestovan
