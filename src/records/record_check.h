// Checks of single user records of both files, and the judgement whether a
// file is a PCBoard users file at all, made on its first records before the
// converter starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/user_records.h"
#include "text/counted.h"

namespace kestovan {

// One thing wrong with one record. `finding` is code page 437 text that names
// the field and what is in it ("last date 'ab'"), short enough for a status
// line; it may quote bytes of the record, so show it as glyphs.
struct RecordProblem {
    std::string field;     // "last date"
    size_t offset;         // of the offending byte, within the record
    std::string finding;   // "last date 'ab'"
    std::string expected;  // "six digits or blank"
    std::string value;     // the finding without the field's name: "'ab'"

    friend bool operator==(const RecordProblem&, const RecordProblem&) = default;
};

// What PCBoard itself keeps true of a record: text fields padded with spaces
// and free of NUL bytes, the last date on six digits or blank, the last time on
// hh:mm or blank, the delete flag Y, N or blank, the counters not negative.
[[nodiscard]] std::vector<RecordProblem> check_pcboard_record(std::span<const uint8_t, pcb::kRecordSize> record);

// What the converter guarantees of every record it writes: each text within its
// capacity with zeros after it, zeros at every reserved offset, flags 0 or 1 and
// a ratio type of 1..4.
[[nodiscard]] std::vector<RecordProblem> check_zerova_record(std::span<const uint8_t, zerova::kRecordSize> record);

// How many records of a file the judgements below look at.
inline constexpr size_t kRecordsLookedAt = 64;

// Whether the first bytes of a file (`head`: up to 64 records' worth, whole
// records or not; all of a smaller file, so that short text is recognised) and
// its size give strong evidence that it is not a PCBoard users file, and why: the reason
// goes inside the parentheses of the converter's warning, in code page 437
// ("record 1: last date 'ab'"). Evidence is strong when the file is a Zerova
// users file by size and content, when it is text (printable lines ended by
// line feeds), or when most of the whole records in `head` fail
// check_pcboard_record. A few damaged records are not enough, and an empty file
// or one shorter than a record raises no doubt unless it is text.
[[nodiscard]] std::optional<std::string> pcboard_file_doubt(std::span<const uint8_t> head, uint64_t file_size);

// The same judgement the other way round, for a file about to be written over
// or appended to: strong evidence that it is not a Zerova users file, and why.
// Evidence is strong when the file is text, when it is a PCBoard users file by
// size and content, or when most of the whole records in `head` (up to 64
// records' worth) lack the shape of a Zerova record. An empty file, or one
// shorter than a record that is not text, raises no doubt.
[[nodiscard]] std::optional<std::string> zerova_file_doubt(std::span<const uint8_t> head, uint64_t file_size);

// Which users file a file is, as both programs judge it: each kind's doubt
// above, raised by the records of `head` that are not zero throughout (a
// board's cleared users, space never written: records of neither kind, which
// would outvote the users around them), at most kRecordsLookedAt records of
// each kind. A file shorter than one record of a kind holds no user of it.
struct UsersFileKind {
    std::optional<std::string> pcboard_doubt;  // nothing: it looks like a PCBoard users file
    std::optional<std::string> zerova_doubt;   // nothing: it looks like a Zerova users file
};
[[nodiscard]] UsersFileKind judge_users_file(std::span<const uint8_t> head, uint64_t file_size);

// Whether most of the whole records in `head` have the shape of a Zerova
// record: each text length within its capacity. That shape alone tells a Zerova
// file from any other; damage elsewhere in a record does not change it. A head
// shorter than one record is judged on the length bytes it holds, if it holds
// them all (the first 406 bytes); an empty head has no shape.
[[nodiscard]] bool looks_like_zerova_records(std::span<const uint8_t> head);

// Whether every byte is zero: what a file preallocated or cut short by a crash
// holds, users of neither kind.
[[nodiscard]] bool all_zero(std::span<const uint8_t> bytes);

// Whether `head` reads as text lines rather than records: no control bytes but
// tab, CR and LF, and line feeds at least every 160 bytes on average.
[[nodiscard]] bool looks_like_text(std::span<const uint8_t> head);

}  // namespace kestovan
