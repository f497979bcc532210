/*
 * Checks single PCBoard and Zerova user records field by field, and judges from the first bytes of
 * a users file which of the two formats it could hold. Each check of a field appends what it finds
 * to a shared list of problems, which the record's check then sorts by offset. The judgement of a
 * file builds on the same checks: a format is doubted when more than half of the records looked at
 * fail it, and a doubt is a sentence to show while an empty optional means none. judge_users_file
 * comes at the end of this path, dropping zeroed records before it asks about each format in turn.
 */
#include "records/record_check.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "records/byte_order.h"
#include "records/call_date.h"
#include "records/conversion.h"

namespace kestovan {

namespace {

using Bytes = std::span<const uint8_t>;

// Whether any byte has one of the bits of `mask` set: eight bytes at a time,
// as every record of a file is looked over.
bool any_bits(Bytes bytes, uint8_t mask) {
    // The multiplication copies the mask into all eight bytes of the word: 0xFE becomes
    // 0xFEFEFEFEFEFEFEFE. No byte carries into the next, and as the words are only ORed together
    // their byte order does not matter.
    const uint64_t word_mask = 0x0101010101010101ULL * mask;
    uint64_t seen = 0;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) seen |= load_u64le(bytes, i) & word_mask;
    // The last bytes.size() % 8 bytes, which a whole-word load would read past. An empty span
    // skips both loops and gives false.
    for (; i < bytes.size(); ++i) seen |= bytes[i] & mask;
    return seen != 0;
}

bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

bool all_spaces(Bytes bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == ' '; });
}

std::string hex_byte(uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {'0', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
}

// A field's bytes as a sysop would want to see them in a message: quoted text
// without its trailing padding; hex when a NUL byte would hide as a blank.
std::string shown(Bytes bytes) {
    // A NUL anywhere turns the whole field to hex, so "AB" and a NUL come out as 41 42 00. Other
    // control bytes do not cause this and stay in the quoted text as they are.
    if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) {
        std::string hex;
        for (uint8_t byte : bytes) hex += (hex.empty() ? "" : " ") + hex_byte(byte).substr(2);
        return hex;
    }
    size_t length = bytes.size();
    while (length > 0 && bytes[length - 1] == ' ') --length;
    return "'" + std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)) + "'";
}

// to_chars with no format given writes the shortest text that reads back as the same double,
// whatever the locale, and 32 characters are enough for it.
std::string number_text(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

Bytes field_bytes(Bytes record, Field field) { return record.subspan(field.offset, field.size); }

// --- PCBoard ---

struct PcbTextField {
    std::string_view name;
    Field field;
};

constexpr std::array<PcbTextField, 5> kPcbTexts{{
    {"name", pcb::kName},
    {"city", pcb::kCity},
    {"password", pcb::kPassword},
    {"first phone", pcb::kPhone1},
    {"second phone", pcb::kPhone2},
}};

// At most one problem a field, at its first NUL, however many follow. The message never shows the
// field's contents, which matters for the password.
void check_pcb_texts(Bytes record, std::vector<RecordProblem>& problems) {
    for (const PcbTextField& text : kPcbTexts) {
        const Bytes bytes = field_bytes(record, text.field);
        const auto nul = std::find(bytes.begin(), bytes.end(), 0);
        if (nul == bytes.end()) continue;
        problems.push_back({std::string(text.name), text.field.offset + static_cast<size_t>(nul - bytes.begin()),
                            "NUL byte in " + std::string(text.name), "text padded with spaces, no NUL bytes",
                            "a NUL byte"});
    }
}

// The first byte that spoils a field, counted from the field's start.
size_t first_bad(Bytes bytes, const auto& good_at) {
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!good_at(i, bytes[i])) return i;
    return bytes.size();
}

// Where the digits of a date miss the calendar: at its month when that is no
// month, else at its day.
size_t month_or_day(Bytes date, size_t month_at, size_t day_at) {
    // Both bytes must be known to be digits, or the subtraction yields nonsense. With month_at 2
    // and day_at 4, 961301 has month 13 and gives 2, while 960231 has a real month and gives 4.
    const unsigned month = static_cast<unsigned>((date[month_at] - '0') * 10 + (date[month_at + 1] - '0'));
    return month >= 1 && month <= 12 ? day_at : month_at;
}

void check_pcb_last_date(Bytes record, std::vector<RecordProblem>& problems) {
    const Bytes date = field_bytes(record, pcb::kLastDateOn);
    if (all_spaces(date)) return;
    // Digits are checked before the calendar because month_or_day does arithmetic on them. For
    // 96X714 the bad position is 2, and the problem is placed on that byte and not on the field's
    // start.
    const size_t bad = first_bad(date, [](size_t, uint8_t byte) { return is_digit(byte); });
    if (bad != date.size()) {
        problems.push_back({"last date", pcb::kLastDateOn.offset + bad, "last date " + shown(date),
                            "six digits or blank", shown(date)});
        return;
    }
    // Only a date the call date reader reports as damaged is a problem here; whatever else it
    // makes of six digits is accepted.
    if (pcboard_call_date(date).state != CallState::Damaged) return;
    problems.push_back({"last date", pcb::kLastDateOn.offset + month_or_day(date, 2, 4), "last date " + shown(date),
                        "a day of the calendar (YYMMDD), 000000 or blank", shown(date)});
}

// Reads bytes at and at + 1, so the field must reach that far. The digit tests come first and
// short-circuit, so the number is only worked out from real digits.
bool two_digits_below(Bytes bytes, size_t at, int limit) {
    return is_digit(bytes[at]) && is_digit(bytes[at + 1]) && (bytes[at] - '0') * 10 + (bytes[at + 1] - '0') < limit;
}

void check_pcb_last_time(Bytes record, std::vector<RecordProblem>& problems) {
    const Bytes time = field_bytes(record, pcb::kLastTimeOn);
    if (all_spaces(time)) return;
    if (time[2] == ':' && two_digits_below(time, 0, 24) && two_digits_below(time, 3, 60)) return;
    // Finds the byte that breaks the hh:mm pattern. A time such as 25:10 fits the pattern but is
    // out of range, so no single byte is to blame and the problem goes to the field's start.
    const size_t bad = first_bad(time, [](size_t i, uint8_t byte) { return i == 2 ? byte == ':' : is_digit(byte); });
    problems.push_back({"last time", pcb::kLastTimeOn.offset + (bad == time.size() ? 0 : bad),
                        "last time " + shown(time), "hh:mm or blank", shown(time)});
}

void check_pcb_delete_flag(Bytes record, std::vector<RecordProblem>& problems) {
    const uint8_t flag = record[pcb::kDeleteFlag];
    if (flag == 'Y' || flag == 'y' || flag == 'N' || flag == 'n' || flag == ' ') return;
    const std::string flag_shown = shown(record.subspan(pcb::kDeleteFlag, 1));
    problems.push_back({"delete flag", pcb::kDeleteFlag, "delete flag " + flag_shown, "Y, N or blank", flag_shown});
}

void check_pcb_count(Bytes record, std::string_view name, size_t offset, std::vector<RecordProblem>& problems) {
    // The count is a signed 16-bit number, low byte first, so the bytes FF FF read as -1 and
    // anything with the top bit set is reported.
    const int16_t count = load_i16le(record, offset);
    if (count >= 0) return;
    problems.push_back({std::string(name), offset, std::string(name) + " " + std::to_string(count), "0 or more",
                        std::to_string(count)});
}

// MBF: bytes 0..6 mantissa with the sign in bit 7 of byte 6, byte 7 the exponent
// (bias 129, 0 for zero). Whole byte counts below 2^53 are what a board counts.
constexpr uint8_t kLargestByteCountExponent = 129 + 52;

void check_pcb_byte_count(Bytes record, std::string_view name, size_t offset, std::vector<RecordProblem>& problems) {
    const std::span<const uint8_t, 8> mbf = record.subspan(offset).first<8>();
    const uint8_t exponent = mbf[7];
    // A zero exponent means zero whatever the other bytes hold, so this must come before the sign
    // is looked at: a leftover sign bit is no negative count.
    if (exponent == 0) return;
    const bool negative = (mbf[6] & 0x80) != 0;
    if (!negative && exponent <= kLargestByteCountExponent) return;
    const std::string number = number_text(mbf_double_to_ieee(mbf));
    // The offset points at the byte at fault: byte 6 holds the sign, byte 7 the exponent. A number
    // both negative and too large is reported once, at its sign.
    problems.push_back({std::string(name), offset + (negative ? 6 : 7), std::string(name) + " " + number,
                        "0 or more, below 2^53", number});
}

// --- Zerova ---

struct ZerovaTextField {
    std::string_view name;
    ShortStringField field;
};

// The order counts for misshapen_text, which names the first entry that fails; check_zerova_record
// sorts its problems afterwards.
constexpr std::array<ZerovaTextField, 14> kZerovaTexts{{
    {"handle", zerova::kHandle},
    {"location", zerova::kLocation},
    {"real name", zerova::kRealName},
    {"netmail name", zerova::kNetmailName},
    {"password", zerova::kPassword},
    {"phone number", zerova::kPhoneNumber},
    {"CPU type", zerova::kCpuType},
    {"ACP name", zerova::kAcpName},
    {"last date", zerova::kLastOnDate},
    {"last time", zerova::kLastOnTime},
    {"second date", zerova::kDate2},
    {"second time", zerova::kTime2},
    {"third date", zerova::kDate3},
    {"signature", zerova::kSignature},
}};

// Judged on the length bytes the bytes at hand hold, so the start of a record
// is enough.
// The first text of a record whose length byte is past its capacity, if any.
std::optional<std::string> misshapen_text(Bytes record) {
    // Reads each field's length byte without looking at the record's size, so it needs a whole
    // record; most_failing hands it nothing shorter.
    for (const ZerovaTextField& text : kZerovaTexts)
        if (!stored_length_fits(record, text.field))
            return std::string(text.name) + " length " + std::to_string(record[text.field.offset]);
    return std::nullopt;
}

// Unlike misshapen_text this takes a piece of a record: a field whose length byte lies past the
// end counts as fitting. A very short piece would pass on no evidence, which is why
// looks_like_zerova_records asks for kZerovaShapeBytes first.
bool has_zerova_shape(Bytes record) {
    return std::all_of(kZerovaTexts.begin(), kZerovaTexts.end(), [record](const ZerovaTextField& text) {
        return text.field.offset >= record.size() || stored_length_fits(record, text.field);
    });
}

constexpr size_t kZerovaShapeBytes = zerova::kSignature.offset + 1;

void check_zerova_text(Bytes record, const ZerovaTextField& text, std::vector<RecordProblem>& problems) {
    const size_t length = record[text.field.offset];
    const std::string_view name = text.name;
    // Has to return here: past this point capacity - length is unsigned and would wrap to a huge
    // number for a length over the capacity.
    if (length > text.field.capacity) {
        problems.push_back({std::string(name), text.field.offset,
                            std::string(name) + " length " + std::to_string(length),
                            "at most " + std::to_string(text.field.capacity), "length " + std::to_string(length)});
        return;
    }
    // The unused rest of the field, after the length byte and the text. With capacity 30 and
    // length 5 it is 25 bytes starting at offset + 6; a full field leaves an empty span, which
    // counts as all zero.
    const Bytes after = record.subspan(text.field.offset + 1 + length, text.field.capacity - length);
    if (all_zero(after)) return;
    const auto stray = std::find_if(after.begin(), after.end(), [](uint8_t byte) { return byte != 0; });
    const std::string stray_byte = "byte " + hex_byte(*stray) + " after the text";
    problems.push_back({std::string(name), text.field.offset + 1 + length + static_cast<size_t>(stray - after.begin()),
                        std::string(name) + ": " + stray_byte, "zeros after the text", stray_byte});
}

// One problem for each reserved field at most, at its first byte that is not zero. The search
// cannot run off the end, as all_zero has already ruled that out.
void check_zerova_reserved(Bytes record, std::vector<RecordProblem>& problems) {
    for (const Field& reserved : zerova::kReserved) {
        const Bytes bytes = field_bytes(record, reserved);
        if (all_zero(bytes)) continue;
        const auto stray = std::find_if(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte != 0; });
        const size_t offset = reserved.offset + static_cast<size_t>(stray - bytes.begin());
        problems.push_back({"reserved", offset, "reserved byte " + std::to_string(offset) + " is " + hex_byte(*stray),
                            "zero", hex_byte(*stray)});
    }
}

void check_zerova_flag(Bytes record, std::string_view name, size_t offset, std::vector<RecordProblem>& problems) {
    if (record[offset] <= 1) return;
    const std::string finding = std::string(name) + " is " + std::to_string(record[offset]);
    // A permission's number is part of what is found; the delete flag's value is all of it.
    problems.push_back({std::string(name), offset, finding, "0 or 1",
                        name.starts_with("permission") ? finding : std::to_string(record[offset])});
}

void check_zerova_flags(Bytes record, std::vector<RecordProblem>& problems) {
    check_zerova_flag(record, "deleted flag", zerova::kDeleted, problems);
    const Bytes permissions = record.subspan(zerova::kPermissionsBase + 1, zerova::kPermissionCount);
    // Mask 0xFE catches any value over 1. Nearly all the cost of the loop below is in building
    // names, so a record with good flags leaves here.
    if (!any_bits(permissions, 0xFE)) return;  // every flag 0 or 1
    for (size_t i = 0; i < permissions.size(); ++i) {
        // Permissions count from 1 in messages and number n lies at kPermissionsBase + n, so index
        // 0 is permission 1. The test repeats the one in check_zerova_flag so that a name is only
        // built for a bad flag.
        if (permissions[i] > 1)
            check_zerova_flag(record, "permission " + std::to_string(i + 1), zerova::kPermissionsBase + 1 + i,
                              problems);
    }
}

void check_zerova_ratio_type(Bytes record, std::vector<RecordProblem>& problems) {
    const uint8_t ratio_type = record[zerova::kRatioType];
    if (ratio_type >= 1 && ratio_type <= 4) return;
    problems.push_back({"ratio type", zerova::kRatioType, "ratio type " + std::to_string(ratio_type), "1..4",
                        std::to_string(ratio_type)});
}

// --- Judging a whole file ---

bool is_text_byte(uint8_t byte) { return byte >= 0x20 ? byte != 0x7F : byte == '\t' || byte == '\n' || byte == '\r'; }

constexpr size_t kLongestAverageLine = 160;

}  // namespace

// True for an empty span as well, so callers that mean "there are zeros" must check the size
// themselves.
bool all_zero(std::span<const uint8_t> bytes) { return !any_bits(bytes, 0xFF); }

// Every check runs whatever the others find, so the list is complete. After the sort the first
// problem is the one nearest the record's start, and pcboard_finding relies on that.
std::vector<RecordProblem> check_pcboard_record(std::span<const uint8_t, pcb::kRecordSize> record) {
    std::vector<RecordProblem> problems;
    check_pcb_texts(record, problems);
    check_pcb_last_date(record, problems);
    check_pcb_last_time(record, problems);
    check_pcb_count(record, "uploads", pcb::kUploads, problems);
    check_pcb_count(record, "downloads", pcb::kDownloads, problems);
    check_pcb_byte_count(record, "download bytes", pcb::kTotalBytesDown, problems);
    check_pcb_byte_count(record, "upload bytes", pcb::kTotalBytesUp, problems);
    check_pcb_delete_flag(record, problems);
    std::sort(problems.begin(), problems.end(),
              [](const RecordProblem& a, const RecordProblem& b) { return a.offset < b.offset; });
    return problems;
}

std::vector<RecordProblem> check_zerova_record(std::span<const uint8_t, zerova::kRecordSize> record) {
    std::vector<RecordProblem> problems;
    for (const ZerovaTextField& text : kZerovaTexts) check_zerova_text(record, text, problems);
    check_zerova_reserved(record, problems);
    check_zerova_ratio_type(record, problems);
    check_zerova_flags(record, problems);
    std::sort(problems.begin(), problems.end(),
              [](const RecordProblem& a, const RecordProblem& b) { return a.offset < b.offset; });
    return problems;
}

bool looks_like_zerova_records(std::span<const uint8_t> head) {
    const size_t records = head.size() / zerova::kRecordSize;
    // With less than one whole record, the piece is judged if it reaches the signature's length
    // byte. Otherwise only whole records are looked at and a piece after them is ignored.
    if (records == 0) return head.size() >= kZerovaShapeBytes && has_zerova_shape(head);
    size_t shaped = 0;
    for (size_t k = 0; k < records; ++k)
        shaped += has_zerova_shape(head.subspan(k * zerova::kRecordSize, zerova::kRecordSize));
    // More than half must fit: 2 of 3 is enough, 2 of 4 is not.
    return shaped * 2 > records;
}

bool looks_like_text(std::span<const uint8_t> head) {
    if (head.empty() || !std::all_of(head.begin(), head.end(), is_text_byte)) return false;
    const size_t line_feeds = static_cast<size_t>(std::count(head.begin(), head.end(), '\n'));
    // A line feed is required, and the test before && also guards the division. 4000 bytes with 25
    // line feeds average 160 and pass; with 24 they average 166 and do not.
    return line_feeds > 0 && head.size() / line_feeds <= kLongestAverageLine;
}

// Whether most of the whole 400-byte records in `head` pass check_pcboard_record.
bool most_pass_pcboard_checks(Bytes head) {
    const size_t records = head.size() / pcb::kRecordSize;
    size_t passing = 0;
    for (size_t k = 0; k < records; ++k)
        passing += check_pcboard_record(head.subspan(k * pcb::kRecordSize).first<pcb::kRecordSize>()).empty();
    // No whole record gives 0 > 0, so an empty or short head is not taken for PCBoard.
    return passing * 2 > records;
}

namespace {

// The records of `head` that `finding_of` finds fault with, judged: nothing
// when they are not most of them; else the first finding, and how many fail
// when more than one record was looked at.
std::optional<std::string> most_failing(Bytes head, size_t record_size, const auto& finding_of) {
    const size_t records = head.size() / record_size;
    size_t failing = 0;
    std::optional<std::string> first_finding;
    for (size_t k = 0; k < records; ++k) {
        const std::optional<std::string> finding = finding_of(head.subspan(k * record_size, record_size));
        if (!finding) continue;
        ++failing;
        if (!first_finding) first_finding = "record " + std::to_string(k + 1) + ": " + *finding;
    }
    // Half failing is not enough: 5 of 10 raises no doubt, 6 of 10 does. Past this line at least
    // one record has failed, so first_finding is set and may be dereferenced.
    if (records == 0 || failing * 2 <= records) return std::nullopt;
    if (records == 1) return first_finding;
    return *first_finding + "; " + std::to_string(failing) + " of " + std::to_string(records) + " records fail";
}

std::optional<std::string> pcboard_finding(Bytes record) {
    const auto problems = check_pcboard_record(record.first<pcb::kRecordSize>());
    if (problems.empty()) return std::nullopt;
    return problems.front().finding;
}

}  // namespace

std::optional<std::string> pcboard_file_doubt(std::span<const uint8_t> head, uint64_t file_size) {
    // The buffer may be longer than the file, and bytes past the file's end must not be judged.
    if (head.size() > file_size) head = head.first(static_cast<size_t>(file_size));
    if (looks_like_text(head)) return "text lines, not records";
    // The size test keeps an empty or short head, for which all_zero may hold trivially, from
    // being called a file of zeros.
    if (head.size() >= pcb::kRecordSize && all_zero(head))
        return head.size() == file_size ? "zeros, no users"
                                        : "zeros in its first " + counted(head.size(), "byte", "bytes");
    std::optional<std::string> failing = most_failing(head, pcb::kRecordSize, pcboard_finding);
    if (!failing) return std::nullopt;
    // Zerova is considered only once most records fail as PCBoard, because its shape test looks at
    // nothing but length bytes and is the weaker evidence. The file's size must also be a whole
    // number of Zerova records.
    if (file_size % zerova::kRecordSize == 0 && looks_like_zerova_records(head))
        return "a Zerova users file of " + counted(file_size / zerova::kRecordSize, "user", "users");
    return failing;
}

std::optional<std::string> zerova_file_doubt(std::span<const uint8_t> head, uint64_t file_size) {
    if (head.size() > file_size) head = head.first(static_cast<size_t>(file_size));
    if (looks_like_text(head)) return "text lines, not records";
    // The shape settles it before PCBoard is tried, so a head that fits Zerova is never named a
    // PCBoard file.
    if (looks_like_zerova_records(head)) return std::nullopt;
    if (file_size % pcb::kRecordSize == 0 && head.size() >= pcb::kRecordSize && most_pass_pcboard_checks(head))
        return "a PCBoard users file of " + counted(file_size / pcb::kRecordSize, "user", "users");
    // Reached when the shape did not win and PCBoard did not fit. An even split, such as 2 of 4
    // misshapen, still gives no doubt, as most_failing wants more than half.
    return most_failing(head, zerova::kRecordSize, misshapen_text);
}

namespace {

// The first `most` records of `head` that are not zero throughout, and the
// piece of a record after them.
std::vector<uint8_t> written_records(Bytes head, size_t record_size, size_t most) {
    std::vector<uint8_t> written;
    // Only the last step can give a piece shorter than a record, so the records kept stay aligned
    // to record_size in the result. For 1000 bytes and a size of 400 the steps take 400, 400 and
    // 200 bytes.
    for (size_t at = 0; at < head.size() && written.size() < most * record_size; at += record_size) {
        const Bytes record = head.subspan(at, std::min(record_size, head.size() - at));
        if (!all_zero(record)) written.insert(written.end(), record.begin(), record.end());
    }
    return written;
}

std::optional<std::string> shorter_than_a_record(uint64_t file_size, size_t record_size) {
    if (file_size >= record_size) return std::nullopt;
    return counted(file_size, "byte", "bytes") + ", less than a record";
}

}  // namespace

UsersFileKind judge_users_file(std::span<const uint8_t> head, uint64_t file_size) {
    if (head.size() > file_size) head = head.first(static_cast<size_t>(file_size));
    UsersFileKind kind;
    // The copied records live only until the end of this statement, which is enough since the
    // doubt owns its text. Zeroed records are left out so that they neither pass nor fail in the
    // majority.
    kind.pcboard_doubt = pcboard_file_doubt(written_records(head, pcb::kRecordSize, kRecordsLookedAt), file_size);
    // The size is only brought up when the contents raised no doubt, so the more telling reason is
    // kept.
    if (!kind.pcboard_doubt) kind.pcboard_doubt = shorter_than_a_record(file_size, pcb::kRecordSize);
    kind.zerova_doubt = zerova_file_doubt(written_records(head, zerova::kRecordSize, kRecordsLookedAt), file_size);
    if (!kind.zerova_doubt) kind.zerova_doubt = shorter_than_a_record(file_size, zerova::kRecordSize);
    return kind;
}

}  // namespace kestovan
