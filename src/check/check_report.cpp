/*
 * Turns the findings of a check into lines of text and a summary. Problems in records, a short
 * tail and shared handles all go into one total, while the lines stop at a fixed limit, so the
 * summary can tell how many were left out. Record numbers and byte offsets come from a running
 * count of records, so records must be added in file order and the tail after the last of them.
 */
#include "check/check_report.h"

#include "output/report_text.h"
#include "records/conversion.h"

namespace kestovan {

// The fixed-size views need at least that many bytes, so the record must be a whole one of the
// given format.
std::vector<RecordProblem> problems_in(UsersFormat format, std::span<const uint8_t> record) {
    if (format == UsersFormat::PCBoard) return check_pcboard_record(record.first<pcb::kRecordSize>());
    return check_zerova_record(record.first<zerova::kRecordSize>());
}

std::string_view login_handle(UsersFormat format, std::span<const uint8_t> record, std::string& joined) {
    if (format == UsersFormat::Zerova) return handle_of(record.first<zerova::kRecordSize>());
    return pcboard_handle_of(record.first<pcb::kRecordSize>(), joined);
}

CheckReport::CheckReport(std::string shown_name, UsersFormat format, TextEncoding encoding, FieldNamer field_namer)
    : shown_name_(std::move(shown_name)), format_(format), encoding_(encoding), field_namer_(field_namer) {}

void CheckReport::add_checked(const std::vector<RecordProblem>& problems) {
    // The index counts from 0, the number shown from 1: with 400-byte records, a problem at offset
    // 25 of the third record has start 800 and reads "record 3" at byte 825.
    const uint64_t index = records_++;
    if (problems.empty()) return;
    ++faulty_records_;
    const uint64_t start = index * record_size(format_);
    for (const RecordProblem& problem : problems) {
        // Past the lines shown a problem is only counted: its line is not made.
        if (lines_shown_ == kProblemLinesShown) {
            ++problems_;
            continue;
        }
        add_line(shown_name_ + ": record " + std::to_string(index + 1) + ", " + field_name(problem) + " at byte " +
                 std::to_string(start + problem.offset) + ": " + record_text(problem.value, encoding_) + ", expected " +
                 problem.expected);
    }
}

// The field as the listing names it; a byte no field shows is named by the check.
std::string CheckReport::field_name(const RecordProblem& problem) const {
    const std::string_view field = field_namer_ ? field_namer_(format_, problem.offset) : std::string_view();
    return field.empty() ? problem.field : std::string(field);
}

void CheckReport::add_tail(uint64_t tail_bytes) {
    if (tail_bytes == 0) return;
    tail_bytes_ = tail_bytes;
    add_line(shown_name_ + ": " + counted(tail_bytes, "byte", "bytes") + " after record " + std::to_string(records_) +
             " at byte " + std::to_string(records_ * record_size(format_)) + ", less than a whole record");
}

void CheckReport::add_duplicate(const DuplicateHandles::Holders& holders) {
    ++shared_handles_;
    add_line(shown_name_ + ": handle '" + record_text(holders.handle, encoding_) + "' is held by " +
             counted(holders.count, "user", "users") + once_converted() + ": records " +
             record_list(holders.records, holders.count));
}

void CheckReport::add_unnamed_duplicates(uint64_t handles) {
    shared_handles_ += handles;
    // One line stands for all the handles. For 3 of them add_line counts 1 problem and the last
    // statement 2 more, and the 2 noted here keep the summary from calling them not shown. The
    // test must come before add_line, which may take the last free line.
    if (lines_shown_ < kProblemLinesShown) told_in_one_line_ += handles - 1;
    add_line(shown_name_ + ": " + counted(handles, "handle is", "handles are") + " held by more than one user" +
             once_converted() + "; a file names " + (handles == 1 ? "it" : "them") + ", a pipe cannot");
    problems_ += handles - 1;
}

// A PCBoard file's handles are those its users will have in Zerova.
std::string CheckReport::once_converted() const { return format_ == UsersFormat::PCBoard ? " once converted" : ""; }

void CheckReport::add_line(const std::string& line) {
    // Counted even when the line is dropped, so a caller must not count the same problem again.
    ++problems_;
    if (lines_shown_ == kProblemLinesShown) return;
    ++lines_shown_;
    lines_ += line + '\n';
}

std::string CheckReport::summary_line() const {
    const std::string kind(format_name(format_));
    const std::string records = counted(records_, kind + " record", kind + " records");
    if (problems_ == 0) return shown_name_ + ": no problems in " + records + "\n";
    const std::string shared = counted(shared_handles_, "handle", "handles") + " held by more than one user" +
                               once_converted();
    std::string line = shown_name_ + ": ";
    // Equal counts mean shared handles are the only problems, so no number of faulty records is
    // given.
    if (problems_ == shared_handles_) {
        line += shared + (format_ == UsersFormat::PCBoard ? ", in " : " in ") + records;
    } else {
        line += counted(problems_ - shared_handles_, "problem", "problems") + " in " + std::to_string(faulty_records_) +
                " of " + records;
        if (tail_bytes_ > 0) line += " and a short tail of " + counted(tail_bytes_, "byte", "bytes");
        if (shared_handles_ > 0) line += " and " + shared;
    }
    // With 25 problems, 20 lines and nothing told in one line, the summary ends in "(5 not
    // shown)".
    const uint64_t told = lines_shown_ + told_in_one_line_;
    if (problems_ > told) line += " (" + std::to_string(problems_ - told) + " not shown)";
    return line + "\n";
}

}  // namespace kestovan
