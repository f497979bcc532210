/*
 * Collects one file's check findings and turns them into terminal text, CSV rows or JSON objects.
 * The caller feeds records in file order, then the leftover tail, then shared handles; record
 * numbers and byte offsets come from a running record count, so the tail must wait until every
 * record is counted. Findings pass through one of two writers, a capped one for text lines and an
 * uncapped one for rows, which share a single buffer and the problem count. Rows can be drained
 * batch by batch, while text lines stay buffered until the end, when the summary is worked out
 * from the counters.
 */
#include "check/check_report.h"

#include <algorithm>
#include <limits>

#include "output/report_text.h"
#include "records/conversion.h"

namespace kestovan {

namespace {

constexpr Column kTextCell{"", "", CellKind::Text};

// Grows `out` to an upper bound first, so the field can be finished in place, then cuts it back to
// where the field really ends. The pointers are taken only after the resize, which may move the
// buffer.
void append_csv_field(std::string& out, std::string_view text) {
    const size_t start = out.size();
    out.resize(start + text.size() * kJsonEscapeGrowth + 8);
    char* begin = out.data() + start;
    char* at = std::copy(text.begin(), text.end(), begin);
    finish_csv_field(begin, at, kTextCell);
    out.resize(static_cast<size_t>(at - out.data()));
}

std::string number_or(const std::optional<uint64_t>& number, std::string_view otherwise) {
    return number ? std::to_string(*number) : std::string(otherwise);
}

std::string joined_records(std::span<const uint64_t> records, std::string_view separator) {
    std::string joined;
    for (const uint64_t record : records)
        joined += (joined.empty() ? "" : std::string(separator)) + std::to_string(record);
    return joined;
}

}  // namespace

// `record` must hold at least one whole record of the format: `first<N>()` on a shorter span is
// undefined.
std::vector<RecordProblem> problems_in(UsersFormat format, std::span<const uint8_t> record) {
    if (format == UsersFormat::PCBoard) return check_pcboard_record(record.first<pcb::kRecordSize>());
    return check_zerova_record(record.first<zerova::kRecordSize>());
}

std::string_view login_handle(UsersFormat format, std::span<const uint8_t> record, std::string& joined) {
    if (format == UsersFormat::Zerova) return handle_of(record.first<zerova::kRecordSize>());
    return pcboard_handle_of(record.first<pcb::kRecordSize>(), joined);
}

// The column order here must match the order in which add_row() appends its CSV fields.
std::string_view check_csv_header() { return "file,record,field,byte,found,expected,handle,other_records\r\n"; }

CheckReport::CheckReport(CheckOutput output, UsersFormat format, FieldNamer field_namer)
    : output_(std::move(output)), format_(format), field_namer_(field_namer) {}

size_t CheckReport::holders_named() const {
    return text() ? DuplicateHandles::kRecordsKept : std::numeric_limits<size_t>::max();
}

// Records count from 1 for the reader but from 0 for offsets. Were records 100 bytes long, a
// problem at offset 5 of the third would have index 2 and be told as record 3, byte 205. A record
// without problems still advances the count, or all later positions would shift.
void CheckReport::add_checked(const std::vector<RecordProblem>& problems, std::string_view handle) {
    const uint64_t index = records_++;
    if (problems.empty()) return;
    ++faulty_records_;
    const uint64_t start = index * record_size(format_);
    for (const RecordProblem& problem : problems) {
        // Past the lines shown a problem is only counted: neither its field's name nor its line is made.
        if (text() && lines_shown_ == kProblemLinesShown) {
            // add_line() would have counted this problem, so the shortcut must do it to keep the
            // summary's total right.
            ++problems_;
            continue;
        }
        const std::string field = field_name(problem);
        if (!text()) {
            add_row(
                {index + 1, field, start + problem.offset, problem.value, problem.expected, std::string(handle), {}});
            continue;
        }
        add_line(output_.shown_name + ": record " + std::to_string(index + 1) + ", " + field + " at byte " +
                 std::to_string(start + problem.offset) + ": " + record_text(problem.value, output_.encoding) +
                 ", expected " + problem.expected);
    }
}

// The field as the listing names it; a byte no field shows is named by the check.
std::string CheckReport::field_name(const RecordProblem& problem) const {
    const std::string_view field = field_namer_ ? field_namer_(format_, problem.offset) : std::string_view();
    return field.empty() ? problem.field : std::string(field);
}

// The record told is the last whole one, 0 if the file has none, and the byte is where the tail
// begins.
void CheckReport::add_tail(uint64_t tail_bytes) {
    if (tail_bytes == 0) return;
    tail_bytes_ = tail_bytes;
    const uint64_t start = records_ * record_size(format_);
    if (!text())
        return add_row({records_, "tail", start, counted(tail_bytes, "byte", "bytes"), "a whole record", {}, {}});
    add_line(output_.shown_name + ": " + counted(tail_bytes, "byte", "bytes") + " after record " +
             std::to_string(records_) + " at byte " + std::to_string(start) + ", less than a whole record");
}

void CheckReport::add_duplicate(const DuplicateHandles::Holders& holders) {
    ++shared_handles_;
    if (!text()) return add_holder_row(holders);
    add_line(output_.shown_name + ": handle '" + record_text(holders.handle, output_.encoding) + "' is held by " +
             counted(holders.count, "user", "users") + once_converted() + ": records " +
             record_list(holders.records, holders.count));
}

// A row a handle: its first holder, and every other record that holds it,
// each told once however many hold it.
void CheckReport::add_holder_row(const DuplicateHandles::Holders& holders) {
    const std::string_view field = format_ == UsersFormat::PCBoard ? "name" : "handle";
    const std::string expected = "a handle no other user holds" + once_converted();
    const uint64_t first = holders.records.front();
    // The row points at the start of the first holder's record, not at the handle within it.
    // `records` must not be empty, and its first entry is left out of the others.
    add_row({first, field, (first - 1) * record_size(format_), "'" + holders.handle + "'", expected, holders.handle,
             std::span(holders.records).subspan(1)});
}

void CheckReport::add_unnamed_duplicates(uint64_t handles) {
    shared_handles_ += handles;
    if (!text()) {
        // No single record or byte fits here, so both stay unset: empty fields in CSV, null in
        // JSON.
        add_row({std::nullopt,
                 format_ == UsersFormat::PCBoard ? "name" : "handle",
                 std::nullopt,
                 counted(handles, "handle", "handles") + " held by more than one user" + once_converted(),
                 "a file, which names them (a pipe cannot)",
                 {},
                 {}});
        // add_row() has counted one problem; the rest are added so that each handle counts as one,
        // as it does in add_duplicate().
        problems_ += handles - 1;
        return;
    }
    // Must come before add_line(), which may use up the last free line: asked afterwards, the
    // limit would seem reached although this line was shown. With 3 handles, one shown line tells
    // of 3 problems, so 2 are added here.
    if (lines_shown_ < kProblemLinesShown) told_in_one_line_ += handles - 1;
    add_line(output_.shown_name + ": " + counted(handles, "handle is", "handles are") + " held by more than one user" +
             once_converted() + "; a file names " + (handles == 1 ? "it" : "them") + ", a pipe cannot");
    problems_ += handles - 1;
}

// A PCBoard file's handles are those its users will have in Zerova.
std::string CheckReport::once_converted() const { return format_ == UsersFormat::PCBoard ? " once converted" : ""; }

// Counts before looking at the limit, so lines that are dropped still reach the summary.
void CheckReport::add_line(const std::string& line) {
    ++problems_;
    if (lines_shown_ == kProblemLinesShown) return;
    ++lines_shown_;
    lines_ += line + '\n';
}

// The views in `row` need to last only for this call, since everything is copied into `lines_`.
void CheckReport::add_row(const Row& row) {
    ++problems_;
    if (output_.format == OutputFormat::Csv) {
        const auto field = [&](std::string_view text) {
            append_csv_field(lines_, text);
            lines_ += ',';
        };
        field(output_.shown_name);
        field(number_or(row.record, ""));
        field(row.field);
        field(number_or(row.byte, ""));
        field(record_text(row.found, output_.encoding));
        field(row.expected);
        field(record_text(row.handle, output_.encoding));
        // The last column holds only digits and spaces, so it needs no CSV quoting, and it ends
        // the row instead of adding a comma.
        lines_ += joined_records(row.other_records, " ") + "\r\n";
        return;
    }
    // Writes its own leading comma, so it can only follow a first member; "file" is therefore
    // written by hand.
    const auto string = [&](std::string_view key, std::string_view utf8) {
        lines_ += ",\"" + std::string(key) + "\":";
        append_json_string(lines_, utf8);
    };
    lines_ += "{\"file\":";
    append_json_string(lines_, output_.json_name);
    lines_ += ",\"record\":" + number_or(row.record, "null");
    string("field", row.field);
    lines_ += ",\"byte\":" + number_or(row.byte, "null");
    // JSON text is UTF-8 whatever encoding the terminal has, unlike the CSV fields above.
    string("found", record_text(row.found, TextEncoding::Utf8));
    string("expected", row.expected);
    string("handle", record_text(row.handle, TextEncoding::Utf8));
    lines_ += ",\"other_records\":[" + joined_records(row.other_records, ",") + "]}\n";
}

// Swapping empties the buffer, so no row is handed over twice and memory needn't grow with the
// whole file's findings.
std::string CheckReport::take_rows() {
    std::string rows;
    if (!text()) rows.swap(lines_);
    return rows;
}

std::string CheckReport::problem_lines() const { return text() ? lines_ : std::string(); }

std::string CheckReport::summary_line() const {
    if (!text()) return {};
    const std::string& name = output_.shown_name;
    const std::string kind(format_name(format_));
    const std::string records = counted(records_, kind + " record", kind + " records");
    if (problems_ == 0) return name + ": no problems in " + records + "\n";
    const std::string shared = counted(shared_handles_, "handle", "handles") + " held by more than one user" +
                               once_converted();
    std::string line = name + ": ";
    // Each shared handle adds one to both counters, so equality means there is no other kind of
    // problem.
    if (problems_ == shared_handles_) {
        line += shared + (format_ == UsersFormat::PCBoard ? ", in " : " in ") + records;
    } else {
        // A tail is among the problems but not the faulty records. Three faults in 2 records, a
        // tail and one shared handle make `problems_` 5, told as "4 problems in 2 of ...", then
        // the tail and the handle.
        line += counted(problems_ - shared_handles_, "problem", "problems") + " in " + std::to_string(faulty_records_) +
                " of " + records;
        if (tail_bytes_ > 0) line += " and a short tail of " + counted(tail_bytes_, "byte", "bytes");
        if (shared_handles_ > 0) line += " and " + shared;
    }
    // Lines alone would undercount, as one line may tell of several unnamed handles.
    const uint64_t told = lines_shown_ + told_in_one_line_;
    if (problems_ > told)
        line += " (" + std::to_string(problems_ - told) + " not shown; --format=csv or json gives every one)";
    return line + "\n";
}

}  // namespace kestovan
