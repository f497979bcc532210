/*
 * Tallies user records of either kind and turns the tallies into the figures of one file. A record
 * goes through RecordTally::count, which picks the layout by size, adds to the counters and hands
 * back the hash of the handle. StatsAccumulator takes records directly or merges whole tallies
 * with add_counts, feeding the hashes to its DuplicateHandles in both cases. Tallies have to be
 * merged in the order of the file, because the ACP names met first are those that get counts of
 * their own. finish then reorders the raw counters into sorted rows.
 */
#include "stats/board_statistics.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "records/byte_order.h"
#include "records/conversion.h"
#include "text/cp437.h"

namespace kestovan {

namespace {

// Counters --check holds sound: whole bytes, not negative, below 2^53.
constexpr double kLeastUnsoundBytes = 9007199254740992.0;

// Two digits of a year in the order of the years: 69..99, then 00..68.
constexpr unsigned kFirstTwoDigitYear = 69;

// Packs the name into one integer that is cheap to compare: length in the top byte, characters
// below it, so "100" becomes 0x03313030. stored_bytes caps the length at 3, which keeps the shift
// from going below zero, and bytes past the length stay out, so leftovers there cannot split one
// name into two.
uint32_t acp_name_key(std::span<const uint8_t, zerova::kRecordSize> record) {
    const std::span<const uint8_t> name = stored_bytes(record, zerova::kAcpName);
    uint32_t key = static_cast<uint32_t>(name.size()) << 24;
    for (size_t i = 0; i < name.size(); ++i) key |= uint32_t{name[i]} << (16 - 8 * i);
    return key;
}

// Undoes acp_name_key: the top byte says how many characters to take, from the highest down.
std::string acp_name_of_key(uint32_t key) {
    std::string name;
    for (size_t i = 0; i < (key >> 24); ++i) name += static_cast<char>(key >> (16 - 8 * i) & 0xFF);
    return name;
}

// An empty text is not a number, so an empty name sorts with the names that are not levels.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names that are levels, as the converter writes them, by their value; then
// the others by their bytes.
bool acp_name_before(const Counted<std::string>& a, const Counted<std::string>& b) {
    const bool a_level = all_digits(a.key), b_level = all_digits(b.key);
    if (a_level != b_level) return a_level;
    // The shorter number comes first, so "20" precedes "100", which plain byte order would
    // reverse; at equal length byte order is numeric order.
    if (a_level && a.key.size() != b.key.size()) return a.key.size() < b.key.size();
    return a.key < b.key;
}

// Turns an array of counts into rows in index order, leaving out zero counts; `key_of` maps an
// index to the key shown.
template <class Key, class Counts>
std::vector<Counted<Key>> counted_rows(const Counts& counts, const auto& key_of) {
    std::vector<Counted<Key>> rows;
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 0) rows.push_back({key_of(i), counts[i]});
    return rows;
}

}  // namespace

void RecordTally::clear() {
    records_ = deleted_ = never_called_ = damaged_dates_ = other_acp_names_ = byte_counters_left_out_ = 0;
    first_call_.reset();
    last_call_.reset();
    // Zeroed in place, not emptied: the counting code indexes these vectors without a check and
    // relies on their 100 and 256 slots.
    std::fill(by_two_digit_year_.begin(), by_two_digit_year_.end(), 0);
    std::fill(by_security_level_.begin(), by_security_level_.end(), 0);
    acp_names_.clear();
    uploads_ = downloads_ = 0;
    upload_bytes_ = download_bytes_ = 0;
    handle_hashes_.clear();
}

uint64_t RecordTally::count(std::span<const uint8_t> record) {
    ++records_;
    // Any size but a Zerova record's is taken as PCBoard, so the caller must pass at least 400
    // bytes.
    if (record.size() == zerova::kRecordSize) return count_zerova(record.first<zerova::kRecordSize>());
    return count_pcboard(record.first<pcb::kRecordSize>());
}

uint64_t RecordTally::count_pcboard(std::span<const uint8_t, pcb::kRecordSize> record) {
    if (ascii_upper_case(record[pcb::kDeleteFlag]) == 'Y') ++deleted_;
    count_call(pcboard_last_call(record));
    ++by_security_level_[record[pcb::kSecurityLevel]];
    uploads_ += load_i16le(record, pcb::kUploads);
    downloads_ += load_i16le(record, pcb::kDownloads);
    // The PCBoard byte totals are MBF doubles and must be converted before count_bytes can judge
    // them.
    count_bytes(mbf_double_to_ieee(record.subspan<pcb::kTotalBytesUp, 8>()), upload_bytes_);
    count_bytes(mbf_double_to_ieee(record.subspan<pcb::kTotalBytesDown, 8>()), download_bytes_);
    return DuplicateHandles::hash_of(pcboard_handle_of(record, joined_handle_));
}

uint64_t RecordTally::count_zerova(std::span<const uint8_t, zerova::kRecordSize> record) {
    // Any nonzero flag counts as deleted, even a damaged one that is not 1.
    if (record[zerova::kDeleted] != 0) ++deleted_;
    count_call(zerova_last_call(record));
    count_acp_name(acp_name_key(record), 1);
    uploads_ += load_i32le(record, zerova::kUploads);
    downloads_ += load_i32le(record, zerova::kDownloads);
    count_bytes(load_f64le(record, zerova::kUploadBytes), upload_bytes_);
    count_bytes(load_f64le(record, zerova::kDownloadBytes), download_bytes_);
    return DuplicateHandles::hash_of(handle_of(record));
}

// The date is used only in the Called state; the other states raise one counter each and leave the
// years and the first and last call alone. Every record thus lands in exactly one of the three
// groups.
void RecordTally::count_call(const LastCall& call) {
    if (call.state != CallState::Called) {
        ++(call.state == CallState::Never ? never_called_ : damaged_dates_);
        return;
    }
    const CallDate& date = call.date;
    // 1995 goes to slot 95 and 2003 to slot 3; finish puts the slots back in calendar order.
    ++by_two_digit_year_[static_cast<size_t>(date.year % 100)];
    if (!first_call_ || date < *first_call_) first_call_ = date;
    if (!last_call_ || date > *last_call_) last_call_ = date;
}

void RecordTally::count_bytes(double counter, ByteTotal& total) {
    // The range is tested before the cast, since converting a double that does not fit the integer
    // is undefined. A NaN fails the comparisons and is left out, as are fractions, negatives and
    // 2^53 itself.
    if (counter >= 0 && counter < kLeastUnsoundBytes && counter == std::floor(counter))
        total += static_cast<uint64_t>(counter);
    else
        ++byte_counters_left_out_;
}

// The names are few and searched in place: a tally cleared for the next batch
// keeps its room and allocates nothing more.
void RecordTally::count_acp_name(uint32_t name, uint64_t users) {
    const auto found = std::find_if(acp_names_.begin(), acp_names_.end(),
                                    [name](const std::pair<uint32_t, uint64_t>& known) { return known.first == name; });
    // A known name goes on counting even when the list is full; only a new name then falls to the
    // common count.
    if (found != acp_names_.end()) {
        found->second += users;
    } else if (acp_names_.size() < kAcpNamesKept) {
        acp_names_.emplace_back(name, users);
    } else {
        other_acp_names_ += users;
    }
}

void RecordTally::add_counts(const RecordTally& later) {
    records_ += later.records_;
    deleted_ += later.deleted_;
    never_called_ += later.never_called_;
    damaged_dates_ += later.damaged_dates_;
    // An empty optional means no dated call so far, so it must neither replace a date nor be
    // dereferenced.
    if (later.first_call_ && (!first_call_ || *later.first_call_ < *first_call_)) first_call_ = later.first_call_;
    if (later.last_call_ && (!last_call_ || *later.last_call_ > *last_call_)) last_call_ = later.last_call_;
    for (size_t i = 0; i < by_two_digit_year_.size(); ++i) by_two_digit_year_[i] += later.by_two_digit_year_[i];
    for (size_t i = 0; i < by_security_level_.size(); ++i) by_security_level_[i] += later.by_security_level_[i];
    // Going through count_acp_name matches names by key and applies the limit to the merged list
    // too, as the two tallies may hold the same names at different positions.
    for (const auto& [name, users] : later.acp_names_) count_acp_name(name, users);
    other_acp_names_ += later.other_acp_names_;
    uploads_ += later.uploads_;
    downloads_ += later.downloads_;
    upload_bytes_ += later.upload_bytes_;
    download_bytes_ += later.download_bytes_;
    byte_counters_left_out_ += later.byte_counters_left_out_;
}

void StatsAccumulator::add(const RecordTally& later) {
    counts_.add_counts(later);
    // add_counts leaves the handles out, so their hashes are passed on here, in the order the
    // records were added.
    for (const uint64_t hash : later.handle_hashes_) handles_.add_hash(hash);
}

BoardStatistics StatsAccumulator::finish() {
    const RecordTally& c = counts_;
    BoardStatistics statistics;
    statistics.record_size = record_size_;
    statistics.records = c.records_;
    statistics.deleted = c.deleted_;
    statistics.tail_bytes = tail_bytes_;
    statistics.first_call = c.first_call_;
    statistics.last_call = c.last_call_;
    statistics.never_called = c.never_called_;
    statistics.damaged_dates = c.damaged_dates_;
    std::vector<uint64_t> by_year(c.by_two_digit_year_.size());
    // Moves each two-digit slot to its distance from the year of 69: 69 goes to index 0, 99 to 30,
    // 00 to 31 and 68 to 99. The rows built from it then run in calendar order across the century.
    for (unsigned yy = 0; yy < by_year.size(); ++yy)
        by_year[static_cast<size_t>(year_of_two_digits(yy) - year_of_two_digits(kFirstTwoDigitYear))] =
            c.by_two_digit_year_[yy];
    statistics.by_year = counted_rows<int>(by_year, [](size_t i) {
        return year_of_two_digits(kFirstTwoDigitYear) + static_cast<int>(i);
    });
    if (!statistics.zerova())
        statistics.by_security_level = counted_rows<unsigned>(c.by_security_level_,
                                                              [](size_t i) { return static_cast<unsigned>(i); });
    for (const auto& [name, users] : c.acp_names_) statistics.by_acp_name.push_back({acp_name_of_key(name), users});
    // The tally holds names in the order first met. Its keys are distinct and so are the names
    // made from them, so there are no ties for an unstable sort to shuffle.
    std::sort(statistics.by_acp_name.begin(), statistics.by_acp_name.end(), acp_name_before);
    statistics.other_acp_names = c.other_acp_names_;
    statistics.uploads = c.uploads_;
    statistics.downloads = c.downloads_;
    statistics.upload_bytes = c.upload_bytes_;
    statistics.download_bytes = c.download_bytes_;
    statistics.byte_counters_left_out = c.byte_counters_left_out_;
    // The shared handles are counted only if handles_ reports that a second pass is needed;
    // otherwise the figure is zero.
    statistics.shared_handles = handles_.second_pass_needed() ? handles_.handles_held_more_than_once() : 0;
    return statistics;
}

}  // namespace kestovan
