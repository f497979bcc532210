// A users file at a glance: how many users, how many deleted or never called,
// when they last called, their levels, their transfers and the handles two of
// them hold. Counted from the records of either kind, in any batches, on any
// thread, and the same whatever the batches: pure counting, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "records/call_date.h"
#include "records/duplicate_handles.h"
#include "records/record_check.h"

namespace kestovan {

// A sum of byte counters: 2^53 bytes a user, for more users than any file holds.
__extension__ typedef unsigned __int128 ByteTotal;

template <class Key>
struct Counted {
    Key key;
    uint64_t users = 0;

    friend bool operator==(const Counted&, const Counted&) = default;
};

// ACP names past the first this many different ones in a file count
// together: the converter gives at most 257, a damaged file could give
// millions.
inline constexpr size_t kAcpNamesKept = 300;

struct BoardStatistics {
    size_t record_size = 0;  // pcb::kRecordSize or zerova::kRecordSize: which kind of file
    uint64_t records = 0;    // whole records, every one a user, deleted or not
    uint64_t deleted = 0;
    uint64_t tail_bytes = 0;  // after the last whole record
    std::optional<CallDate> first_call;
    std::optional<CallDate> last_call;
    uint64_t never_called = 0;                         // a last date blank or zeros
    uint64_t damaged_dates = 0;                        // a last date that is no day of the calendar
    std::vector<Counted<int>> by_year;                 // of the last call, in order
    std::vector<Counted<unsigned>> by_security_level;  // PCBoard, in order
    std::vector<Counted<std::string>> by_acp_name;     // Zerova, code page 437, digits by value first
    uint64_t other_acp_names = 0;                      // users of names past kAcpNamesKept
    int64_t uploads = 0;
    int64_t downloads = 0;
    ByteTotal upload_bytes = 0;
    ByteTotal download_bytes = 0;
    uint64_t byte_counters_left_out = 0;  // not a whole number from 0 to 2^53
    uint64_t shared_handles = 0;          // handles held by more than one user

    [[nodiscard]] uint64_t users() const { return records - deleted; }
    [[nodiscard]] bool zerova() const { return record_size == zerova::kRecordSize; }
};

// The counts of some records in the order of the file, a batch's: records
// added one by one, or a later tally added whole. Every record's handle (a
// PCBoard name as the conversion makes it one) is kept as its hash.
class RecordTally {
public:
    // A record of either kind: its size tells which.
    void add(std::span<const uint8_t> record) { handle_hashes_.push_back(count(record)); }
    void clear();

    [[nodiscard]] std::span<const uint64_t> handle_hashes() const { return handle_hashes_; }

private:
    friend class StatsAccumulator;

    // Counts everything of the record but its handle, whose hash it returns.
    uint64_t count(std::span<const uint8_t> record);
    uint64_t count_pcboard(std::span<const uint8_t, pcb::kRecordSize> record);
    uint64_t count_zerova(std::span<const uint8_t, zerova::kRecordSize> record);
    void count_call(const LastCall& call);
    void count_bytes(double counter, ByteTotal& total);
    void count_acp_name(uint32_t name, uint64_t users);
    // Everything of `later` but its handles.
    void add_counts(const RecordTally& later);

    uint64_t records_ = 0;
    uint64_t deleted_ = 0;
    std::optional<CallDate> first_call_;
    std::optional<CallDate> last_call_;
    uint64_t never_called_ = 0;
    uint64_t damaged_dates_ = 0;
    std::vector<uint64_t> by_two_digit_year_ = std::vector<uint64_t>(100);
    std::vector<uint64_t> by_security_level_ = std::vector<uint64_t>(256);
    // Length byte and the three bytes of a name, in the order first met.
    std::vector<std::pair<uint32_t, uint64_t>> acp_names_;
    uint64_t other_acp_names_ = 0;
    int64_t uploads_ = 0;
    int64_t downloads_ = 0;
    ByteTotal upload_bytes_ = 0;
    ByteTotal download_bytes_ = 0;
    uint64_t byte_counters_left_out_ = 0;
    std::vector<uint64_t> handle_hashes_;
    std::string joined_handle_;  // a PCBoard user's handle, made afresh for each record
};

// The statistics of one file: its records, or tallies of them in the file's
// order, then what follows the last whole record. Keeps 16 bytes a user for
// the handles.
class StatsAccumulator {
public:
    explicit StatsAccumulator(size_t record_size) : record_size_(record_size) {}

    void add(std::span<const uint8_t> record) { handles_.add_hash(counts_.count(record)); }
    void add(const RecordTally& later);
    void add_tail(uint64_t bytes) { tail_bytes_ += bytes; }

    // Once, at the end. Handles count as shared when their hashes are the
    // same, as a check of a file read once counts them.
    [[nodiscard]] BoardStatistics finish();

private:
    size_t record_size_;
    RecordTally counts_;
    DuplicateHandles handles_;
    uint64_t tail_bytes_ = 0;
};

}  // namespace kestovan
