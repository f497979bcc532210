// Handles held by more than one user, told apart as a login tells them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestovan {

// Sorts 64-bit hashes in place, byte by byte from the top, each run of a byte
// sorted on its own: no second buffer, and under half the time of std::sort for
// a million evenly spread hashes.
void sort_hashes(std::span<uint64_t> hashes);

// Handles held by more than one user of a file, which a login by handle cannot
// tell apart (a..z count as A..Z). Found in two passes and a few bytes a
// user: the first pass keeps a 64-bit hash of each handle; only when two hashes
// are the same does a second pass over the records look at the handles
// themselves, keeping just those whose hash came more than once. A run of
// records with one handle costs no more than two of them.
class DuplicateHandles {
public:
    struct Holders {
        std::string handle;             // code page 437, as its first holder has it
        uint64_t count = 0;             // how many users hold it
        std::vector<uint64_t> records;  // the first records_kept of them, counting from 1
    };
    static constexpr size_t kRecordsKept = 10;

    // Each shared handle keeps its first `records_kept` records.
    explicit DuplicateHandles(size_t records_kept = kRecordsKept) : records_kept_(records_kept) {}

    // A 64-bit hash of the handle as a login compares it (a..z as A..Z).
    [[nodiscard]] static uint64_t hash_of(std::string_view handle);

    // The first pass: every record's hash_of(handle), in order.
    void add_hash(uint64_t hash);
    // After the first pass: whether any two hashes are the same, so that a
    // second pass is needed.
    [[nodiscard]] bool second_pass_needed();
    // After second_pass_needed: how many handles are held more than once, as
    // their hashes tell; all that a file read only once can say.
    [[nodiscard]] size_t handles_held_more_than_once() const { return hashes_.size(); }
    // The second pass: the records whose hash may be shared, told to
    // note_holder() in the order of the file, counting from 1.
    [[nodiscard]] bool may_be_shared(uint64_t hash) const;
    void note_holder(uint64_t record, std::string_view handle);
    // Each handle with more than one holder, in the order of their first records.
    [[nodiscard]] std::vector<Holders> duplicates() const;

private:
    size_t records_kept_;
    std::vector<uint64_t> hashes_;  // one a user, then the hashes that came twice
    std::vector<Holders> candidates_;
    std::unordered_map<std::string, size_t> candidate_index_;  // by folded handle
};

}  // namespace kestovan
