#include "records/duplicate_handles.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "records/byte_order.h"
#include "text/cp437.h"

namespace kestovan {
namespace {

// Moves each item into the run of its key's byte at `shift`, in place, a pass
// that moves each item once, and returns where each of the 256 runs starts
// (and, last, where they end).
template <class T, class Key>
std::array<size_t, 257> runs_by_byte(std::span<T> items, int shift, const Key& key) {
    std::array<size_t, 257> start{};
    for (const T& item : items) ++start[((key(item) >> shift) & 0xFF) + 1];
    for (size_t run = 1; run < start.size(); ++run) start[run] += start[run - 1];
    std::array<size_t, 256> next;
    std::copy_n(start.begin(), next.size(), next.begin());
    for (size_t run = 0; run < next.size(); ++run) {
        while (next[run] < start[run + 1]) {
            T& item = items[next[run]];
            const size_t home = static_cast<size_t>((key(item) >> shift) & 0xFF);
            if (home == run) {
                ++next[run];
            } else {
                std::swap(item, items[next[home]++]);
            }
        }
    }
    return start;
}

// Sorts items in place by their 64-bit keys, into 256 runs by the byte at
// `shift`, then each run by the next byte down, until a run is small enough
// for std::sort to take in the cache. Keys are hashes, spread evenly, so a
// million sort in under half the time one std::sort takes, with no second
// buffer; a run of one key many times over (users of one name) ends at the
// last byte.
template <class T, class Key>
void sort_by_key_from(std::span<T> items, int shift, const Key& key) {
    constexpr size_t kSortedWhole = 64;
    const std::array<size_t, 257> start = runs_by_byte(items, shift, key);
    for (size_t run = 0; run + 1 < start.size(); ++run) {
        const std::span<T> part = items.subspan(start[run], start[run + 1] - start[run]);
        if (part.size() > kSortedWhole && shift > 0) {
            sort_by_key_from(part, shift - 8, key);
        } else {
            std::sort(part.begin(), part.end(), [&key](const T& a, const T& b) { return key(a) < key(b); });
        }
    }
}

void sort_hashes_from(std::span<uint64_t> hashes, int shift) {
    sort_by_key_from(hashes, shift, [](uint64_t hash) { return hash; });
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

namespace {

PartRunner& given_runner() {
    static PartRunner runner = run_parts_here;
    return runner;
}

}  // namespace

void sort_handles_with(PartRunner runner) { given_runner() = std::move(runner); }

const PartRunner& handle_sort_runner() { return given_runner(); }

// A run of one handle (blank records, a device of zeros) is one entry, however long.
void DuplicateHandles::add_hash(uint64_t hash) { add_at(++records_, hash); }

void DuplicateHandles::add_at(uint64_t record, uint64_t hash) {
    std::vector<Entry>& part = entries_[hash >> 56];
    if (!part.empty()) {
        Entry& last = part.back();
        const uint64_t first = last.first_and_run >> kRunBits;
        const uint64_t run = last.first_and_run & (kLongestRun - 1);
        if (last.hash == hash && run + 1 < kLongestRun && first + run + 1 == record) {
            ++last.first_and_run;
            return;
        }
    }
    part.push_back({hash, record << kRunBits});
}

// Room first, in every part the batch reaches, growing as a vector grows; then
// no addition can fail.
void DuplicateHandles::add_hashes_from(uint64_t first, std::span<const uint64_t> hashes) {
    std::array<size_t, 256> landing{};
    for (const uint64_t hash : hashes) ++landing[hash >> 56];
    for (size_t part = 0; part < landing.size(); ++part) {
        std::vector<Entry>& entries = entries_[part];
        if (entries.size() + landing[part] > entries.capacity())
            entries.reserve(std::max(2 * entries.capacity(), entries.size() + landing[part]));
    }
    for (size_t k = 0; k < hashes.size(); ++k) add_at(first + k, hashes[k]);
}

void sort_hashes(std::span<uint64_t> hashes) { sort_hashes_from(hashes, 56); }

bool DuplicateHandles::find_shared(const PartRunner& run_parts) {
    return find_shared_among(std::span(this, 1), run_parts);
}

// Each part gathered from the shares, sorted, and its shared hashes found, on
// the runner's threads.
bool DuplicateHandles::find_shared_among(std::span<DuplicateHandles> shares, const PartRunner& run_parts) {
    std::array<std::vector<Holders>, 256> found;
    run_parts(entries_.size(), [&](size_t part) {
        std::vector<Entry> entries = std::move(shares.front().entries_[part]);
        for (DuplicateHandles& share : shares.subspan(1)) {
            entries.insert(entries.end(), share.entries_[part].begin(), share.entries_[part].end());
            share.entries_[part] = {};
        }
        sort_by_key_from(std::span(entries), 48, [](const Entry& entry) { return entry.hash; });
        keep_shared(entries, found[part]);
    });
    shared_.clear();
    for (std::vector<Holders>& part : found) std::move(part.begin(), part.end(), std::back_inserter(shared_));
    std::sort(shared_.begin(), shared_.end(),
              [](const Holders& a, const Holders& b) { return a.records.front() < b.records.front(); });
    return !shared_.empty();
}

// The holders of each hash held more than once, in the order of their records.
void DuplicateHandles::keep_shared(std::span<Entry> sorted, std::vector<Holders>& shared) const {
    const auto first_of = [](const Entry& entry) { return entry.first_and_run >> kRunBits; };
    const auto run_of = [](const Entry& entry) { return (entry.first_and_run & (kLongestRun - 1)) + 1; };
    for (size_t i = 0; i < sorted.size();) {
        const size_t group = i;
        while (i < sorted.size() && sorted[i].hash == sorted[group].hash) ++i;
        const std::span<Entry> entries = sorted.subspan(group, i - group);
        if (entries.size() == 1 && run_of(entries.front()) == 1) continue;
        // The first records come from the first entries: only those are put in order.
        const auto first_shown = entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), records_kept_));
        std::partial_sort(entries.begin(), first_shown, entries.end(),
                          [](const Entry& a, const Entry& b) { return a.first_and_run < b.first_and_run; });
        Holders& holders = shared.emplace_back();
        for (const Entry& entry : entries) holders.count += run_of(entry);
        for (auto entry = entries.begin(); entry != first_shown; ++entry)
            for (uint64_t k = 0; k < run_of(*entry) && holders.records.size() < records_kept_; ++k)
                holders.records.push_back(first_of(*entry) + k);
    }
}

}  // namespace kestovan
