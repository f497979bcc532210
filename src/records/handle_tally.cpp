#include "records/handle_tally.h"

#include <algorithm>
#include <cstdint>
#include <functional>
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

using Runs = std::vector<std::span<const uint64_t>>;

// A part of the count has at least this many hashes, or the threads cost more than they save.
constexpr size_t kLeastHashesAPart = size_t{1} << 14;
constexpr size_t kMostCountParts = 8;

// The held users' run first, then each run of the new ones; every hash is in one.
HandleTally::Counts count_among(Runs runs) {
    HandleTally::Counts counts;
    uint64_t left = 0;
    for (const std::span<const uint64_t>& run : runs) left += run.size();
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

// Part `part` of `parts` equal ranges of the hashes, taken out of every run;
// equal hashes always fall in one part, so the parts count on their own.
Runs part_of(const Runs& runs, size_t part, size_t parts) {
    const uint64_t range = UINT64_MAX / parts + 1;
    Runs taken;
    for (const std::span<const uint64_t>& run : runs) {
        const auto from = part == 0 ? run.begin() : std::lower_bound(run.begin(), run.end(), part * range);
        const auto to = part + 1 == parts ? run.end() : std::lower_bound(from, run.end(), (part + 1) * range);
        taken.emplace_back(from, to);
    }
    return taken;
}

// Part 0 on this thread, each other on a thread of its own where one can be had.
void run_parts_on_threads(size_t parts, const std::function<void(size_t)>& part) {
    std::vector<std::thread> threads;
    std::vector<size_t> left_over;
    for (size_t i = 1; i < parts; ++i) {
        if (std::optional<std::thread> started = start_quiet_thread([&part, i] { part(i); }))
            threads.push_back(std::move(*started));
        else
            left_over.push_back(i);
    }
    part(0);
    for (const size_t i : left_over) part(i);
    for (std::thread& thread : threads) thread.join();
}

}  // namespace

size_t HandleTally::default_count_parts() {
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMostCountParts);
}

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

void HandleTally::stop_sorting() { stop_helper(sorter_, mutex_, changed_, stopping_); }

// The runs left are merged as they are counted, in place: no more memory at the
// end. The hashes are counted in ranges, each on a thread of its own.
HandleTally::Counts HandleTally::count() {
    stop_sorting();  // once it has sorted every run handed over
    if (!filling_.empty()) sort_into_runs(filling_);
    filling_ = {};
    if (!held_sorted_) sort_hashes(held_);
    Runs runs{held_};
    for (size_t run = 0; run < run_starts_.size(); ++run) {
        const size_t end = run + 1 < run_starts_.size() ? run_starts_[run + 1] : added_.size();
        runs.push_back(std::span<const uint64_t>(added_).subspan(run_starts_[run], end - run_starts_[run]));
    }
    const size_t hashes = held_.size() + added_.size();
    const size_t parts = std::clamp<size_t>(hashes / kLeastHashesAPart, 1, std::max<size_t>(count_parts_, 1));
    std::vector<Counts> counted(parts);
    run_parts_on_threads(parts, [&](size_t part) { counted[part] = count_among(part_of(runs, part, parts)); });
    Counts counts;
    for (const Counts& part : counted) {
        counts.shared_handles += part.shared_handles;
        counts.new_users_on_held_handles += part.new_users_on_held_handles;
    }
    return counts;
}

}  // namespace kestovan
