/*
 * Writes the results of a comparison into an output buffer, as text lines or as one JSON object a
 * line, and counts the findings as it goes. Single findings go through add(), which in text stops
 * writing after a fixed number of lines but keeps counting. Findings about whole files go through
 * add_count(), which that limit does not touch. finish() has to be called last, because its
 * closing line and the "not shown" number are worked out from the counters the other methods have
 * raised.
 */
#include "compare/compare_report.h"

#include "output/report_text.h"
#include "output/row_format.h"
#include "records/record_check.h"

namespace kestovan {

namespace {

std::string_view against_name(Finding::Against against) {
    switch (against) {
        case Finding::Against::Source: return "source";
        case Finding::Against::Fixed: return "fixed";
        case Finding::Against::Answer: return "answer";
        case Finding::Against::Count: return "count";
    }
    return "source";
}

// The records of the users named.
std::string users_record_list(const std::vector<Finding>& users, uint64_t count) {
    // `users` may hold fewer entries than `count`; the full count is passed along with the records
    // that are known.
    std::vector<uint64_t> records;
    for (const Finding& user : users) records.push_back(user.record);
    return record_list(records, count);
}

}  // namespace

// Keeps a reference to the buffer, which must outlive the report; the names are moved into it.
CompareReport::CompareReport(OutputBuffer& out, std::string pcboard_name, std::string zerova_name, bool json,
                             TextEncoding encoding)
    : out_(out),
      pcboard_name_(std::move(pcboard_name)),
      zerova_name_(std::move(zerova_name)),
      json_(json),
      encoding_(encoding) {}

// JSON is UTF-8 whatever encoding the terminal has, so this ignores encoding_, which shown() uses
// for text.
std::string CompareReport::json_text(const std::string& cp437) const {
    std::string text;
    append_json_string(text, record_text(cp437, TextEncoding::Utf8));
    return text;
}

void CompareReport::add(const Finding& finding) {
    // Counted before the line limit is looked at, so clean() and the closing total cover findings
    // that are not written.
    ++findings_;
    if (json_) {
        std::string line;
        line += "{\"record\":" + std::to_string(finding.record) + ",\"user\":" + std::to_string(finding.user) +
                ",\"handle\":" + json_text(finding.handle) + ",\"field\":\"" + std::string(finding.field) +
                "\",\"found\":" + json_text(finding.found) + ",\"expected\":" + json_text(finding.expected);
        // The "or" key is present only when there is a second acceptable value; a reader of the
        // JSON must not expect it on each line.
        if (finding.alternative) line += ",\"or\":" + json_text(*finding.alternative);
        line += ",\"against\":\"" + std::string(against_name(finding.against)) + "\"}\n";
        out_.append(line);
        out_.write_when_full();
        return;
    }
    // Together with lines_shown_ this gives finish() the number left out, so it has to rise before
    // the early return.
    ++finding_lines_;
    // Equality is enough: lines_shown_ grows by one at a time, in add_line, which is reached only
    // past this test.
    if (lines_shown_ == kProblemLinesShown) return;
    // Quotes go around text values, where they show leading or trailing spaces; numbers stand
    // bare.
    const auto value = [&](const std::string& text) { return finding.text ? "'" + shown(text) + "'" : shown(text); };
    std::string line = zerova_name_ + ": record " + std::to_string(finding.record) + ", user " +
                       std::to_string(finding.user) + " '" + shown(finding.handle) +
                       "': " + std::string(finding.field) + " " + value(finding.found);
    switch (finding.against) {
        case Finding::Against::Fixed: line += ", expected " + value(finding.expected); break;
        case Finding::Against::Answer: line += ", other converted users have " + value(finding.expected); break;
        default:
            line += ", the source gives " + value(finding.expected);
            if (finding.alternative) line += " or " + value(*finding.alternative);
    }
    add_line(line);
}

void CompareReport::add_line(const std::string& line) {
    ++lines_shown_;
    out_.append(line + '\n');
    out_.write_when_full();
}

void CompareReport::add_answers(const std::vector<AnswerTally>& answers) {
    // The summary states what converted users have in common, which is no finding, so JSON leaves
    // it out.
    if (!json_) add_answers_summary(answers);
    for (const AnswerTally& answer : answers)
        for (const AnswerTally::Other& other : answer.others) add_other_value(answer, other);
    out_.write_when_full();
}

void CompareReport::add_answers_summary(const std::vector<AnswerTally>& answers) {
    std::string summary;
    for (const AnswerTally& answer : answers) {
        // An answer with an empty value has nothing to state; if that goes for all of them, no
        // summary line is written.
        if (answer.value.empty()) continue;
        summary += (summary.empty() ? "" : ", ") + std::string(answer.name) + " " + shown(answer.value);
    }
    if (!summary.empty()) out_.append(zerova_name_ + ": every converted user: " + summary + "\n");
}

// JSON names each of the users kept by name; the table a line for them all.
void CompareReport::add_other_value(const AnswerTally& answer, const AnswerTally::Other& other) {
    if (json_) {
        for (const Finding& finding : other.first) add(finding);
        // add() has already counted the users kept by name, so only the rest are added: 50 users
        // with 10 kept give 10 + 40. The list must not be longer than `users`, or the unsigned
        // subtraction wraps.
        findings_ += other.users - other.first.size();
        return;
    }
    // Counts users, not lines, so the text total equals the JSON one. The line is written outside
    // the limit of add().
    findings_ += other.users;
    out_.append(zerova_name_ + ": but " + std::string(answer.name) + " " + shown(other.value) + " for " +
                counted(other.users, "user", "users") + ": " + (other.users == 1 ? "record " : "records ") +
                users_record_list(other.first, other.users) + "\n");
}

void CompareReport::add_count(std::string_view field, const std::string& found, const std::string& expected,
                              const std::string& line) {
    // The text line is written directly, so it appears even when single findings have used up the
    // lines allowed, and it does not enter the "not shown" number.
    if (!json_) {
        ++findings_;
        out_.append(line + "\n");
        return;
    }
    // JSON has the same shape for these findings, but they concern no single user: record, user
    // and handle stay as Finding initialises them.
    Finding finding;
    finding.field = field;
    finding.found = found;
    finding.expected = expected;
    finding.against = Finding::Against::Count;
    add(finding);
}

void CompareReport::add_missing(uint64_t count, uint64_t first_user, const std::string& first_name) {
    // Found and expected are numbers of users: with 20 missing from user 101 on, 100 were found
    // and 120 expected. `first_user` counts from 1, so the subtraction cannot wrap.
    add_count("users", std::to_string(first_user - 1), std::to_string(first_user - 1 + count),
              zerova_name_ + ": " + counted(count, "user", "users") + " of " + pcboard_name_ +
                  (count == 1 ? " has" : " have") + " no converted record, from user " + std::to_string(first_user) +
                  " '" + shown(first_name) + "'");
}

void CompareReport::add_extra(uint64_t count, uint64_t first_record) {
    // The reverse of the missing users: 3 extra records from record 51 on give 53 found and 50
    // expected.
    add_count("records", std::to_string(first_record - 1 + count), std::to_string(first_record - 1),
              zerova_name_ + ": " + counted(count, "record", "records") +
                  " after the last converted user, from record " + std::to_string(first_record));
}

void CompareReport::add_tail(uint64_t bytes, uint64_t after_record) {
    add_count("tail", std::to_string(bytes), "0",
              zerova_name_ + ": " + counted(bytes, "byte", "bytes") + " after record " + std::to_string(after_record) +
                  ", less than a whole record");
}

void CompareReport::add_old_records(uint64_t count) {
    // A remark, not a finding: the counters are left alone, so clean() can still be true after it.
    if (json_ || count == 0) return;
    const std::string records = count == 1 ? "record 1 is taken as a user"
                                           : "records 1 to " + std::to_string(count) + " are taken as users";
    out_.append(zerova_name_ + ": " + records + " there before the conversion; --start=1 compares from the first\n");
}

void CompareReport::finish(uint64_t users, uint64_t first_record) {
    // No pair proves nothing: a comparison of no users is no match.
    if (users == 0 && findings_ == 0)
        return add_count("users", "0", "1 or more", zerova_name_ + ": " + pcboard_name_ + " holds no users to compare");
    if (json_) return;
    // The last record is counted inclusively: 5 users from record 11 on are records 11 to 15. With
    // no users there is no range to give.
    const std::string span = users == 0   ? ""
                             : users == 1 ? " (record " + std::to_string(first_record) + ")"
                                          : " (records " + std::to_string(first_record) + " to " +
                                                std::to_string(first_record + users - 1) + ")";
    if (findings_ == 0) {
        out_.append(zerova_name_ + ": " +
                    (users == 1 ? "the 1 user matches " : "all " + counted(users, "user", "users") + " match ") +
                    pcboard_name_ + span + "\n");
        return;
    }
    std::string line = zerova_name_ + ": " + counted(findings_, "finding", "findings") + " in " +
                       counted(users, "user", "users") + " compared with " + pcboard_name_ + span;
    // Covers single users' findings alone: 30 of them with 20 written gives "(10 not shown)".
    if (finding_lines_ > lines_shown_) line += " (" + std::to_string(finding_lines_ - lines_shown_) + " not shown)";
    out_.append(line + "\n");
}

}  // namespace kestovan
