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

// Moves each item into the run of its key's top byte, in place, and returns
// where each of the 256 runs starts (and, last, where they end).
template <class T, class Key>
std::array<size_t, 257> runs_by_top_byte(std::span<T> items, const Key& key) {
    std::array<size_t, 257> start{};
    for (const T& item : items) ++start[(key(item) >> 56) + 1];
    for (size_t run = 1; run < start.size(); ++run) start[run] += start[run - 1];
    std::array<size_t, 256> next;
    std::copy_n(start.begin(), next.size(), next.begin());
    for (size_t run = 0; run < next.size(); ++run) {
        while (next[run] < start[run + 1]) {
            T& item = items[next[run]];
            const size_t home = static_cast<size_t>(key(item) >> 56);
            if (home == run) {
                ++next[run];
            } else {
                std::swap(item, items[next[home]++]);
            }
        }
    }
    return start;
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

void run_parts_here(size_t parts, const std::function<void(size_t)>& part) {
    for (size_t i = 0; i < parts; ++i) part(i);
}

// A run of one handle (blank records, a device of zeros) is one entry, however long.
void DuplicateHandles::add_hash(uint64_t hash) {
    const uint64_t record = ++records_;
    if (!entries_.empty()) {
        Entry& last = entries_.back();
        const uint64_t first = last.first_and_run >> kRunBits;
        const uint64_t run = last.first_and_run & (kLongestRun - 1);
        if (last.hash == hash && run + 1 < kLongestRun && first + run + 1 == record) {
            ++last.first_and_run;
            return;
        }
    }
    entries_.push_back({hash, record << kRunBits});
}

void sort_hashes(std::span<uint64_t> hashes) { sort_hashes_from(hashes, 56); }

// The entries in runs by their hash's top byte, here; each run sorted by hash
// and record on the runner's threads.
bool DuplicateHandles::find_shared(const PartRunner& run_parts) {
    const std::span<Entry> entries(entries_);
    const std::array<size_t, 257> start = runs_by_top_byte(entries, [](const Entry& entry) { return entry.hash; });
    run_parts(256, [&](size_t run) {
        const std::span<Entry> part = entries.subspan(start[run], start[run + 1] - start[run]);
        std::sort(part.begin(), part.end(), [](const Entry& a, const Entry& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.first_and_run < b.first_and_run;
        });
    });
    keep_shared(entries);
    entries_ = {};
    return !shared_.empty();
}

void DuplicateHandles::keep_shared(std::span<const Entry> sorted) {
    shared_.clear();
    for (size_t i = 0; i < sorted.size();) {
        const size_t group = i;
        Holders holders;
        for (; i < sorted.size() && sorted[i].hash == sorted[group].hash; ++i) {
            const uint64_t first = sorted[i].first_and_run >> kRunBits;
            const uint64_t run = (sorted[i].first_and_run & (kLongestRun - 1)) + 1;
            holders.count += run;
            for (uint64_t k = 0; k < run && holders.records.size() < kRecordsKept; ++k)
                holders.records.push_back(first + k);
        }
        if (holders.count > 1) shared_.push_back(std::move(holders));
    }
    std::sort(shared_.begin(), shared_.end(),
              [](const Holders& a, const Holders& b) { return a.records.front() < b.records.front(); });
}

}  // namespace kestovan
