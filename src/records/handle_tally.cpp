#include "records/handle_tally.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/quiet_thread.h"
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
        sorting_ = true;
        lock.unlock();
        sort_into_runs(run);
        lock.lock();
        sorting_ = false;
        changed_.notify_all();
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

HandleTally::Counts HandleTally::count() {
    stop_sorting();  // once it has sorted every run handed over
    if (!filling_.empty()) sort_into_runs(filling_);
    filling_ = {};
    while (run_starts_.size() >= 2) merge_runs(run_starts_.size() - 2);
    if (!held_sorted_) sort_hashes(held_);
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
