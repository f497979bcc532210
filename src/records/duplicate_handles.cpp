#include "records/duplicate_handles.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

#include "records/byte_order.h"
#include "text/cp437.h"

namespace kestovan {
namespace {

// Sorts hashes in place by the byte at `shift` into 256 runs, a pass that
// moves each hash once, then each run by the next byte down, until a run is
// small enough for std::sort to take in the cache. Hashes are spread evenly, so
// a million sort in under half the time one std::sort takes, with no second
// buffer; a run of one hash many times over (users of one name) ends at the
// last byte.
void sort_hashes_from(std::span<uint64_t> hashes, int shift) {
    constexpr size_t kSortedWhole = 64;
    std::array<size_t, 257> start{};
    for (const uint64_t hash : hashes) ++start[((hash >> shift) & 0xFF) + 1];
    for (size_t run = 1; run < start.size(); ++run) start[run] += start[run - 1];
    std::array<size_t, 256> next;
    std::copy_n(start.begin(), next.size(), next.begin());
    for (size_t run = 0; run < next.size(); ++run) {
        while (next[run] < start[run + 1]) {
            uint64_t& hash = hashes[next[run]];
            const size_t home = static_cast<size_t>((hash >> shift) & 0xFF);
            if (home == run) {
                ++next[run];
            } else {
                std::swap(hash, hashes[next[home]++]);
            }
        }
    }
    for (size_t run = 0; run < next.size(); ++run) {
        const std::span<uint64_t> part = hashes.subspan(start[run], start[run + 1] - start[run]);
        if (part.size() > kSortedWhole && shift > 0) {
            sort_hashes_from(part, shift - 8);
        } else {
            std::sort(part.begin(), part.end());
        }
    }
}

// The handle as a login compares it.
std::string folded(std::string_view handle) {
    std::string key(handle);
    for (char& c : key) c = static_cast<char>(ascii_upper_case(static_cast<uint8_t>(c)));
    return key;
}

}  // namespace

// A 64-bit hash of the folded handle: its words mixed by multiplication.
uint64_t DuplicateHandles::hash_of(std::string_view handle) {
    std::array<uint8_t, 32> bytes{};
    const size_t length = std::min(handle.size(), bytes.size());
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = ascii_upper_case(static_cast<uint8_t>(handle[i]));
    }
    uint64_t hash = 0x9E3779B97F4A7C15ULL ^ length;
    for (size_t i = 0; i < bytes.size(); i += 8) {
        hash = (hash ^ load_u64le(bytes, i)) * 0xBF58476D1CE4E5B9ULL;
        hash ^= hash >> 31;
    }
    return hash * 0x94D049BB133111EBULL ^ (hash >> 29);
}

void DuplicateHandles::add_hash(uint64_t hash) {
    // A run of one handle (blank records, a device of zeros) is kept as two
    // hashes, enough to call for the second pass, rather than one a user.
    const size_t kept = hashes_.size();
    if (kept >= 2 && hashes_[kept - 1] == hash && hashes_[kept - 2] == hash) return;
    hashes_.push_back(hash);
}

void sort_hashes(std::span<uint64_t> hashes) { sort_hashes_from(hashes, 56); }

bool DuplicateHandles::second_pass_needed() {
    sort_hashes(hashes_);
    // Each hash that came more than once, once, kept in place: a hash is written
    // only to a place already read.
    size_t kept = 0;
    for (size_t i = 1; i < hashes_.size(); ++i)
        if (hashes_[i] == hashes_[i - 1] && (kept == 0 || hashes_[kept - 1] != hashes_[i]))
            hashes_[kept++] = hashes_[i];
    hashes_.resize(kept);
    hashes_.shrink_to_fit();
    return !hashes_.empty();
}

bool DuplicateHandles::may_be_shared(uint64_t hash) const {
    return std::binary_search(hashes_.begin(), hashes_.end(), hash);
}

void DuplicateHandles::note_holder(uint64_t record, std::string_view handle) {
    const auto [entry, first] = candidate_index_.try_emplace(folded(handle), candidates_.size());
    if (first) candidates_.push_back({std::string(handle), 0, {}});
    Holders& holders = candidates_[entry->second];
    ++holders.count;
    if (holders.records.size() < records_kept_) holders.records.push_back(record);
}

std::vector<DuplicateHandles::Holders> DuplicateHandles::duplicates() const {
    std::vector<Holders> held_twice;
    std::copy_if(candidates_.begin(), candidates_.end(), std::back_inserter(held_twice),
                 [](const Holders& holders) { return holders.count > 1; });
    return held_twice;
}

}  // namespace kestovan
