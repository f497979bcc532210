// Handles held by more than one user, told apart as a login tells them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestovan {

// Sorts 64-bit hashes in place, byte by byte from the top, each run of a byte
// sorted on its own: no second buffer, and under half the time of std::sort for
// a million evenly spread hashes.
void sort_hashes(std::span<uint64_t> hashes);

// Runs part(0) .. part(parts - 1), on as many threads as it has, and returns
// once all have run.
using PartRunner = std::function<void(size_t parts, const std::function<void(size_t)>& part)>;

// Runs the parts one after the other on this thread.
void run_parts_here(size_t parts, const std::function<void(size_t)>& part);

// What find_shared() runs its parts on when it is given nothing: this thread,
// until a program with threads of its own gives its runner here, once.
void sort_handles_with(PartRunner runner);
[[nodiscard]] const PartRunner& handle_sort_runner();

// Handles held by more than one user of a file, which a login by handle cannot
// tell apart (a..z count as A..Z). Found in one pass over the records and 16
// bytes a user: each record's handle hash is kept with its record's number; a
// sort tells which hashes came more than once, and by which records. A run of
// records with one handle costs no more than one of them. Two handles are
// taken as one when their 64-bit hashes are the same (among a million users,
// a chance of one in thirty million).
class DuplicateHandles {
public:
    struct Holders {
        std::string handle;             // code page 437, as its first holder has it, once the caller fills it in
        uint64_t count = 0;             // how many users hold it
        std::vector<uint64_t> records;  // the first records_kept of them, counting from 1
    };
    static constexpr size_t kRecordsKept = 10;

    // Each shared handle keeps its first `records_kept` records.
    explicit DuplicateHandles(size_t records_kept = kRecordsKept) : records_kept_(records_kept) {}

    // A 64-bit hash of the handle as a login compares it (a..z as A..Z).
    [[nodiscard]] static uint64_t hash_of(std::string_view handle);

    // Every record's hash_of(handle), in the file's order: the first record's first.
    void add_hash(uint64_t hash);
    // The hashes of records `first`, `first + 1`, ...: one batch of a share of
    // a file's records (a worker's), whose batches come in any order. Adds
    // them all or, short of memory, none.
    void add_hashes_from(uint64_t first, std::span<const uint64_t> hashes);
    // After the last hash: sorts them (its parts on `run_parts`' threads) and
    // finds the handles held more than once; whether there are any.
    [[nodiscard]] bool find_shared(const PartRunner& run_parts = handle_sort_runner());
    // The same over the hashes of every share, as one file's; the shares are
    // left empty.
    [[nodiscard]] bool find_shared_among(std::span<DuplicateHandles> shares, const PartRunner& run_parts);
    // The same, by the name of the days when naming them took a second pass.
    [[nodiscard]] bool second_pass_needed() { return find_shared(); }
    // After find_shared: how many handles are held more than once.
    [[nodiscard]] size_t handles_held_more_than_once() const { return shared_.size(); }
    // After find_shared: each handle with more than one holder, in the order of
    // their first records; the handles themselves are left to the caller,
    // who reads them from each first holder's record.
    [[nodiscard]] const std::vector<Holders>& shared() const { return shared_; }

private:
    // A hash and the run of records from `first` on that hold it: `first` in
    // the upper bits of `first_and_run`, the run's length less one in the lower.
    struct Entry {
        uint64_t hash;
        uint64_t first_and_run;
    };
    static constexpr int kRunBits = 24;
    static constexpr uint64_t kLongestRun = uint64_t{1} << kRunBits;

    void add_at(uint64_t record, uint64_t hash);
    void keep_shared(std::span<Entry> sorted, std::vector<Holders>& shared) const;

    // The entries by their hash's top byte, so that each part sorts on its own.
    size_t records_kept_;
    std::array<std::vector<Entry>, 256> entries_;
    uint64_t records_ = 0;
    std::vector<Holders> shared_;
};

}  // namespace kestovan
