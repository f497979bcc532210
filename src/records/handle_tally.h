// The handles of the users file a run writes, told apart as a login tells them
// (a..z as A..Z), so that its summary can say what `kestovan-list --check` would
// find: how many handles more than one user holds, and on an append how many new
// users took a handle the file held already. It keeps a 64-bit hash of each
// handle, 8 bytes a user; two different handles with one hash would count as
// one, a chance of about one in four hundred thousand at ten million users.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace kestovan {

// The new users' hashes are sorted a run at a time as they come, on a thread of
// the tally's own, so that the count at the end has little left but to merge.
inline constexpr size_t kHashesARun = size_t{1} << 16;

class HandleTally {
public:
    struct Counts {
        uint64_t shared_handles = 0;             // held by more than one user of the file
        uint64_t new_users_on_held_handles = 0;  // new users whose handle the file held before
    };

    // `count_parts`: how many threads the count at the end may share its work
    // out to, each taking the hashes of one range, where there are enough.
    explicit HandleTally(size_t hashes_a_run = kHashesARun, size_t count_parts = default_count_parts())
        : hashes_a_run_(hashes_a_run), count_parts_(count_parts) {}
    ~HandleTally();  // stops the sorting thread
    HandleTally(const HandleTally&) = delete;
    HandleTally& operator=(const HandleTally&) = delete;

    // Room for that many users of each kind, so the tally never holds twice its size while it grows.
    void expect(uint64_t held, uint64_t added);
    // A user the file held before the run.
    void add_held(std::string_view handle);
    // A user the run wrote. The held and the new users may be added on two
    // threads at once, one of each.
    void add_new(std::string_view handle);
    // Sorts the held users' hashes now, on the thread that added them, so that
    // count() has only the new ones left to sort.
    void sort_held();
    // Once every user is added, on any thread: the held users sorted if they are
    // not, and the runs of new ones merged as they are counted.
    [[nodiscard]] Counts count();

    // One a processor, up to a few: the count is over in a few milliseconds then.
    static size_t default_count_parts();

private:
    void hand_over_run();
    void sort_handed_over();
    void sort_into_runs(std::vector<uint64_t>& run);
    void merge_runs(size_t left);
    void stop_sorting();

    size_t hashes_a_run_;
    size_t count_parts_;
    std::vector<uint64_t> held_;
    bool held_sorted_ = false;
    std::vector<uint64_t> filling_;  // new hashes not yet handed over
    // The sorter's: sorted runs one after another, each at least as long as the next.
    std::vector<uint64_t> added_;
    std::vector<size_t> run_starts_;
    // Between the adding thread and the sorter, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint64_t>> handed_over_;
    bool stopping_ = false;
    std::optional<std::thread> sorter_;  // started with the first run; none to be had: runs are sorted at once
};

}  // namespace kestovan
