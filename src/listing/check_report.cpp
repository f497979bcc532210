/*
 * Gathers the problems of one users file as text lines and closes with a summary. Records must be
 * added in file order and the tail after them, since positions are worked out from the number of
 * records so far. The summary tells the state at the moment it is asked for, so it belongs at the
 * end.
 */
#include "listing/check_report.h"

#include "listing/user_row.h"

namespace kestovan {

namespace {

std::string counted(uint64_t n, const std::string& one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

// The span must hold at least one whole record of the format, as first<>() requires.
std::vector<RecordProblem> problems_in(UsersFormat format, std::span<const uint8_t> record) {
    if (format == UsersFormat::PCBoard) return check_pcboard_record(record.first<pcb::kRecordSize>());
    return check_zerova_record(record.first<zerova::kRecordSize>());
}

}  // namespace

CheckReport::CheckReport(std::string shown_name, UsersFormat format)
    : shown_name_(std::move(shown_name)), format_(format) {}

void CheckReport::add_record(std::span<const uint8_t> record) {
    const uint64_t index = records_++;
    const std::vector<RecordProblem> problems = problems_in(format_, record);
    if (problems.empty()) return;
    ++faulty_records_;
    // Positions count from 0 and record numbers from 1: the third PCBoard record has index 2 and
    // starts at 2 * 400 = 800, so a problem at offset 10 reads "record 3" and "byte 810".
    const uint64_t start = index * record_size(format_);
    for (const RecordProblem& problem : problems) {
        add_line(shown_name_ + ": record " + std::to_string(index + 1) + ", " + problem.field + " at byte " +
                 std::to_string(start + problem.offset) + ": " + cp437_glyphs_to_utf8(problem.finding) +
                 ", expected " + problem.expected);
    }
}

void CheckReport::add_tail(uint64_t tail_bytes) {
    if (tail_bytes == 0) return;
    tail_bytes_ = tail_bytes;
    add_line(shown_name_ + ": " + counted(tail_bytes, "byte") + " after record " + std::to_string(records_) +
             " at byte " + std::to_string(records_ * record_size(format_)) + ", less than a whole record");
}

void CheckReport::add_line(const std::string& line) {
    // Counted before the limit is tested, so the summary can tell how many lines were held back.
    ++problems_;
    if (lines_shown_ == kProblemLinesShown) return;
    ++lines_shown_;
    lines_ += line + '\n';
}

std::string CheckReport::summary_line() const {
    const std::string records = std::to_string(records_) + " " + std::string(format_name(format_)) +
                                (records_ == 1 ? " record" : " records");
    // A tail counts as a problem but not as a faulty record, so five good records and a tail give
    // "1 problem in 0 of 5".
    if (problems_ == 0) return shown_name_ + ": no problems in " + records + "\n";
    std::string line = shown_name_ + ": " + counted(problems_, "problem") + " in " + std::to_string(faulty_records_) +
                       " of " + records;
    if (tail_bytes_ > 0) line += " and a short tail of " + counted(tail_bytes_, "byte");
    if (problems_ > lines_shown_) line += " (" + std::to_string(problems_ - lines_shown_) + " not shown)";
    return line + "\n";
}

}  // namespace kestovan
